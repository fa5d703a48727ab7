#include "platform/lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/drives.h"
#include "platform/host_dir.h"

namespace dos {
namespace {

constexpr int kRetryMilliseconds = 50;

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept {
  *this = std::move(other);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    created_ = other.created_;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

LockResult FileLock::take(int fd, int operation, int wait_seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  while (::flock(fd, operation | LOCK_NB) != 0) {
    int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      errno = error;
      return error == EWOULDBLOCK ? LockResult::kBusy : LockResult::kFailed;
    }
    ::poll(nullptr, 0, kRetryMilliseconds);
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return LockResult::kLocked;
}

LockResult FileLock::acquire(std::string_view path) {
  HostPath target;
  if (!resolve(path, Resolve::kMayCreate, target)) return LockResult::kFailed;
  int fd = ::open(target.host.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  bool created = false;
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(target.host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    created = fd >= 0;
  }
  if (fd < 0) return LockResult::kFailed;
  if (created) forget_listing(parent_of(target.host));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    int error = S_ISDIR(info.st_mode) ? EISDIR : errno ? errno : EINVAL;
    ::close(fd);
    errno = error;
    return LockResult::kFailed;
  }
  LockResult result = take(fd, LOCK_EX, 0);
  if (result == LockResult::kLocked) created_ = created;
  return result;
}

LockResult FileLock::acquire_directory(std::string_view path) {
  HostPath target;
  if (!resolve(path, Resolve::kExisting, target)) return LockResult::kFailed;
  int fd = ::open(target.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LockResult::kFailed;
  created_ = false;
  return take(fd, LOCK_EX, 0);
}

LockResult FileLock::acquire_shared(std::string_view path, int wait_seconds) {
  HostPath target;
  if (!resolve(path, Resolve::kExisting, target)) {
    return errno == ENOENT ? LockResult::kMissing : LockResult::kFailed;
  }
  return acquire_shared_host(target.host, wait_seconds);
}

LockResult FileLock::acquire_shared_host(const std::string& host_path, int wait_seconds) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? LockResult::kMissing : LockResult::kFailed;
  created_ = false;
  return take(fd, LOCK_SH, wait_seconds);
}

bool FileLock::write_note(std::string_view text) {
  if (fd_ < 0) return false;
  return ::ftruncate(fd_, 0) == 0 &&
         ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
         ::fdatasync(fd_) == 0;
}

std::string FileLock::read_note() const {
  constexpr std::size_t kNoteRoom = 256;
  std::string note(kNoteRoom, '\0');
  ssize_t got = fd_ < 0 ? -1 : ::pread(fd_, note.data(), note.size(), 0);
  note.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return note;
}

}  // namespace dos
