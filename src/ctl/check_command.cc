// talmailctl check: is this setup right?  Says for each item that a run
// reads what it found, and names the fix of every problem.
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
  ConfigFile config;
  std::string format = "text";
  std::string colour = "auto";
  std::string as;  // the user that is to run talmail
  std::string uucp_config;
  bool quiet = false;
  bool strict = false;
};

constexpr const char* kDescription =
    "Reads what a talmail run would read and says what it found, changing nothing";

// The word serves both the text and the JSON "verdict" field, so a change here changes what
// scripts read. kProblem leaves the switch so that the function ends in a return on every path.
const char* verdict_word(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "ok";
    case Verdict::kNote:
      return "note";
    case Verdict::kWarning:
      return "warning";
    case Verdict::kProblem:
      break;
  }
  return "problem";
}

// The verdict's word, padded to `width`, red for a problem and yellow for
// a warning.
std::string verdict_shown(Verdict verdict, std::size_t width, bool colour) {
  // Padded before it is painted: colour codes added first would count toward the width and push
  // the columns out of line.
  std::string word = padded(verdict_word(verdict), width);
  if (verdict == Verdict::kProblem) return painted(word, Paint::kProblem, colour);
  if (verdict == Verdict::kWarning) return painted(word, Paint::kWarning, colour);
  return word;
}

// One finding as one line, with the parts that are empty left out. Item "mail log", value c:\x,
// host path /h and found "writable" give "mail log", blanks up to the column, then "c:\x -> /h:
// writable".
std::string finding_text(const Finding& finding, bool colour) {
  // A column as wide as its room, and a blank behind a longer text.
  std::string word = verdict_shown(finding.verdict, 7, colour);
  std::string line = padded(finding.item, 19) + " ";
  if (!finding.value.empty()) line += finding.value;
  if (!finding.host_path.empty()) line += (finding.value.empty() ? "" : " -> ") + finding.host_path;
  // A line that still ends in the column's blank has no value or path yet, so the text follows
  // directly; otherwise a colon parts it from them.
  if (!finding.found.empty()) line += (line.back() == ' ' ? "" : ": ") + finding.found;
  return word + " " + caret(line) + "\n";
}

