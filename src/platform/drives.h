// Drive letters and per-drive current directories on top of the host file
// system.  Every DOS path the program handles is turned into a host path here,
// so that no path can reach above the root directory of its drive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

constexpr int kDriveCount = 26;

// Drive numbers count from 0 for A.
int getdisk();
// Selecting a drive that does not exist is accepted; later path operations on
// it fail like a missing directory.
void setdisk(int drive);

// 0 on success, -1 on failure with errno set.
int chdir(std::string_view path);

// The current directory of `drive` (0 for the current drive, 1 for A, ...),
// without drive letter and leading backslash.  False for a drive that does not
// exist.
bool getcurdir(int drive, std::string& directory);

// Whether the host working directory at start-up lies below a drive root; when
// it does not, `host_directory` tells where the program was started.
bool start_directory_known(std::string& host_directory);

// How a path is resolved for an operation.
enum class Resolve {
  kExisting,   // every component must exist
  kMayCreate,  // the last component may be missing: it is taken as written
  // The last component is a host name exactly as written, existing or not;
  // names that differ from it in letter case only are not taken for it.
  kExactName,
};

struct HostPath {
  std::string host;  // host path of the file or directory
  std::string name;  // its last component, as stored on the host (or as written)
  int drive = -1;
  std::vector<std::string> components;  // host components below the drive root
};

// Resolves a DOS path; false with errno set when it names nothing reachable.
bool resolve(std::string_view path, Resolve how, HostPath& out);

// The current directory, held open, for the common case of a plain name in
// it, to be opened relative to it exactly as written: a name so opened (not
// following a link) lies in the directory that was entered, whatever has
// become of its path since.  -1 when `name` is no plain name or the
// directory could not be held.  Whether the file exists, and whether it is a
// link, the caller learns by opening it.
int current_directory_for(std::string_view name);

// The name under which the last component of `path` is stored on the host,
// or the name as written when no such file exists.
std::string stored_name(std::string_view path);
// The same, but none (errno set) unless the look-up gave an answer: a file
// whose look-up failed may well exist under another spelling.
std::optional<std::string> known_stored_name(std::string_view path);

// Where `path` lies: its drive, the directory that holds it as an absolute
// DOS path in host spelling ("\" for the root), and its last component as
// written.  False, errno set, when that directory cannot be found.
struct PathPlace {
  int drive = 0;
  std::string directory;
  std::string name;
};
bool place_of(std::string_view path, PathPlace& place);

// Forgets cached directory listings; for files changed behind our back.
void forget_directory_listings();

// Re-reads the TALMAIL_DRIVE_x variables and the host working directory.
// Normally done once on first use; tests call it after changing either.
void reset_drives();

}  // namespace dos
