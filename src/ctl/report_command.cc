// talmailctl report: what the mail log holds, per user, site, day, month,
// sender and non-local recipient, and whether its summary block agrees with
// its records.  It only reads the log.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/file_names.h"
#include "board/setup.h"
#include "common/text.h"
#include "counted/job_database.h"
#include "ctl/charset_option.h"
#include "ctl/command.h"
#include "ctl/log_choice.h"
#include "ctl/output_place.h"
#include "ctl/path_look.h"
#include "ctl/rates_file.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/host_time.h"
#include "report/arrival_hours.h"
#include "report/formats.h"
#include "report/log_source.h"
#include "report/periods.h"

namespace talmail::ctl {
namespace {

using report::Section;

// The values here hold when an option is not given, and capture_default_str shows some of them in
// the help. The parser writes straight into these members, so the struct has to live until the
// command has run.
struct ReportOptions {
  std::vector<std::string> maillogs;
  bool no_archives = false;
  std::string config;
  std::string format = "text";
  std::string by;
  std::string since;
  std::string until;
  std::string date;
  std::vector<std::string> users;
  std::vector<std::string> sites;
  std::string sort = "bytes";
  bool check = false;
  bool exact_bytes = false;
  std::string hours = "stamp";
  std::string colour = "auto";
  int64_t top = 20;
  std::string charset = dos::kBoardCharset;
  int wait = 30;
  std::string output;
  std::string rates;
};

constexpr const char* kDescription =
    "What the mail log holds per user, site, day, month, sender and recipient; checks its totals";

// A CLI11 validator accepts a text by returning an empty string and refuses it by returning the
// message to show.
CLI::Validator date_check() {
  return CLI::Validator(
      [](std::string& text) {
        return report::parse_iso_day(text) ? std::string() : "not a date YYYY-MM-DD: " + text;
      },
      "DATE");
}

// --date sets the range first, and --since or --until would then replace its ends; the parser
// already refuses them together. named_period is dereferenced without a test, which relies on
// period_check having passed the text of --date at parsing.
std::optional<Failure> find_range(const ReportOptions& options, report::Day today,
                                  report::DateRange& range) {
  if (!options.date.empty()) range = *report::named_period(options.date, today);
  if (!options.since.empty()) range.since = report::parse_iso_day(options.since);
  if (!options.until.empty()) range.until = report::parse_iso_day(options.until);
  // Compared only when both ends are set. Equal days pass: --since and --until 1996-03-05 together
  // ask for that one day.
  if (range.since && range.until && *range.since > *range.until) {
    return Failure{kBadUsage,
                   "report: --since " + options.since + " is after --until " + options.until};
  }
  range.users = options.users;
  range.sites = options.sites;
  return std::nullopt;
}

// The tables a format gives: every one, or the one of --by; CSV holds one
// table, the users' when none is named.
std::vector<Section> sections_of(const ReportOptions& options) {
  // The dereference relies on the IsMember list of --by: a word added to that list must be known
  // to section_by as well.
  if (!options.by.empty()) return {*report::section_by(options.by)};
  if (options.format == "csv") return {Section::kUsers};
  return {std::begin(report::kAllSections), std::end(report::kAllSections)};
}

// sections_of gives at least one section, so front() is valid for a CSV. Text is what remains when
// no other format matches.
std::string formatted(const ReportOptions& options, const report::Report& result,
                      const report::FieldText& text) {
  std::vector<Section> sections = sections_of(options);
  if (options.format == "csv") return report::csv_report(result, sections.front(), text);
  if (options.format == "json") return report::json_report(result, sections, text);
  if (options.format == "html") return report::html_report(result, sections, text);
  return report::text_report(result, sections, text);
}

// "bytes" has no test of its own: it is the fallback, so a sort word without a branch here would
// quietly order by bytes.
report::Order order_of(const std::string& sort) {
  if (sort == "messages") return report::Order::kMessages;
  if (sort == "name") return report::Order::kName;
  if (sort == "first") return report::Order::kFirst;
  if (sort == "last") return report::Order::kLast;
  return report::Order::kBytes;
}

// The text's width: COLUMNS, else the terminal's on the standard output,
// else (a pipe, a file) 80 columns.
int64_t text_width(const ReportOptions& options) {
  constexpr int64_t kNoTerminal = 80;
  // COLUMNS comes first, even with -o, so a width can be set for a file too. A value that yields
  // no positive number is passed over.
  if (std::optional<std::string> columns = dos::getenv("COLUMNS")) {
    int64_t given = leading_number(*columns);
    if (given > 0) return given;
  }
  // The text goes to a file then, so the width of the terminal has no bearing on it.
  if (!options.output.empty()) return kNoTerminal;
  return dos::terminal_columns().value_or(kNoTerminal);
}

// Colour only for the text format on the standard output.
bool painted(const ReportOptions& options) {
  return options.format == "text" && options.output.empty() && colour_wanted(options.colour);
}

// The JSON on the standard output as it is made: a report of many
// senders is megabytes.
std::optional<Failure> stream_json(const ReportOptions& options, const report::Report& result,
                                   const report::FieldText& text) {
  // Captured by reference, so that after a failed write it still holds the status that the message
  // below needs. The callback's return value tells the writer whether the piece went out.
  dos::Status written;
  auto write = [&written](std::string_view piece) {
    written = write_output(piece);
    return written.ok();
  };
  if (!report::write_json_report(result, sections_of(options), text, write)) {
    return Failure{kFailed, "standard output: " + written.reason()};
  }
  return std::nullopt;
}

// The exit code of a report written: with --check, whether something
// needs a look.
int verdict(const ReportOptions& options, const report::Report& result) {
  // Without --check the alerts do not touch the exit code. With it, one alert that is a problem is
  // enough for kAttention; alerts that are none leave kDone.
  if (!options.check) return kDone;
  for (const report::Alert& alert : report::alerts_of(result))
    if (alert.problem()) return kAttention;
  return kDone;
}

// The arrivals that the counted jobs beside the log keep, for --hours
// arrival.  Without the database (the board's layout keeps none, nor does a
// node before its first run) every record keeps its stamp's hour, which
// `note` then says.
std::optional<Failure> load_arrivals(const std::string& log, report::ArrivalHours& arrivals,
                                     std::string& note) {
  // The log may be given as a DOS path, while the search for the database beside it needs the host
  // path.
  dos::StatusOr<std::string> found = dos::host_path_of_dos_or_host(log);
  if (!found.ok()) return Failure{kFailed, log + ": " + found.status().reason() + drive_hint(log)};
  const std::string& host = found.value();
  dos::StatusOr<std::string> db = dos::find_beside(host, kCountedJobsName);
  if (!db.ok()) {
    // Only a database that is not there is passed over with a note. After any other error it may
    // well exist, and counting by the stamps would then give other hours than the ones asked for,
    // so the report fails.
    if (db.status().error() == ENOENT) {
      note = log + ": no " + std::string(kCountedJobsName) +
             " beside it, where the runs of a Linux node keep when each mail arrived: every "
             "record's hour is its stamp's";
      return std::nullopt;
    }
    return Failure{kFailed, log + ": cannot look for " + std::string(kCountedJobsName) +
                                " beside it: " + db.status().reason()};
  }
  // The log's name as stored: the configuration may write it in other letters.
  std::string name = host.substr(host.find_last_of('/') + 1);
  // The name is what follows the last slash: "/srv/admin/mailadm" gives "mailadm". Without a
  // slash, npos + 1 wraps to 0 and the whole path is taken.
  dos::StatusOr<JobDatabase> opened = JobDatabase::open(*db, name, JobDatabase::Access::kArrivals);
  // Starts as the status of the opening and is replaced by that of the reading when the database
  // opened, so the one test below covers both.
  dos::Status read = opened.status();
  if (opened.ok()) {
    read = opened.value().each_arrival([&arrivals](std::string_view record, int64_t arrival_ns) {
      // A moment the system cannot place leaves the record its stamp's hour.
      if (std::optional<int> hour = dos::local_hour(arrival_ns)) arrivals.add(record, *hour);
    });
  }
  if (!read.ok()) return Failure{kFailed, "counted jobs " + *db + ": " + read.reason()};
  // Sealed after the last add, and only when the arrivals were read to the end.
  arrivals.seal();
  return std::nullopt;
}

// The counts of the logs and their archives, as one report named by the
// last log.  The tally's tables are gone once it is made, and their memory
// is the report's to lay itself out in.
std::optional<Failure> count_logs(const ReportOptions& options,
                                  const std::vector<std::string>& logs, report::DateRange range,
                                  report::Report& result) {
  // `logs` must not be empty. run_report sees to it: it passes the logs given, or else the one
  // that find_log chose.
  const std::string& log = logs.back();
  report::ArrivalHours arrivals;
  std::string arrivals_note;
  bool by_arrival = options.hours == "arrival";
  if (by_arrival) {
    if (auto failed = load_arrivals(log, arrivals, arrivals_note)) return failed;
  }
  // The chain is handed a pointer to the arrivals, so they are declared before it and filled
  // before it reads. A null pointer stands for counting by the stamp.
  report::LogChain chain(range, by_arrival ? &arrivals : nullptr);
  report::LogRead read = report::read_chain(logs, !options.no_archives, options.wait, chain);
  if (!read.read) return Failure{kFailed, read.error + drive_hint(log)};
  // Notes are printed only once the read has succeeded; after a failed one the user sees the
  // failure alone.
  for (const std::string& note : {read.note, arrivals_note})
    if (!note.empty()) complain(note);
  result = chain.finish(log, 0);
  return std::nullopt;
}

// A name of --user or --site that the log does not hold is most likely
// mistyped: a report of nobody would look like one of a quiet month.
std::optional<Failure> unknown_names(const report::Report& result, const report::FieldText& text) {
  // All unknown names go into one failure, each on a line of its own. The separator carries the
  // program's name for the second line and those after it.
  if (result.unknown_names.empty()) return std::nullopt;
  std::string lines;
  for (const report::UnknownName& unknown : result.unknown_names) {
    if (!lines.empty()) lines += "\ntalmailctl: ";
    lines += std::string("report: ") + (unknown.user ? "--user " : "--site ") +
             text.utf8(unknown.name) + ": no such " + (unknown.user ? "user" : "site") +
             " in this log";
    std::size_t count = unknown.nearest.size();
    for (std::size_t i = 0; i < count; ++i) {
      // One name gives "; did you mean anna?", two "anna or anne?", three "anna, anne or hanna?".
      // Index 0 is tested first, so that a single name, which is also the last, does not get " or
      // ".
      const char* before = i == 0 ? "; did you mean " : (i + 1 == count ? " or " : ", ");
      lines += before + text.utf8(unknown.nearest[i]);
    }
    if (!unknown.nearest.empty()) lines += "?";
  }
  return Failure{kBadUsage, lines};
}

// -o takes the place of no log given, as of none a configuration names.
std::optional<Failure> check_outputs(const std::string& output, const LogChoice& choice,
                                     const ChosenLog& chosen,
                                     const std::vector<std::string>& logs) {
  // With a configuration there is one chosen log to hold the output against. Logs given by name
  // are each checked in turn, since -o could name any of them.
  if (!choice.config.empty()) return check_output(output, choice, chosen);
  for (const std::string& log : logs) {
    if (auto failed = check_output(output, LogChoice{log, ""}, ChosenLog{log, std::nullopt}))
      return failed;
  }
  return std::nullopt;
}

// Options, output place and log are checked before anything is written, so a failure up to the
// rates leaves no partial report behind. `code` is set only when the report is ready to go out; a
// failure carries its own code.
std::optional<Failure> run_report(const ReportOptions& options, int& code) {
  // True when both are missing as well as when both are given. The parser refuses the second case
  // by itself, but not the first.
  if (options.maillogs.empty() == options.config.empty()) {
    return Failure{kBadUsage, "report: give either the mail log or --config FILE"};
  }
  // Taken once, for the range as well as for result.today, so a run that passes midnight keeps to
  // one day.
  std::optional<report::Day> today = report::report_today();
  if (!today) return Failure{kBadUsage, "TALMAILCTL_TODAY: not a date YYYY-MM-DD"};
  report::DateRange range;
  report::FieldText text;
  // The last log given names the report; the others are read with it.
  LogChoice choice{options.maillogs.empty() ? "" : options.maillogs.back(), options.config};
  ChosenLog chosen;
  if (auto failed = find_range(options, *today, range)) return failed;
  if (auto failed = field_text("report", options.charset, text)) return failed;
  if (auto failed = find_log(choice, chosen)) return failed;
  const std::string& log = chosen.log;
  std::vector<std::string> logs = options.maillogs.empty() ? std::vector{log} : options.maillogs;
  if (auto failed = check_outputs(options.output, choice, chosen, logs)) return failed;
  report::Report result;
  if (auto failed = count_logs(options, logs, range, result)) return failed;
  const report::Overview& o = result.overview;
  // Both counts matter: 0 record lines with 12 unparsed ones is refused, while an empty log, with
  // 0 of each, goes on to an empty report.
  if (o.record_lines == 0 && o.unparsed_lines > 0) {
    return Failure{kFailed, log + ": no record lines: is this a mail log?"};
  }
  if (auto failed = unknown_names(result, text)) return failed;
  // A CSV holds the table alone: what it was cut to, and what the checks
  // covered, go to standard error.
  if (options.format == "csv" && (result.range.filters() || options.check)) {
    complain("report: " + report::selection_text(result, text) + ". " + report::check_text(result));
  }
  // These members have to be set after count_logs, which assigns `result` as a whole and would
  // wipe them out.
  result.today = today;
  result.made = report::report_now();
  result.board = board_of(chosen, text);
  result.top = options.top;
  result.colour = painted(options);
  result.width = text_width(options);
  result.sizes = options.exact_bytes ? report::Sizes::kExact : report::Sizes::kRounded;
  std::optional<billing::Rates> rates;
  if (auto failed = read_rates_file(options.rates, chosen.node(), rates)) {
    return failed;
  }
  // Taken from the filtered result, so with --until in March the quotas are those of March or
  // earlier. Without rates or without a dated record, the quotas are left out and the report goes
  // on.
  std::optional<report::Month> month = quota_month(result);
  if (rates && month) {
    if (auto failed = add_quotas(*rates, log, options.wait, *month, result)) return failed;
  }
  report::arrange(result, order_of(options.sort));
  // The verdict reads the alerts of `result`, so the quotas must be in it by now, or --check would
  // miss a user near or over the quota.
  code = verdict(options, result);
  // Only JSON for the standard output is streamed. With -o it is built whole in memory, like the
  // other formats, and goes through deliver.
  if (options.format == "json" && options.output.empty()) return stream_json(options, result, text);
  return deliver(options.output, formatted(options, result, text), painted(options));
}

}  // namespace

// Registers the subcommand and returns what runs it. CLI11 keeps references to the members of
// `options` and fills them at parsing, after this function has returned; the shared pointer in the
// returned action keeps them alive until then.
Action add_report_command(CLI::App& app) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* command = app.add_subcommand("report", kDescription);
  // The target is a vector, so the positional argument takes several logs. The last of them names
  // the report.
  CLI::Option* maillog = command->add_option(
      "maillog", options->maillogs,
      "the mail log: a DOS path with a drive letter (c:\\waffle\\admin\\mailadm), resolved "
      "through TALMAIL_DRIVE_<L>, or a host path; more logs and archives are read with it as one "
      "history, in the order of their dates");
  maillog->type_name("MAILLOG");
  command
      ->add_option("-c,--config", options->config,
                   "take the mail log path from a TALMAIL configuration file (its second line), "
                   "or from a node's configuration file (TOML, a name ending in .conf or .toml)")
      ->type_name("FILE")
      ->excludes(maillog);
  add_format_option(*command, options->format, {"text", "csv", "json", "html"});
  // The list has to agree with what section_by knows, since sections_of uses its answer unchecked.
  command
      ->add_option("-b,--by", options->by,
                   "one table only: user, site, sender, recipient, day, month or hour (csv: "
                   "user when not given)")
      ->check(CLI::IsMember({"user", "site", "sender", "recipient", "day", "month", "hour"}))
      ->type_name("KEY");
  CLI::Option* since =
      command->add_option("--since", options->since, "only records from DATE (YYYY-MM-DD)")
          ->check(date_check())
          ->type_name("DATE");
  CLI::Option* until =
      command->add_option("--until", options->until, "only records up to DATE (inclusive)")
          ->check(date_check())
          ->type_name("DATE");
  // Registered after --since and --until because excludes() needs their option pointers.
  command
      ->add_option("-d,--date", options->date,
                   "today, yesterday, this-month, last-month, YYYY-MM or YYYY")
      ->check(period_check())
      ->type_name("WHEN")
      ->excludes(since)
      ->excludes(until);
  // An option that fills a vector would otherwise take the words after it too: in "--user anna
  // mailadm" the log would be read as a second user. With extra arguments off, each --user takes
  // one name and is repeated for more.
  command
      ->add_option("--user", options->users,
                   "only records to NAME, as the log writes it (again for more users)")
      ->allow_extra_args(false)
      ->type_name("NAME");
  command
      ->add_option("--site", options->sites,
                   "only records through SITE, as the log writes it (again for more sites)")
      ->allow_extra_args(false)
      ->type_name("SITE");
  // Each word but "bytes" needs its branch in order_of, which compares the same spellings.
  command
      ->add_option("--sort", options->sort,
                   "order of the users, sites, senders and recipients: bytes, messages (largest "
                   "first), name, first (earliest first) or last (latest first)")
      ->check(CLI::IsMember({"bytes", "messages", "name", "first", "last"}))
      ->type_name("KEY")
      ->capture_default_str();
  command
      ->add_option("-n,--top", options->top,
                   "text and html: at most N rows of users, sites, senders and recipients (0: "
                   "all); csv and json give every row")
      ->check(count_check())
      ->type_name("N")
      ->capture_default_str();
  add_charset_option(*command, options->charset, "log's");
  add_wait_option(*command, options->wait);
  add_output_option(*command, options->output, "report");
  command
      ->add_option("--rates", options->rates,
                   "the rates file whose quotas the users' last month is held to; a node's "
                   "configuration file may name it instead")
      ->type_name("FILE");
  command->add_flag("--no-archives", options->no_archives,
                    "read the logs alone, not the archives beside them (LOG-YYYY-MM-DD-YYYY-MM-DD, "
                    "gzip ones too)");
  command->add_flag("--check", options->check,
                    "exit 3 when a user's block total does not match, there are FERR records "
                    "or unparsed lines, or a user is near or over the quota");
  // count_logs compares only with "arrival"; the check here keeps a misspelt word from being
  // counted by the stamp unnoticed.
  command
      ->add_option("--hours", options->hours,
                   "the hour of the day that the hours count each record under: stamp (its "
                   "date stamp, the time of the run that counted it) or arrival (when its mail "
                   "arrived, as talmail.db beside a Linux node's log keeps it)")
      ->check(CLI::IsMember({"stamp", "arrival"}))
      ->type_name("BY")
      ->capture_default_str();
  command->add_flag("--bytes", options->exact_bytes,
                    "text and html: sizes in whole bytes (1,234,567 B) instead of KB, MB and GB; "
                    "csv and json give whole bytes always");
  add_colour_option(*command, options->colour);
  command->footer(
      "Exit codes: 0 report written, 1 the log could not be read, is no mail log (or the report "
      "not written), 2 bad usage, 3 with --check: a mismatch, FERR records, unparsed lines or a "
      "user near or over the quota.");
  // The pointer is captured by value, which makes the action an owner of the options. On failure
  // the text goes through complain and the failure's code is returned; the local `code` counts
  // only for a report that was written.
  return [options]() {
    int code = kDone;
    std::optional<Failure> failed = run_report(*options, code);
    if (!failed) return code;
    complain(failed->text);
    return failed->code;
  };
}

}  // namespace talmail::ctl
