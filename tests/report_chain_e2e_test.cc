// talmailctl report over a log and its archives: a log split into archives
// as `archive` splits it (each archive closed by a block of the running
// totals after its last record, the live log keeping its block) reports as
// the whole log does; a missing archive is a gap, a record in two files an
// overlap, each an alert that names both files.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "maillog/archive_name.h"
#include "support/captured_output.h"
#include "support/gzip_support.h"
#include "support/temp_tree.h"

using namespace testing_support;

namespace {

using Json = nlohmann::json;

struct Record {
  std::string stamp;  // "02-Mar-1996 07:45"
  std::string user;
  int64_t length;
  std::string sender = "karl@oakhub.uucp";
  std::string site = "oakhub";
};

// Six months of a small board: local users, an address elsewhere, a FERR
// record, days with several records.
const std::vector<Record> kRecords = {
    {"02-Jan-1996 07:45", "anna", 1830},
    {"02-Jan-1996 07:45", "bert", 912, "olga@oakhub.uucp"},
    {"17-Jan-1996 08:10", "moor!ida", 2204, "emil@millnet.uucp", "millnet"},
    {"03-Feb-1996 09:00", "anna", 0, "FERR", "millnet"},
    {"20-Feb-1996 21:30", "dora", 134, "emil@millnet.uucp", "millnet"},
    {"01-Mar-1996 06:00", "bert", 56, "wanda@riverbox.uucp", "riverbox"},
    {"15-Apr-1996 12:12", "anna", 400},
    {"15-Apr-1996 12:12", "dora", 77, "emil@millnet.uucp", "millnet"},
    {"30-May-1996 23:59", "bert", 1000, "olga@oakhub.uucp"},
    {"02-Jun-1996 00:01", "anna", 3},
};

std::string line_of(const Record& r) {
  return r.stamp + " Site: " + r.site + ", To: " + r.user + ", From: " + r.sender +
         ", Len: " + std::to_string(r.length) + "\r\n";
}

bool local(const std::string& user) {
  return user.find_first_of("!%@") == std::string::npos;
}

// The records of [from, to), then a block of the running totals after the
// last of them, the users in the order first met, as a rewrite writes it.
std::string log_of(size_t from, size_t to) {
  std::string text;
  std::vector<std::string> order;
  std::map<std::string, int64_t> totals;
  for (size_t k = 0; k < kRecords.size(); ++k) {
    const Record& r = kRecords[k];
    if (!local(r.user)) continue;
    if (!totals.contains(r.user)) order.push_back(r.user);
    if (k < to) totals[r.user] += r.length;
  }
  for (size_t k = from; k < to; ++k)
    text += line_of(kRecords[k]);
  text += "\r\nAmount:________" + kRecords[to - 1].stamp + "\r\n";
  for (const std::string& user : order) {
    // A user not met yet by the end of this file has no Total line in it.
    bool met = false;
    for (size_t k = 0; k < to; ++k)
      met = met || kRecords[k].user == user;
    if (met) text += "Total:   To: " + user + ", Sum: " + std::to_string(totals[user]) + "\r\n";
  }
  return text + "\r\n";
}

// "1996-01-02" of "02-Jan-1996 07:45".
std::string iso_day_of(const std::string& stamp) {
  static const std::map<std::string, std::string> kMonths = {
      {"Jan", "01"}, {"Feb", "02"}, {"Mar", "03"}, {"Apr", "04"}, {"May", "05"}, {"Jun", "06"}};
  return stamp.substr(7, 4) + "-" + kMonths.at(stamp.substr(3, 3)) + "-" + stamp.substr(0, 2);
}

class ReportChain : public ::testing::Test {
 protected:
  // Archives of the records before each cut, the live log the rest; their
  // names, oldest first.  `gzip`: the archives compressed.
  std::vector<std::string> split(const std::vector<size_t>& cuts, bool gzip,
                                 const std::string& dir = "admin") {
    std::vector<std::string> names;
    size_t from = 0;
    for (size_t cut : cuts) {
      std::string name = talmail::archive_name("mailadm", iso_day_of(kRecords[from].stamp),
                                               iso_day_of(kRecords[cut - 1].stamp), gzip);
      std::string text = log_of(from, cut);
      tree_.write(dir + "/" + name, gzip ? gzipped(text) : text);
      names.push_back(dir + "/" + name);
      from = cut;
    }
    tree_.write(dir + "/mailadm", log_of(from, kRecords.size()));
    names.push_back(dir + "/mailadm");
    return names;
  }

