// The start of a run: enhanced logging, banner, command line, configuration
// file, the Waffle settings and their echo.
#pragma once

#include <cstddef>
#include <string>

namespace talmail {

// Room of a value read from the configuration file.
constexpr std::size_t kConfigValueRoom = 198;

struct Settings {
  std::string boxlistfile;  // site list, relative to the spool directory
  std::string outlogfile;   // mail log, relative to the start directory
  std::string counttype;
  std::string spooldir;  // as the static file gives it, with its drive
  std::string maindir;   // the admin directory once the echo is done
};

// 0 when the run goes on; else the exit code with which main returns.  Ends
// the process itself where its messages say so.
int start_up(int argc, char** argv, Settings& settings);

}  // namespace talmail
