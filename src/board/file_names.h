// The files that TALMAIL keeps beside the mail log, by name.
#pragma once

#include <string_view>

namespace talmail {

// The rewrite moves the log to this name in its own directory while it works.
inline constexpr std::string_view kTempName = "tmpmadm.mrx";
// A run holds this file beside the log locked; it keeps the rewrite's note.
inline constexpr std::string_view kLockName = "talmail.lck";
// Beside the log in a Unix UUCP's spool layout: the jobs that runs have counted.
inline constexpr std::string_view kCountedJobsName = "talmail.db";

}  // namespace talmail
