// talmailctl report as a person reads it: the order and size of its tables,
// its filters, sizes and dates for people, what needs attention first, month
// against month, and colour only where it is asked for.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/temp_tree.h"

using namespace testing_support;

namespace {

using Json = nlohmann::json;

// Three users and three sites over two years, one FERR record, a month
// without records between two with them, and a summary block that bert's
// records do not add up to.
const std::string kLog = crlf(
    "28-Dec-1996 03:26 Site: hub, To: anna, From: karl, Len: 2000000\n"
    "28-Dec-1996 03:30 Site: farm, To: bert, From: FERR, Len: 10\n"
    "02-Feb-1997 14:00 Site: hub, To: cleo, From: karl, Len: 3000\n"
    "\nAmount:________02-Feb-1997 15:00\n"
    "Total:   To: anna, Sum: 2000000\n"
    "Total:   To: bert, Sum: 99\n"
    "Total:   To: cleo, Sum: 3000\n\n"
    "05-Jan-1998 23:59 Site: zoo, To: cleo, From: ann@far, Len: 1024\n");
// This day lies in the month of kLog's last record and after that record, so the overview's month
// has bytes of its own and none of kLog's records is dated in the future.
constexpr const char* kToday = "1998-01-20";

// gtest builds a new fixture for each test, so a test may overwrite mailadm in its own tree
// without touching what the next one reads.
class People : public ::testing::Test {
 protected:
  People() { tree_.write("mailadm", kLog); }
  // The arguments come by value because the command is put in front of them and the log's path
  // behind. Callers pass options only.
  RunResult ctl(std::vector<std::string> args, std::map<std::string, std::string> env = {}) const {
    args.insert(args.begin(), "report");
    args.push_back(tree_.path("mailadm"));
    // emplace leaves a key that is already there alone, so a test that passes its own
    // TALMAILCTL_TODAY keeps it.
    env.emplace("TALMAILCTL_TODAY", kToday);
    return run_program(TALMAILCTL_BINARY, args, tree_.root(), env);
  }
  // Returns a value, so it cannot use ASSERT: after a failed run it goes on to parse, and output
  // that is no JSON throws, which gtest also reports as a failure.
  Json json(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-f", "json"});
    RunResult run = ctl(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return Json::parse(run.out);
  }
  // The field must be in each row and hold a string: operator[] on a const Json adds no missing
  // key, and the conversion throws for another type.
  static std::vector<std::string> column(const Json& rows, const char* field) {
    std::vector<std::string> values;
    for (const Json& row : rows)
      values.push_back(row[field]);
    return values;
  }

  TempTree tree_;
};

using Names = std::vector<std::string>;

TEST_F(People, EveryTableOfNamesSorted) {
  struct SortCase {
    std::vector<std::string> args;
    Names users;
    Names sites;
  };
  // Users have 2,000,000, 4,024 and 10 bytes, sites 2,003,000, 1,024 and 10. By messages, farm
  // comes before zoo with one each, so a tie goes by name and not by size. "first" puts the
  // earliest on top and "last" the latest, but both leave the sites in their order by bytes.
  const SortCase cases[] = {
      {{}, {"anna", "cleo", "bert"}, {"hub", "zoo", "farm"}},
      {{"--sort", "bytes"}, {"anna", "cleo", "bert"}, {"hub", "zoo", "farm"}},
      {{"--sort", "messages"}, {"cleo", "anna", "bert"}, {"hub", "farm", "zoo"}},
      {{"--sort", "name"}, {"anna", "bert", "cleo"}, {"farm", "hub", "zoo"}},
      {{"--sort", "first"}, {"anna", "bert", "cleo"}, {"hub", "zoo", "farm"}},
      {{"--sort", "last"}, {"cleo", "bert", "anna"}, {"hub", "zoo", "farm"}},
  };
  for (const SortCase& c : cases) {
    // Arguments are either empty or an option with its value, so index 1 exists whenever the list
    // is not empty.
    SCOPED_TRACE(c.args.empty() ? "default" : c.args[1]);
    Json report = json(c.args);
    EXPECT_EQ(column(report["users"], "user"), c.users);
    EXPECT_EQ(column(report["sites"], "site"), c.sites);
  }
}

// The line for what is cut adds up the hidden rows: cleo's 2 messages and bert's 1 make 3, and
// 4,024 + 10 = 4,034 bytes, shown as 3.9 KB. For sites and senders it is 1,024 + 10 = 1,034 bytes,
// or 1.0 KB.
TEST_F(People, TopCutsTextButNotJson) {
  RunResult text = ctl({"--top", "1"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  for (const char* line : {"  2 more rows of users left out: 3 messages, 3.9 KB (--top 0 shows "
                           "every row)\n",
                           "  2 more rows of sites left out: 2 messages, 1.0 KB",
                           "  2 more rows of senders left out: 2 messages, 1.0 KB"}) {
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  }
  // The blanks on both sides match a table row alone. The bare name would also be found in the
  // Attention section, which still names bert behind a colon.
  EXPECT_EQ(text.out.find("  bert "), std::string::npos);
  EXPECT_EQ(json({"--top", "1"})["users"].size(), 3u);
}

TEST_F(People, FiltersByUserSiteAndYear) {
  struct FilterCase {
    std::vector<std::string> args;
    int64_t records;
    std::string header;  // the text report's first line, behind the log
    Names only_users;
  };
  // Users and sites match whatever their case, but the header and only_users repeat them as typed
  // and in the order given. Filters of different kinds narrow each other: cleo has two records and
  // hub has two, yet only one record is both.
  const FilterCase cases[] = {
      {{"--user", "cleo"}, 2, "records; users cleo", {"cleo"}},
      {{"--user", "cleo", "--user", "anna"}, 3, "records; users cleo, anna", {"cleo", "anna"}},
      {{"--user", "Cleo"}, 2, "records; users Cleo", {"Cleo"}},
      {{"--site", "HUB"}, 2, "records; sites HUB", {}},
      {{"--site", "hub"}, 2, "records; sites hub", {}},
      {{"--site", "hub", "--user", "cleo"}, 1, "records; users cleo; sites hub", {"cleo"}},
      {{"-d", "1997"}, 1, "records from 1997-01-01 to 1997-12-31", {}},
      {{"-d", "1996", "--site", "farm"},
       1,
       "records from 1996-01-01 to 1996-12-31; sites farm",
       {}},
      {{"--since", "1997-01-01"}, 2, "records from 1997-01-01 to the last record", {}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.header);
    Json report = json(c.args);
    EXPECT_EQ(report["overview"]["records"], c.records);
    // Without a user filter this compares with an empty array, so the key has to be there: a
    // missing one would read as null and fail.
    EXPECT_EQ(report["only_users"], c.only_users);
    // The header on one line, on a terminal wide enough for the test's path.
    RunResult text = ctl(c.args, {{"COLUMNS", "200"}});
    EXPECT_NE(text.out.find(": " + c.header + "\n"), std::string::npos) << text.out;
    std::vector<std::string> csv_args = c.args;
    csv_args.insert(csv_args.begin(), {"-f", "csv"});
    RunResult csv = ctl(csv_args);
    // In CSV the column names must be the first bytes of the output, so the header that text
    // prints on top goes to the error stream instead.
    EXPECT_TRUE(csv.out.starts_with("user,messages,")) << csv.out;
    EXPECT_TRUE(csv.err.starts_with("talmailctl: report: " + c.header + ". Checked every line"))
        << csv.err;
    std::vector<std::string> html_args = c.args;
    html_args.insert(html_args.begin(), {"-f", "html"});
    std::string sentence = c.header;
    // HTML gives the same header as a sentence with a capital. Overwriting one character is enough
    // because each header in the table begins with "records".
    sentence[0] = 'R';
    EXPECT_NE(ctl(html_args).out.find(sentence + ".</p>"), std::string::npos);
  }
  // A year of two digits is refused, not guessed at. The message names the long option even when
  // the short one was typed, and the exit status is 2 for wrong usage, where a file that is no log
  // gives 1.
  RunResult bad_year = ctl({"-d", "97"});
  EXPECT_EQ(bad_year.exit_code, 2);
  EXPECT_EQ(bad_year.err,
            "talmailctl: --date: not today, yesterday, this-month, last-month, YYYY-MM or YYYY: "
            "97\n");
}

TEST_F(People, SizesAndDatesForPeopleExactForMachines) {
  RunResult text = ctl({});
  for (const char* part :
       {"  anna        1 1.9 MB    0 1996-12-28 03:26 1996-12-28 03:26",
        "  Bytes                                   1.9 MB\n", "Block total", "Local messages"}) {
    EXPECT_NE(text.out.find(part), std::string::npos) << part << "\n" << text.out;
  }
  // The form with a "T" is for machines: it belongs in CSV, JSON and the data-value attributes,
  // and must not leak into the text.
  EXPECT_EQ(text.out.find("1996-12-28T03:26"), std::string::npos);
  std::string html = ctl({"-f", "html"}).out;
  // An HTML cell holds the size three times: the plain number in data-value, the exact bytes in
  // the title and the short form as its text.
  EXPECT_NE(html.find("data-value=\"2000000\" title=\"2,000,000 bytes\">1.9 MB</td>"),
            std::string::npos);
  EXPECT_NE(html.find("data-value=\"1996-12-28T03:26\">1996-12-28 03:26</td>"), std::string::npos);
  EXPECT_NE(ctl({"-f", "csv"}).out.find("anna,1,2000000,0,1996-12-28T03:26,"), std::string::npos);
  // Row 0 is anna, as the default order puts the most bytes first.
  EXPECT_EQ(json({})["users"][0]["bytes"], 2000000);

  struct SizeCase {
    int64_t bytes;
    const char* shown;
    const char* exact;  // with --bytes
  };
  // Units step at 1,024 and show one rounded decimal: 1,234,567 / 1,048,576 = 1.18 gives 1.2 MB.
  // Below the first step the bytes stay whole, with a comma from 1,000 up. INT64_MAX checks that
  // the largest count neither overflows nor runs out of units.
  const SizeCase sizes[] = {{0, "0 B", "0 B"},
                            {1023, "1,023 B", "1,023 B"},
                            {1024, "1.0 KB", "1,024 B"},
                            {1536, "1.5 KB", "1,536 B"},
                            {1048576, "1.0 MB", "1,048,576 B"},
                            {1234567, "1.2 MB", "1,234,567 B"},
                            {1073741824, "1.0 GB", "1,073,741,824 B"},
                            {5000000000, "4.7 GB", "5,000,000,000 B"},
                            {INT64_MAX, "8.0 EB", "9,223,372,036,854,775,807 B"}};
  for (const SizeCase& c : sizes) {
    SCOPED_TRACE(c.bytes);
    TempTree tree;
    tree.write("mailadm", crlf(record_text("anna", c.bytes)));
    for (bool exact : {false, true}) {
      std::vector<std::string> args = {"report", "-b", "user", tree.path("mailadm")};
      // The option stands behind the log's path here, so this also needs options to be accepted
      // after the file.
      if (exact) args.push_back("--bytes");
      RunResult run = run_program(TALMAILCTL_BINARY, args, tree.root(), {});
      std::string shown = exact ? c.exact : c.shown;
      // The blanks on both sides keep a short size from matching the end of a longer one, as "0 B"
      // would in "10 B".
      EXPECT_NE(run.out.find(" " + shown + " "), std::string::npos) << run.out;
    }
  }
}

// --bytes is for people: text and HTML give whole bytes, CSV and JSON are
// whole bytes already and stay as they are.
TEST_F(People, BytesExactForPeopleMachinesUnchanged) {
  RunResult text = ctl({"--bytes"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  // The total is 2,000,000 + 10 + 3,000 + 1,024 = 2,004,034. January 1997 has no records, so its
  // change is all of December's 2,000,010 bytes with a minus sign.
  for (const char* part : {"  anna        1 2,000,000 B    0 1996-12-28 03:26",
                           "  Bytes                                   2,004,034 B\n",
                           "  1997-01        0         0 B             -2,000,010 B\n"}) {
    EXPECT_NE(text.out.find(part), std::string::npos) << part << "\n" << text.out;
  }
  std::string html = ctl({"--bytes", "-f", "html"}).out;
  EXPECT_NE(html.find("data-value=\"2000000\" title=\"2,000,000 bytes\">2,000,000 B</td>"),
            std::string::npos);
  // One size still printed in its short form, in whatever section, is enough to fail here.
  for (const char* unit : {" KB", " MB"}) {
    EXPECT_EQ(text.out.find(unit), std::string::npos) << unit;
    EXPECT_EQ(html.find(unit), std::string::npos) << unit;
  }
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    RunResult plain = ctl({"-f", format});
    EXPECT_EQ(ctl({"-f", format, "--bytes"}).out, plain.out);
    // Two empty outputs would be equal too, so this makes sure that there was a report to compare.
    EXPECT_NE(plain.out.find("2000000"), std::string::npos);
  }
}

TEST_F(People, MonthAgainstMonthAndHours) {
  Json report = json({});
  const Json& months = report["months"];
  ASSERT_EQ(months.size(), 14u);  // 1996-12 to 1998-01, the empty ones too
  EXPECT_EQ(months[0]["month"], "1996-12");
  // The first month has nothing in front of it, so its change is null and not its own size. An
  // empty month counts as 0 bytes: 0 - 2,000,010 for January, then 3,000 - 0 for February.
  EXPECT_TRUE(months[0]["bytes_change"].is_null());
  EXPECT_EQ(months[1]["month"], "1997-01");
  EXPECT_EQ(months[1]["bytes"], 0);
  EXPECT_EQ(months[1]["bytes_change"], -2000010);
  EXPECT_EQ(months[2]["bytes_change"], 3000);
  EXPECT_EQ(months[13]["bytes_change"], 1024);
  const Json& overview = report["overview"];
  // "This month" comes from kToday, not from the last record. The month before it is December
  // 1997, which is empty, so the change is the whole 1,024.
  EXPECT_EQ(overview["this_month"], "1998-01");
  EXPECT_EQ(overview["this_month_bytes"], 1024);
  EXPECT_EQ(overview["last_month_bytes"], 0);
  EXPECT_EQ(overview["month_change_bytes"], 1024);
  ASSERT_EQ(report["hours"].size(), 24u);
  // Hours add up over all the days: 03:26 and 03:30 share hour 3, and 23:59 still belongs to hour
  // 23.
  EXPECT_EQ(report["hours"][3]["messages"], 2);
  EXPECT_EQ(report["hours"][14]["bytes"], 3000);
  EXPECT_EQ(report["hours"][23]["messages"], 1);

  // Over a year of records, the whole text leaves the days out; --by day
  // still gives them.
  RunResult whole = ctl({});
  EXPECT_NE(whole.out.find("Days\n  left out: the records span a year or more; --by day gives the "
                           "whole table\n"),
            std::string::npos);
  EXPECT_NE(whole.out.find("  1997-01        0    0 B                  -1.9 MB\n"),
            std::string::npos)
      << whole.out;
  RunResult days = ctl({"--by", "day"});
  EXPECT_NE(days.out.find("  1998-01-05        1 1.0 KB\n"), std::string::npos) << days.out;
  // The filter leaves one day's records, far less than a year, so the whole report gives the days
  // again without --by day.
  RunResult short_log = ctl({"-d", "1996"});
  EXPECT_NE(short_log.out.find("  1996-12-28        2 1.9 MB\n"), std::string::npos);
}

struct AttentionCase {
  const char* what;
  std::string log;
  std::vector<std::string> kinds;  // of the JSON's alerts, in order
  int check_exit;
  // The test looks for this right behind the heading, so it has to be the section's first line,
  // with its line end.
  std::string text;  // a line of the Attention section
};

TEST_F(People, AttentionFirstAndCheck) {
  // With --check, the cases with a mismatch or an unparsed line exit with 3; pending bytes,
  // undated or future records and blank names alone give 0. The last case has no block and yet
  // nothing pending, because its recipient is an address elsewhere and not a local user.
  const AttentionCase cases[] = {
      {"the example",
       kLog,
       {"mismatch", "ferr", "pending"},
       3,
       "  1 user whose summary block total is not what the records in front of it add up to "
       "(carried is not 0): bert\n"},
      {"clean",
       crlf(record_text("anna", 5) + block_text({{"anna", 5}})),
       {},
       0,
       "  nothing needs attention\n"},
      {"pending only",
       crlf(record_text("anna", 5)),
       {"pending"},
       0,
       "  5 B pending for 1 user: the next rewrite adds them: anna\n"},
      {"unparsed",
       crlf(record_text("anna", 5) + block_text({{"anna", 5}}) + "junk\n"),
       {"unparsed"},
       3,
       "  1 unparsed line (no record, Amount or Total line)\n"},
      {"undated",
       crlf("31-Feb-1994 09:12 Site: a, To: anna, From: b, Len: 1\n" + block_text({{"anna", 1}})),
       {"undated"},
       0,
       "  1 record without a date\n"},
      {"after today",
       crlf("05-Mar-2031 09:12 Site: a, To: anna, From: b, Len: 1\n" + block_text({{"anna", 1}})),
       {"future"},
       0,
       "  1 record dated after today: 2031-03-05\n"},
      {"a local user with a blank",
       crlf(record_text("anna dora", 3170) + block_text({{"anna dora", 3170}})),
       {"blank"},
       0,
       "  1 recipient with a blank in the name, 3.1 KB (probably several recipients of one "
       "batched job counted as one): anna dora\n"},
      {"an address elsewhere with a blank",
       crlf(record_text("(anna@larch.uucp) (dora@larch.uucp)", 3170)),
       {"blank"},
       0,
       "  1 recipient with a blank in the name, 3.1 KB (probably several recipients of one "
       "batched job counted as one): (anna@larch.uucp) (dora@larch.uucp)\n"},
  };
  for (const AttentionCase& c : cases) {
    SCOPED_TRACE(c.what);
    tree_.write("mailadm", c.log);
    Json report = json({});
    EXPECT_EQ(column(report["alerts"], "kind"), c.kinds);
    // The alerts' whole lines, on a terminal wide enough for them.
    RunResult text = ctl({}, {{"COLUMNS", "200"}});
    // find gives npos, the largest value, for a heading that is missing, so a report without an
    // Attention section fails this comparison.
    EXPECT_TRUE(text.out.find("\n\nAttention\n") < text.out.find("\nOverview\n"));
    EXPECT_NE(text.out.find("Attention\n" + c.text), std::string::npos) << text.out;
    EXPECT_NE(ctl({"-f", "html"}).out.find("<section id=\"attention\">"), std::string::npos);
    // The option changes the exit status and not the alerts. Without it the status is 0 even for a
    // log that --check answers with 3.
    RunResult check = ctl({"--check", "-f", "json"});
    EXPECT_EQ(check.exit_code, c.check_exit);
    EXPECT_EQ(Json::parse(check.out)["alerts"], report["alerts"]);
    EXPECT_EQ(ctl({}).exit_code, 0);
  }
  // The loop left its last case in the file, so kLog is written back first.
  tree_.write("mailadm", kLog);
  // The 89 bytes are the gap between bert's block total of 99 and the 10 bytes of his record in
  // front of the block.
  EXPECT_EQ(json({})["alerts"][0],
            (Json{{"kind", "mismatch"}, {"count", 1}, {"bytes", 89}, {"rows", {"bert"}}}));
  EXPECT_EQ(json({})["overview"]["mismatches"], 1);
  tree_.write("mailadm", crlf(record_text("anna dora", 3170) + block_text({{"anna dora", 3170}})));
  EXPECT_EQ(json({})["alerts"][0],
            (Json{{"kind", "blank"}, {"count", 1}, {"bytes", 3170}, {"rows", {"anna dora"}}}));
  EXPECT_NE(ctl({"--bytes"}).out.find("  1 recipient with a blank in the name, 3,170 B ("),
            std::string::npos);
}

TEST_F(People, NoMailLogRefused) {
  struct ShapeCase {
    const char* what;
    std::string bytes;
    int exit_code;
  };
  // A log may be empty, and a single record among junk is enough to be taken for one. Text without
  // any record is refused, even with a summary block in it.
  const ShapeCase cases[] = {
      {"empty", "", 0},
      {"blank lines", "\r\n\r\n", 0},
      {"a text", "Dear sysop,\r\nplease\r\n", 1},
      {"a block only and junk", crlf(block_text({{"anna", 1}}) + "junk\n"), 1},
      {"one record among junk", crlf("junk\n" + record_text("anna", 1)), 0},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    tree_.write("mailadm", c.bytes);
    RunResult run = ctl({});
    EXPECT_EQ(run.exit_code, c.exit_code);
    // The whole error output is compared, so a log that is accepted must not print a warning
    // either.
    EXPECT_EQ(run.err, c.exit_code == 0 ? ""
                                        : "talmailctl: " + tree_.path("mailadm") +
                                              ": no record lines: is this a mail log?\n");
  }
}

TEST_F(People, ColourOnlyWhenAsked) {
  struct ColourCase {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool painted;
  };
  // The program writes to a pipe here, so "auto" means no colour. An explicit "always" wins over
  // NO_COLOR, but JSON stays unpainted even then.
  const ColourCase cases[] = {
      {{}, {}, false},  // a pipe
      {{"--color", "auto"}, {}, false},
      {{"--color", "never"}, {}, false},
      {{"--color", "always"}, {}, true},
      {{"--color", "always"}, {{"NO_COLOR", "1"}}, true},
      {{"--color", "always", "-f", "json"}, {}, false},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "none" : c.args.back());
    RunResult run = ctl(c.args, c.env);
    EXPECT_EQ(run.out.find("\x1b[1mAttention\x1b[0m") != std::string::npos, c.painted);
    EXPECT_EQ(run.out.find("\x1b[31m1 FERR record") != std::string::npos, c.painted);
    EXPECT_EQ(run.out.find("\x1b[33m") != std::string::npos, c.painted);  // pending
    // Beyond the three painted places checked above, an unpainted report may not hold a single
    // escape.
    if (!c.painted) {
      EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    }
  }
  // A field holding an escape stays in caret notation even when painted.
  tree_.write("mailadm", crlf(record_text("an\x1b[31mna", 5)));
  RunResult field = ctl({"--color", "always"});
  // The escape byte becomes the two characters "^[", and the second bracket is the field's own.
  EXPECT_NE(field.out.find("an^[[31mna"), std::string::npos) << field.out;

  for (const char* command : {"check", "queue"}) {
    SCOPED_TRACE(command);
    // The tree has no none.cfg. Only the output is looked at, not the exit status, so the commands
    // may fail over the missing setup.
    RunResult painted = run_program(TALMAILCTL_BINARY, {command, "--color", "always", "none.cfg"},
                                    tree_.root(), {});
    RunResult plain = run_program(TALMAILCTL_BINARY, {command, "none.cfg"}, tree_.root(), {});
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
    if (std::string(command) == "check") {
      EXPECT_TRUE(painted.out.starts_with("\x1b[1mSetup of talmail none.cfg")) << painted.out;
    }
  }
}

}  // namespace
