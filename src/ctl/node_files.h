// The node's own files that the check reads beside the board's: its UUCP
// configuration, its cron tables and the scripts that they start.  They
// are looked for below TALMAILCTL_ROOT when it is set (a copy of a node's
// "/", for the tests), below "/" otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace talmail::ctl {

inline constexpr const char* kNodeRootVariable = "TALMAILCTL_ROOT";

// The host path of `path`, an absolute path as the node names it.
std::string on_node(std::string_view path);

// The lines of the text file at `host_path`, line ends dropped; the failure
// of its opening or of a read.
dos::StatusOr<std::vector<std::string>> text_file_lines(const std::string& host_path);
// The same of a shell script: none when the file's first line does not
// name a shell with "#!", which is all that is read of a program.
dos::StatusOr<std::vector<std::string>> shell_script_lines(const std::string& host_path);

// The next word of `line` from `at` on, words parted by blanks and tabs;
// `at` then stands behind it.  Empty when no word follows.
std::string_view next_word(std::string_view line, std::size_t& at);

struct JoinedLine {
  std::string text;
  int64_t number = 0;  // of its first line, from 1
};
// The lines as a configuration's reader or a shell takes them: a line that
// ends with "\" goes on in the next one.
std::vector<JoinedLine> joined_lines(const std::vector<std::string>& lines);

}  // namespace talmail::ctl
