#include "platform/drives.h"
#include "platform/resolve.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/host_dir.h"
#include "platform/unique_fd.h"

namespace dos {
namespace {

struct Drive {
  bool exists = false;
  std::string setting;  // the variable's value, empty for the C: default
  std::string root;     // canonical host path, no trailing slash except "/"
  // Host components below the root as the path names them: ".." leaves a
  // directory entered through a link the way it came, as on DOS.
  std::vector<std::string> cwd;
  dev_t cwd_device = 0;
  ino_t cwd_inode = 0;
  // The directory that was entered, held open so that names in it can be
  // opened relative to it, whatever becomes of its path; none when it could
  // not be held open.
  UniqueFd cwd_held;
};

struct DriveTable {
  std::array<Drive, kDriveCount> drives;
  int current = 2;
  bool start_known = false;
  std::string start_host;
};

std::optional<std::string> canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

bool is_below(const std::string& root, const std::string& path) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::vector<std::string> components_below(const std::string& root, const std::string& path) {
  std::vector<std::string> parts;
  std::size_t pos = root == "/" ? 1 : root.size() + 1;
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

std::string host_path_of(const Drive& drive, const std::vector<std::string>& parts) {
  std::string path = drive.root;
  for (const std::string& part : parts) {
    if (path.empty() || path.back() != '/') path += '/';
    path += part;
  }
  return path;
}

bool fail(int error) {
  errno = error;
  return false;
}

std::vector<std::string_view> split_dos(std::string_view rest) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = rest.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = rest.size();
    if (end > pos) parts.push_back(rest.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// Whether the place that `parts` name really lies on the drive: a symbolic
// link must not lead out of the root.
bool on_drive(const Drive& drive, const std::vector<std::string>& parts) {
  auto real = canonical(host_path_of(drive, parts));
  if (!real) return fail(ENOENT);
  if (!is_below(drive.root, *real)) return fail(EACCES);
  return true;
}

bool same_directory(const struct stat& info, const Drive& drive) {
  return info.st_dev == drive.cwd_device && info.st_ino == drive.cwd_inode;
}

// The current directory was checked when it was entered; should it have been
// swapped for another since (a link to elsewhere), it is checked again.
bool cwd_still_on_drive(const Drive& drive) {
  if (drive.cwd.empty()) return true;
  struct stat info {};
  if (::stat(host_path_of(drive, drive.cwd).c_str(), &info) != 0) return fail(errno);
  return same_directory(info, drive) || on_drive(drive, drive.cwd);
}

void remember_cwd(Drive& drive, std::vector<std::string> parts) {
  drive.cwd = std::move(parts);
  drive.cwd_held =
      UniqueFd(::open(host_path_of(drive, drive.cwd).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // Unknown, no directory is the same: its path is then checked in full.
  struct stat info {};
  bool known = drive.cwd_held.get() >= 0 && ::fstat(drive.cwd_held.get(), &info) == 0;
  drive.cwd_device = known ? info.st_dev : 0;
  drive.cwd_inode = known ? info.st_ino : 0;
}

void load(DriveTable& table) {
  for (int d = 0; d < kDriveCount; ++d) {
    std::string var = "TALMAIL_DRIVE_";
    var += static_cast<char>('A' + d);
    const char* value = std::getenv(var.c_str());
    std::string root;
    if (value && *value) {
      root = value;
    } else if (d == 2) {
      root = "/";
    } else {
      continue;
    }
    Drive& drive = table.drives[d];
    drive.exists = true;
    if (value && *value) drive.setting = value;
    auto real = canonical(root);
    // A mapped root that is missing stays a drive whose every path fails.
    drive.root = real ? *real : root;
  }
  std::array<char, PATH_MAX> buffer{};
  std::optional<std::string> here;
  if (::getcwd(buffer.data(), buffer.size())) here = canonical(buffer.data());
  table.start_host = here ? *here : std::string();
  int best = -1;
  for (int d = 0; d < kDriveCount; ++d) {
    const Drive& drive = table.drives[d];
    if (!drive.exists || !here || !is_below(drive.root, *here)) continue;
    if (best < 0 || drive.root.size() > table.drives[best].root.size()) best = d;
  }
  table.start_known = best >= 0;
  if (best >= 0) {
    table.current = best;
    remember_cwd(table.drives[best], components_below(table.drives[best].root, *here));
  }
}

DriveTable& table() {
  static std::unique_ptr<DriveTable> instance;
  if (!instance) {
    instance = std::make_unique<DriveTable>();
    load(*instance);
  }
  return *instance;
}

}  // namespace

int getdisk() {
  return table().current;
}

void setdisk(int drive) {
  table().current = drive;
}

int drive_number(char letter) {
  return upper_case(letter) - 'A';
}

bool has_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':';
}

namespace {

// Takes a path apart into its drive and the rest; false for a path that can
// name nothing: no rest, a NUL in it (it would cut the host name short of
// what was asked for), or a drive that does not exist.
bool take_drive(std::string_view path, int& number, std::string_view& rest) {
  const DriveTable& t = table();
  number = t.current;
  rest = path;
  if (has_drive(path)) {
    number = drive_number(path[0]);
    rest = path.substr(2);
  }
  if (rest.empty() || rest.find('\0') != std::string_view::npos) return fail(ENOENT);
  if (number < 0 || number >= kDriveCount || !t.drives[number].exists) return fail(ENOENT);
  return true;
}

// Walks the components of `rest` from the root of `drive`, or from its
// current directory for a relative path, looking each up without regard to
// letter case; `parts` receives the host names below the root, `last_name`
// the last one.
bool walk_components(const Drive& drive, std::string_view rest, Resolve how,
                     std::vector<std::string>& parts, std::string& last_name) {
  if (rest[0] != '\\' && rest[0] != '/') {
    if (!cwd_still_on_drive(drive)) return false;
    parts = drive.cwd;
  }
  std::vector<std::string_view> wanted = split_dos(rest);
  last_name = parts.empty() ? std::string() : parts.back();
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    std::string_view component = wanted[i];
    bool last = i + 1 == wanted.size();
    if (component == ".") continue;
    if (component == "..") {
      if (parts.empty()) return fail(ENOENT);
      parts.pop_back();
      last_name = parts.empty() ? std::string() : parts.back();
      continue;
    }
    std::string directory = host_path_of(drive, parts);
    struct stat info {};
    if (last && how == Resolve::kExactName) {
      parts.emplace_back(component);
      last_name = std::string(component);
      if (::lstat(host_path_of(drive, parts).c_str(), &info) != 0) {
        if (errno != ENOENT) return fail(errno);
        break;
      }
    } else if (std::optional<std::string> name = find_entry(directory, component, info)) {
      parts.push_back(*name);
      last_name = *name;
    } else {
      if (errno != ENOENT || !last || how != Resolve::kMayCreate) return fail(errno);
      parts.emplace_back(component);
      last_name = std::string(component);
      break;
    }
    if (S_ISLNK(info.st_mode)) {
      if (!on_drive(drive, parts)) return false;
      if (::stat(host_path_of(drive, parts).c_str(), &info) != 0) return fail(errno);
    }
    if (!last && !S_ISDIR(info.st_mode)) return fail(ENOTDIR);
  }
  return true;
}

}  // namespace

bool resolve(std::string_view path, Resolve how, HostPath& out) {
  int number = 0;
  std::string_view rest;
  if (!take_drive(path, number, rest)) return false;
  const Drive& drive = table().drives[number];
  std::vector<std::string> parts;
  std::string last_name;
  if (!walk_components(drive, rest, how, parts, last_name)) return false;
  // A drive whose root is missing has nothing on it, not even its root.
  struct stat root_info {};
  if (parts.empty() &&
      (::stat(drive.root.c_str(), &root_info) != 0 || !S_ISDIR(root_info.st_mode))) {
    return fail(ENOENT);
  }
  out.host = host_path_of(drive, parts);
  out.name = std::move(last_name);
  out.drive = number;
  out.components = std::move(parts);
  return true;
}

int current_directory_for(std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("\\/:\0", 4)) != std::string_view::npos) {
    errno = ENOENT;
    return -1;
  }
  return current_directory_held();
}

int current_directory_held() {
  DriveTable& t = table();
  if (t.current < 0 || t.current >= kDriveCount || !t.drives[t.current].exists) {
    errno = ENOENT;
    return -1;
  }
  Drive& drive = t.drives[t.current];
  // Not held when it was entered (no descriptor was free): held now, by the
  // path it was entered by, or the failure says why, so that no file in it
  // is taken for missing.
  if (!drive.cwd_held.valid()) remember_cwd(drive, drive.cwd);
  return drive.cwd_held.get();
}

Status chdir(std::string_view path) {
  constexpr std::string_view kDoing = "changing to";
  HostPath target;
  if (!resolve(path, Resolve::kExisting, target)) return Status::from_errno(kDoing, path);
  struct stat info {};
  if (::stat(target.host.c_str(), &info) != 0) return Status::from_errno(kDoing, path);
  if (!S_ISDIR(info.st_mode)) return Status(ENOTDIR, kDoing, path);
  remember_cwd(table().drives[target.drive], std::move(target.components));
  return Status();
}

StatusOr<std::string> getcurdir(int drive) {
  DriveTable& t = table();
  int number = drive == 0 ? t.current : drive - 1;
  if (number < 0 || number >= kDriveCount || !t.drives[number].exists) {
    return Status(ENOENT, "reading the current directory of", "");
  }
  std::string directory;
  for (const std::string& part : t.drives[number].cwd) {
    if (!directory.empty()) directory += '\\';
    directory += part;
  }
  return directory;
}

bool start_directory_known(std::string& host_directory) {
  host_directory = table().start_host;
  return table().start_known;
}

namespace {

std::string_view last_component(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string stored_name(std::string_view path) {
  HostPath found;
  if (resolve(path, Resolve::kMayCreate, found)) return found.name;
  return std::string(last_component(path));
}

StatusOr<std::string> known_stored_name(std::string_view path) {
  HostPath found;
  if (!resolve(path, Resolve::kMayCreate, found)) return Status::from_errno("looking up", path);
  return found.name;
}

StatusOr<std::string> host_path_of(std::string_view path) {
  HostPath found;
  if (!resolve(path, Resolve::kMayCreate, found)) return Status::from_errno("looking up", path);
  return found.host;
}

StatusOr<std::string> host_path_of_dos_or_host(const std::string& given) {
  if (!has_drive(given)) return given;
  return host_path_of(given);
}

namespace {

// A link as the last component is replaced by the file it leads to, which
// resolve() found to lie on the drive.
bool follow_final_link(HostPath& found, bool& linked) {
  struct stat info {};
  if (::lstat(found.host.c_str(), &info) != 0) return errno == ENOENT || fail(errno);
  linked = S_ISLNK(info.st_mode);
  if (!linked) return true;
  const Drive& drive = table().drives[found.drive];
  std::optional<std::string> real = canonical(found.host);
  if (!real) return fail(errno);
  if (!is_below(drive.root, *real)) return fail(EACCES);
  found.components = components_below(drive.root, *real);
  found.name = found.components.empty() ? std::string() : found.components.back();
  found.host = *real;
  return true;
}

}  // namespace

StatusOr<PathPlace> place_of(std::string_view path) {
  constexpr std::string_view kDoing = "looking up";
  std::string_view name = last_component(path);
  if (name.empty() || name == "." || name == "..") {
    fail(ENOENT);
    return Status(ENOENT, kDoing, path);
  }
  HostPath found;
  bool linked = false;
  if (!resolve(path, Resolve::kMayCreate, found) || found.components.empty() ||
      !follow_final_link(found, linked)) {
    return Status::from_errno(kDoing, path);
  }
  if (found.components.empty()) {
    fail(EISDIR);
    return Status(EISDIR, kDoing, path);
  }
  PathPlace place;
  place.drive = found.drive;
  for (std::size_t i = 0; i + 1 < found.components.size(); ++i) {
    place.directory += '\\';
    place.directory += found.components[i];
  }
  if (place.directory.empty()) place.directory = "\\";
  place.name = linked ? found.name : std::string(name);
  return place;
}

namespace {

// The components of an absolute host path, as written; the failure's reason
// when the path cannot be a DOS path.
StatusOr<std::vector<std::string>> host_components(std::string_view host_path) {
  auto refused = [host_path](std::string reason) {
    return Status::with_reason(EINVAL, std::move(reason), "converting", host_path);
  };
  if (host_path.find('\0') != std::string_view::npos) return refused("a NUL byte in it");
  if (host_path.empty() || host_path[0] != '/') {
    return refused(
        "a relative path, which says nothing of where it starts: write it from the "
        "root, beginning with /");
  }
  std::vector<std::string> parts;
  std::size_t pos = 1;
  while (pos < host_path.size()) {
    std::size_t end = std::min(host_path.find('/', pos), host_path.size());
    std::string_view part = host_path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return refused("a \"..\" in it: write the path without it");
    if (part.find_first_of("\\:") != std::string_view::npos) {
      return refused("a \"\\\" or \":\" in the name \"" + std::string(part) +
                     "\", which a DOS path cannot hold");
    }
    parts.emplace_back(part);
  }
  return parts;
}

// "C: is /srv/bbs, D: is /mnt/d": where the drives are, for a path on none.
std::string drive_roots_text(const DriveTable& t) {
  std::string text;
  for (int d = 0; d < kDriveCount; ++d) {
    if (!t.drives[d].exists) continue;
    if (!text.empty()) text += ", ";
    text += std::string(1, static_cast<char>('A' + d)) + ": is " + t.drives[d].root;
  }
  return text.empty() ? "no drive is mapped" : text;
}

}  // namespace

StatusOr<std::string> dos_path_of_host(std::string_view host_path) {
  StatusOr<std::vector<std::string>> parts = host_components(host_path);
  if (!parts.ok()) return parts.status();
  std::string lexical = "/";
  for (const std::string& part : *parts) {
    if (lexical.back() != '/') lexical += '/';
    lexical += part;
  }
  const DriveTable& t = table();
  int best = -1;
  for (int d = 0; d < kDriveCount; ++d) {
    const Drive& drive = t.drives[d];
    if (!drive.exists || !is_below(drive.root, lexical)) continue;
    if (best < 0 || drive.root.size() > t.drives[best].root.size()) best = d;
  }
  if (best < 0) {
    return Status::with_reason(ENOENT, "lies below no drive's root (" + drive_roots_text(t) + ")",
                               "converting", host_path);
  }
  std::string path = std::string(1, static_cast<char>('a' + best)) + ":";
  std::vector<std::string> below = components_below(t.drives[best].root, lexical);
  if (below.empty()) return path + "\\";
  for (const std::string& part : below)
    path += "\\" + part;
  return path;
}

std::vector<DriveMapping> drive_map() {
  std::vector<DriveMapping> map;
  const DriveTable& t = table();
  for (int d = 0; d < kDriveCount; ++d) {
    const Drive& drive = t.drives[d];
    if (!drive.exists) continue;
    DriveMapping mapping;
    mapping.drive = d;
    mapping.by_default = drive.setting.empty();
    mapping.setting = drive.setting;
    mapping.root = drive.root;
    struct stat info {};
    if (::stat(drive.root.c_str(), &info) != 0) {
      mapping.root_error = errno;
    } else if (!S_ISDIR(info.st_mode)) {
      mapping.root_error = ENOTDIR;
    }
    map.push_back(std::move(mapping));
  }
  return map;
}

void forget_directory_listings() {
  forget_listings();
}

void reset_drives() {
  forget_listings();
  DriveTable& t = table();
  t = DriveTable();
  load(t);
}

}  // namespace dos
