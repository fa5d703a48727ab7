#include "run/startup.h"

#include <optional>
#include <string>
#include <string_view>

#include "board/node_config.h"
#include "board/settings.h"
#include "board/setup.h"
#include "diag/reporter.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "run/run.h"

namespace talmail {
namespace {

// The version is project()'s (CMakeLists.txt), the one place it is written;
// the rest of the line is the run's fixed output.
constexpr std::string_view kBanner = "marlix: TALMAIL V" TALMAIL_VERSION "\n";
constexpr std::string_view kUsage =
    "Usage: TALMAIL.EXE <CONFIGFILE>\n"
    "  e.g. TALMAIL.EXE c:\\waffle\\bin\\talmail.cfg \n\n";
constexpr std::string_view kNodeUsage =
    "   or: TALMAIL.EXE --config FILE, a Linux node's TOML file of host paths, e.g. "
    "/etc/talmail/talmail.conf\n\n";
constexpr std::string_view kConfigOption = "--config";

// The configuration file that the command line names: the board's, or the
// node's, which "--config FILE" (or "--config=FILE") names, or a name that
// only the node's can have.  None when "--config" names no file.
struct ConfigArgument {
  std::string path;
  bool node = false;
};
std::optional<ConfigArgument> config_argument(int argc, char** argv) {
  std::string_view first = argv[1];
  if (first == kConfigOption) {
    if (argc < 3) return std::nullopt;
    return ConfigArgument{argv[2], true};
  }
  if (first.starts_with(std::string(kConfigOption) + "=")) {
    return ConfigArgument{std::string(first.substr(kConfigOption.size() + 1)), true};
  }
  return ConfigArgument{std::string(first), names_node_config(first)};
}

// Told before anything of the configuration: a layout mistyped would have
// the run read the spool as another layout, and find nothing, or the wrong
// files.
bool spool_layout_known(const BoardSetup& setup, Reporter& reporter) {
  if (setup.layout_known) return true;
  reporter.say("Sorry, " + unknown_layout_text(setup.layout_value) + " !\n\n");
  return false;
}

bool config_read(const BoardSetup& setup, const std::string& path, Reporter& reporter) {
  if (setup.config == ConfigRead::kRead) return true;
  reporter.say("\nSorry, cannot open config file !\n\n");
  if (setup.config == ConfigRead::kNotRead) {
    reporter.say("Sorry, could not read config file >" + path +
                 "<: " + setup.config_failure.reason() + ".\n\n");
  }
  return false;
}

// A static file that could not be read says nothing of the board: its
// mail would be taken for remote mail.  Without the spool or the Waffle
// directory there is nowhere to work.
bool static_settings_taken(const BoardSetup& setup, Reporter& reporter) {
  if (static_value(setup.node, reporter) == StaticValue::kUnknown) return false;
  if (static_value(setup.alias, reporter) == StaticValue::kUnknown) return false;
  return static_value(setup.spool, reporter) == StaticValue::kFound &&
         static_value(setup.waffle, reporter) == StaticValue::kFound;
}

bool start_directory_known(Reporter& reporter) {
  std::string host_directory;
  if (dos::start_directory_known(host_directory)) return true;
  reporter.say("Sorry, the current directory >" + host_directory +
               "< lies on no drive, set TALMAIL_DRIVE_C !\n\n");
  return false;
}

// A node's file names host paths, and its echo shows them, with the two
// settings that the board's files do not hold: the layout and the error log.
void echo_node_settings(const NodeConfig& node, const std::string& alias, Reporter& reporter) {
  reporter.say("Site List File:  <" + node.sites + ">\n");
  reporter.say("Maillogfile:     <" + node.log + ">\n");
  reporter.say("Mail counttype:  <" + node.count + ">\n");
  reporter.say("Spooldirectory:  <" + node.spool + ">\n");
  reporter.say("Spool layout:    <" + std::string(layout_name(node.layout)) + ">\n");
  reporter.say("Errorlogfile:    <" + node.error_log + ">\n");
  reporter.say("Site-Aliase:     <" + alias + ">\n");
}

void echo_settings(const Settings& settings, const std::string& alias, Reporter& reporter) {
  reporter.say("Site List File:  <" + settings.boxlistfile + ">\n");
  reporter.say("Maillogfile:     <" + settings.outlogfile + ">\n");
  reporter.say("Mail counttype:  <" + settings.counttype + ">\n");
  reporter.say("Spooldirectory:  <" + settings.spooldir + ">\n");
  reporter.say("Admindirectory:  <" + settings.maindir + ">\n");
  reporter.say("Site-Aliase:     <" + alias + ">\n");
}

}  // namespace

bool answered_help_or_version(int argc, char** argv) {
  if (argc != 2) return false;
  std::string_view argument = argv[1];
  if (argument == "--version") {
    dos::print(kBanner);
  } else if (argument == "--help" || argument == "-h") {
    dos::print(std::string(kBanner) + std::string(kUsage) + std::string(kNodeUsage));
  } else {
    return false;
  }
  return true;
}

StaticValue static_value(const StaticLookup& lookup, Reporter& reporter) {
  switch (lookup.result) {
    case StaticLookup::Result::kFound:
      return StaticValue::kFound;
    case StaticLookup::Result::kNotFound:
      return StaticValue::kMissing;
    case StaticLookup::Result::kNoWaffle:
      reporter.report("WARNING: The environment variable WAFFLE has not been set...\n",
                      "Environment variable WAFFLE has not been set.");
      return StaticValue::kMissing;
    case StaticLookup::Result::kNotOpened:
      break;
    case StaticLookup::Result::kNotRead:
      reporter.report("Error: Cannot read Waffle static file: <" + lookup.path +
                          ">: " + lookup.status.reason() + " !\n",
                      "ERROR: Cannot read waffle static file...");
      return StaticValue::kUnknown;
  }
  reporter.report("Error: Cannot open Waffle static file: <" + lookup.path + "> !\n",
                  "ERROR: Cannot open waffle static file...");
  // A file that is missing, no file or forbidden lacks every setting; one
  // that failed otherwise may hold this one, which is then not missing.
  int error = lookup.status.error();
  bool lacking =
      error == ENOENT || error == ENOTDIR || error == EISDIR || error == EINVAL || error == EACCES;
  return lacking ? StaticValue::kMissing : StaticValue::kUnknown;
}

std::optional<int> Run::start_up() {
  if (enhanced_logging_requested()) {
    reporter_.set_enhanced_logging(true);
    reporter_.log("Enhanced Logging started -> ENV-Variable MRXDEBUG !", ErrlogEntry::kTrace);
  }
  dos::clrscr();
  reporter_.say(kBanner);
  if (argc_ < 2) {
    reporter_.say(kUsage);
    return -2;
  }
  std::optional<ConfigArgument> config = config_argument(argc_, argv_);
  if (!config) {
    reporter_.say(std::string(kUsage) + std::string(kNodeUsage));
    return -2;
  }
  if (!start_directory_known(reporter_)) return 1;
  BoardSetup setup = read_board_setup(config->path, config->node);
  if (config->node) return start_up_node(setup);
  if (!spool_layout_known(setup, reporter_)) return 1;
  if (!config_read(setup, config->path, reporter_)) return 1;
  if (!static_settings_taken(setup, reporter_)) return 1;
  layout_ = setup.layout;
  settings_ = setup.settings;
  body_only_ = setup.body_only;
  local_names_ = setup.local_names;
  echo_settings(settings_, local_names_, reporter_);
  reporter_.set_errlogfile(setup.errlogfile);
  reporter_.say("\n");
  return std::nullopt;
}

// The node's file takes the place of the configuration file, the static
// file and TALMAIL_SPOOL_LAYOUT: the layout it names wins over the
// variable, which is then told.
std::optional<int> Run::start_up_node(const BoardSetup& setup) {
  if (!setup.node_config) {
    reporter_.say("Sorry, cannot use the node's configuration file >" + setup.node_failure.path() +
                  "<: " + setup.node_failure.reason() + ".\n\n");
    return 1;
  }
  node_ = setup.node_config;
  if (std::optional<std::string> overruled = overruled_layout_variable(*node_)) {
    reporter_.say("Note: TALMAIL_SPOOL_LAYOUT >" + *overruled +
                  "< is left aside, the configuration file names the spool layout " +
                  std::string(layout_name(node_->layout)) + ".\n");
  }
  settings_ = setup.settings;
  layout_ = setup.layout;
  body_only_ = setup.body_only;
  local_names_ = setup.local_names;
  echo_node_settings(*node_, local_names_, reporter_);
  reporter_.set_errlogfile(setup.errlogfile);
  reporter_.say("\n");
  return std::nullopt;
}

}  // namespace talmail
