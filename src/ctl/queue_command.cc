// talmailctl queue: what the next run will count.  Walks the site list and
// the site directories with the readers of the run and lists every job with
// the record the run will log for it; writes nothing.
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "board/places.h"
#include "board/setup.h"
#include "common/amounts.h"
#include "common/csv.h"
#include "common/paint.h"
#include "common/text.h"
#include "common/text_table.h"
#include "ctl/charset_option.h"
#include "ctl/command.h"
#include "ctl/counted_jobs.h"
#include "ctl/logged_before.h"
#include "ctl/path_look.h"
#include "ctl/queue_listing.h"
#include "ctl/queue_quota.h"
#include "ctl/rates_file.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "report/tables.h"
#include "spool/spool_view.h"

namespace talmail::ctl {
namespace {

using Json = nlohmann::ordered_json;

// The parser fills this and the run reads it. The values set here hold for options that are not
// given; an empty rates means that the command line named no rates file.
struct QueueOptions {
  ConfigFile config;
  std::string format = "text";
  std::string by = "job";
  std::string charset = dos::kBoardCharset;
  std::string colour = "auto";
  std::string rates;
};

constexpr const char* kDescription =
    "Lists every job in the spool with the record the next talmail run logs for it, writing "
    "nothing";

// None when the setting was found. Each other result gets its own text, because the remedy
// differs: a variable to set, a file that cannot be read, or a line to add.
std::optional<Failure> static_failure(const StaticLookup& lookup) {
  switch (lookup.result) {
    case StaticLookup::Result::kFound:
      return std::nullopt;
    case StaticLookup::Result::kNoWaffle:
      return Failure{kFailed, "WAFFLE is not set: it names the static file"};
    case StaticLookup::Result::kNotOpened:
    case StaticLookup::Result::kNotRead:
      return Failure{kFailed, "static file " + failed_path(lookup.path, lookup.status)};
    case StaticLookup::Result::kNotFound:
      break;
  }
  return Failure{kFailed, "static file " + lookup.path + ": no spool: line"};
}

// Reads the setup as the run does and enters the spool directory.
std::optional<Failure> enter_spool(const QueueOptions& options, BoardSetup& setup,
                                   SpoolPlace& place, std::string& log_host,
                                   CountedJobsLook& counted) {
  std::string host;
  // This comes before any other step, since relative paths in the setup can only be followed from
  // a start directory that lies on a drive.
  if (!dos::start_directory_known(host)) {
    return Failure{kFailed, "the working directory " + host +
                                " lies on no drive: start in a directory of the board, or set "
                                "TALMAIL_DRIVE_C to the board's drive root"};
  }
  // One call reads the whole setup, and its parts are then tested in turn, so only the first
  // failure is reported. None of these tests has moved the process yet.
  setup = read_board_setup(options.config.path(), options.config.node());
  if (!setup.layout_known) return Failure{kFailed, unknown_layout_text(setup.layout_value)};
  if (!setup.node_failure.ok()) return Failure{kFailed, setup.node_failure.text()};
  if (setup.config != ConfigRead::kRead) {
    return Failure{kFailed, failed_path(options.config.path(), setup.config_failure)};
  }
  if (auto failed = static_failure(setup.spool)) return failed;
  // The mail log's path is taken from the start directory; a log not made
  // yet holds no record.
  if (dos::file_kind(setup.settings.outlogfile) == dos::FileKind::kPlain) {
    // log_host stays empty when the log is no plain file or has no host path. run_queue takes that
    // as a log without records and skips both the search for jobs logged before and the quota.
    log_host = dos::host_path_of(setup.settings.outlogfile).value_or("");
  }
  counted = counted_jobs(setup);
  std::optional<SpoolPlace> spool = spool_place(setup.settings.spooldir);
  if (!spool) {
    return Failure{kFailed, "the static file's spool setting " + setup.settings.spooldir +
                                " has no drive and directory"};
  }
  place = *spool;
  // From here on the whole process stands in the spool directory, and relative paths are resolved
  // from there. Whatever depends on the start directory has to be done above. The drive is changed
  // before the directory, since DOS keeps a current directory for each drive.
  dos::setdisk(place.drive);
  if (dos::Status entered = dos::chdir(place.directory); !entered.ok()) {
    return Failure{kFailed, "spool directory " + failed_path(place.path, entered)};
  }
  return std::nullopt;
}

// The listing as tables of text, for text and CSV; `dash` stands in for a
// value a job does not have.
struct Tables {
  TextTable jobs;
  TextTable sites;
  TextTable users;
};

Tables tables_of(const QueueListing& listing, const report::FieldText& text,
                 const std::string& dash) {
  // Columns, flags and cells belong together by position alone, so a new job column needs its
  // entry at the same place in all three. logged_before and last_logged have to stay the last two,
  // because text_of cuts the table after kJobColumnsShown columns.
  Tables tables;
  tables.jobs.columns = {"site",   "execute_file", "kind",          "recipient",
                         "local",  "fragment",     "data_file",     "record",
                         "sender", "length",       "logged_before", "last_logged"};
  tables.jobs.right = {false, false, false, false, false, false,
                       false, false, false, true,  true,  false};
  for (const QueueRow& row : listing.rows) {
    bool mail = row.kind == ExecuteKind::kMail;
    // The flag decides, not the text: a value that the job has but that is empty is not replaced
    // by the dash. Recipient, local and fragment go with mail, sender and length with a logged
    // record, and last_logged with a count above zero.
    auto or_dash = [&](const std::string& value, bool has) {
      return has ? text.utf8(value) : dash;
    };
    tables.jobs.rows.push_back(
        {text.utf8(row.site), text.utf8(row.execute_file), kind_word(row.kind),
         or_dash(row.recipient, mail), mail ? (row.local ? "yes" : "no") : dash,
         or_dash(row.fragment, mail), or_dash(row.data_file, !row.data_file.empty()),
         state_word(row.state), or_dash(row.sender, row.logged()),
         row.logged() ? std::to_string(row.length) : dash,
         row.logged() ? std::to_string(row.logged_before) : dash,
         or_dash(row.last_logged, row.logged_before > 0)});
  }
  tables.sites.columns = {"site", "jobs", "records", "bytes", "waiting"};
  tables.sites.right = {false, true, true, true, true};
  for (const SiteTotal& site : listing.sites) {
    tables.sites.rows.push_back({text.utf8(site.site), std::to_string(site.jobs),
                                 std::to_string(site.records), std::to_string(site.bytes),
                                 std::to_string(site.waiting)});
  }
  tables.users.columns = {"user", "records", "bytes"};
  tables.users.right = {false, true, true};
  for (const UserTotal& user : listing.users) {
    tables.users.rows.push_back(
        {text.utf8(user.user), std::to_string(user.records), std::to_string(user.bytes)});
  }
  return tables;
}

// The job table's columns in the text: all but logged_before and last_logged.
constexpr std::size_t kJobColumnsShown = 10;

// The jobs whose record stands in the log already, told as the guess it is.
std::string logged_before_section(const QueueListing& listing) {
  std::string lines;
  for (const QueueRow& row : listing.rows) {
    if (row.logged_before == 0) continue;
    // These lines use the row's own bytes, not text converted by utf8, so caret is called without
    // HighBytes::kUtf8, unlike for the cells of the table. It takes the whole line at once, as
    // site, file name and stamp all come from outside the program.
    lines +=
        "  " + caret(row.site + " " + row.execute_file + ": " + logged_before_text(row)) + "\n";
  }
  if (lines.empty()) return "";
  return "Logged already, by the look of it (the log keeps no job names, and two mails of the\n"
         "same site, recipient, sender and length look alike):\n" +
         lines + "\n";
}

// The users over the quota already, and the waiting mail that takes one
// over it.
std::string quota_section(const QueueListing& listing, const std::optional<QueueQuota>& quota) {
  // With no quota worked out, or with nobody over it, the section is left out altogether, so that
  // no heading stands above an empty list.
  if (!quota || (quota->over_already.empty() && quota->crossings.empty())) return "";
  std::string lines;
  for (const std::string& user : quota->over_already)
    lines += "  " +
             caret(user + " is over the quota of " + report::iso_month(quota->month) + " already") +
             "\n";
  // crossing.row is an index into listing.rows. The rows must therefore not be sorted, added to or
  // removed between queue_quota and the output.
  for (const QuotaCrossing& crossing : quota->crossings)
    lines += "  " + caret(crossing_text(*quota, crossing, listing.rows[crossing.row])) + "\n";
  return "Over the quota (the log's last month, and the waiting mail in the order of the next "
         "run's records):\n" +
         lines + "\n";
}

// `counted`: how many jobs of the spool earlier runs counted.
std::string text_of(const QueueListing& listing, const report::FieldText& field_text,
                    const std::string& heading, int64_t counted, bool colour,
                    const std::optional<QueueQuota>& quota) {
  Tables tables = tables_of(listing, field_text, "-");
  // The section below the table tells which jobs were logged already.
  tables.jobs.columns.resize(kJobColumnsShown);
  // The rows are cut to the same number of cells as the heading above, which leaves out the two
  // log columns.
  for (auto& row : tables.jobs.rows)
    row.resize(kJobColumnsShown);
  // Recipients and senders come from remote sites: no control character
  // reaches the terminal.
  for (auto& row : tables.jobs.rows) {
    // The cells have been converted by utf8 already, so the high bytes in them are parts of UTF-8
    // characters and are passed as such.
    for (std::string& cell : row)
      cell = caret(cell, HighBytes::kUtf8);
  }
  std::string text = painted(heading, Paint::kHeading, colour) + "\n\n";
  // Without this paragraph a job that lies in the spool but is missing from the table would look
  // overlooked. At 1 it speaks of "1 job" and "it", at 2 of "2 jobs" and "them"; at 0 it is left
  // out.
  if (counted > 0) {
    bool one = counted == 1;
    text += "Not listed: " + std::to_string(counted) + (one ? " job" : " jobs") +
            " counted by an earlier run and still waiting for delivery: the next run does not "
            "count " +
            (one ? "it" : "them") + " again.\n\n";
  }
  text += table_text("Jobs, in the order of the next run's records", tables.jobs) + "\n";
  text += logged_before_section(listing);
  text += quota_section(listing, quota);
  text += table_text("Sites", tables.sites) + "\n";
  text += table_text("Local users", tables.users);
  if (!listing.problems.empty()) {
    text += "\n" + painted("Not counted by the next run:", Paint::kProblem, colour) + "\n";
    for (const std::string& problem : listing.problems)
      text += "  " + caret(problem) + "\n";
  }
  return text;
}

std::string csv_of(const QueueListing& listing, const report::FieldText& field_text,
                   const std::string& by) {
  // A value that a job does not have becomes an empty cell here, where the text shows "-", so a
  // program reading the CSV need not know the dash.
  Tables tables = tables_of(listing, field_text, "");
  // Any value but "site" and "user" gives the jobs; the option's check lets only "job" through
  // besides those two.
  const TextTable& table = by == "site" ? tables.sites : by == "user" ? tables.users : tables.jobs;
  std::string csv = csv_record(table.columns);
  for (const auto& row : table.rows)
    csv += csv_record(row, table.right);
  return csv;
}

// A node's file names host paths, and the listing shows its spool so.
std::string spool_shown(const BoardSetup& setup, const SpoolPlace& spool) {
  return setup.node_config ? setup.node_config->spool : spool.path;
}

// null tells a value that the job does not have from one that is there but empty, a difference
// that the CSV cannot show.
Json or_null(const std::string& value, bool has, const report::FieldText& text) {
  return has ? Json(text.utf8(value)) : Json(nullptr);
}

Json quota_json(const QueueListing& listing, const report::FieldText& text,
                const std::optional<QueueQuota>& quota) {
  // null means that no quota was worked out: no rates, no log to read, or a failure on the way.
  // Two empty arrays mean that it was worked out and nobody is over it.
  if (!quota) return nullptr;
  Json over_already = Json::array();
  for (const std::string& user : quota->over_already)
    over_already.push_back(text.utf8(user));
  Json crossings = Json::array();
  for (const QuotaCrossing& crossing : quota->crossings) {
    const QueueRow& row = listing.rows[crossing.row];
    crossings.push_back({{"site", text.utf8(row.site)},
                         {"execute_file", text.utf8(row.execute_file)},
                         {"user", text.utf8(crossing.user)},
                         {"bytes", crossing.used.bytes},
                         {"messages", crossing.used.messages}});
  }
  return {{"month", report::iso_month(quota->month)},
          {"over_already", std::move(over_already)},
          {"crossings", std::move(crossings)}};
}

Json json_of(const QueueListing& listing, const report::FieldText& text,
             const QueueOptions& options, const BoardSetup& setup, const SpoolPlace& spool,
             const std::optional<QueueQuota>& quota) {
  // Json is the ordered kind, so the keys come out in the order in which they are set here; moving
  // a line changes the output.
  Json json = Json::object();
  json["config"] = options.config.path();
  json["spool"] = spool_shown(setup, spool);
  // "." is the spool only because enter_spool has made it the current directory. An empty string
  // stands for a host path that could not be found.
  json["spool_host_path"] = dos::host_path_of(".").value_or("");
  json["count_type"] = setup.settings.counttype;
  json["body_only"] = setup.body_only;
  Json jobs = Json::array();
  int64_t records = 0;
  int64_t bytes = 0;
  for (const QueueRow& row : listing.rows) {
    bool mail = row.kind == ExecuteKind::kMail;
    // In nlohmann's list form, a list made up of pairs that each begin with a string becomes an
    // object; one entry of another shape would turn the whole into an array.
    jobs.push_back({{"site", text.utf8(row.site)},
                    {"execute_file", text.utf8(row.execute_file)},
                    {"kind", kind_word(row.kind)},
                    {"recipient", or_null(row.recipient, mail, text)},
                    {"local", mail ? Json(row.local) : Json(nullptr)},
                    {"fragment", or_null(row.fragment, mail, text)},
                    {"data_file", or_null(row.data_file, !row.data_file.empty(), text)},
                    {"record", state_word(row.state)},
                    {"sender", or_null(row.sender, row.logged(), text)},
                    {"length", row.logged() ? Json(row.length) : Json(nullptr)},
                    {"logged_before", row.logged() ? Json(row.logged_before) : Json(nullptr)},
                    {"last_logged", or_null(row.last_logged, row.logged_before > 0, text)}});
    // Only rows with a record count towards the two totals, while the jobs array holds every row:
    // three jobs of which two are logged give three entries and "records": 2.
    if (row.logged()) {
      ++records;
      bytes = add_amounts(bytes, row.length);
    }
  }
  json["jobs"] = std::move(jobs);
  Json sites = Json::array();
  for (const SiteTotal& site : listing.sites) {
    sites.push_back({{"site", text.utf8(site.site)},
                     {"jobs", site.jobs},
                     {"records", site.records},
                     {"bytes", site.bytes},
                     {"waiting", site.waiting}});
  }
  json["sites"] = std::move(sites);
  Json users = Json::array();
  for (const UserTotal& user : listing.users) {
    users.push_back(
        {{"user", text.utf8(user.user)}, {"records", user.records}, {"bytes", user.bytes}});
  }
  json["users"] = std::move(users);
  json["records"] = records;
  json["bytes"] = bytes;
  // The problems go in as they are, without a conversion by utf8. A path with bytes that are no
  // UTF-8 is therefore left to the error handler given to dump; the library's default one would
  // throw.
  json["problems"] = listing.problems;
  json["quota"] = quota_json(listing, text, quota);
  return json;
}

// There are two ways to fall short. A returned Failure ends the command at that point; otherwise
// the listing has been written, and `complete` tells whether it had no problems. `complete` is set
// at the very end only, so the caller has to start it at false.
std::optional<Failure> run_queue(const QueueOptions& options, bool& complete) {
  // The default "job" cannot be told from a "--by job" that was typed, so that one passes with
  // every format.
  if (options.format != "csv" && options.by != "job") {
    return Failure{kBadUsage, "queue: --by is for --format csv"};
  }
  report::FieldText text;
  if (auto failed = field_text("queue", options.charset, text)) return failed;
  BoardSetup setup;
  SpoolPlace spool;
  std::string log_host;
  CountedJobsLook counted;
  if (auto failed = enter_spool(options, setup, spool, log_host, counted)) return failed;
  // The walk must follow enter_spool, which makes the spool the current directory: a site list
  // named by a relative path is opened from there. The jobs that earlier runs counted are handed
  // in so that the walk can leave them out.
  SpoolView view = view_spool(setup.settings.boxlistfile, setup.local_names, setup.body_only,
                              setup.layout, counted.jobs());
  if (!view.list_opened) {
    return Failure{kFailed,
                   "site list " + failed_path(setup.settings.boxlistfile, view.list_error)};
  }
  QueueListing listing = list_queue(view);
  // This does not stop the listing, but as one of its problems it shows in the text and the JSON
  // and makes the exit code 1.
  if (!counted.error.empty()) {
    listing.problems.push_back("which jobs earlier runs counted is not known: " + counted.error +
                               ": the run ends before its walk");
  }
  if (!log_host.empty()) {
    report::LogRead logged = mark_logged_before(log_host, listing.rows);
    // A log that cannot be read costs only the remarks about earlier records. It is told through
    // complain and not added to the problems, so it does not change the exit code.
    if (!logged.read) {
      complain("queue: which jobs stand in the mail log already is not known: " + logged.error);
    }
  }
  std::optional<billing::Rates> rates;
  // The pointer leads into setup, which has to outlive its use; null stands for a board without a
  // node's file.
  const NodeConfig* node = setup.node_config ? &*setup.node_config : nullptr;
  // Rates that cannot be read end the command before anything is listed, while a quota that cannot
  // be worked out from good rates, below, only brings a complaint.
  if (auto failed = read_rates_file(options.rates, node, rates)) return failed;
  std::optional<QueueQuota> quota;
  if (rates && !log_host.empty()) {
    if (auto failed = queue_quota(*rates, log_host, listing.rows, quota)) {
      complain("queue: who the waiting mail takes over the quota is not known: " + failed->text);
    }
  }
  // JSON and CSV are never painted, whatever --colour says, since escape codes would spoil them
  // for a program.
  bool colour = options.format == "text" && colour_wanted(options.colour);
  std::string output;
  if (options.format == "json") {
    // Bytes that are no UTF-8 (with --charset none) come out as U+FFFD.
    output = json_of(listing, text, options, setup, spool, quota)
                 .dump(2, ' ', false, Json::error_handler_t::replace) +
             "\n";
  } else if (options.format == "csv") {
    output = csv_of(listing, text, options.by);
  } else {
    // The layout is named in the heading only when it does not go without saying.
    const SpoolLayout& read_as = spool_layout(setup.layout);
    std::string layout =
        read_as.goes_without_saying() ? "" : ", " + std::string(read_as.name()) + " layout";
    output = text_of(listing, text,
                     "Spool " + spool_shown(setup, spool) + layout + " of " +
                         options.config.path() + ", count type " + caret(setup.settings.counttype) +
                         (setup.body_only ? " (the body alone)" : " (the whole data file)"),
                     counted.met(), colour, quota);
  }
  // The output is built in full before it is written, so a failure in the steps above leaves no
  // half of a listing behind.
  if (dos::Status written = write_output(output, colour); !written.ok()) {
    return Failure{kFailed, "standard output: " + written.file_reason()};
  }
  // The CSV has no place for problems, so this is where its reader learns of them; the text and
  // the JSON carry them as well.
  for (const std::string& problem : listing.problems)
    complain("queue: " + problem);
  complete = listing.problems.empty();
  return std::nullopt;
}

}  // namespace

Action add_queue_command(CLI::App& app) {
  // The parser keeps references to these fields and writes to them after this function has
  // returned, so they cannot be plain locals. The returned action holds the last share: it has to
  // be kept until the command line is parsed, even if it is never run.
  auto options = std::make_shared<QueueOptions>();
  CLI::App* command = app.add_subcommand("queue", kDescription);
  add_config_argument(*command, options->config);
  add_format_option(*command, options->format, {"text", "json", "csv"});
  command->add_option("-b,--by", options->by, "the CSV table: job, site or user")
      ->check(CLI::IsMember({"job", "site", "user"}))
      ->type_name("TABLE")
      ->capture_default_str();
  add_charset_option(*command, options->charset, "spool's");
  add_colour_option(*command, options->colour);
  command
      ->add_option("--rates", options->rates,
                   "the rates file whose quotas the waiting mail is held to; a node's "
                   "configuration file may name it instead")
      ->type_name("FILE");
  command->footer(
      "Run it where talmail runs, with its environment (WAFFLE, TALMAIL_DRIVE_<L>; none with a "
      "node's --config FILE).\nExit codes: "
      "0 every job listed, 1 the spool or a site could not be read (what could be read is "
      "listed), 2 bad usage.");
  return [options]() {
    bool complete = false;
    std::optional<Failure> failed = run_queue(*options, complete);
    if (failed) {
      complain(failed->text);
      return failed->code;
    }
    // A listing with problems has been written but still ends with kFailed, so a script sees that
    // it is not whole. The footer above tells the user the same codes and has to change with this.
    return complete ? kDone : kFailed;
  };
}

}  // namespace talmail::ctl