  RunResult report(std::vector<std::string> args) const {
    args.insert(args.begin(), "report");
    return run_program(TALMAILCTL_BINARY, args, tree_.root(), {{"TALMAILCTL_TODAY", "1996-07-01"}});
  }

  Json json(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-f", "json"});
    RunResult run = report(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    Json parsed = Json::parse(run.out);
    return parsed;
  }

  // What the report says, without the names of the files it read and
  // whether it read one or more.
  static Json counts(Json report) {
    report.erase("log");
    report["checked"].erase("over");
    return report;
  }

  // The report of the whole log, kept in a directory of its own.
  Json whole(std::vector<std::string> args = {}) {
    tree_.write("whole/mailadm", log_of(0, kRecords.size()));
    args.push_back("whole/mailadm");
    return counts(json(args));
  }

  TempTree tree_;
};

struct SplitCase {
  const char* name;
  std::vector<size_t> cuts;
  bool gzip;
};

class ReportChainSplits : public ReportChain, public ::testing::WithParamInterface<SplitCase> {};

// Found beside the log, or given in any order: the same report as the
// whole log's, with and without a filter, and nothing to attend to.
TEST_P(ReportChainSplits, ReportsAsTheWholeLog) {
  const SplitCase& c = GetParam();
  std::vector<std::string> files = split(c.cuts, c.gzip);
  Json found = json({"admin/mailadm"});
  EXPECT_EQ(counts(found), whole());
  EXPECT_EQ(found["log"], "admin/mailadm");
  EXPECT_EQ(found["checked"]["over"], "chain");
  EXPECT_EQ(found["overview"]["mismatches"], 0);

  std::vector<std::string> given(files.rbegin(), files.rend());
  given.insert(given.begin(), "--no-archives");
  EXPECT_EQ(counts(json(given)), whole());
  for (std::vector<std::string> filter : {std::vector<std::string>{"-d", "1996-04"},
                                          {"--user", "bert"},
                                          {"--since", "1996-02-01", "--site", "millnet"}}) {
    std::vector<std::string> args = filter;
    args.push_back("admin/mailadm");
    EXPECT_EQ(counts(json(args)), whole(filter)) << filter[0];
  }
  // The FERR record of the whole log, and nothing more.
  RunResult checked = report({"--check", "admin/mailadm"});
  EXPECT_EQ(checked.exit_code, 3) << checked.err;
  EXPECT_EQ(found["alerts"], Json::parse(R"([{"kind": "ferr", "count": 1, "bytes": null,
                                             "rows": ["anna"]}])"));
  EXPECT_NE(checked.out.find("Checked every line of the log and of the " +
                             std::to_string(c.cuts.size()) + " older file"),
            std::string::npos)
      << checked.out;
}

INSTANTIATE_TEST_SUITE_P(
    Splits, ReportChainSplits,
    ::testing::Values(SplitCase{"InTwo", {5}, false}, SplitCase{"InThree", {3, 7}, false},
                      SplitCase{"InTwoGzip", {5}, true}, SplitCase{"InThreeGzip", {3, 7}, true},
                      SplitCase{"EveryRecordArchived", {2, 10}, false}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST_F(ReportChain, AGzipArchiveBesidePlainOnes) {
  std::vector<std::string> files = split({3, 7}, false);
  std::string first = files.front();
  tree_.write(first + ".gz", gzipped(tree_.read(first)));
  tree_.remove(first);
  EXPECT_EQ(counts(json({"admin/mailadm"})), whole());
  EXPECT_EQ(json({"admin/mailadm"})["checked"]["over"], "chain");
}

// A statement of a month that an archive holds, and of the whole log:
// the same as the whole log's, running totals and all.
TEST_F(ReportChain, StatementsAsOfTheWholeLog) {
  split({3, 7}, true);
  tree_.write("rates.toml", "currency = \"EUR\"\ndecimals = 2\n[prices]\nper_kb = \"0.05\"\n");
  tree_.write("whole/mailadm", log_of(0, kRecords.size()));
  for (std::vector<std::string> period :
       {std::vector<std::string>{"-d", "1996-02"}, {"-d", "1996-05"}, {}}) {
    std::vector<std::string> args = {"statement", "--rates", "rates.toml", "-f", "json"};
    args.insert(args.end(), period.begin(), period.end());
    args.push_back("admin/mailadm");
    RunResult chain = run_program(TALMAILCTL_BINARY, args, tree_.root(), {});
    args.back() = "whole/mailadm";
    RunResult whole = run_program(TALMAILCTL_BINARY, args, tree_.root(), {});
    ASSERT_EQ(chain.exit_code, 0) << chain.err;
    Json of_chain = Json::parse(chain.out);
    Json of_whole = Json::parse(whole.out);
    of_chain.erase("log");
    of_whole.erase("log");
    EXPECT_EQ(of_chain, of_whole);
  }
}

TEST_F(ReportChain, NoArchivesReadsTheLogAlone) {
  split({5}, false);
  Json alone = json({"--no-archives", "admin/mailadm"});
  EXPECT_EQ(report({"--no-archives", "admin/mailadm"}).out.find("older file"), std::string::npos);
  EXPECT_EQ(alone["checked"]["over"], "log");
  EXPECT_EQ(alone["overview"]["records"], 5);
  // Its block counts the records archived, which it no longer holds.
  EXPECT_EQ(alone["alerts"][0]["kind"], "mismatch");
  EXPECT_EQ(report({"--check", "--no-archives", "admin/mailadm"}).exit_code, 3);
}

// A file of the chain missing, or a record in two files: an alert naming
// the two files where the chain breaks, and --check fails, with a filter
// too.
TEST_F(ReportChain, AGapBetweenTwoFiles) {
  std::vector<std::string> files = split({3, 7}, false);
  tree_.remove(files[1]);
  Json found = json({"admin/mailadm"});
  ASSERT_FALSE(found["alerts"].empty());
  const Json& gap = found["alerts"][0];
  EXPECT_EQ(gap["kind"], "gap");
  EXPECT_EQ(gap["rows"], Json({files[0], files[2]}));
  EXPECT_EQ(gap["count"], 3);  // anna, bert and dora had records in the missing one
  RunResult text = report({"--check", "-d", "1996-06", "admin/mailadm"});
  EXPECT_EQ(text.exit_code, 3);
  EXPECT_NE(text.out.find("a gap between " + files[0] + " and " + files[2]), std::string::npos)
      << text.out;
}

TEST_F(ReportChain, AnOverlapBetweenTwoFiles) {
  std::vector<std::string> files = split({5}, false);
  // The archive holds the live log's first record as well, as its block
  // says.
  tree_.write(files[0], log_of(0, 6));
  Json found = json({"admin/mailadm"});
  ASSERT_FALSE(found["alerts"].empty());
  EXPECT_EQ(found["alerts"][0]["kind"], "overlap");
  EXPECT_EQ(found["alerts"][0]["rows"], Json({files[0], files[1]}));
  RunResult text = report({"--check", "admin/mailadm"});
  EXPECT_EQ(text.exit_code, 3);
  EXPECT_NE(text.out.find(files[0] + " and " + files[1] + " overlap"), std::string::npos)
      << text.out;
}

// The old log that logrotate moved away, given beside the new one that a
// run began afresh: every running total starts again at 0.
TEST_F(ReportChain, ALogBegunAfreshAfterTheOldOne) {
  tree_.write("admin/mailadm.1", log_of(0, 5));
  std::string fresh;
  for (size_t k = 5; k < kRecords.size(); ++k)
    fresh += line_of(kRecords[k]);
  tree_.write("admin/mailadm", fresh);
  Json found = json({"admin/mailadm", "admin/mailadm.1"});
  EXPECT_EQ(found["alerts"][0]["kind"], "gap");
  EXPECT_EQ(found["alerts"][0]["rows"], Json({"admin/mailadm.1", "admin/mailadm"}));
}

TEST_F(ReportChain, ADamagedGzipArchiveIsAnError) {
  std::vector<std::string> files = split({5}, true);
  std::string archive = tree_.read(files[0]);
  tree_.write(files[0], archive.substr(0, archive.size() / 2));
  RunResult run = report({"admin/mailadm"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "talmailctl: " + files[0] + ": read error: no gzip data, or damaged\n");
}

}  // namespace
