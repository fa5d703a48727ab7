// The user a run is to be, for the check's questions of ownership: the one
// named with --as; in the Taylor layout, where the node's unit runs
// talmail, the User= of talmail-node.service; else whoever runs the check.
// The board's own unit is not asked: a board may run its talmail from cron
// or by hand as another user than the shipped unit names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spool/layout_setting.h"

namespace talmail::ctl {

struct RunUser {
  std::string name;
  std::optional<uint32_t> id;  // none: the user database has no such user
  std::string source;          // where the name was found, for the finding
};

// `named` is the --as value, empty when none was given.
RunUser run_user(const std::string& named, LayoutKind layout);

// The node's unit, whose User= the Taylor layout's run is.
inline constexpr std::string_view kNodeUnit = "talmail-node.service";

// Where systemd looks for units, first the sysop's own: SYSTEMD_UNIT_PATH
// when set (colon-separated; a trailing colon adds the directories
// below), else /etc/systemd/system, /usr/lib/systemd/system and
// /lib/systemd/system.  Drop-ins (UNIT.d/*.conf) are not read.
std::vector<std::string> unit_directories();

struct UnitUser {
  std::string user;
  std::string unit_file;  // the host path it was read from
  std::string error;      // why it could not be read; `user` is then empty
};
// The User= of the first file `unit` in `directories`, as systemd takes
// it: its last User= line, root where there is none or it is empty.  None
// when no such file is there; the first that cannot be read, with why.
std::optional<UnitUser> unit_user(const std::vector<std::string>& directories,
                                  std::string_view unit);

}  // namespace talmail::ctl
