#include "run/startup.h"

#include <cerrno>
#include <optional>

#include "common/run_state.h"
#include "common/text.h"
#include "diag/errlog.h"
#include "host/static_file.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/text_file.h"

namespace talmail {
namespace {

constexpr std::string_view kBanner = "marlix: TALMAIL V1.41\n";
constexpr std::string_view kUsage =
    "Usage: TALMAIL.EXE <CONFIGFILE>\n"
    "  e.g. TALMAIL.EXE c:\\waffle\\bin\\talmail.cfg \n\n";

void read_config_line(dos::File& config, std::string& value) {
  if (!config.read_line(value)) value.clear();
  cut_to_room(value, kConfigValueRoom);
}

void read_config(const char* path, Settings& settings) {
  ConfigRead result = read_config_file(path, settings);
  if (result == ConfigRead::kRead) return;
  int error = dos::last_error();
  dos::print("\nSorry, cannot open config file !\n\n");
  if (result == ConfigRead::kNotRead) {
    dos::print("Sorry, could not read config file >" + std::string(path) +
               "<: " + dos::error_text(error) + ".\n\n");
  }
  dos::exit(1);
}

void check_start_directory() {
  std::string host_directory;
  if (dos::start_directory_known(host_directory)) return;
  dos::print("Sorry, the current directory >" + host_directory +
             "< lies on no drive, set TALMAIL_DRIVE_C !\n\n");
  dos::exit(1);
}

void echo_settings(Settings& settings) {
  dos::print("Site List File:  <" + settings.boxlistfile + ">\n");
  dos::print("Maillogfile:     <" + settings.outlogfile + ">\n");
  dos::print("Mail counttype:  <" + settings.counttype + ">\n");
  dos::print("Spooldirectory:  <" + settings.spooldir + ">\n");
  settings.maindir += "\\admin";
  dos::print("Admindirectory:  <" + settings.maindir + ">\n");
  dos::print("Site-Aliase:     <" + alias + ">\n");
}

}  // namespace

ConfigRead read_config_file(std::string_view path, Settings& settings) {
  dos::File config = dos::File::open(path, "r");
  if (!config.is_open()) return ConfigRead::kNotOpened;
  return read_config_file(config, settings);
}

ConfigRead read_config_file(dos::File& config, Settings& settings) {
  read_config_line(config, settings.boxlistfile);
  read_config_line(config, settings.outlogfile);
  read_config_line(config, settings.counttype);
  if (config.read_error() != 0) {
    errno = config.read_error();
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

bool answered_help_or_version(int argc, char** argv) {
  if (argc != 2) return false;
  std::string_view argument = argv[1];
  if (argument == "--version") {
    dos::print(kBanner);
  } else if (argument == "--help" || argument == "-h") {
    dos::print(std::string(kBanner) + std::string(kUsage));
  } else {
    return false;
  }
  return true;
}

namespace {

// Before anything is read: a layout mistyped would have the run read the
// spool as another layout, and find nothing, or the wrong files.
bool take_spool_layout(Settings& settings) {
  std::string value;
  std::optional<LayoutKind> layout = layout_from_environment(value);
  if (!layout) {
    dos::print("Sorry, " + unknown_layout_text(value) + " !\n\n");
    return false;
  }
  settings.layout = *layout;
  return true;
}

}  // namespace

int start_up(int argc, char** argv, Settings& settings) {
  if (enhanced_logging_requested()) {
    sdb = 1;
    write_errlog("Enhanced Logging started -> ENV-Variable MRXDEBUG !", ErrlogEntry::kTrace);
  }
  dos::clrscr();
  dos::print(kBanner);
  if (argc < 2) {
    dos::print(kUsage);
    dos::exit(-2);
  }
  check_start_directory();
  if (!take_spool_layout(settings)) return 1;
  read_config(argv[1], settings);
  if (counts_body_only(settings.counttype)) onlybody = 1;

  // A static file that could not be read says nothing of the board: its
  // mail would be taken for remote mail.
  std::string node;
  if (get_from_static("node", node) < 0) return 1;
  std::string aliases;
  if (get_from_static("alias", aliases) < 0) return 1;
  alias = local_site_names(node, aliases);

  if (get_from_static("spool", settings.spooldir) != 1 ||
      get_from_static("waffle", settings.maindir) != 1) {
    return 1;
  }
  echo_settings(settings);
  set_errlogfile(settings.maindir + "\\talmail");
  dos::print("\n");
  return 0;
}

}  // namespace talmail
