// The admin directory, where the error log lies, and the error log.
#include "ctl/setup_checkers.h"

#include "ctl/path_look.h"
#include "platform/console.h"
#include "platform/file_ops.h"

namespace talmail::ctl {

// The error log's directory and the error log.
void check_admin_directory(const BoardSetup& setup, std::vector<Finding>& findings) {
  const std::string& admin = setup.settings.maindir;
  PathLook place = look_at(admin);
  Finding directory = finding_at("admin directory", admin, place);
  if (place.kind != Kind::kDirectory) {
    set_missing(directory, place, "create the directory " + admin);
    directory.verdict = Verdict::kWarning;
    directory.found += ": error-log entries would be lost";
    findings.push_back(std::move(directory));
    return;
  }
  if (dos::Status writable = dos::may_write(admin); !writable.ok()) {
    set_warning(directory,
                "the error log cannot be made here: " + writable.file_reason() +
                    "; error-log entries would be lost",
                "give the run's user write access to " + place.host);
    findings.push_back(std::move(directory));
    return;
  }
  directory.found = "writable";
  findings.push_back(std::move(directory));

  const std::string& errlog = setup.errlogfile;
  PathLook log_place = look_at(errlog);
  Finding log = finding_at("error log", errlog, log_place);
  if (log_place.kind == Kind::kMissing) {
    log.found = "not made yet: the first entry makes it";
  } else if (log_place.kind != Kind::kPlain) {
    set_missing(log, log_place, "remove what stands at " + log_place.host);
    log.verdict = Verdict::kWarning;
    log.found += ": error-log entries would be lost";
  } else if (dos::Status writable = dos::may_write(errlog); !writable.ok()) {
    set_warning(log,
                "not writable: " + writable.file_reason() +
                    "; error-log entries would be lost",
                "give the run's user write access to " + log_place.host);
  } else {
    log.found = "writable";
  }
  findings.push_back(std::move(log));
}

}  // namespace talmail::ctl
