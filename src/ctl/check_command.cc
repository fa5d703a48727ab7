// talmailctl check: is this setup right?  Says for each item that a run
// reads what it found, and names the fix of every problem.
#include <cerrno>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "common/paint.h"
#include "common/text.h"
#include "ctl/command.h"
#include "ctl/setup_check.h"
#include "platform/console.h"

namespace talmail::ctl {
namespace {

using Json = nlohmann::ordered_json;

struct CheckOptions {
  std::string config;
  std::string format = "text";
  std::string colour = "auto";
};

constexpr const char* kDescription =
    "Reads what a talmail run would read and says what it found, changing nothing";

const char* verdict_word(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "ok";
    case Verdict::kNote:
      return "note";
    case Verdict::kProblem:
      break;
  }
  return "problem";
}

std::string finding_text(const Finding& finding, bool colour) {
  // A column as wide as its room, and a blank behind a longer text.
  std::string word = padded(verdict_word(finding.verdict), 7);
  if (finding.verdict == Verdict::kProblem) word = painted(word, Paint::kProblem, colour);
  std::string line = padded(finding.item, 19) + " ";
  if (!finding.value.empty()) line += finding.value;
  if (!finding.host_path.empty()) line += (finding.value.empty() ? "" : " -> ") + finding.host_path;
  if (!finding.found.empty()) line += (line.back() == ' ' ? "" : ": ") + finding.found;
  return word + " " + caret(line) + "\n";
}

// The fix lines of every finding of `verdict`, under a heading.
std::string fixes_text(const SetupCheck& check, Verdict verdict, const std::string& name) {
  std::string lines;
  int64_t count = 0;
  for (const Finding& finding : check.findings) {
    if (finding.verdict != verdict) continue;
    ++count;
    lines += "  " + caret(fix_line(finding)) + "\n";
  }
  if (count == 0) return "";
  return "\n" + std::to_string(count) + " " + name + (count == 1 ? "" : "s") + ":\n" + lines;
}

std::string text_of(const SetupCheck& check, const std::string& config, bool colour) {
  std::string text =
      painted("Setup of talmail " + caret(config) + ", as a run started here finds it:",
              Paint::kHeading, colour) +
      "\n\n";
  for (const Finding& finding : check.findings)
    text += finding_text(finding, colour);
  text += fixes_text(check, Verdict::kProblem, "problem");
  text += fixes_text(check, Verdict::kNote, "note");
  text += check.usable() ? "\nA run would find everything it needs.\n"
                         : "\nA run would not find everything it needs.\n";
  return text;
}

Json text_or_null(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

Json json_of(const SetupCheck& check, const std::string& config) {
  Json json = Json::object();
  json["config"] = config;
  json["usable"] = check.usable();
  Json findings = Json::array();
  Json problems = Json::array();
  Json notes = Json::array();
  for (const Finding& finding : check.findings) {
    findings.push_back({{"item", finding.item},
                        {"verdict", verdict_word(finding.verdict)},
                        {"value", text_or_null(finding.value)},
                        {"host_path", text_or_null(finding.host_path)},
                        {"found", finding.found},
                        {"fix", text_or_null(finding.fix)}});
    if (finding.verdict == Verdict::kProblem) problems.push_back(fix_line(finding));
    if (finding.verdict == Verdict::kNote) notes.push_back(fix_line(finding));
  }
  json["findings"] = std::move(findings);
  json["problems"] = std::move(problems);
  json["notes"] = std::move(notes);
  if (check.log_shape) {
    const LogShape& shape = *check.log_shape;
    json["log_shape"] = {{"source", shape.source},
                         {"records", shape.records},
                         {"ferr", shape.ferr},
                         {"block", shape.block},
                         {"block_date", shape.block_date ? Json(*shape.block_date) : Json(nullptr)},
                         {"block_users", shape.block_users},
                         {"pending_users", shape.pending_users},
                         {"pending_bytes", shape.pending_bytes},
                         {"unparsed_lines", shape.unparsed_lines}};
  } else {
    json["log_shape"] = nullptr;
  }
  return json;
}

int run_check(const CheckOptions& options) {
  SetupCheck check = check_setup(options.config);
  bool colour = options.format == "text" && colour_wanted(options.colour);
  // Paths and values in a code page other than UTF-8 come out as U+FFFD
  // rather than as invalid JSON.
  std::string output =
      options.format == "json"
          ? json_of(check, options.config).dump(2, ' ', false, Json::error_handler_t::replace) +
                "\n"
          : text_of(check, options.config, colour);
  if (!write_output(output, colour)) {
    complain("standard output: " + dos::file_error_text(errno));
    return kFailed;
  }
  return check.usable() ? kDone : kFailed;
}

}  // namespace

Action add_check_command(CLI::App& app) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* command = app.add_subcommand("check", kDescription);
  add_config_argument(*command, options->config);
  command->add_option("-f,--format", options->format, "text or json")
      ->check(CLI::IsMember({"text", "json"}))
      ->type_name("F")
      ->capture_default_str();
  add_colour_option(*command, options->colour);
  command->footer(
      "Run it where talmail runs, with its environment (WAFFLE, TALMAIL_DRIVE_<L>).\nExit codes: "
      "0 a run would find everything it needs, 1 something is missing or wrong, 2 bad usage.");
  return [options]() { return run_check(*options); };
}

}  // namespace talmail::ctl
