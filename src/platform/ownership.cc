/*
 * Answers who owns files and under which mode and group new ones are made, from the process's ids,
 * the user and group databases and one environment variable. The name look-ups fall back to the
 * number, while a mode that cannot be read is an error. Group changes leave the owner as it is and
 * accept a refusal by the system.
 */
#include "platform/ownership.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/console.h"
#include "platform/host_dir.h"

namespace dos {
namespace {

// Room for one entry of the user or group database: names, home, shell.
constexpr std::size_t kEntryRoom = 4096;

bool in_group(uint32_t group) {
  // Checked on its own because getgroups() need not list the effective group.
  if (::getegid() == static_cast<gid_t>(group)) return true;
  // A size of 0 only asks for the count; the second call then fills a list of that size and may
  // return fewer.
  int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  count = ::getgroups(count, groups.data());
  if (count <= 0) return false;
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), static_cast<gid_t>(group)) != groups.end();
}

}  // namespace

uint32_t effective_user() {
  return static_cast<uint32_t>(::geteuid());
}

std::string user_name(uint32_t user) {
  passwd entry{};
  passwd* found = nullptr;
  char room[kEntryRoom];
  ::getpwuid_r(static_cast<uid_t>(user), &entry, room, sizeof room, &found);
  // `found` stays null for an unknown id and for a failed look-up alike, an entry larger than the
  // room included.
  return found ? std::string(found->pw_name) : std::to_string(user);
}

std::string group_name(uint32_t group) {
  struct group entry {};
  struct group* found = nullptr;
  char room[kEntryRoom];
  ::getgrgid_r(static_cast<gid_t>(group), &entry, room, sizeof room, &found);
  return found ? std::string(found->gr_name) : std::to_string(group);
}

std::optional<uint32_t> user_named(std::string_view name) {
  passwd entry{};
  passwd* found = nullptr;
  char room[kEntryRoom];
  std::string wanted(name);
  ::getpwnam_r(wanted.c_str(), &entry, room, sizeof room, &found);
  if (!found) return std::nullopt;
  return static_cast<uint32_t>(found->pw_uid);
}

std::string mode_text(unsigned mode) {
  char text[8];
  // The mask leaves four octal digits at most, so the text fits with its end mark.
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

std::optional<unsigned> file_mode_named(std::string_view text) {
  // Only a leading 0 is dropped: "0640" becomes "640", while "4755" keeps four characters and is
  // refused, so set-id and sticky bits cannot be asked for.
  if (text.size() == 4 && text.front() == '0') text.remove_prefix(1);
  if (text.size() != 3) return std::nullopt;
  unsigned mode = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '7') return std::nullopt;
    // "640" builds up as 6, 52, 416, which is 0640.
    mode = mode * 8 + static_cast<unsigned>(digit - '0');
  }
  constexpr unsigned kOwnerReadWrite = 0600;
  // Both owner bits must be there: 0440 fails for want of writing.
  if ((mode & kOwnerReadWrite) != kOwnerReadWrite) return std::nullopt;
  return mode;
}

StatusOr<unsigned> new_file_mode() {
  std::optional<std::string> value = getenv(kFileModeVariable);
  if (!value) return kStateFileMode;
  std::optional<unsigned> mode = file_mode_named(*value);
  if (mode) return *mode;
  return Status::with_reason(EINVAL,
                             "\"" + *value +
                                 "\" is no file mode: three octal digits, the owner reading "
                                 "and writing, such as 0640",
                             "reading", kFileModeVariable);
}

bool may_give_owner_of(const EntryFacts& model) {
  uint32_t self = effective_user();
  // Root needs no membership; another user can hand over only its own files.
  return self == kSuperuser || (self == model.owner && in_group(model.group));
}

Status take_group_of_directory(const UniqueFd& fd, const std::string& host_path) {
  constexpr std::string_view kDoing = "giving the group of its directory to";
  struct stat directory {};
  struct stat own {};
  if (::stat(parent_of(host_path).c_str(), &directory) != 0 || ::fstat(fd.get(), &own) != 0) {
    return Status::from_errno(kDoing, host_path);
  }
  if (own.st_gid == directory.st_gid) return Status();
  // An owner of -1 leaves the owner unchanged. EPERM passes as success, the file keeping its
  // group.
  if (::fchown(fd.get(), static_cast<uid_t>(-1), directory.st_gid) != 0 && errno != EPERM) {
    return Status::from_errno(kDoing, host_path);
  }
  return Status();
}

}  // namespace dos
