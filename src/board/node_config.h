// A Linux node's own configuration file: one TOML file that names host
// paths, read in place of the board's three-line configuration file and the
// Waffle static file.  It gives the run and talmailctl the same settings as
// those two, its paths turned into the DOS paths that the rest of the
// program works with, on the drives that hold them (C: is the host root while
// TALMAIL_DRIVE_C is unset).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board/settings.h"
#include "platform/status.h"
#include "spool/layout_setting.h"
#include "spool/site_walk.h"

namespace talmail {

// Where the node's name is read when the file names none.
inline constexpr std::string_view kDefaultUucpConfig = "/etc/uucp/config";

// What a log may hold before check says it is due for an archive, unless a
// node's file says otherwise: some thirteen months of records, or 64 MiB.
inline constexpr int64_t kArchiveAfterDays = 400;
inline constexpr int64_t kArchiveAfterMib = 64;

struct NodeConfig {
  std::string file;  // the configuration file, a host path as given
  // The settings as the file gives them; paths are host paths, a trailing
  // "/" cut off.
  LayoutKind layout = LayoutKind::kTaylor;
  std::string spool;
  std::string sites;  // a host path, or kEverySystem
  std::string log;
  std::string count;        // "whole" or "body"
  std::string node;         // lower case, as the static file's values are
  std::string node_source;  // the file that named the node: `file`, or `uucp_config`
  std::string alias;        // blank-separated, lower case; may be empty
  std::string uucp_config;
  std::string user;       // the user the runs run as; empty when not named
  std::string error_log;  // as configured, or "talmail" in the log's directory
  std::string rates;      // the rates file of talmailctl statement; empty when not named
  // talmailctl check says that the log is due for an archive once its
  // records span more days than this, or it is larger than this many MiB.
  int64_t archive_after_days = kArchiveAfterDays;
  int64_t archive_after_mib = kArchiveAfterMib;
  // The same as the board's files give it: DOS paths.  `maindir` is the
  // error log's directory (the board's admin directory).
  Settings settings;
  std::string errlogfile;
};

// Whether a configuration file named on a command line is the node's TOML
// file: its name ends in ".conf" or ".toml", in any letter case, which no
// name of the board's (DOS, an extension of three letters at most) can.
// "--config FILE" names the node's file whatever its name.
bool names_node_config(std::string_view path);

// The whole text of the host file `path`, a configuration file of a few
// KiB: one over 1 MiB is refused as something else.
dos::StatusOr<std::string> read_small_file(const std::string& path);

// Reads and checks the node's configuration file `host_path`.  The failure
// says what is wrong and where: the reason names the line (and the column
// of a TOML syntax error), the key and the path at fault; its path() is the
// configuration file.  An unknown key is refused, lest a mistyped one leave
// its setting at the default unnoticed.
dos::StatusOr<NodeConfig> read_node_config(const std::string& host_path);

// The node name that a Taylor UUCP configuration file's text gives: the
// value of its last "nodename" line (or "hostname", "uuname": the same to
// Taylor UUCP), keywords in any letter case, "#" comments left out.  None
// when no such line holds a name.
std::optional<std::string> uucp_node_name(std::string_view text);

// TALMAIL_SPOOL_LAYOUT's value when it is set and names another layout than
// the node's file: the file's layout is taken, and the run and check say
// so, lest an export left from the board's way of starting mislead.  None
// when it is unset or agrees.
std::optional<std::string> overruled_layout_variable(const NodeConfig& config);

}  // namespace talmail
