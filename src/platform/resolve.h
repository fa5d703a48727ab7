// The path resolver, within the platform layer: how a DOS path becomes a
// host path on its drive.  The layers above call the operations of
// drives.h, file_ops.h and text_file.h, which resolve through this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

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

// Resolves a DOS path up to the directory that holds its last component,
// and takes that component as the entry itself: a link there is not
// followed, and the entry may be missing (its name is then as written).
// False with errno set when the directory cannot be found or read.
bool resolve_entry(std::string_view path, HostPath& out);

// The current directory, held open, for the common case of a plain name in
// it, to be opened relative to it exactly as written: a name so opened (not
// following a link) lies in the directory that was entered, whatever has
// become of its path since.  -1 with errno set when `name` is no plain name
// (ENOENT) or the directory could not be held.  Whether the file exists, and
// whether it is a link, the caller learns by opening it.
int current_directory_for(std::string_view name);
// The current directory itself, held open; -1, errno set, when it could not
// be held.
int current_directory_held();

}  // namespace dos
