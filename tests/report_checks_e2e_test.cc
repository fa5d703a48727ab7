// talmailctl report under its filters: the checks still see every line of
// the log, this month is the log's own and not the clock's, names match
// whatever their case, and an unknown one is refused with the nearest.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/temp_tree.h"

using namespace testing_support;

namespace {

using Json = nlohmann::json;
using Args = std::vector<std::string>;

// A damaged log: bert's block total is not what his records add up to, a
// FERR record, and a line that is no record, over three months.
const std::string kDamaged = crlf(
    "15-Jan-1996 10:00 Site: hub, To: anna, From: karl, Len: 100\n"
    "20-Feb-1996 10:00 Site: hub, To: anna, From: karl, Len: 200\n"
    "21-Feb-1996 10:00 Site: farm, To: bert, From: FERR, Len: 400\n"
    "this line is no record\n"
    "\nAmount:________21-Feb-1996 11:00\n"
    "Total:   To: anna, Sum: 300\n"
    "Total:   To: bert, Sum: 999\n\n"
    "10-Mar-1996 10:00 Site: hub, To: bert, From: ann@far, Len: 800\n");

// The log holds three sound checks' worth of faults: anna's 100 + 200 is the 300 of her Total
// line, while bert's 400 before the block is not 999, and his 800 comes after the block and so is
// no part of that sum.
class Checks : public ::testing::Test {
 protected:
  Checks() { tree_.write("mailadm", kDamaged); }
  // The arguments are taken by value, so the caller's filter stays as it was for the next use. The
  // log's name goes last, behind all the options. The default day lies decades after the records,
  // so that a report leaning on the clock would differ from what the tests expect.
  RunResult ctl(Args args, const std::string& today = "2031-07-04") const {
    args.insert(args.begin(), "report");
    args.push_back(tree_.path("mailadm"));
    return run_program(TALMAILCTL_BINARY, args, tree_.root(), {{"TALMAILCTL_TODAY", today}});
  }
  // Exit code 0 is right even for this damaged log, since the alerts fail a run only under
  // --check. A caller must therefore not pass --check through here.
  Json json(Args args, const std::string& today = "2031-07-04") const {
    args.insert(args.begin(), {"-f", "json"});
    RunResult run = ctl(args, today);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return Json::parse(run.out);
  }

