#include "run/startup.h"

#include <optional>
#include <string>
#include <string_view>

#include "board/node_config.h"
#include "board/settings.h"
#include "diag/reporter.h"
#include "host/static_file.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "run/run.h"

namespace talmail {
namespace {

constexpr std::string_view kBanner = "marlix: TALMAIL V1.41\n";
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

// Before anything is read: a layout mistyped would have the run read the
// spool as another layout, and find nothing, or the wrong files.
bool take_spool_layout(LayoutKind& layout, Reporter& reporter) {
  std::string value;
  std::optional<LayoutKind> named = layout_from_environment(value);
  if (!named) {
    reporter.say("Sorry, " + unknown_layout_text(value) + " !\n\n");
    return false;
  }
  layout = *named;
  return true;
}

bool read_config(const char* path, Settings& settings, Reporter& reporter) {
  ConfigRead result = read_config_file(path, settings);
  if (result == ConfigRead::kRead) return true;
  int error = dos::last_error();
  reporter.say("\nSorry, cannot open config file !\n\n");
  if (result == ConfigRead::kNotRead) {
    reporter.say("Sorry, could not read config file >" + std::string(path) +
                 "<: " + dos::error_text(error) + ".\n\n");
  }
  return false;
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

void echo_settings(Settings& settings, const std::string& alias, Reporter& reporter) {
  reporter.say("Site List File:  <" + settings.boxlistfile + ">\n");
  reporter.say("Maillogfile:     <" + settings.outlogfile + ">\n");
  reporter.say("Mail counttype:  <" + settings.counttype + ">\n");
  reporter.say("Spooldirectory:  <" + settings.spooldir + ">\n");
  settings.maindir += "\\admin";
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
  if (config->node) return start_up_node(config->path);
  if (!take_spool_layout(layout_, reporter_)) return 1;
  if (!read_config(config->path.c_str(), settings_, reporter_)) return 1;
  onlybody_ = counts_body_only(settings_.counttype);

  // A static file that could not be read says nothing of the board: its
  // mail would be taken for remote mail.
  std::string node;
  if (get_from_static("node", node, reporter_) == StaticValue::kUnknown) return 1;
  std::string aliases;
  if (get_from_static("alias", aliases, reporter_) == StaticValue::kUnknown) return 1;
  alias_ = local_site_names(node, aliases);

  if (get_from_static("spool", settings_.spooldir, reporter_) != StaticValue::kFound ||
      get_from_static("waffle", settings_.maindir, reporter_) != StaticValue::kFound) {
    return 1;
  }
  echo_settings(settings_, alias_, reporter_);
  reporter_.set_errlogfile(settings_.maindir + "\\talmail");
  reporter_.say("\n");
  return std::nullopt;
}

// The node's file takes the place of the configuration file, the static
// file and TALMAIL_SPOOL_LAYOUT: the layout it names wins over the
// variable, which is then told.
std::optional<int> Run::start_up_node(const std::string& path) {
  dos::StatusOr<NodeConfig> read = read_node_config(path);
  if (!read.ok()) {
    reporter_.say("Sorry, cannot use the node's configuration file >" + read.status().path() +
                  "<: " + read.status().reason() + ".\n\n");
    return 1;
  }
  node_ = *read;
  if (std::optional<std::string> overruled = overruled_layout_variable(*node_)) {
    reporter_.say("Note: TALMAIL_SPOOL_LAYOUT >" + *overruled +
                  "< is left aside, the configuration file names the spool layout " +
                  std::string(layout_name(node_->layout)) + ".\n");
  }
  settings_ = node_->settings;
  layout_ = node_->layout;
  onlybody_ = counts_body_only(settings_.counttype);
  alias_ = local_site_names(node_->node, node_->alias);
  echo_node_settings(*node_, alias_, reporter_);
  reporter_.set_errlogfile(node_->errlogfile);
  reporter_.say("\n");
  return std::nullopt;
}

}  // namespace talmail
