/*
 * Gathers one BoardSetup in the order of a run's start-up: configuration file, static-file
 * entries, then the layout from the environment. The later steps fill in settings that the
 * configuration file does not give.
 */
#include "ctl/board_setup.h"

#include <optional>

#include "platform/console.h"

namespace talmail::ctl {

BoardSetup read_board_setup(std::string_view config) {
  BoardSetup setup;
  setup.config = read_config_file(config, setup.settings);
  // Taken at once, before the lookups below can replace the last error.
  if (setup.config != ConfigRead::kRead) setup.config_error = dos::last_error();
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
  if (setup.waffle.result == StaticLookup::Result::kFound) {
    // With waffle at c:\waffle this gives c:\waffle\admin.
    setup.settings.maindir = setup.waffle.value + "\\admin";
  }
  return setup;
}

}  // namespace talmail::ctl
