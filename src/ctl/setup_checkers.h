// The checkers of talmailctl check, one per item of the setup, and what
// they share.  Each looks as the run would look and changes nothing; each
// appends or returns its findings in the order they are shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/places.h"
#include "board/setup.h"
#include "ctl/counted_jobs.h"
#include "ctl/path_look.h"
#include "ctl/setup_check.h"
#include "platform/lock.h"

namespace talmail::ctl {

using Kind = dos::FileKind;

// "1 site", "3 sites".
std::string counted(int64_t count, const std::string& noun);
// "site list c:\x -> /host" as a finding, to be completed by the caller.
Finding finding_at(std::string item, const std::string& path, const PathLook& place);
void set_problem(Finding& finding, std::string found, std::string fix);
void set_warning(Finding& finding, std::string found, std::string fix);
void set_note(Finding& finding, std::string found, std::string fix);
// A path that should name something and does not: the drive's fix, or the
// one given.
void set_missing(Finding& finding, const PathLook& place, const std::string& fix);

struct LockProbe {
  Finding finding;
  bool held = false;   // another run holds the lock now
  dos::FileLock lock;  // of a lock file no run holds: held shared, so that its note can be read
};
// A run takes `path` exclusively; a shared lock without waiting tells
// whether one holds it now, and whether others hold it shared for longer
// than a reader takes (a second at most), which keeps a run out as well.
// The lock of `what` is a lock file when `lock_file`, which the run opens
// for writing: one that others may open, or too long for a note, is a
// problem too.
LockProbe lock_probe(const std::string& item, const std::string& path, const std::string& host,
                     const std::string& what, bool lock_file);

// The drive map and the working directory; false when the working directory
// lies on no drive, where nothing else means anything.
bool check_drives(std::vector<Finding>& findings);
// WAFFLE, the static file and its four settings; false when the static file
// could not be read.
bool check_static_file(const BoardSetup& setup, std::vector<Finding>& findings);
// The spool layout, when TALMAIL_SPOOL_LAYOUT names one (or none).
void check_layout(const BoardSetup& setup, std::vector<Finding>& findings);
// In the taylor layout, whether the node delivers its waiting jobs before
// the count: the run-uuxqt setting of `uucp_config`, the node's UUCP
// configuration (empty: /etc/uucp/config), and the cron jobs that start
// uuxqt.
void check_delivery(const std::string& uucp_config, std::vector<Finding>& findings);
// The spool directory and its lock; the spool's place when the run can
// enter it.
std::optional<SpoolPlace> check_spool(const BoardSetup& setup, std::vector<Finding>& findings);
void check_admin_directory(const BoardSetup& setup, std::vector<Finding>& findings);
void check_config_file(const std::string& config, const BoardSetup& setup,
                       std::vector<Finding>& findings);
// A node's configuration file `config`, in place of the configuration file,
// the static file and the layout variable; false when it could not be used.
bool check_node_config(const std::string& config, const BoardSetup& setup,
                       std::vector<Finding>& findings);
// A node's file names host paths, and its findings show those: each DOS path
// of a finding is replaced by the host path it leads to.
void show_host_paths(std::vector<Finding>& findings);
// The site list and its sites, from `spool` as the run's scan enters it,
// leaving out the jobs that `counted` names as the run does; and the jobs
// whose records stand in the mail log at `log_host` already (none looked
// for when it is empty).
std::vector<Finding> check_site_list(const BoardSetup& setup,
                                     const std::optional<SpoolPlace>& spool,
                                     const std::string& log_host, CountedJobsLook& counted);
// The mail log and what stands beside it; `shape` is what it holds, when it
// could be read.
std::vector<Finding> check_mail_log(const BoardSetup& setup, std::optional<LogShape>& shape);
void check_count_type(const BoardSetup& setup, std::vector<Finding>& findings);
// The owners of the mail log and the files beside it, against the user
// that is to run talmail (`as`, see run_user.h), as the run asks them
// (board/log_owner.h); their modes, and the one TALMAIL_FILE_MODE gives new
// files.
std::vector<Finding> check_owners(const BoardSetup& setup, const std::string& as);

}  // namespace talmail::ctl
