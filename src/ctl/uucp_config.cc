/*
 * Goes through the file's joined lines once and keeps the last setting met, whose value never()
 * compares in any letter case.
 */
#include "ctl/uucp_config.h"

#include <string_view>
#include <vector>

#include "ctl/node_files.h"
#include "platform/ascii_case.h"

namespace talmail::ctl {

bool RunUuxqt::never() const {
  return dos::lower_case(value) == "never";
}

dos::StatusOr<RunUuxqt> read_run_uuxqt(const std::string& host_path) {
  dos::StatusOr<std::vector<std::string>> lines = text_file_lines(host_path);
  if (!lines.ok()) return lines.status();
  RunUuxqt setting;
  for (const JoinedLine& line : joined_lines(*lines)) {
    std::string_view text = line.text;
    // Without a "#", find() gives npos and the whole line stays.
    text = text.substr(0, text.find('#'));
    std::size_t at = 0;
    if (dos::lower_case(next_word(text, at)) != "run-uuxqt") continue;
    // A later line replaces an earlier one: "never", then "10", leaves "10".
    setting.value = std::string(next_word(text, at));
    setting.line = line.number;
  }
  return setting;
}

}  // namespace talmail::ctl
