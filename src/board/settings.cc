/*
 * Reads the board's configuration file by position, line by line, and interprets the count type
 * and site names for both kinds of setup.
 */
#include "board/settings.h"

#include "common/text.h"
#include "platform/text_file.h"

namespace talmail {
namespace {

void read_config_line(dos::File& config, std::string& value) {
  // A missing line gives an empty value, not a failure.
  if (!config.read_line(value)) value.clear();
  cut_to_room(value, kConfigValueRoom);
}

}  // namespace

ConfigRead read_config_file(std::string_view path, Settings& settings, dos::Status& failure) {
  dos::File config = dos::File::open(path, "r");
  if (!config.is_open()) {
    failure = config.open_status();
    return ConfigRead::kNotOpened;
  }
  read_config_line(config, settings.boxlistfile);
  read_config_line(config, settings.outlogfile);
  read_config_line(config, settings.counttype);
  // Tested after all three lines, because a failed read leaves an empty value just as a missing
  // line does.
  if (config.read_error() != 0) {
    failure = dos::Status(config.read_error(), "reading", path);
    return ConfigRead::kNotRead;
  }
  return ConfigRead::kRead;
}

bool counts_body_only(std::string_view counttype) {
  return contains(counttype, "body") || contains(counttype, "BODY");
}

std::string local_site_names(std::string_view node, std::string_view aliases) {
  return std::string(node) + " " + std::string(aliases);
}

}  // namespace talmail
