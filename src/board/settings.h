// What the configuration file and the Waffle static file say of a board.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace talmail {

// Room of a value read from the configuration file.
constexpr std::size_t kConfigValueRoom = 198;

struct Settings {
  std::string boxlistfile;  // site list, relative to the spool directory
  std::string outlogfile;   // mail log, relative to the start directory
  std::string counttype;
  std::string spooldir;  // as the static file gives it, with its drive
  std::string maindir;   // the admin directory, where the error log lies
};

enum class ConfigRead { kRead, kNotOpened, kNotRead };
// Reads the configuration file's three lines into `settings`; `failure`
// tells why it could not be opened or read whole.
ConfigRead read_config_file(std::string_view path, Settings& settings, dos::Status& failure);

// Whether the count type asks for the body alone: it holds "body" or "BODY"
// anywhere ("Body" does not).
bool counts_body_only(std::string_view counttype);
// The local site names: the node name, a blank and the alias list.
std::string local_site_names(std::string_view node, std::string_view aliases);

}  // namespace talmail
