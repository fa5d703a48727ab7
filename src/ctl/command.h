// The commands of talmailctl.  Each command is one file that adds its
// subcommand to the command line and returns what it runs; adding a command
// is that file and its line in kCommands.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "board/node_config.h"

namespace talmail::ctl {

// Exit codes shared by every command.
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;     // a file could not be read or written
inline constexpr int kBadUsage = 2;   // the command line asks for something impossible
inline constexpr int kAttention = 3;  // report --check: something needs a look

// A failure of a command: its exit code and the line that says why.
struct Failure {
  int code;
  std::string text;
};

// What a command runs once its command line is parsed; its exit code.
using Action = std::function<int()>;
using AddCommand = Action (*)(CLI::App& app);

Action add_report_command(CLI::App& app);
Action add_check_command(CLI::App& app);
Action add_queue_command(CLI::App& app);
Action add_statement_command(CLI::App& app);
Action add_archive_command(CLI::App& app);

inline constexpr AddCommand kCommands[] = {add_report_command, add_check_command, add_queue_command,
                                           add_statement_command, add_archive_command};

// "talmailctl: <text>" as one line on the error output.
void complain(const std::string& text);

// Writes `text` to the standard output; the failure when it could not be
// written whole.  The colours of painted text stay colours.
dos::Status write_output(std::string_view text, bool painted = false);

// -f,--format, one of `formats`, named in the help in their order; `format`
// holds the word.
void add_format_option(CLI::App& command, std::string& format,
                       const std::vector<std::string>& formats);

// --color auto|always|never; `choice` holds the word.
void add_colour_option(CLI::App& command, std::string& choice);
// Whether the text on the standard output is painted: always, or auto on a
// terminal when NO_COLOR is not set.
bool colour_wanted(const std::string& choice);

// The configuration file of the commands that look at a board as a run
// would: CONFIGFILE, the board's three lines (a DOS path), or a node's TOML
// file of host paths, which "--config FILE" names, or a CONFIGFILE whose
// name only a node's file can have (see names_node_config()).
struct ConfigFile {
  std::string given;   // CONFIGFILE
  std::string option;  // --config FILE
  const std::string& path() const { return option.empty() ? given : option; }
  bool node() const { return !option.empty() || names_node_config(given); }
};
// CONFIGFILE and --config FILE, one of them.
void add_config_argument(CLI::App& command, ConfigFile& config);

}  // namespace talmail::ctl
