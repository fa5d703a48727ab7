#include "ctl/app.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace

void complain(const std::string& text) {
  std::cout.flush();
  std::string line = "talmailctl: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

bool write_output(std::string_view text) {
  std::string shown = shown_on_terminal(text, dos::terminal());
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

void add_config_argument(CLI::App& command, std::string& config) {
  command
      .add_option("configfile", config,
                  "the configuration file, as talmail is given it: a DOS path, relative to the "
                  "working directory")
      ->type_name("CONFIGFILE")
      ->required();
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
    complain(error.what());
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
