#include "platform/lock_holders.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace dos {
namespace {

// One line of /proc/locks that speaks of a lock held, not waited for:
// "1: FLOCK  ADVISORY  READ 1234 fe:00:10953009 0 EOF".
struct LockLine {
  std::string kind;  // FLOCK, POSIX, OFDLCK, LEASE, ...
  int64_t pid = 0;
  unsigned major = 0;  // of the device, as the kernel prints it: in hex
  unsigned minor = 0;
  uint64_t inode = 0;
};

template <typename Number>
bool read_number(std::string_view text, Number& number, int base) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  return error == std::errc() && end == text.data() + text.size();
}

// "fe:00:10953009": the device's major and minor number, then the inode.
bool read_place(std::string_view text, LockLine& lock) {
  std::size_t first = text.find(':');
  std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  return read_number(text.substr(0, first), lock.major, 16) &&
         read_number(text.substr(first + 1, second - first - 1), lock.minor, 16) &&
         read_number(text.substr(second + 1), lock.inode, 10);
}

std::optional<LockLine> held_lock(const std::string& line) {
  std::istringstream fields(line);
  std::string id, kind, mode, access, pid, place;
  if (!(fields >> id >> kind)) return std::nullopt;
  // "->" marks a process that waits for the lock.
  if (kind == "->") return std::nullopt;
  if (!(fields >> mode >> access >> pid >> place)) return std::nullopt;
  LockLine lock;
  lock.kind = kind;
  if (!read_number(pid, lock.pid, 10) || !read_place(place, lock)) return std::nullopt;
  return lock;
}

std::string command_of(int64_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

std::optional<std::vector<LockHolder>> lock_holders(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  std::ifstream locks("/proc/locks");
  if (!locks) return std::nullopt;
  const int64_t self = ::getpid();
  std::vector<LockHolder> holders;
  std::string line;
  while (std::getline(locks, line)) {
    std::optional<LockLine> lock = held_lock(line);
    // Only flock locks keep one another out, the kind that FileLock takes:
    // a POSIX lock on the same file stands beside them.
    if (!lock || lock->kind != "FLOCK" || lock->inode != info.st_ino ||
        lock->major != ::major(info.st_dev) || lock->minor != ::minor(info.st_dev) ||
        lock->pid == self) {
      continue;
    }
    int64_t pid = std::max<int64_t>(lock->pid, 0);
    bool known = std::any_of(holders.begin(), holders.end(),
                             [pid](const LockHolder& holder) { return holder.pid == pid; });
    if (!known) holders.push_back({pid, pid > 0 ? command_of(pid) : ""});
  }
  if (locks.bad()) return std::nullopt;
  return holders;
}

std::string holders_text(const std::vector<LockHolder>& holders) {
  std::string text;
  for (const LockHolder& holder : holders) {
    if (!text.empty()) text += ", ";
    if (holder.pid <= 0) {
      text += "a process whose pid is not shown here";
      continue;
    }
    text += "pid " + std::to_string(holder.pid);
    if (!holder.command.empty()) text += " (" + holder.command + ")";
  }
  return text;
}

}  // namespace dos
