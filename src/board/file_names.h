// The files that TALMAIL keeps beside the mail log and in the admin
// directory, by name.
#pragma once

#include <string_view>

namespace talmail {

// The rewrite moves the log to this name in its own directory while it works.
inline constexpr std::string_view kTempName = "tmpmadm.mrx";
// An archive writes the records it moves out of the log under the first
// name, and the log that keeps the rest under the second, before renaming
// each into its place.
inline constexpr std::string_view kArchiveTempName = "tmparch.mrx";
inline constexpr std::string_view kLiveTempName = "tmplive.mrx";
// A run holds this file beside the log locked; it keeps the rewrite's note.
inline constexpr std::string_view kLockName = "talmail.lck";
// Beside the log in a Unix UUCP's spool layout: the jobs that runs have
// counted, with the journal files of its database beside it.
inline constexpr std::string_view kCountedJobsName = "talmail.db";
// The error log: in the board's admin directory; a node's is beside the
// mail log unless its configuration names another.
inline constexpr std::string_view kErrorLogName = "talmail";

}  // namespace talmail
