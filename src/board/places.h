// Where a board keeps its mail log, the log's lock and its spool, as a run
// and the look-only tools find them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace talmail {

// Where the mail log lies, resolved once at the start from the path as the
// open resolves it, so that the lock, the recovery and the rewrite all work
// on the very file that receives the records: for a path that is a symbolic
// link, the file it leads to.
struct LogPlace {
  bool found = false;      // false when the log's directory cannot be found
  bool has_drive = false;  // the rewrite needs the path to name its drive
  int drive = 0;
  std::string directory;  // absolute, in host spelling; "\" for the root
  std::string name;       // the file name as the configuration writes it (a link's: as stored)
  dos::Status status;     // why not found
};
// Not found, with the failure, when the log's directory cannot be found.
LogPlace log_place(std::string_view outlogfile);
// The log's directory as a DOS path from its drive's root: "C:\WAFFLE\ADMIN".
std::string log_directory(const LogPlace& place);

// The file `name` in the log's directory, as a DOS path from the root.
std::string beside_log(const LogPlace& place, std::string_view name);

// "C:" and `directory`, as a DOS path that names it from the root.
std::string directory_path(int drive, const std::string& directory);

// The board's admin directory: "admin" in the Waffle directory that the
// static file names.
std::string admin_directory(std::string_view waffle_directory);
// The error log in the admin directory `admin`.
std::string error_log_in(std::string_view admin);

// A log of the name of the rewrite's temporary file or of the lock file,
// in any letter case: the run refuses it.
bool has_reserved_name(const std::string& outlogfile);
// Why a run refuses to work on the mail log `outlogfile` found at `place`:
// it has the name of a file that TALMAIL keeps beside it (see
// has_reserved_name()), or the file it leads to has more names than one, of
// which a rewrite would keep only one, leaving the old records under the
// others for the next rewrite to count again.  The run and check ask this.
struct LogRefusal {
  enum class Reason { kNone, kReservedName, kSeveralNames };
  Reason reason = Reason::kNone;
  int64_t names = 1;  // the file's names (hard links)
};
LogRefusal log_refusal(const std::string& outlogfile, const LogPlace& place);

// The lock file that the run holds for the log: beside the log; where the
// log's directory cannot be found, beside the path as written.
std::string lock_path(const std::string& outlogfile, const LogPlace& place);

// The spool directory as the run enters and locks it: the drive of the
// static file's setting and its text from the first "\" on, in capitals.
// None when the setting has no drive or no "\".
struct SpoolPlace {
  int drive = 0;
  std::string directory;  // "\WAFFLE\SPOOL"
  std::string path;       // with its drive as written: "c:\WAFFLE\SPOOL"
};
std::optional<SpoolPlace> spool_place(const std::string& spooldir);

}  // namespace talmail