// The fix lines of every finding of `verdict`, under a heading.
std::string fixes_text(const SetupCheck& check, Verdict verdict, const std::string& name) {
  // The lines are collected first because the heading needs their count: two findings with the
  // name "problem" give "2 problems:", one gives "1 problem:", and none gives no heading at all.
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

// The full report: every finding in the order of the checks, then the fixes from the gravest
// verdict down, then one closing sentence.
std::string text_of(const SetupCheck& check, const std::string& config, bool colour) {
  std::string text =
      painted("Setup of talmail " + caret(config) + ", as a run started here finds it:",
              Paint::kHeading, colour) +
      "\n\n";
  for (const Finding& finding : check.findings)
    text += finding_text(finding, colour);
  text += fixes_text(check, Verdict::kProblem, "problem");
  text += fixes_text(check, Verdict::kWarning, "warning");
  text += fixes_text(check, Verdict::kNote, "note");
  // Usable is asked before complete, so a setup with problems and warnings gets the graver
  // sentence.
  if (!check.usable()) return text + "\nA run would not find everything it needs.\n";
  if (!check.complete()) {
    return text + "\nA run would reach its normal end, skipping what the warnings name.\n";
  }
  return text + "\nA run would find everything it needs.\n";
}

// Only the problems and the warnings, one line each: nothing when all is
// well, so that cron mails only what needs doing.
std::string quiet_text_of(const SetupCheck& check, bool colour) {
  std::string text;
  for (const Finding& finding : check.findings) {
    if (finding.verdict == Verdict::kProblem || finding.verdict == Verdict::kWarning) {
      // Width 0 asks for no column, since each line here stands alone.
      text += verdict_shown(finding.verdict, 0, colour) + " " + caret(fix_line(finding)) + "\n";
    }
  }
  return text;
}

// An absent value becomes null, so a reader of the JSON need not tell an empty string from a
// missing one.
Json text_or_null(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

// The keys come out in the order they are set here, since Json is the ordered kind. Every finding
// stands whole in "findings"; the three lists behind it repeat the fix lines by verdict, the same
// sentences that the text shows.
Json json_of(const SetupCheck& check, const std::string& config) {
  Json json = Json::object();
  json["config"] = config;
  json["usable"] = check.usable();
  json["complete"] = check.complete();
  Json findings = Json::array();
  Json problems = Json::array();
  Json warnings = Json::array();
  Json notes = Json::array();
  for (const Finding& finding : check.findings) {
    findings.push_back({{"item", finding.item},
                        {"verdict", verdict_word(finding.verdict)},
                        {"value", text_or_null(finding.value)},
                        {"host_path", text_or_null(finding.host_path)},
                        {"found", finding.found},
                        {"fix", text_or_null(finding.fix)}});
    if (finding.verdict == Verdict::kProblem) problems.push_back(fix_line(finding));
    if (finding.verdict == Verdict::kWarning) warnings.push_back(fix_line(finding));
    if (finding.verdict == Verdict::kNote) notes.push_back(fix_line(finding));
  }
  json["findings"] = std::move(findings);
  json["problems"] = std::move(problems);
  json["warnings"] = std::move(warnings);
  json["notes"] = std::move(notes);
  // The shape is there only when the mail log could be read and counted. The key is written either
  // way, as null without a shape, so that its presence can be relied on.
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
  SetupCheck check =
      check_setup(options.config.path(), options.config.node(), options.as, options.uucp_config);
  bool colour = options.format == "text" && colour_wanted(options.colour);
  // Paths and values in a code page other than UTF-8 come out as U+FFFD
  // rather than as invalid JSON.
  std::string output;
  if (options.format == "json") {
    output =
        json_of(check, options.config.path()).dump(2, ' ', false, Json::error_handler_t::replace) +
        "\n";
  } else {
    output = options.quiet ? quiet_text_of(check, colour)
                           : text_of(check, options.config.path(), colour);
  }
  if (dos::Status written = write_output(output, colour); !written.ok()) {
    complain("standard output: " + written.file_reason());
    return kFailed;
  }
  if (!check.usable()) return kFailed;
  return options.strict && !check.complete() ? kFailed : kDone;
}

}  // namespace

Action add_check_command(CLI::App& app) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* command = app.add_subcommand("check", kDescription);
  add_config_argument(*command, options->config);
  add_format_option(*command, options->format, {"text", "json"});
  add_colour_option(*command, options->colour);
  command->add_flag("-q,--quiet", options->quiet,
                    "print only the problems and warnings, one line each: nothing when all is "
                    "well");
  command->add_flag("--strict", options->strict, "end with 1 on a warning too");
  command
      ->add_option("--as", options->as,
                   "the user that runs talmail, whose the mail log and the files beside it "
                   "must be (default: in the Taylor layout the User= of "
                   "talmail-node.service, else the user running the check)")
      ->option_text("USER");
  command
      ->add_option("--uucp-config", options->uucp_config,
                   "in the taylor layout, the node's Taylor UUCP configuration, whose run-uuxqt "
                   "is read (default /etc/uucp/config)")
      ->type_name("FILE");
  command->footer(
      "Run it where talmail runs, with its environment (WAFFLE, TALMAIL_DRIVE_<L>; none with a "
      "node's --config FILE).\nA problem "
      "stops a run, or makes it lose or double mail; a warning names what a run skips.\nExit "
      "codes: 0 a run would reach its normal end (warnings or not), 1 a problem (or, with "
      "--strict, a warning), 2 bad usage.");
  return [options]() { return run_check(*options); };
}

}  // namespace talmail::ctl
