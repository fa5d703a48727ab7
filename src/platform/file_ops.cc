#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_dir.h"
#include "platform/resolve.h"
#include "platform/unique_fd.h"

namespace dos {

bool remove(std::string_view path) {
  HostPath target;
  if (!resolve(path, Resolve::kExisting, target)) return false;
  struct stat info {};
  if (::lstat(target.host.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  bool ok = ::unlink(target.host.c_str()) == 0;
  forget_listing(parent_of(target.host));
  return ok;
}

bool rename(std::string_view from, std::string_view to, Name name) {
  HostPath source, target;
  if (!resolve(from, Resolve::kExisting, source)) return false;
  if (!resolve(to, name == Name::kExact ? Resolve::kExactName : Resolve::kMayCreate, target)) {
    return false;
  }
  bool ok = ::rename(source.host.c_str(), target.host.c_str()) == 0;
  forget_listing(parent_of(source.host));
  forget_listing(parent_of(target.host));
  return ok;
}

std::optional<std::string> file_identity(std::string_view path) {
  HostPath target;
  struct stat info {};
  if (!resolve(path, Resolve::kExisting, target) || ::stat(target.host.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::string();
    return std::nullopt;
  }
  return identity_of(info);
}

bool exists(std::string_view path) {
  HostPath target;
  return resolve(path, Resolve::kExisting, target);
}

FileKind file_kind(std::string_view path) {
  HostPath target;
  if (!resolve(path, Resolve::kExisting, target)) {
    return errno == ENOENT ? FileKind::kMissing : FileKind::kUnknown;
  }
  struct stat info {};
  if (::stat(target.host.c_str(), &info) != 0) {
    return errno == ENOENT ? FileKind::kMissing : FileKind::kUnknown;
  }
  if (S_ISREG(info.st_mode)) return FileKind::kPlain;
  return S_ISDIR(info.st_mode) ? FileKind::kDirectory : FileKind::kOther;
}

bool can_write(std::string_view path) {
  HostPath target;
  struct stat info {};
  if (!resolve(path, Resolve::kExisting, target) || ::stat(target.host.c_str(), &info) != 0) {
    return false;
  }
  int mode = S_ISDIR(info.st_mode) ? W_OK | X_OK : W_OK;
  return ::faccessat(AT_FDCWD, target.host.c_str(), mode, AT_EACCESS) == 0;
}

bool sync_directory(std::string_view path) {
  HostPath target;
  if (!resolve(path, Resolve::kExisting, target)) return false;
  UniqueFd directory(::open(target.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return directory.valid() && ::fsync(directory.get()) == 0;
}

}  // namespace dos
