// talmailctl statement over a generated year: its totals held to the
// report's for the same periods, the running totals carried from period to
// period, its formats, and its command line.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "report/stamp.h"
#include "support/captured_output.h"
#include "support/node_fixture.h"
#include "support/temp_tree.h"

using namespace testing_support;

namespace {

using Json = nlohmann::json;

// Indexed by the month number less one, so month 3 picks "Mar" at index 2.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// What the block carries for records no longer in the log.
constexpr int64_t kAnnaCarried = 5000;

// The log text travels with the byte sums its summary block was built from, so a caller holds both
// from one pass of the generator.
struct Generated {
  std::string log;
  std::map<std::string, int64_t> front;  // bytes of the records in front of the block
};

// A year of 1996: a few records on most days to three local users, one
// address elsewhere and now and then a FERR record; the records up to
// August stand in front of the summary block, the rest behind it.
Generated year_log() {
  Generated made;
  std::string behind;
  // A fixed start makes each call build the same log, so a failure seen once comes back on the
  // next run.
  uint32_t seed = 31;
  // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same everywhere.
  // The result comes from the upper 16 bits and lies in 0 to below - 1; below must not be zero.
  // All draws share one seed, so adding or dropping a call changes every record that follows it.
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  // "Dora" keeps its capital, which the test of --user with "dora" relies on. "moor!ida" is the
  // address elsewhere: its mails enter the log, but no user's totals.
  const char* users[] = {"anna", "bert", "Dora", "moor!ida"};
  const char* sites[] = {"oakhub", "millnet", "riverbox"};
  for (talmail::report::Day day = talmail::report::day_from(1996, 1, 1);
       day <= talmail::report::day_from(1996, 12, 31); ++day) {
    // Leaves out about one day in seven, so the log also has dates without any record.
    if (next(7) == 0) continue;
    std::string date = talmail::report::iso_day(day);  // 1996-03-05
    // For "1996-03-05" the two characters from offset 5 are "03", which gives month 3.
    int month = std::stoi(date.substr(5, 2));
    // The fixed "0" and ":1" pad the drawn digits to two places each: 5 March with the draws 4 and
    // 7 gives "05-Mar-1996 04:17".
    std::string stamp = date.substr(8, 2) + "-" + kMonths[month - 1] + "-1996 0" +
                        std::to_string(next(10)) + ":1" + std::to_string(next(10));
    // The count is drawn once, as the loop starts, and is 0 to 3, so a day that was not skipped
    // can still stay without records.
    for (uint32_t k = next(4); k > 0; --k) {
      std::string user = users[next(4)];
      bool ferr = next(20) == 0;
      // A FERR record has length 0 and makes no draw here; any other mail has 200 to 9199 bytes.
      int64_t bytes = ferr ? 0 : 200 + next(9000);
      std::string line = stamp + " Site: " + sites[next(3)] + ", To: " + user +
                         ", From: " + (ferr ? "FERR" : "karl@oakhub.uucp") +
                         ", Len: " + std::to_string(bytes) + "\r\n";
      // The log must hold the records in front of the block, then the block, then the rest.
      // Records from September on are therefore gathered apart and joined on only once the block
      // is written.
      if (month <= 8) {
        made.log += line;
        // Adding even the 0 bytes of a FERR record creates the user's entry, so a user with only
        // such records would still get a total line.
        if (user != "moor!ida") made.front[user] += bytes;
      } else {
        behind += line;
      }
    }
  }
  made.log += "\r\nAmount:________31-Aug-1996 23:59\r\n";
  // The map walks its names in byte order, where capitals come before small letters: Dora, anna,
  // bert.
  for (const auto& [user, bytes] : made.front) {
    // Anna's total is written 5000 bytes above the sum of her records in front. That surplus is
    // what her first month has to open with; the other two open at 0.
    int64_t carried = user == "anna" ? kAnnaCarried : 0;
    made.log += "Total:   To: " + user + ", Sum: " + std::to_string(bytes + carried) + "\r\n";
  }
  made.log += "\r\n" + behind;
  return made;
}

// With two decimals a minor unit is 0.01, so the price per message is 1 unit and the minimum is
// 50, the numbers the charge test compares with. Anna's own table rounds once per period instead
// of per mail, so the file covers both ways of rounding.
constexpr const char* kRates = R"(currency = "EUR"
decimals = 2
[prices]
per_kb = "0.05"
per_message = "0.01"
minimum = "0.50"
free_bytes = 1024
[users.anna.prices]
round_each = "period"
round = "nearest"
)";

