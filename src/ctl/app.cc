#include "ctl/app.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/paint.h"
#include "common/text.h"
#include "ctl/command.h"
#include "platform/console.h"

namespace talmail::ctl {
namespace {

constexpr const char* kDescription =
    "talmailctl: the companion commands of TALMAIL, for the mail log, the setup and the spool "
    "beside the runs.";
constexpr const char* kFooter =
    "Run \"talmailctl help COMMAND\" or \"talmailctl COMMAND --help\" for the options of a "
    "command.\nExit codes: 0 done, 1 a file could not be read or written (check: something is "
    "missing or wrong), 2 bad usage.";

// The help of `command` as "--help" shows it; not through App::help(),
// which would explain the help command itself once that is chosen.
std::string help_of(const CLI::App& command, const std::string& usage_name) {
  return command.get_formatter()->make_help(&command, usage_name, CLI::AppFormatMode::Normal);
}

// "talmailctl help [COMMAND]".
Action add_help_command(CLI::App& app) {
  CLI::App* help = app.add_subcommand("help", "Show the help of talmailctl or of one command");
  auto topic = std::make_shared<std::string>();
  help->add_option("command", *topic, "the command to explain");
  return [&app, topic]() {
    if (topic->empty()) {
      std::cout << help_of(app, app.get_name());
      return kDone;
    }
    for (const CLI::App* command : app.get_subcommands({})) {
      if (command->get_name() == *topic) {
        std::cout << help_of(*command, app.get_name() + " " + command->get_name());
        return kDone;
      }
    }
    complain("help: no such command: " + *topic);
    return kBadUsage;
  };
}

// The command chosen, or talmailctl itself without one: a parse that
// failed lists no chosen command, but has counted it.
const CLI::App& chosen_of(const CLI::App& app) {
  for (const CLI::App* command : app.get_subcommands({}))
    if (command->count() > 0) return *command;
  return app;
}

// The names a mistyped word may have meant: the commands, or the options of
// the command chosen.
std::vector<std::string> names_for(const CLI::App& app, std::string_view word) {
  const CLI::App& chosen = chosen_of(app);
  std::vector<std::string> names;
  if (!word.starts_with("-")) {
    if (&chosen != &app) return names;  // a command takes no second command
    for (const CLI::App* command : app.get_subcommands({}))
      names.push_back(command->get_name());
    return names;
  }
  for (const CLI::Option* option : chosen.get_options()) {
    for (const std::string& name : option->get_lnames())
      names.push_back("--" + name);
  }
  return names;
}

// "; did you mean report?" for the nearest name within two edits, when
// only one is that near.
std::string suggestion(const CLI::App& app, std::string word) {
  word = word.substr(0, word.find('='));
  constexpr std::size_t kFarthest = 2;
  std::string best;
  std::size_t best_distance = kFarthest + 1;
  for (const std::string& name : names_for(app, word)) {
    std::size_t distance = edit_distance(word, name);
    if (distance < best_distance && distance * 2 < word.size()) {
      best = name;
      best_distance = distance;
    }
  }
  return best.empty() ? "" : "; did you mean " + best + "?";
}

// The error line of a command line that could not be parsed.
std::string parse_error_text(const CLI::App& app, const CLI::ParseError& error) {
  std::string text = error.what();
  if (!dynamic_cast<const CLI::ExtrasError*>(&error)) return text;
  for (const std::string& extra : chosen_of(app).remaining()) {
    std::string hint = suggestion(app, extra);
    if (!hint.empty()) return text + hint;
  }
  return text;
}

}  // namespace

void complain(const std::string& text) {
  std::cout.flush();
  std::string line = "talmailctl: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

dos::Status write_output(std::string_view text, bool painted) {
  dos::Terminal terminal = dos::terminal();
  // Output for a pipe or a file goes as it stands: a report may be
  // megabytes, and a copy of it costs more than the writing.
  std::string shown;
  if (painted || terminal != dos::Terminal::kNone) {
    shown = painted ? shown_painted(text, terminal) : shown_on_terminal(text, terminal);
    text = shown;
  }
  return dos::write_standard_output(text);
}

void add_format_option(CLI::App& command, std::string& format,
                       const std::vector<std::string>& formats) {
  std::string words = formats.front();
  for (std::size_t i = 1; i < formats.size(); ++i)
    words += (i + 1 == formats.size() ? " or " : ", ") + formats[i];
  command.add_option("-f,--format", format, words)
      ->check(CLI::IsMember(formats))
      ->type_name("F")
      ->capture_default_str();
}

void add_colour_option(CLI::App& command, std::string& choice) {
  command
      .add_option("--color", choice,
                  "colour the text on a terminal: auto (not with NO_COLOR set), always or never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->type_name("WHEN")
      ->capture_default_str();
}

bool colour_wanted(const std::string& choice) {
  if (choice == "always") return true;
  if (choice == "never") return false;
  std::optional<std::string> no_colour = dos::getenv("NO_COLOR");
  return dos::terminal() != dos::Terminal::kNone && (!no_colour || no_colour->empty());
}

void add_config_argument(CLI::App& command, ConfigFile& config) {
  CLI::Option* given =
      command
          .add_option("configfile", config.given,
                      "the configuration file, as talmail is given it: a DOS path, relative to "
                      "the working directory; a name ending in .conf or .toml is a node's "
                      "configuration file, as with --config")
          ->type_name("CONFIGFILE");
  command
      .add_option("--config", config.option,
                  "a Linux node's configuration file (TOML, host paths) in place of CONFIGFILE")
      ->type_name("FILE")
      ->excludes(given);
  command.callback([&config]() {
    if (config.path().empty()) throw CLI::RequiredError("CONFIGFILE or --config FILE");
  });
}

int run(int argc, char** argv) {
  CLI::App app(kDescription, "talmailctl");
  app.set_version_flag("--version", std::string("talmailctl ") + TALMAIL_VERSION);
  app.footer(kFooter);
  // One command a run; the word after "help" is then its topic, not a
  // command of its own.
  app.require_subcommand(0, 1);
  std::map<const CLI::App*, Action> actions;
  for (AddCommand add : kCommands) {
    Action action = add(app);
    actions[app.get_subcommands({}).back()] = std::move(action);
  }
  Action help = add_help_command(app);
  actions[app.get_subcommands({}).back()] = std::move(help);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error) == 0 ? kDone : kFailed;
    complain(parse_error_text(app, error));
    return kBadUsage;
  }
  std::vector<CLI::App*> chosen = app.get_subcommands();
  if (chosen.empty()) {
    complain("a command is needed; see talmailctl --help");
    return kBadUsage;
  }
  return actions.at(chosen.front())();
}

}  // namespace talmail::ctl
