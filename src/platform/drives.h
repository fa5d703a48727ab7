// Drive letters and per-drive current directories on top of the host file
// system.  Every DOS path the program handles is turned into a host path here,
// so that no path can reach above the root directory of its drive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace dos {

constexpr int kDriveCount = 26;

// Drive numbers count from 0 for A.
int getdisk();
// The number of a drive letter in either case.
int drive_number(char letter);
// Whether `path` begins with a drive, "X:", as every path the program
// resolves is read: any byte before the colon is taken for a drive letter,
// and one that is no letter names a drive that does not exist.
bool has_drive(std::string_view path);
// Selecting a drive that does not exist is accepted; later path operations on
// it fail like a missing directory.
void setdisk(int drive);

Status chdir(std::string_view path);

// The current directory of `drive` (0 for the current drive, 1 for A, ...),
// without drive letter and leading backslash.  The failure (ENOENT) for a
// drive that does not exist.
StatusOr<std::string> getcurdir(int drive);

// Whether the host working directory at start-up lies below a drive root; when
// it does not, `host_directory` tells where the program was started.
bool start_directory_known(std::string& host_directory);

// The name under which the last component of `path` is stored on the host,
// or the name as written when no such file exists.
std::string stored_name(std::string_view path);
// The same, but the failure unless the look-up gave an answer: a file whose
// look-up failed may well exist under another spelling.
StatusOr<std::string> known_stored_name(std::string_view path);

// The host path that a DOS path names (its last component may be missing,
// and is then taken as written); the failure when it leads nowhere.  For
// the tools that show a sysop where a path lands.
StatusOr<std::string> host_path_of(std::string_view path);
// The host path of a path given to the tools, which take both kinds: a DOS
// path when it begins with a drive letter (as host_path_of), else a host
// path, as it stands.  The failure when a DOS path leads nowhere.
StatusOr<std::string> host_path_of_dos_or_host(const std::string& given);

// The DOS path that names the host path `host_path`: its drive is the one
// whose root holds it (the longest such root, as for the start directory),
// its components are the host's, as written, below that root, so that
// "/var/spool/uucp" is "c:\var\spool\uucp" while C: is the host root.  A
// trailing "/", a doubled "/" and a "." component say nothing and are
// dropped.  For a Linux node's configuration file, which names host paths.
// The path is taken as written, links and all: the resolver checks, as for
// every DOS path, that what it leads to stays on its drive.  Refused, with
// the reason as the failure's text: a relative path (nothing says where it
// starts), a ".." component (the resolver would step back through the name,
// where the host steps back through a link), a "\" or ":" in a name (a DOS
// path takes them for a separator or a drive), a NUL, and a path on no
// drive.
StatusOr<std::string> dos_path_of_host(std::string_view host_path);

// Where `path` lies: its drive, the directory that holds it as an absolute
// DOS path in host spelling ("\" for the root), and its last component as
// written.  A symbolic link as the last component is followed: the place is
// then the real file's, with its stored name.  The failure when that
// directory cannot be found.
struct PathPlace {
  int drive = 0;
  std::string directory;
  std::string name;
};
StatusOr<PathPlace> place_of(std::string_view path);

// A drive that exists: its TALMAIL_DRIVE_x variable is set, or it is C:,
// which is the host root while its variable is unset.
struct DriveMapping {
  int drive = 0;
  bool by_default = false;  // C: without TALMAIL_DRIVE_C
  std::string setting;      // the variable's value (empty by default)
  std::string root;         // the host directory, links resolved where it exists
  int root_error = 0;       // 0 when the root is a directory, else why not
};
// Every drive that exists, in letter order.
std::vector<DriveMapping> drive_map();

// Forgets cached directory listings; for files changed behind our back.
void forget_directory_listings();

// Re-reads the TALMAIL_DRIVE_x variables and the host working directory.
// Normally done once on first use; tests call it after changing either.
void reset_drives();

}  // namespace dos