// Each test gets a tree of its own, holding the generated log as "mailadm" and the prices as
// "rates.toml". The helpers run the built program on these files, and statement() and report()
// give back parsed JSON for the same period, ready to compare.
class Statement : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so the log text is complete when it is
  // written out.
  Statement() {
    tree_.write("mailadm", year_.log);
    tree_.write("rates.toml", kRates);
  }

  // Hands back the run whatever its exit code, for tests that expect a failure or read something
  // other than JSON.
  RunResult ctl(std::vector<std::string> args) const {
    return run_program(TALMAILCTL_BINARY, args, tree_.root(), {{"TALMAIL_DRIVE_C", tree_.root()}});
  }
  // The checks are EXPECT because ASSERT cannot be used in a function that returns a value. After
  // a failed run the parse of its output may throw, which the test framework reports as a failure
  // of the test.
  Json json_of(std::vector<std::string> args) const {
    RunResult run = ctl(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return Json::parse(run.out);
  }
  // The users of a statement or a report: held, as a range-for does not
  // hold the temporary whose member it walks.
  Json users_of(const Json& made) const { return made["users"]; }
  Json statement(const std::string& period, const std::string& format = "json") const {
    std::vector<std::string> args = {"statement", "--rates", tree_.path("rates.toml"),
                                     "-f",        format,    tree_.path("mailadm")};
    // An empty period means no -d at all, so the program takes the whole log.
    if (!period.empty()) args.insert(args.end(), {"-d", period});
    return json_of(args);
  }
  Json report(const std::string& period) const {
    std::vector<std::string> args = {"report", "-f", "json", tree_.path("mailadm")};
    if (!period.empty()) args.insert(args.end(), {"-d", period});
    return json_of(args);
  }

  Generated year_ = year_log();
  TempTree tree_;
};

// The empty string for the whole log, then the year, then "1996-01" to "1996-12" in order. The
// running totals test depends on the months being ascending and on their length of seven
// characters.
std::vector<std::string> periods() {
  std::vector<std::string> all = {"", "1996"};
  for (int month = 1; month <= 12; ++month)
    all.push_back("1996-" + std::string(month < 10 ? "0" : "") + std::to_string(month));
  return all;
}

TEST_F(Statement, TotalsHoldToTheReportsForEachPeriod) {
  for (const std::string& period : periods()) {
    SCOPED_TRACE("period " + (period.empty() ? "(whole log)" : period));
    // Each user maps to a pair of messages and bytes. Comparing whole maps also catches a user
    // that only one of the two outputs lists.
    std::map<std::string, std::pair<int64_t, int64_t>> by_report, by_statement;
    for (const Json& user : users_of(report(period)))
      by_report[user["user"]] = {user["messages"], user["bytes"]};
    for (const Json& user : users_of(statement(period))) {
      by_statement[user["user"]] = {user["messages"], user["bytes"]};
      int64_t bytes = 0;
      for (const Json& mail : user["mails"])
        bytes += mail["bytes"].get<int64_t>();
      // The single mails have to add up to the user's own line, in bytes here and in number below,
      // so a mail dropped from the list shows even when the totals agree.
      EXPECT_EQ(bytes, user["bytes"]) << user["user"];
      EXPECT_EQ(user["mails"].size(), user["messages"]) << user["user"];
    }
    EXPECT_EQ(by_statement, by_report);
    // Two empty maps would be equal as well; this demands all three local users in every period
    // and keeps the address elsewhere out.
    EXPECT_EQ(by_statement.size(), 3u);
  }
}

TEST_F(Statement, RunningTotalsCarryFromPeriodToPeriod) {
  // The totals before January: what the block carries beyond the records still in the log. If anna
  // had 1200 bytes in January, she would open at 5000, close at 6200 and have to open February at
  // 6200.
  std::map<std::string, int64_t> running = {{"anna", kAnnaCarried}, {"bert", 0}, {"Dora", 0}};
  for (const std::string& period : periods()) {
    // Only the months have seven characters. The whole log and the year would count the same mails
    // a second time.
    if (period.size() != 7) continue;  // the months, in order
    SCOPED_TRACE(period);
    for (const Json& user : users_of(statement(period))) {
      EXPECT_EQ(user["opening"], running[user["user"]]) << user["user"];
      EXPECT_EQ(user["closing"].get<int64_t>() - user["opening"].get<int64_t>(), user["bytes"]);
      // The program's own closing value is carried on, so the next month is measured against what
      // was printed, and a gap between two months shows at the later one.
      running[user["user"]] = user["closing"];
    }
  }
  // The year closes where the next rewrite's totals stand.
  for (const Json& user : users_of(report(""))) {
    // The report splits the same sum at the block: the total written there, which includes anna's
    // 5000, and the bytes of the records behind it. December's closing must equal the two
    // together.
    int64_t next_total = user["block_total"].get<int64_t>() + user["pending"].get<int64_t>();
    EXPECT_EQ(running[user["user"]], next_total) << user["user"];
  }
}

