// The start of a run: enhanced logging, banner, command line, configuration
// file, the Waffle settings and their echo (Run::start_up).
#pragma once

namespace talmail {

// With "--help", "-h" or "--version" as its one argument, prints the usage
// or the version and says so: a sysop's look at the program must neither
// clear the screen nor be taken for the name of a configuration file.
bool answered_help_or_version(int argc, char** argv);

}  // namespace talmail
