// What the configuration file and the Waffle static file say of a board.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text_file.h"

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

}  // namespace talmail
