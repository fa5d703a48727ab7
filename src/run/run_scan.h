// The run's part of the spool scan: every job the scan finds becomes its
// record in the mail log, its console line, its error-log entry and, with
// enhanced logging, its traces, each in the order the scan finds it.  The
// run alone writes: its work lists are the "x.ok" files on disk.
#pragma once

#include <string>
#include <string_view>

namespace talmail {

// Runs in the spool directory and returns there; ends the process (status -1)
// when it cannot get back to it.
void work(std::string_view boxfile);

// The execute-file reader as the run reports it, with the run's local
// names: 1 for a mail job, else 0; a file that could not be opened or read
// is reported, and its `touser` is then "FILEERROR!".
int mailtype(std::string_view filename, std::string& touser, std::string& datfile);

}  // namespace talmail
