// What a run would find of its setup, item by item: the drive map, the
// static file and its settings, the configuration file's three lines, the
// site list and its sites, the mail log beside its lock.  It reads what a
// run reads and changes nothing: no file is made, no lock is held past its
// test (and never exclusively), nothing is written, not even to the error
// log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talmail::ctl {

// A problem makes a run stop early, refuse, or lose or double mail; a
// warning is something the run survives but skips; a note is worth knowing.
enum class Verdict { kOk, kNote, kWarning, kProblem };

struct Finding {
  std::string item;       // "drive C:", "WAFFLE", "site list", "site line 3"
  std::string value;      // the DOS path or the value as the run takes it
  std::string host_path;  // where the DOS path leads on the host; empty when nowhere
  std::string found;      // what was found there, or why it failed
  Verdict verdict = Verdict::kOk;
  std::string fix;  // of a problem, a warning or a note: what to do about it
  // The DOS path lies on C: with TALMAIL_DRIVE_C unset, the host root.
  bool on_default_drive = false;
};

// The mail log as the next rewrite reads it.
struct LogShape {
  std::string source;  // the host file read: the log, or an interrupted rewrite's copy
  int64_t records = 0;
  int64_t ferr = 0;
  bool block = false;
  std::optional<std::string> block_date;  // ISO 8601; none when its stamp does not read
  int64_t block_users = 0;
  // The local users' records behind the block, which the next rewrite adds
  // to the totals (every record, when there is no block).
  int64_t pending_users = 0;
  int64_t pending_bytes = 0;
  int64_t unparsed_lines = 0;
};

struct SetupCheck {
  std::vector<Finding> findings;
  std::optional<LogShape> log_shape;
  // Whether a run would reach its normal end: no problem found.
  bool usable() const;
  // Whether a run would count everything there is: no warning either.
  bool complete() const;
};

// `config` is the configuration file's DOS path, as talmail takes it, or
// with `node` a node's configuration file; the check runs where the run
// would run, in the process's working directory.  The owners of the log's
// files are checked for the user `as` (empty: the one that run_user() in
// ctl/run_user.h finds); all else as the process that checks finds it.
// `uucp_config` is the host path of a Linux node's UUCP configuration, for
// the taylor layout; empty for /etc/uucp/config.
SetupCheck check_setup(const std::string& config, bool node = false, const std::string& as = "",
                       const std::string& uucp_config = "");

// One line that names a finding, what was found and the fix.
std::string fix_line(const Finding& finding);

}  // namespace talmail::ctl
