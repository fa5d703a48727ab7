// The run itself: the walk over the spool with the mail log open, the
// rewrite of the log, and the way back to the start directory.
#pragma once

#include <string>
#include <string_view>

#include "run/startup.h"

namespace talmail {

// Where the rewrite works: the drive, the directory part from the first
// separator up to the last one, and the file name behind it.
struct LogPlace {
  bool usable = false;  // false without a drive, or without a separator after it
  int drive = 0;
  std::string directory;  // "\" for a log in the root directory
  std::string name;
};
LogPlace log_place(std::string_view outlogfile);

// The lock file that keeps two runs off the same mail log.
std::string lock_path(std::string_view outlogfile);

// The exit code of the whole run; ends the process itself where the run
// cannot go on.
int run_phases(const Settings& settings);

}  // namespace talmail
