/*
 * Resolves DOS paths to host paths, acts on what lies there with plain system calls, and reports
 * failures as a Status taken from errno. Two look-ups are in use. resolve() checks the whole path,
 * and a link in it must lead to a place on the drive; resolve_entry_info() resolves only the
 * holding directory and describes the last component itself, link or not. Code that adds, removes
 * or renames an entry then forgets the cached listing of its parent directory, so that later
 * look-ups read it afresh.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/host_dir.h"
#include "platform/ownership.h"
#include "platform/resolve.h"
#include "platform/unique_fd.h"

namespace dos {

Status remove(std::string_view path) {
  constexpr std::string_view kDoing = "removing";
  HostPath target;
  if (!resolve(path, Resolve::kExisting, target)) return Status::from_errno(kDoing, path);
  struct stat info {};
  // lstat, not stat: a link to a directory passes this test, and unlink() then takes away the link
  // and leaves the directory alone.
  if (::lstat(target.host.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return Status(EISDIR, kDoing, path);
  }
  // The Status is built before the listing is forgotten, as that call could change errno.
  Status removed = ::unlink(target.host.c_str()) == 0 ? Status() : Status::from_errno(kDoing, path);
  forget_listing(parent_of(target.host));
  return removed;
}

Status rename(std::string_view from, std::string_view to, Name name) {
  constexpr std::string_view kDoing = "renaming";
  HostPath source, target;
  if (!resolve(from, Resolve::kExisting, source)) return Status::from_errno(kDoing, from);
  // With kMayCreate an existing entry that differs only in case lends its stored name: renaming
  // FOO.TXT to foo.txt finds FOO.TXT again and changes nothing. kExactName keeps the spelling
  // given, so a change of case takes effect.
  if (!resolve(to, name == Name::kExact ? Resolve::kExactName : Resolve::kMayCreate, target)) {
    return Status::from_errno("renaming into", to);
  }
  Status renamed = ::rename(source.host.c_str(), target.host.c_str()) == 0
                       ? Status()
                       : Status::from_errno(kDoing, from);
  forget_listing(parent_of(source.host));
  forget_listing(parent_of(target.host));
  return renamed;
}

// An empty string means that there is no such file; any other failed look-up is a failure. Links
// are followed, so the identity is that of the file led to.
StatusOr<std::string> file_identity(std::string_view path) {
  HostPath target;
  struct stat info {};
  if (!resolve(path, Resolve::kExisting, target) || ::stat(target.host.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::string();
    return Status::from_errno("looking up", path);
  }
  return identity_of(info);
}

Status create_state_file(const std::string& host_path) {
  constexpr std::string_view kDoing = "making";
  StatusOr<unsigned> mode = new_file_mode();
  if (!mode.ok()) return mode.status();
  // O_NONBLOCK keeps the open from waiting for a reader when a FIFO stands under the name; without
  // a reader it fails instead.
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // Exclusively: only a file made here is given the directory's group, one
  // that was there keeps the owner and group it has; opened as it is, so
  // that a link there fails as ever.
  UniqueFd fd(::open(host_path.c_str(), kFlags | O_CREAT | O_EXCL, *mode));
  if (!fd.valid() && errno == EEXIST) {
    // Without O_CREAT and O_TRUNC: the file found keeps its contents, and one removed since the
    // first open is reported as a failure.
    UniqueFd there(::open(host_path.c_str(), kFlags));
    return there.valid() ? Status() : Status::from_errno(kDoing, host_path);
  }
  if (!fd.valid()) return Status::from_errno(kDoing, host_path);
  forget_listing(parent_of(host_path));
  return take_group_of_directory(fd, host_path);
}

std::string owner_and_mode(const std::string& host_path) {
  struct stat info {};
  if (::lstat(host_path.c_str(), &info) != 0) return "";
  return "owned by " + user_name(info.st_uid) + ":" + group_name(info.st_gid) + ", mode " +
         mode_text(static_cast<unsigned>(info.st_mode));
}

// False for every failed look-up, a refused one included; file_kind() tells missing from unknown.
bool exists(std::string_view path) {
  HostPath target;
  return resolve(path, Resolve::kExisting, target);
}

FileKind file_kind(std::string_view path, Status* why) {
  // Reads errno, so it must run directly after the call that failed. `why` is written only for
  // kUnknown and may be null.
  auto missing_or_unknown = [path, why] {
    if (errno == ENOENT) return FileKind::kMissing;
    if (why != nullptr) *why = Status::from_errno("looking up", path);
    return FileKind::kUnknown;
  };
  HostPath target;
  if (!resolve(path, Resolve::kExisting, target)) return missing_or_unknown();
  struct stat info {};
  if (::stat(target.host.c_str(), &info) != 0) return missing_or_unknown();
  if (S_ISREG(info.st_mode)) return FileKind::kPlain;
  return S_ISDIR(info.st_mode) ? FileKind::kDirectory : FileKind::kOther;
}

namespace {

// The directory that holds the last component of `path`, as a DOS path, and
// that component.
std::pair<std::string, std::string> split_last(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/:");
  if (cut == std::string_view::npos) return {".", std::string(path)};
  std::string directory(path.substr(0, cut + 1));
  // "c:job" gives "c:." and "job": a bare "c:" would be refused, having nothing after the drive.
  // "c:\spool\job" gives "c:\spool\" and "job", the separator kept so that "\job" still yields the
  // root.
  if (path[cut] == ':') directory += '.';
  return {directory, std::string(path.substr(cut + 1))};
}

// resolve_entry() with the entry's lstat; `present` false (errno ENOENT)
// for a missing entry, whose name `out` then holds as written.
bool resolve_entry_info(std::string_view path, HostPath& out, struct stat& info, bool& present) {
  auto [directory, name] = split_last(path);
  present = false;
  if (name.empty() || name == "." || name == "..") {
    errno = ENOENT;
    return false;
  }
  if (!resolve(directory, Resolve::kExisting, out)) return false;
  // Copied, since `out.host` is overwritten below with the entry's own path.
  std::string holder = out.host;
  std::optional<std::string> found = find_entry(holder, name, info);
  if (!found && errno != ENOENT) return false;
  present = found.has_value();
  out.name = found ? *found : name;
  out.host = holder == "/" ? "/" + out.name : holder + "/" + out.name;
  out.components.push_back(out.name);
  return true;
}

}  // namespace

// True for a missing entry too, as long as its directory resolves.
bool resolve_entry(std::string_view path, HostPath& out) {
  struct stat info {};
  bool present = false;
  return resolve_entry_info(path, out, info, present);
}

EntryFacts entry_facts(std::string_view path) {
  EntryFacts facts;
  HostPath target;
  struct stat info {};
  bool present = false;
  if (!resolve_entry_info(path, target, info, present) || !present) {
    // ENOTDIR counts as missing here, whereas file_kind() reports it as kUnknown.
    facts.kind = errno == ENOENT || errno == ENOTDIR ? FileKind::kMissing : FileKind::kUnknown;
    if (facts.kind == FileKind::kUnknown) facts.failure = Status::from_errno("looking up", path);
    return facts;
  }
  facts.link = S_ISLNK(info.st_mode);
  // A link is neither plain nor a directory by its own mode, so it comes out as kOther, with
  // `link` set to tell it apart.
  facts.kind = S_ISREG(info.st_mode)   ? FileKind::kPlain
               : S_ISDIR(info.st_mode) ? FileKind::kDirectory
                                       : FileKind::kOther;
  facts.names = static_cast<int64_t>(info.st_nlink);
  facts.size = static_cast<int64_t>(info.st_size);
  facts.modified = static_cast<int64_t>(info.st_mtime);
  // Keeps the set-id and sticky bits with the permissions and drops the file type: 0100644 becomes
  // 0644.
  facts.permissions = static_cast<unsigned>(info.st_mode & 07777);
  facts.owner = static_cast<uint32_t>(info.st_uid);
  facts.group = static_cast<uint32_t>(info.st_gid);
  facts.identity = identity_of(info);
  return facts;
}

std::string entry_kind_text(const EntryFacts& facts) {
  // Asked before the kind, which would call a link a FIFO or device.
  if (facts.link) return "a symbolic link";
  switch (facts.kind) {
    case FileKind::kPlain:
      return "a file";
    case FileKind::kDirectory:
      return "a directory";
    case FileKind::kOther:
      return "a FIFO or device";
    case FileKind::kMissing:
      return "nothing";
    case FileKind::kUnknown:
      break;
  }
  return "something that cannot be looked up";
}

Status may_write(std::string_view path) {
  constexpr std::string_view kDoing = "asking for leave to write";
  HostPath target;
  struct stat info {};
  if (!resolve(path, Resolve::kExisting, target) || ::stat(target.host.c_str(), &info) != 0) {
    return Status::from_errno(kDoing, path);
  }
  // Making or removing entries in a directory takes search permission as well as write permission.
  int mode = S_ISDIR(info.st_mode) ? W_OK | X_OK : W_OK;
  // AT_EACCESS asks for the effective user and group, which decide a real open; the default would
  // ask for the real ones.
  if (::faccessat(AT_FDCWD, target.host.c_str(), mode, AT_EACCESS) != 0) {
    return Status::from_errno(kDoing, path);
  }
  return Status();
}

// `path` names the directory itself, not a file in it. Syncing it puts its entries on disk, such
// as a rename just made, which syncing the file alone need not do.
Status sync_directory(std::string_view path) {
  constexpr std::string_view kDoing = "syncing the directory";
  HostPath target;
  if (!resolve(path, Resolve::kExisting, target)) return Status::from_errno(kDoing, path);
  UniqueFd directory(::open(target.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid() || ::fsync(directory.get()) != 0) return Status::from_errno(kDoing, path);
  return Status();
}

}  // namespace dos
