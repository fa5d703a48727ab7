/*
 * Both file readers go through lines_of, which differs for them only in a test of the first line,
 * and hand back whole vectors of lines or a failure. The parsing helpers work on text already
 * read: next_word moves a position along one line, and joined_lines folds continued lines into one
 * while keeping the number to report.
 */
#include "ctl/node_files.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/console.h"
#include "platform/text_file.h"

namespace talmail::ctl {
namespace {

// "#!/bin/sh -e", "#! /usr/bin/env bash": the interpreter's name.
bool names_a_shell(std::string_view first_line) {
  constexpr std::array<std::string_view, 6> kShells = {"sh", "bash", "dash", "ksh", "mksh", "posh"};
  if (!first_line.starts_with("#!")) return false;
  std::size_t at = 2;
  std::string_view interpreter = next_word(first_line, at);
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole word is the name.
  // "/usr/bin/env bash" gives "env" first, and the word after it is taken instead.
  std::string_view name = interpreter.substr(interpreter.rfind('/') + 1);
  if (name == "env") name = next_word(first_line, at);
  return std::find(kShells.begin(), kShells.end(), name) != kShells.end();
}

enum class Only { kAnyText, kShellScripts };

dos::StatusOr<std::vector<std::string>> lines_of(const std::string& host_path, Only only) {
  dos::File file = dos::File::open_host(host_path, "r", dos::CtrlZ::kOrdinary);
  if (!file.is_open()) return file.open_status();
  std::vector<std::string> lines;
  std::string line;
  while (file.read_line(line)) {
    // An empty list is a success here, so a caller cannot tell a program that is no shell script
    // from an empty file.
    if (lines.empty() && only == Only::kShellScripts && !names_a_shell(line)) {
      return std::vector<std::string>();
    }
    lines.push_back(line);
  }
  if (file.read_error() != 0) return dos::Status(file.read_error(), "reading", host_path);
  return lines;
}

}  // namespace

std::string on_node(std::string_view path) {
  std::optional<std::string> root = dos::getenv(kNodeRootVariable);
  if (!root || root->empty()) return std::string(path);
  std::string host = *root;
  // The size test keeps a root of "/" from becoming empty. "/srv/node/" and "/etc/crontab" give
  // "/srv/node/etc/crontab".
  while (host.size() > 1 && host.back() == '/')
    host.pop_back();
  return host + std::string(path);
}

std::string_view next_word(std::string_view line, std::size_t& at) {
  std::size_t start = line.find_first_not_of(" \t", at);
  if (start == std::string_view::npos) {
    at = line.size();
    return {};
  }
  std::size_t end = line.find_first_of(" \t", start);
  if (end == std::string_view::npos) end = line.size();
  at = end;
  return line.substr(start, end - start);
}

std::vector<JoinedLine> joined_lines(const std::vector<std::string>& lines) {
  std::vector<JoinedLine> joined;
  bool goes_on = false;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    std::string_view line = lines[index];
    // Lines "a", "b\" and "c" become "a" with number 1 and "bc" with number 2.
    if (!goes_on) joined.push_back({"", static_cast<int64_t>(index) + 1});
    goes_on = line.ends_with('\\');
    joined.back().text += goes_on ? line.substr(0, line.size() - 1) : line;
  }
  return joined;
}

dos::StatusOr<std::vector<std::string>> text_file_lines(const std::string& host_path) {
  return lines_of(host_path, Only::kAnyText);
}

dos::StatusOr<std::vector<std::string>> shell_script_lines(const std::string& host_path) {
  return lines_of(host_path, Only::kShellScripts);
}

}  // namespace talmail::ctl
