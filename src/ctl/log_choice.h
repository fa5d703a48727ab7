// How report and statement name the mail log and where their output goes:
// the log given by its path, or the one a configuration file names (the
// board's three lines, or a node's TOML file), and -o FILE or the
// standard output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "board/setup.h"
#include "ctl/command.h"
#include "report/tables.h"

namespace talmail::ctl {

// The log and the configuration file a command was given: one of them.
struct LogChoice {
  std::string maillog;
  std::string config;
};

// What the choice leads to: the log's path, and the board's setup as a run
// reads it when a configuration file named the log.
struct ChosenLog {
  std::string log;
  std::optional<BoardSetup> setup;
  const NodeConfig* node() const {
    return setup && setup->node_config ? &*setup->node_config : nullptr;
  }
};

// The log: given by its path, or the second line of a configuration file
// (whose first line, the site list, is kept), or the log of a node's
// configuration file (by its host path).
std::optional<Failure> find_log(const LogChoice& choice, ChosenLog& chosen);

// -o never takes the place of a file of the board, nor goes into its spool.
std::optional<Failure> check_output(const std::string& output, const LogChoice& choice,
                                    const ChosenLog& chosen);

// The board's node name, from the static file that WAFFLE names or from a
// node's configuration file: only for a log that a configuration named, as
// a log given by its path may come from any board.
std::string board_of(const ChosenLog& chosen, const report::FieldText& text);

// `content` to -o FILE (whole under a temporary name, then renamed) or,
// `painted` or not, to the standard output.
std::optional<Failure> deliver(const std::string& output, const std::string& content, bool painted);

// -d,--date's check: a named period or one of YYYY-MM and YYYY.
CLI::Validator period_check();
// The check of a count such as --wait's: a whole number of 0 or more.
CLI::Validator count_check();

// --wait SECONDS: how long the log's readers wait out a run's rewrite.
void add_wait_option(CLI::App& command, int& wait);
// -o,--output FILE for what the command makes (`what`: "report", ...).
void add_output_option(CLI::App& command, std::string& output, std::string_view what);

}  // namespace talmail::ctl
