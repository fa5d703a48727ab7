// talmailctl statement: per local user, the mail of a period and what it
// costs by the board's rates file, with the running totals it opens and
// closes with.  It only reads the log and the rates file.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "billing/rates.h"
#include "billing/statement.h"
#include "ctl/charset_option.h"
#include "ctl/command.h"
#include "ctl/log_choice.h"
#include "ctl/path_look.h"
#include "ctl/rates_file.h"
#include "platform/console.h"
#include "report/log_source.h"
#include "report/periods.h"

namespace talmail::ctl {
namespace {

struct StatementOptions {
  LogChoice log;
  std::string date;
  std::vector<std::string> users;
  std::string rates;
  std::string format = "text";
  std::string charset = dos::kBoardCharset;
  int wait = 30;
  std::string output;
};

constexpr const char* kDescription =
    "Per user, the mail of a period and its charge by the rates file, with the running totals";

// The rates file: --rates, or the one the node's configuration file names.
std::optional<Failure> read_rates_of(const StatementOptions& options, const ChosenLog& chosen,
                                     billing::Rates& rates) {
  std::optional<billing::Rates> read;
  if (auto failed = read_rates_file(options.rates, chosen.node(), read)) {
    return failed;
  }
  if (!read) {
    return Failure{kBadUsage,
                   "statement: no rates file: give --rates FILE, or name it in the node's "
                   "configuration file (rates = \"/etc/talmail/rates.toml\")"};
  }
  rates = *read;
  return std::nullopt;
}

// Each user named must be one the log has records of, in any letters.
std::optional<Failure> check_users(const StatementOptions& options, const report::Report& counted) {
  for (const std::string& name : options.users) {
    bool known = false;
    for (const report::UserCheck& check : counted.check.users)
      known = known || report::DateRange::same_name(check.user, name);
    if (!known) {
      return Failure{kFailed, "statement: --user " + name + ": no such local user in this log"};
    }
  }
  return std::nullopt;
}

bool write_format(const StatementOptions& options, const billing::Statement& statement,
                  const report::FieldText& text, const report::OutputSink& sink) {
  if (options.format == "csv") return billing::write_statement_csv(statement, text, sink);
  if (options.format == "json") return billing::write_statement_json(statement, text, sink);
  if (options.format == "html") return billing::write_statement_html(statement, text, sink);
  return billing::write_statement_text(statement, text, sink);
}

// On the standard output as it is made; to -o FILE whole, which takes the
// file's place only once it is written.
std::optional<Failure> write_statement(const StatementOptions& options,
                                       const billing::Statement& statement,
                                       const report::FieldText& text) {
  if (!options.output.empty()) {
    std::string whole;
    write_format(options, statement, text, [&whole](std::string_view piece) {
      whole += piece;
      return true;
    });
    return deliver(options.output, whole, false);
  }
  dos::Status written;
  auto write = [&written](std::string_view piece) {
    written = write_output(piece);
    return written.ok();
  };
  if (!write_format(options, statement, text, write)) {
    return Failure{kFailed, "standard output: " + written.reason()};
  }
  return std::nullopt;
}

// One pass over the log and its archives, counted in parts at once as the
// report counts: the report's tally of builder's counted_range() into
// `counted` gives the running totals, and the mails of the period are
// collected from the same lines as they are counted, the lines of other
// dates passed over by their stamps.  The tally's tables go before the
// statement is made.
std::optional<Failure> count_and_collect(const StatementOptions& options, const std::string& log,
                                         billing::StatementBuilder& builder,
                                         report::Report& counted) {
  report::LogChain chain(builder.counted_range());
  report::PartLines lines{
      [&builder](std::size_t from, std::size_t to) { builder.begin(from, to); },
      [&builder](std::size_t part, std::string_view line) { builder.take(part, line); }};
  report::LogRead read = report::read_chain({log}, true, options.wait, chain, lines);
  if (!read.read) return Failure{kFailed, read.error + drive_hint(log)};
  if (!read.note.empty()) complain(read.note);
  counted = chain.finish(log, 0);
  return std::nullopt;
}

std::optional<Failure> run_statement(const StatementOptions& options) {
  if (options.log.maillog.empty() == options.log.config.empty()) {
    return Failure{kBadUsage, "statement: give either the mail log or --config FILE"};
  }
  std::optional<report::Day> today = report::report_today();
  if (!today) return Failure{kBadUsage, "TALMAILCTL_TODAY: not a date YYYY-MM-DD"};
  report::DateRange range;
  if (!options.date.empty()) range = *report::named_period(options.date, *today);
  range.users = options.users;
  report::FieldText text;
  ChosenLog chosen;
  billing::Rates rates;
  if (auto failed = field_text("statement", options.charset, text)) return failed;
  if (auto failed = find_log(options.log, chosen)) return failed;
  if (auto failed = check_output(options.output, options.log, chosen)) return failed;
  if (auto failed = read_rates_of(options, chosen, rates)) return failed;

  billing::StatementBuilder builder(range);
  report::Report counted;
  if (auto failed = count_and_collect(options, chosen.log, builder, counted)) return failed;
  if (counted.overview.record_lines == 0 && counted.overview.unparsed_lines > 0) {
    return Failure{kFailed, chosen.log + ": no record lines: is this a mail log?"};
  }
  if (auto failed = check_users(options, counted)) return failed;
  dos::StatusOr<billing::Statement> statement = builder.finish(counted, rates);
  if (!statement.ok()) return Failure{kFailed, statement.status().text()};
  billing::Statement& made = statement.value();
  made.board = board_of(chosen, text);
  return write_statement(options, made, text);
}

}  // namespace

Action add_statement_command(CLI::App& app) {
  auto options = std::make_shared<StatementOptions>();
  CLI::App* command = app.add_subcommand("statement", kDescription);
  CLI::Option* maillog = command->add_option(
      "maillog", options->log.maillog,
      "the mail log: a DOS path with a drive letter (c:\\waffle\\admin\\mailadm), resolved "
      "through TALMAIL_DRIVE_<L>, or a host path");
  maillog->type_name("MAILLOG");
  command
      ->add_option("-c,--config", options->log.config,
                   "take the mail log path from a TALMAIL configuration file (its second line), "
                   "or from a node's configuration file (TOML, a name ending in .conf or .toml), "
                   "which may name the rates file too")
      ->type_name("FILE")
      ->excludes(maillog);
  command
      ->add_option("-d,--date", options->date,
                   "the period: today, yesterday, this-month, last-month, YYYY-MM or YYYY "
                   "(the whole log when not given)")
      ->check(period_check())
      ->type_name("WHEN");
  command
      ->add_option("--user", options->users,
                   "only the statement of NAME, in any letter case (again for more users)")
      ->allow_extra_args(false)
      ->type_name("NAME");
  command
      ->add_option("--rates", options->rates,
                   "the rates file (TOML); a node's configuration file may name it instead")
      ->type_name("FILE");
  add_format_option(*command, options->format, {"text", "csv", "json", "html"});
  add_charset_option(*command, options->charset, "log's");
  add_wait_option(*command, options->wait);
  add_output_option(*command, options->output, "statement");
  command->footer(
      "Exit codes: 0 statement written, 1 the log or the rates file could not be read (or the "
      "statement not written), 2 bad usage.");
  return [options]() {
    std::optional<Failure> failed = run_statement(*options);
    if (!failed) return kDone;
    complain(failed->text);
    return failed->code;
  };
}

}  // namespace talmail::ctl