TEST_F(Statement, EveryMailIsChargedByItsUsersTerms) {
  for (const Json& user : users_of(statement("1996-03"))) {
    SCOPED_TRACE(user["user"].get<std::string>());
    int64_t mails = 0, messages_charge = 0;
    for (const Json& mail : user["mails"]) {
      int64_t charge = mail["charge"];
      // A FERR record costs nothing, and leaving the round here also keeps it out of the count
      // that the message charge and the minimum are checked against.
      if (mail["ferr"]) {
        EXPECT_EQ(charge, 0);
        continue;
      }
      ++mails;
      // The price per message is one minor unit, so this sum grows in step with the number of
      // mails.
      messages_charge += 1;
      // Per period, a mail carries only its price per message.
      if (user["user"] == "anna") {
        // Her bytes are rounded once for the whole period and appear in bytes_charge, not in the
        // single mails.
        EXPECT_EQ(charge, 1);
      } else {
        // For the others the price of the bytes may come on top of the one unit per message, so
        // only a lower bound holds.
        EXPECT_GE(charge, 1);
      }
    }
    EXPECT_EQ(user["messages_charge"], messages_charge);
    // The charge must be exactly its three parts. With a bytes charge of 20 and 3 mails the sum is
    // 23, so a minimum of 50 needs 27 in minimum_added.
    EXPECT_EQ(user["charge"].get<int64_t>(), user["bytes_charge"].get<int64_t>() + messages_charge +
                                                 user["minimum_added"].get<int64_t>());
    // A user without a charged mail in the month is not held to the minimum here.
    if (mails > 0) {
      EXPECT_GE(user["charge"].get<int64_t>(), 50);
    }
  }
}

TEST_F(Statement, CsvIsOneRowPerMailFromItsFirstByte) {
  RunResult csv = ctl({"statement", "--rates", tree_.path("rates.toml"), "-f", "csv", "-d",
                       "1996-03", tree_.path("mailadm")});
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  EXPECT_TRUE(csv.out.starts_with("user,date,site,sender,bytes,ferr,charge,currency\r\n"));
  std::size_t rows = 0;
  // Counts line ends, stepping over both characters of each, so the last row must end in CR LF too
  // for the number to come out right.
  for (std::size_t at = csv.out.find("\r\n"); at != std::string::npos;
       at = csv.out.find("\r\n", at + 2))
    ++rows;
  std::size_t mails = 0;
  for (const Json& user : users_of(statement("1996-03")))
    mails += user["mails"].size();
  // The one row more is the header.
  EXPECT_EQ(rows, mails + 1);
  EXPECT_EQ(csv.out.find('#'), std::string::npos);
}

TEST_F(Statement, TheNodesFileNamesTheRatesAndTheBoardHeadsEveryPage) {
  // The configuration names both the log and the rates file, so the runs below pass neither on the
  // command line.
  tree_.write("talmail.conf", "layout = \"taylor\"\nspool = \"" + tree_.root() + "\"\nlog = \"" +
                                  tree_.path("mailadm") + "\"\nnode = \"elmbox\"\nrates = \"" +
                                  tree_.path("rates.toml") + "\"\n");
  RunResult html =
      ctl({"statement", "-f", "html", "-d", "1996-05", "-c", tree_.path("talmail.conf")});
  ASSERT_EQ(html.exit_code, 0) << html.err;
  // Counts occurrences in the HTML output, which is captured by reference and has to outlive the
  // calls.
  auto count = [&html](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = html.out.find(text); at != std::string::npos;
         at = html.out.find(text, at + 1))
      ++n;
    return n;
  };
  // One page for each of the three local users, each with the board and the period in its head.
  EXPECT_EQ(count("<section class=\"page\">"), 3u);
  EXPECT_EQ(count("<span class=\"board\">elmbox</span>"), 3u);
  EXPECT_EQ(count("<span class=\"period\">1996-05</span>"), 3u);
  EXPECT_NE(html.out.find("break-after:page"), std::string::npos);
  // Names in any letters, as the report takes them; the statement in the log's.
  RunResult text =
      ctl({"statement", "--user", "dora", "-d", "1996-05", "-c", tree_.path("talmail.conf")});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  // Without -f the statement comes as text. The user was asked for as "dora", but the heading
  // spells the name as the log does.
  EXPECT_TRUE(text.out.starts_with("Statement of Dora: elmbox, 1996-05\n")) << text.out;
  EXPECT_EQ(text.out.find("Statement of anna"), std::string::npos);
}

