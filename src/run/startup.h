// The start of a run: enhanced logging, banner, command line, configuration
// file, the Waffle settings and their echo.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text_file.h"
#include "spool/layout_setting.h"

namespace talmail {

// Room of a value read from the configuration file.
constexpr std::size_t kConfigValueRoom = 198;

struct Settings {
  std::string boxlistfile;  // site list, relative to the spool directory
  std::string outlogfile;   // mail log, relative to the start directory
  std::string counttype;
  std::string spooldir;                    // as the static file gives it, with its drive
  std::string maindir;                     // the admin directory once the echo is done
  LayoutKind layout = LayoutKind::kBoard;  // how the spool is laid out
};

enum class ConfigRead { kRead, kNotOpened, kNotRead };
// Reads the configuration file's three lines into `settings`; errno tells
// why it could not be opened or read whole.
ConfigRead read_config_file(std::string_view path, Settings& settings);
// The same from a configuration file already open (a host path).
ConfigRead read_config_file(dos::File& config, Settings& settings);

// Whether the count type asks for the body alone: it holds "body" or "BODY"
// anywhere ("Body" does not).
bool counts_body_only(std::string_view counttype);
// The local site names: the node name, a blank and the alias list.
std::string local_site_names(std::string_view node, std::string_view aliases);

// With "--help", "-h" or "--version" as its one argument, prints the usage
// or the version and says so: a sysop's look at the program must neither
// clear the screen nor be taken for the name of a configuration file.
bool answered_help_or_version(int argc, char** argv);

// 0 when the run goes on; else the exit code with which main returns.  Ends
// the process itself where its messages say so.
int start_up(int argc, char** argv, Settings& settings);

}  // namespace talmail
