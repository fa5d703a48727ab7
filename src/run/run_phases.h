// The run itself: the walk over the spool with the mail log open, the
// rewrite of the log, and the way back to the start directory.
#pragma once

#include <string>
#include <string_view>

#include "run/startup.h"

namespace talmail {

// Where the mail log lies, resolved once at the start from the path as the
// open resolves it, so that the lock, the recovery and the rewrite all work
// on the very file that receives the records.
struct LogPlace {
  bool found = false;      // false when the log's directory cannot be found
  bool has_drive = false;  // the rewrite needs the path to name its drive
  int drive = 0;
  std::string directory;  // absolute, in host spelling; "\" for the root
  std::string name;       // the file name as the configuration writes it
};
LogPlace log_place(std::string_view outlogfile);

// The exit code of the whole run; ends the process itself where the run
// cannot go on.
int run_phases(const Settings& settings);

}  // namespace talmail
