// Operations on files by their DOS path, beside the streams: remove, rename,
// what a path names, and making names durable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace dos {

// The mode of every file that TALMAIL makes beside the mail log: the log,
// the lock file, and the database of the jobs counted (talmail.db), unless
// TALMAIL_FILE_MODE says otherwise (see ownership.h).  The owner writes, the
// group (talmailctl run by another member of the board's group) reads,
// others cannot open it: the log holds everyone's volumes and senders, and
// whoever can open the lock file can also hold a lock on it, and a lock
// that is never let go keeps every run out.  The umask may narrow it further.
inline constexpr unsigned kStateFileMode = 0640;

// Whether the file's name is looked up with letter case ignored, or is the
// host name exactly as written (a file written anew under a name it had).
enum class Name { kAnyCase, kExact };

Status remove(std::string_view path);
// A target that exists under another spelling is replaced under its own
// name, unless `name` asks for the host name `to` exactly.
Status rename(std::string_view from, std::string_view to, Name name = Name::kAnyCase);
bool exists(std::string_view path);

enum class FileKind { kPlain, kDirectory, kOther, kMissing, kUnknown };
// What `path` names: a plain file, a directory, something else (a FIFO, a
// device), or nothing; kUnknown when the system could not tell, `why` (when
// given) receiving the failure then.
FileKind file_kind(std::string_view path, Status* why = nullptr);

// What the name `path` itself stands for: a link at its end is not
// followed, so that nothing done to the name reaches the file it points to.
struct EntryFacts {
  // A link is kOther, with `link` set; kUnknown when the system could not
  // tell, `failure` saying why.
  FileKind kind = FileKind::kMissing;
  Status failure;
  bool link = false;
  int64_t names = 0;  // the hard links of a file: names that share it
  int64_t size = 0;
  int64_t modified = 0;      // seconds since 1970
  unsigned permissions = 0;  // its mode's permission bits, 0644 for one that all may read
  uint32_t owner = 0;        // the user and group ids (see ownership.h for their names)
  uint32_t group = 0;
  std::string identity;  // as file_identity() gives it
};
EntryFacts entry_facts(std::string_view path);
// "a symbolic link", "a directory", "a FIFO or device", "a file", for a
// message that says what stands under a name.
std::string entry_kind_text(const EntryFacts& facts);

// Ok when this process may write the file `path`, or, for a directory,
// create, rename and remove names in it; the failure otherwise (EACCES,
// EROFS, ENOENT, ...).  Asks the system; nothing is opened or written.
Status may_write(std::string_view path);

// Makes the plain file `host_path` with new_file_mode() and the group of
// its directory (see ownership.h) when nothing stands there; a link in its
// place is not followed.  Ok when it is there already, which is then left
// as it is.
Status create_state_file(const std::string& host_path);

// Who may read the file at the host path `host_path`, for a message that
// says why a run cannot: "owned by uucp:uucp, mode 0600"; empty when it
// cannot be looked at.
std::string owner_and_mode(const std::string& host_path);

// Makes the names in the directory `path` durable: a file created, renamed
// or removed in it survives a power cut only once its directory is synced.
Status sync_directory(std::string_view path);
// What tells one stored file of a directory from another (its inode),
// whatever its name; empty when `path` names nothing, the failure when the
// system could not tell.  A rename keeps it.
StatusOr<std::string> file_identity(std::string_view path);

}  // namespace dos