struct UsageCase {
  std::vector<std::string> args;  // "{rates}" and "{log}" stand for the files
  // In the cases below it is 2 where the command line itself is wrong, and 1 where a file or the
  // named user cannot be used.
  int exit_code;
  std::string err;  // the start of the error output
};

TEST_F(Statement, CommandLine) {
  // The price is a bare number instead of a string and stands on the third line, which the
  // expected message names.
  tree_.write("bad.toml", "currency = \"EUR\"\n[prices]\nper_kb = 0.05\n");
  // In units of 0.01 this price is 9223372036854775807, the largest signed 64-bit value. The price
  // itself still fits, so the run has to fail while charging and not while reading: two messages
  // already exceed the range.
  tree_.write("huge.toml",
              "currency = \"EUR\"\n[prices]\nper_message = \"92233720368547758.07\"\n");
  const UsageCase cases[] = {
      {{"statement", "{log}"},
       2,
       "talmailctl: statement: no rates file: give --rates FILE, or name it in the node's"},
      {{"statement"}, 2, "talmailctl: statement: give either the mail log or --config FILE\n"},
      {{"statement", "--rates", "{rates}", "-d", "1996-13", "{log}"},
       2,
       "talmailctl: --date: not today, yesterday"},
      {{"statement", "--rates", "{rates}", "--user", "doris", "{log}"},
       1,
       "talmailctl: statement: --user doris: no such local user in this log\n"},
      {{"statement", "--rates", "{rates}", "--user", "moor!ida", "{log}"},
       1,
       "talmailctl: statement: --user moor!ida: no such local user in this log\n"},
      {{"statement", "--rates", tree_.path("bad.toml"), "{log}"},
       1,
       "talmailctl: reading " + tree_.path("bad.toml") +
           ": line 3: prices.per_kb: a price is written as a decimal string"},
      {{"statement", "--rates", tree_.path("huge.toml"), "{log}"},
       1,
       "talmailctl: charging by " + tree_.path("huge.toml") +
           ": the charge of Dora is too large for 64 bits of minor units\n"},
      {{"statement", "--rates", tree_.path("none.toml"), "{log}"},
       1,
       "talmailctl: reading " + tree_.path("none.toml") + ": No such file or directory\n"},
      {{"statement", "--rates", "{rates}", tree_.path("nolog")},
       1,
       "talmailctl: " + tree_.path("nolog")},
  };
  for (const UsageCase& c : cases) {
    std::vector<std::string> args;
    // A placeholder is replaced only when it is the whole argument; anything else passes
    // unchanged.
    for (const std::string& arg : c.args)
      args.push_back(arg == "{log}"     ? tree_.path("mailadm")
                     : arg == "{rates}" ? tree_.path("rates.toml")
                                        : arg);
    SCOPED_TRACE(args.back());
    RunResult run = ctl(args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    // Only the start is compared, so a case may leave out the tail of a long message. Output
    // shorter than expected gives a plain mismatch, as substr stops at the end of the text.
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    // A refused run must leave standard output empty, with no half-written statement.
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace

namespace {

// Two months of two users, without FERR records, mismatches or unparsed
// lines: only a quota can make report --check fail.
const std::string kTwoMonths =
    "10-Mar-1996 08:00 Site: oakhub, To: anna, From: karl@oakhub.uucp, Len: 900\r\n"
    "11-Mar-1996 08:00 Site: oakhub, To: bert, From: karl@oakhub.uucp, Len: 950\r\n"
    "02-Apr-1996 08:00 Site: oakhub, To: anna, From: karl@oakhub.uucp, Len: 100\r\n"
    "03-Apr-1996 08:00 Site: oakhub, To: bert, From: karl@oakhub.uucp, Len: 300\r\n";

// Anna falls under the general 1000 bytes: her 900 in March are exactly the 90 percent that warns,
// her 100 in April are far below. Bert's own 250 replaces the general limit, so his 950 in March
// and 300 in April are both over.
constexpr const char* kQuotas = R"(currency = "EUR"
[quota]
bytes = 1000
warn_percent = 90
[users.bert.quota]
bytes = 250
)";

struct QuotaCase {
  std::string name;
  std::vector<std::string> args;  // behind "report -f json --check LOG"
  int exit_code;
  // The quota alerts, which lead the others: kind, month, users.
  std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> alerts;
};

TEST(StatementQuota, UsersNearOrOverTheirQuotaLeadTheReportsAlerts) {
  TempTree tree;
  tree.write("mailadm", kTwoMonths);
  tree.write("rates.toml", kQuotas);
  // No user comes near 100000 bytes in a month, so the check has nothing to fail on.
  tree.write("roomy.toml", "currency = \"EUR\"\n[quota]\nbytes = 100000\n");
  const std::string rates = tree.path("rates.toml");
  const QuotaCase cases[] = {
      {"the log's last month, not the clock's",
       {"--rates", rates},
       3,
       {{"over_quota", "1996-04", {"bert"}}}},
      {"the filter's last month",
       {"--rates", rates, "-d", "1996-03"},
       3,
       {{"over_quota", "1996-03", {"bert"}}, {"near_quota", "1996-03", {"anna"}}}},
      {"a filter of users narrows the tables, not the quotas",
       {"--rates", rates, "-d", "1996-03", "--user", "anna"},
       3,
       {{"over_quota", "1996-03", {"bert"}}, {"near_quota", "1996-03", {"anna"}}}},
      {"quotas that hold", {"--rates", tree.path("roomy.toml")}, 0, {}},
      {"no rates file, no quotas", {}, 0, {}},
  };
  for (const QuotaCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"report", "-f", "json", "--check", tree.path("mailadm")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The clock is set decades after the log, so a month taken from today's date instead of the
    // log would show in the alerts.
    RunResult run =
        run_program(TALMAILCTL_BINARY, args, tree.root(), {{"TALMAILCTL_TODAY", "2027-01-05"}});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    Json alerts = Json::parse(run.out)["alerts"];
    std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> quota_alerts;
    for (const Json& alert : alerts) {
      std::string kind = alert["kind"];
      if (kind.ends_with("_quota")) {
        // The alert's index in the array must equal the number of quota alerts gathered so far. If
        // another kind stood first, a quota alert at index 1 would meet a count of 0 and fail. The
        // subtraction works because a JSON array keeps its elements side by side.
        EXPECT_EQ(quota_alerts.size(), static_cast<std::size_t>(&alert - &alerts[0]));
        quota_alerts.emplace_back(kind, alert["month"], alert["rows"]);
      }
    }
    EXPECT_EQ(quota_alerts, c.alerts);
  }
}

TEST(StatementQuota, TheTextReportSaysWhoIsOverWhichMonthsQuota) {
  TempTree tree;
  tree.write("mailadm", kTwoMonths);
  tree.write("rates.toml", kQuotas);
  RunResult run = run_program(TALMAILCTL_BINARY,
                              {"report", "--rates", tree.path("rates.toml"), tree.path("mailadm")},
                              tree.root(), {});
  // Without --check an exceeded quota is only reported and the run still ends with 0.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::size_t attention = run.out.find("Attention\n");
  ASSERT_NE(attention, std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(attention + 10, 49),
            "  1 user over the monthly quota in 1996-04: bert\n");
}

}  // namespace

namespace {

// A node whose log's last month has anna near her quota and bert over his,
// and two mails to anna waiting: the second takes her over.
class QuotaNode : public ::testing::Test {
 protected:
  QuotaNode() {
    // The February line stands last on purpose of the expectations below: the quota month has to
    // be the latest by date, 1996-03, not that of the last line, and anna's 5000 bytes must not
    // count towards March.
    node_.tree.write(Node::kMailLog,
                     "10-Mar-1996 08:00 Site: hub, To: anna, From: joe@far, Len: 900\r\n"
                     "11-Mar-1996 08:00 Site: hub, To: bert, From: joe@far, Len: 1000\r\n"
                     "12-Feb-1996 08:00 Site: hub, To: anna, From: joe@far, Len: 5000\r\n");
    // Of the 950 bytes bert has used 1000 and anna 900, so she has 50 left before the queue is
    // counted.
    node_.tree.write("etc/rates.toml", "currency = \"EUR\"\n[quota]\nbytes = 950\n");
    node_.set_config("rates = \"{dir}/etc/rates.toml\"\n");
    node_.add_mail("0001", "anna");
    node_.add_mail("0002", "anna");
  }
  Node node_;
};

TEST_F(QuotaNode, QueueSaysWhichWaitingMailTakesAUserOverTheQuota) {
  RunResult run = node_.ctl({"queue", "-f", "json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  Json quota = Json::parse(run.out)["quota"];
  EXPECT_EQ(quota["month"], "1996-03");
  EXPECT_EQ(quota["over_already"], Json({"bert"}));
  // Bert was over before the queue is looked at and appears only in over_already; a crossing is
  // the one mail that passes the limit.
  ASSERT_EQ(quota["crossings"].size(), 1u) << quota;
  const Json& crossing = quota["crossings"][0];
  EXPECT_EQ(crossing["user"], "anna");
  // The 900 bytes logged in March plus 54 for the two waiting mails; the message count of 3 is
  // made up the same way.
  EXPECT_EQ(crossing["bytes"], 954);
  EXPECT_EQ(crossing["messages"], 3);
  RunResult text = node_.ctl({"queue"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find("  bert is over the quota of 1996-03 already\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find(" takes anna over the quota of 1996-03: 954 bytes, 3 messages\n"),
            std::string::npos)
      << text.out;
}

TEST_F(QuotaNode, CheckWarnsOfTheMailThatTakesAUserOverTheQuota) {
  RunResult run = node_.ctl({"check"});
  EXPECT_NE(run.out.find("takes anna over the quota of 1996-03: 954 bytes, 3 messages"),
            std::string::npos)
      << run.out << run.err;
  // Without a rates file nothing is said of quotas.
  node_.set_config("");
  RunResult plain = node_.ctl({"check"});
  EXPECT_EQ(plain.out.find("quota"), std::string::npos) << plain.out;
  // The quota warning is advice only: with or without it, check ends with the same exit code.
  EXPECT_EQ(plain.exit_code, run.exit_code);
}

}  // namespace

namespace {

TEST(StatementPeriod, ANamedPeriodIsGivenAsItsDatesAndRemoteTextStaysText) {
  TempTree tree;
  tree.write("mailadm", "10-Mar-1996 08:00 Site: oakhub, To: anna, From: <b>eve</b>, Len: 900\r\n");
  // A currency alone is enough for a rates file; no prices are given.
  tree.write("rates.toml", "currency = \"EUR\"\n");
  // With today fixed at 10 April 1996, "last-month" has to become 1996-03, from the 1st to the
  // 31st.
  const std::map<std::string, std::string> env = {{"TALMAILCTL_TODAY", "1996-04-10"}};
  const std::vector<std::string> args = {"statement", "--rates",    tree.path("rates.toml"),
                                         "-d",        "last-month", tree.path("mailadm")};
  std::vector<std::string> json = args, html = args;
  json.insert(json.end(), {"-f", "json"});
  html.insert(html.end(), {"-f", "html"});
  RunResult as_json = run_program(TALMAILCTL_BINARY, json, tree.root(), env);
  ASSERT_EQ(as_json.exit_code, 0) << as_json.err;
  Json made = Json::parse(as_json.out);
  EXPECT_EQ(made["period"],
            Json({{"name", "1996-03"}, {"since", "1996-03-01"}, {"until", "1996-03-31"}}));
  // JSON carries the sender exactly as logged; the escaping belongs to the HTML output alone.
  EXPECT_EQ(made["users"][0]["mails"][0]["sender"], "<b>eve</b>");
  RunResult as_html = run_program(TALMAILCTL_BINARY, html, tree.root(), env);
  ASSERT_EQ(as_html.exit_code, 0) << as_html.err;
  EXPECT_NE(as_html.out.find("&lt;b&gt;eve&lt;/b&gt;"), std::string::npos);
  // The escaped form being present is not enough: the raw tag must not appear anywhere else on the
  // page either.
  EXPECT_EQ(as_html.out.find("<b>eve"), std::string::npos);
  EXPECT_NE(as_html.out.find("<span class=\"period\">1996-03</span>"), std::string::npos);
}

}  // namespace
