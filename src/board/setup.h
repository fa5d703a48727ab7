// What the start-up of a run reads of a board: the configuration file, the
// four settings of the static file, the admin directory, the error log's
// path and the spool layout; or a node's configuration file, which gives
// them all.  Read with nothing written and nothing said: the run tells what
// failed its way, the commands that only look theirs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "board/node_config.h"
#include "board/settings.h"
#include "board/static_file.h"
#include "platform/status.h"
#include "spool/layout_setting.h"

namespace talmail {

struct BoardSetup {
  ConfigRead config = ConfigRead::kNotOpened;
  // Why the configuration file could not be opened or read.
  dos::Status config_failure;
  // The configuration's three lines, and from the static file the spool
  // directory and the admin directory (admin_directory() of its "waffle").
  Settings settings;
  StaticLookup node;
  StaticLookup alias;
  StaticLookup spool;
  StaticLookup waffle;
  bool body_only = false;
  std::string local_names;                 // what the run's recipient test searches
  LayoutKind layout = LayoutKind::kBoard;  // as TALMAIL_SPOOL_LAYOUT names it
  // False when it names none; its value, which the run refuses, is then
  // `layout_value`.
  bool layout_known = true;
  std::string layout_value;
  std::string errlogfile;  // the error log's DOS path; empty without the admin directory
  // A node's configuration file, read in place of the configuration file
  // and the static file, whose settings it gives (found in the file named
  // `node_config->file`); none for the board's files.  When it could not be
  // used, `config` is kNotRead and `node_failure` says why.
  std::optional<NodeConfig> node_config;
  dos::Status node_failure;
};

// `config` is the configuration file's DOS path, as talmail takes it; with
// `node`, the host path of a node's configuration file.
BoardSetup read_board_setup(std::string_view config, bool node = false);

}  // namespace talmail
