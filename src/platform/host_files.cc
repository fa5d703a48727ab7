#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/host_dir.h"
#include "platform/unique_fd.h"

namespace dos {

StatusOr<std::string> find_beside(const std::string& host_file, std::string_view name) {
  std::string directory = parent_of(host_file);
  struct stat info {};
  std::optional<std::string> found = find_entry(directory, name, info);
  if (!found) return Status::from_errno("looking for", directory + "/" + std::string(name));
  return directory == "/" ? "/" + *found : directory + "/" + *found;
}

StatusOr<std::vector<std::string>> plain_files_beside(const std::string& host_file) {
  std::string directory = parent_of(host_file);
  // A listing kept from before may miss a file made since.
  forget_listing(directory);
  StatusOr<const std::vector<HostEntry>*> entries = directory_entries(directory);
  if (!entries.ok()) return entries.status();
  std::vector<std::string> names;
  for (const HostEntry& entry : **entries)
    if (entry.plain_file) names.push_back(entry.name);
  return names;
}

bool is_plain_file(const std::string& host_path) {
  struct stat info {};
  if (::stat(host_path.c_str(), &info) != 0) return false;
  if (S_ISREG(info.st_mode)) return true;
  errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  return false;
}

namespace {

// Where `host_path` lies once the links of its directory are resolved;
// the failure when the directory cannot be resolved.
StatusOr<std::string> resolved_place(const std::string& host_path) {
  std::string directory = parent_of(host_path);
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(directory.c_str(), nullptr),
                                                   &std::free);
  if (!real) return Status::from_errno("resolving", directory);
  std::string place = real.get();
  std::size_t slash = host_path.find_last_of('/');
  std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  return place == "/" ? "/" + name : place + "/" + name;
}

// The stored file's device and inode; zeros when there is none.
StatusOr<std::pair<dev_t, ino_t>> stored_file(const std::string& host_path) {
  struct stat info {};
  if (::stat(host_path.c_str(), &info) == 0) return std::pair(info.st_dev, info.st_ino);
  if (errno == ENOENT) return std::pair(dev_t{0}, ino_t{0});
  return Status::from_errno("looking at", host_path);
}

}  // namespace

StatusOr<bool> same_host_file(const std::string& a, const std::string& b) {
  StatusOr<std::pair<dev_t, ino_t>> stored_a = stored_file(a);
  if (!stored_a.ok()) return stored_a.status();
  StatusOr<std::pair<dev_t, ino_t>> stored_b = stored_file(b);
  if (!stored_b.ok()) return stored_b.status();
  bool both_there = stored_a->second != 0 && stored_b->second != 0;
  if (both_there) return *stored_a == *stored_b;
  // A file whose directory is missing is at no place of another.
  auto nowhere = [](const Status& failed) {
    return failed.error() == ENOENT ? StatusOr<bool>(false) : StatusOr<bool>(failed);
  };
  StatusOr<std::string> place_a = resolved_place(a);
  if (!place_a.ok()) return nowhere(place_a.status());
  StatusOr<std::string> place_b = resolved_place(b);
  if (!place_b.ok()) return nowhere(place_b.status());
  return *place_a == *place_b;
}

StatusOr<std::string> resolved_host_path(const std::string& host_path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(host_path.c_str(), nullptr),
                                                   &std::free);
  if (real) return std::string(real.get());
  if (errno != ENOENT) return Status::from_errno("resolving", host_path);
  return resolved_place(host_path);
}

StatusOr<bool> lies_within(const std::string& place, const std::string& directory) {
  struct stat wanted {};
  if (::stat(directory.c_str(), &wanted) != 0) {
    if (errno == ENOENT) return false;
    return Status::from_errno("looking up", directory);
  }
  std::string at = place;
  while (true) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) {
      if (info.st_dev == wanted.st_dev && info.st_ino == wanted.st_ino) return true;
    } else if (errno != ENOENT) {
      return Status::from_errno("looking up", at);
    }
    std::string up = parent_of(at);
    if (up == at) return false;
    at = std::move(up);
  }
}

namespace {

// A device or a pipe is written to as it stands: renaming a file over it
// would put a plain file in its place (an `-o /dev/null` would take the
// machine's /dev/null away).
Status write_into(const std::string& host_path, std::string_view content) {
  UniqueFd fd(::open(host_path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.valid()) return Status::from_errno("opening", host_path);
  Status stored;
  if (!write_all(fd.get(), content)) stored = Status::from_errno("writing", host_path);
  if (!fd.close() && stored.ok()) stored = Status::from_errno("closing", host_path);
  return stored;
}

}  // namespace

Status write_whole(const std::string& host_path, std::string_view content) {
  struct stat info {};
  if (::stat(host_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return write_into(host_path, content);
  // A link is followed: the file it leads to gets the content, the link stays.
  std::string target = host_path;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(host_path.c_str(), nullptr),
                                                   &std::free);
  if (real) target = real.get();
  // A name of this process alone; O_EXCL keeps it off any file that exists.
  std::string temporary = target + ".tmp" + std::to_string(::getpid());
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) return Status::from_errno("creating", temporary);
  Status stored;
  if (!write_all(fd.get(), content)) {
    stored = Status::from_errno("writing", temporary);
  } else if (::fsync(fd.get()) != 0) {
    stored = Status::from_errno("syncing", temporary);
  }
  if (!fd.close() && stored.ok()) stored = Status::from_errno("closing", temporary);
  if (stored.ok()) {
    if (::rename(temporary.c_str(), target.c_str()) == 0) return stored;
    stored = Status::from_errno("renaming", temporary);
  }
  ::unlink(temporary.c_str());
  return stored;
}

}  // namespace dos
