/*
 * Fills one BoardSetup from either of two sources: a node's TOML file, or the board's
 * configuration file, static file and environment. Failures are stored in the result for the
 * caller to look at.
 */
#include "board/setup.h"

#include <optional>
#include <utility>

#include "board/places.h"

namespace talmail {
namespace {

// A setting of the static file, as a node's file gives it.
StaticLookup found_in(const NodeConfig& node, std::string value) {
  return {StaticLookup::Result::kFound, node.file, dos::Status(), std::move(value)};
}

BoardSetup read_node_setup(const std::string& path) {
  BoardSetup setup;
  dos::StatusOr<NodeConfig> node = read_node_config(path);
  if (!node.ok()) {
    // Also set when the file could not be opened; the other fields keep their defaults.
    setup.config = ConfigRead::kNotRead;
    setup.config_failure = node.status();
    setup.node_failure = node.status();
    return setup;
  }
  setup.config = ConfigRead::kRead;
  setup.settings = node->settings;
  setup.body_only = counts_body_only(setup.settings.counttype);
  // `waffle` stays unset on this path, as maindir has already come with the settings.
  setup.node = found_in(*node, node->node);
  setup.alias = found_in(*node, node->alias);
  setup.spool = found_in(*node, node->settings.spooldir);
  setup.local_names = local_site_names(node->node, node->alias);
  setup.layout = node->layout;
  setup.errlogfile = node->errlogfile;
  // Moved last, since the lines above still read from it.
  setup.node_config = std::move(node.value());
  return setup;
}

}  // namespace

BoardSetup read_board_setup(std::string_view config, bool node) {
  if (node) return read_node_setup(std::string(config));
  BoardSetup setup;
  // A failure here does not end the reading: the static file and the layout are still looked up.
  setup.config = read_config_file(config, setup.settings, setup.config_failure);
  setup.body_only = counts_body_only(setup.settings.counttype);
  setup.node = look_up_static("node");
  setup.alias = look_up_static("alias");
  setup.spool = look_up_static("spool");
  setup.waffle = look_up_static("waffle");
  setup.local_names = local_site_names(setup.node.value, setup.alias.value);
  std::optional<LayoutKind> layout = layout_from_environment(setup.layout_value);
  setup.layout_known = layout.has_value();
  setup.layout = layout.value_or(LayoutKind::kBoard);
  setup.settings.spooldir = setup.spool.value;
  // Without this setting, maindir and errlogfile stay empty.
  if (setup.waffle.result == StaticLookup::Result::kFound) {
    setup.settings.maindir = admin_directory(setup.waffle.value);
    setup.errlogfile = error_log_in(setup.settings.maindir);
  }
  return setup;
}

}  // namespace talmail