  TempTree tree_;
};

// The kinds and rows of the alerts that --check fails on.
std::vector<std::string> problems(const Json& report) {
  std::vector<std::string> kinds;
  for (const Json& alert : report["alerts"]) {
    std::string kind = alert["kind"];
    // Alerts of other kinds may come and go with the filter, so they are left out before the lists
    // are compared.
    if (kind != "mismatch" && kind != "ferr" && kind != "unparsed") continue;
    // One string for each alert, its kind, count and rows: "mismatch:1 bert", or "unparsed:1"
    // where the alert has no rows.
    kind += ":" + std::to_string(alert["count"].get<int64_t>());
    for (const Json& row : alert["rows"])
      kind += " " + row.get<std::string>();
    kinds.push_back(kind);
  }
  return kinds;
}

TEST_F(Checks, EveryFilterChecksTheWholeLog) {
  const Args filters[] = {
      {},
      {"-d", "1996-03"},
      {"-d", "1995"},  // no record at all
      {"--since", "1996-02-21"},
      {"--until", "1996-01-31"},
      {"--user", "anna"},
      {"--user", "BERT"},
      {"--site", "hub"},
      {"-d", "1996-01", "--site", "farm"},
  };
  // The same list is expected under every filter, even one that takes no record or leaves bert
  // out. The comparison is of vectors, so the order of the alerts counts too.
  const std::vector<std::string> whole = {"mismatch:1 bert", "ferr:1 bert", "unparsed:1"};
  for (const Args& filter : filters) {
    std::string what;
    for (const std::string& arg : filter)
      what += arg + " ";
    SCOPED_TRACE(what);
    Args check = filter;
    check.push_back("--check");
    for (const char* format : {"text", "csv", "json", "html"}) {
      Args args = check;
      args.insert(args.begin(), {"-f", format});
      EXPECT_EQ(ctl(args).exit_code, 3) << format;
    }
    Json report = json(filter);
    EXPECT_EQ(problems(report), whole);
    EXPECT_EQ(report["overview"]["mismatches"], 1);
    EXPECT_EQ(report["checked"]["over"], "log");
    EXPECT_EQ(report["checked"]["record_lines"], 4);
    // The sentence counts all 4 record lines whatever is shown; the line that is no record is not
    // among them. Only a filter adds the words about those not shown.
    std::string covered = "Checked every line of the log (4 record lines)";
    if (!filter.empty()) covered += ", not only those shown";
    covered += ".";
    RunResult text = ctl(filter);
    EXPECT_NE(text.out.find("\n" + covered + "\n\nAttention\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  1 user whose summary block total"), std::string::npos);
    Args html = filter;
    html.insert(html.begin(), {"-f", "html"});
    EXPECT_NE(ctl(html).out.find("<p class=\"checked\">" + covered + "</p>"), std::string::npos);
    // Built from the arguments with --check, unlike the text and HTML above, and looked for on
    // standard error, because standard output carries the rows alone.
    Args csv = check;
    csv.insert(csv.begin(), {"-f", "csv"});
    EXPECT_NE(ctl(csv).err.find(covered), std::string::npos);
  }
}

// Whole calendar months of the records to the filter's users and through
// its sites, the last one that its dates take; the day the report is made
// plays no part.
TEST_F(Checks, ThisMonthIsTheLogsLastNeverTheClocks) {
  struct MonthCase {
    Args filter;
    std::string month;
    int64_t now;
    int64_t before;
  };
  // February is 200 + 400 = 600 and January 100. A filter that ends on 20 February still gives
  // 600, since the month is counted whole and takes in the record of the 21st. Site farm has
  // nothing in March, but March is still the log's last month, so it gives 0 against 400. A year
  // without records gives its December, with 0 in both months.
  const MonthCase cases[] = {
      {{}, "1996-03", 800, 600},
      {{"-d", "1996-02"}, "1996-02", 600, 100},
      {{"--until", "1996-02-20"}, "1996-02", 600, 100},
      {{"-d", "1996-02", "--user", "anna"}, "1996-02", 200, 100},
      {{"--user", "bert"}, "1996-03", 800, 400},
      {{"--site", "farm"}, "1996-03", 0, 400},
      {{"-d", "1997"}, "1997-12", 0, 0},
  };
  for (const MonthCase& c : cases) {
    std::string what = c.month;
    for (const std::string& arg : c.filter)
      what += " " + arg;
    SCOPED_TRACE(what);
    // One day before the first record and one long after the last must give the same figures.
    for (const char* today : {"1996-01-01", "2031-07-04"}) {
      const Json overview = json(c.filter, today)["overview"];
      EXPECT_EQ(overview["this_month"], c.month) << today;
      EXPECT_EQ(overview["this_month_bytes"], c.now);
      EXPECT_EQ(overview["last_month_bytes"], c.before);
      // The change is signed: for farm it is 0 - 400 = -400.
      EXPECT_EQ(overview["month_change_bytes"], c.now - c.before);
    }
  }
}

TEST_F(Checks, NamesMatchWhateverTheirCase) {
  for (const Args& filter :
       {Args{"--user", "ANNA"}, Args{"--user", "Anna"}, Args{"--site", "HuB"}}) {
    SCOPED_TRACE(filter[1]);
    Json report = json(filter);
    // anna has two records and hub three, her two and bert's of March. The list only_users holds
    // the user asked for, and stays empty when the filter is a site.
    EXPECT_EQ(report["overview"]["records"], filter[0] == "--user" ? 2 : 3);
    EXPECT_EQ(report["only_users"].size(), filter[0] == "--user" ? 1u : 0u);
  }
}

TEST_F(Checks, AnUnknownNameIsRefusedWithTheNearest) {
  struct NameCase {
    Args filter;
    std::string error;
  };
  // The message repeats the name as it was typed, "HUBB", but suggests it as the log spells it,
  // "hub". A name with nothing near it gets no suggestion. In the last case anna is known and goes
  // unmentioned, while each of the two unknown names has a line of its own.
  const NameCase cases[] = {
      {{"--user", "ana"},
       "talmailctl: report: --user ana: no such user in this log; did you mean anna?\n"},
      {{"--user", "berty"},
       "talmailctl: report: --user berty: no such user in this log; did you mean bert?\n"},
      // A sender is no recipient.
      {{"--user", "ann@far"}, "talmailctl: report: --user ann@far: no such user in this log\n"},
      {{"--site", "HUBB"},
       "talmailctl: report: --site HUBB: no such site in this log; did you mean hub?\n"},
      {{"--user", "zachary"}, "talmailctl: report: --user zachary: no such user in this log\n"},
      {{"--user", "xnna"},
       "talmailctl: report: --user xnna: no such user in this log; did you mean anna?\n"},
      {{"--site", "hbu"},
       "talmailctl: report: --site hbu: no such site in this log; did you mean hub?\n"},
      {{"--user", "anna", "--user", "bret", "--site", "frm"},
       "talmailctl: report: --user bret: no such user in this log; did you mean bert?\n"
       "talmailctl: report: --site frm: no such site in this log; did you mean farm?\n"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.filter[1]);
    for (const char* format : {"text", "csv", "json", "html"}) {
      Args args = c.filter;
      args.insert(args.begin(), {"-f", format, "--check"});
      RunResult run = ctl(args);
      // An unknown name gives 2 even with --check on this damaged log, which would otherwise give
      // 3, so a script can tell a mistyped filter from a log with problems.
      EXPECT_EQ(run.exit_code, 2) << format;
      EXPECT_EQ(run.err, c.error) << format;
      EXPECT_EQ(run.out, "") << format;
    }
  }
}

// A spreadsheet or a CSV reader takes the first row for the header
// whatever the filter: the filter's words are on standard error.
TEST_F(Checks, CsvIsReadAsCsvWhateverTheFilter) {
  // Python's own csv module is the judge here: strict makes it raise an error on malformed input,
  // and newline='' leaves the line ends for it to handle. The rows come back as JSON.
  const char* kReader =
      "import csv, json, sys\n"
      "with open(sys.argv[1], newline='') as f:\n"
      "    rows = list(csv.reader(f, strict=True))\n"
      "print(json.dumps(rows))\n";
  struct CsvCase {
    Args args;
    std::vector<std::string> header;
    std::size_t rows;
  };
  // The row counts leave out the header. The last case has 2 because anna's records fall in
  // January and February only.
  const CsvCase cases[] = {
      {{},
       {"user", "messages", "bytes", "ferr", "first", "last", "block_total", "pending", "carried"},
       2},
      {{"-d", "1996", "--user", "anna", "--user", "bert", "--site", "hub"},
       {"user", "messages", "bytes", "ferr", "first", "last", "block_total", "pending", "carried"},
       2},
      {{"-b", "site", "--since", "1996-02-01"},
       {"site", "messages", "bytes", "local_messages", "local_bytes"},
       2},
      {{"-b", "month", "--user", "anna"}, {"month", "messages", "bytes", "bytes_change"}, 2},
  };
  for (const CsvCase& c : cases) {
    SCOPED_TRACE(c.header[0] + std::to_string(c.args.size()));
    Args args = c.args;
    args.insert(args.begin(), {"-f", "csv", "-o", tree_.path("report.csv")});
    RunResult written = ctl(args);
    ASSERT_EQ(written.exit_code, 0) << written.err;
    // Standard error is empty just when no arguments were given. This works because each case with
    // arguments has a filter among them, beside any -b.
    EXPECT_EQ(written.err.empty(), c.args.empty()) << written.err;
    RunResult read =
        run_program(PYTHON3_BINARY, {"-c", kReader, tree_.path("report.csv")}, tree_.root(), {});
    ASSERT_EQ(read.exit_code, 0) << read.err;
    Json rows = Json::parse(read.out);
    // The size is asserted first, so that rows[0] below is sure to exist.
    ASSERT_EQ(rows.size(), c.rows + 1);
    EXPECT_EQ(rows[0].get<std::vector<std::string>>(), c.header);
  }
}

}  // namespace
