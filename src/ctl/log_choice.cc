#include "ctl/log_choice.h"

#include "ctl/output_place.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "report/log_source.h"
#include "report/periods.h"

namespace talmail::ctl {
namespace {

// The configuration file's DOS path, as the run and check take it.  A path
// from the host's root that lies on a drive is the host path it writes (what
// a shell completes), read by the DOS path that names it.
std::string config_dos_path(const std::string& given) {
  if (!given.starts_with('/')) return given;
  return dos::dos_path_of_host(given).value_or(given);
}

// The board's setup, as a run reads it, when the log's path is to be taken
// from the configuration file.
std::optional<Failure> read_setup(const std::string& config, std::optional<BoardSetup>& setup) {
  if (names_node_config(config)) {
    setup = read_board_setup(config, true);
    if (!setup->node_config) return Failure{kFailed, setup->node_failure.text()};
    return std::nullopt;
  }
  setup = read_board_setup(config_dos_path(config));
  if (setup->config != ConfigRead::kRead) {
    return Failure{kFailed, config + ": " + setup->config_failure.reason()};
  }
  if (setup->settings.outlogfile.empty()) {
    return Failure{kFailed, config + ": its second line names no mail log"};
  }
  return std::nullopt;
}

// The site list as the configuration names it; a node's that takes every
// system names none.
std::string site_list_of(const BoardSetup& setup) {
  if (setup.node_config && setup.node_config->sites == kEverySystem) return {};
  return setup.settings.boxlistfile;
}

}  // namespace

std::optional<Failure> find_log(const LogChoice& choice, ChosenLog& chosen) {
  if (choice.config.empty()) {
    chosen.log = choice.maillog;
    return std::nullopt;
  }
  if (auto failed = read_setup(choice.config, chosen.setup)) return failed;
  chosen.log = chosen.node() ? chosen.node()->log : chosen.setup->settings.outlogfile;
  return std::nullopt;
}

std::optional<Failure> check_output(const std::string& output, const LogChoice& choice,
                                    const ChosenLog& chosen) {
  if (output.empty()) return std::nullopt;
  if (!chosen.setup) return refused_output(output, {chosen.log, "", "", nullptr});
  return refused_output(output,
                        {chosen.log, choice.config, site_list_of(*chosen.setup), chosen.node()});
}

std::string board_of(const ChosenLog& chosen, const report::FieldText& text) {
  if (!chosen.setup || chosen.setup->node.result != StaticLookup::Result::kFound) return {};
  return text.utf8(chosen.setup->node.value);
}

std::optional<Failure> deliver(const std::string& output, const std::string& content,
                               bool painted) {
  if (output.empty()) {
    if (dos::Status written = write_output(content, painted); !written.ok()) {
      return Failure{kFailed, "standard output: " + written.reason()};
    }
    return std::nullopt;
  }
  dos::StatusOr<std::string> host = dos::host_path_of_dos_or_host(output);
  if (!host.ok()) return Failure{kFailed, output + ": " + host.status().reason()};
  dos::Status written = dos::write_whole(*host, content);
  if (!written.ok()) return Failure{kFailed, output + ": " + written.reason()};
  return std::nullopt;
}

CLI::Validator period_check() {
  return CLI::Validator(
      [](std::string& text) {
        return report::named_period(text, 0) ? std::string()
                                             : "not today, yesterday, this-month, last-month, "
                                               "YYYY-MM or YYYY: " +
                                                   text;
      },
      "WHEN");
}

CLI::Validator count_check() {
  return CLI::Validator(
      [](std::string& text) {
        bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        return digits ? std::string() : "not a whole number of 0 or more: " + text;
      },
      "");
}

void add_wait_option(CLI::App& command, int& wait) {
  command.add_option("--wait", wait, "how long to wait while a talmail run is rewriting the log")
      ->check(count_check())
      ->type_name("SECONDS")
      ->capture_default_str();
}

void add_output_option(CLI::App& command, std::string& output, std::string_view what) {
  command
      .add_option("-o,--output", output,
                  "write the " + std::string(what) +
                      " to FILE (whole under a temporary name, then renamed)")
      ->type_name("FILE");
}

}  // namespace talmail::ctl
