// The run's first step on the mail log: a run that is not of the user who
// owns the log and the files beside it is refused (see board/log_owner.h),
// as is a mode for new files that TALMAIL_FILE_MODE does not give, before
// anything is written, not even an error-log entry, whose file the wrong
// user would make its own.
#pragma once

#include <string>

#include "board/places.h"
#include "diag/reporter.h"

namespace talmail {

// False, with the refusal and its fix said, when the run must end.
bool run_may_write_log_files(const std::string& outlogfile, const LogPlace& place,
                             Reporter& reporter);

}  // namespace talmail
