// A chain of logs counted file by file, each with a tally of its own
// joined to the chain's, must be the chain counted one file after the
// other straight into one tally: the report, and where two files do not
// follow on.
#include "report/log_chain.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/text_file.h"
#include "report/formats.h"
#include "report/log_parts.h"
#include "report/stamp.h"
#include "support/temp_tree.h"

using namespace testing_support;
using talmail::report::DateRange;
using talmail::report::LogChain;

namespace {

// The day must be six characters, as in "02-Mar": the stamp "02-Mar-1996 07:45" is then 17 long,
// and the tests below cut just that many from the start of a file to get the time of its first
// record.
std::string record(const std::string& day, const std::string& to, int64_t length) {
  return day + "-1996 07:45 Site: hub, To: " + to +
         ", From: karl@hub, Len: " + std::to_string(length) + "\n";
}

// Every block bears the same time, so what sets one file apart from the next is its records and
// the totals passed in.
std::string block(const std::string& totals) {
  return "\nAmount:________30-Jun-1996 23:00\n" + totals + "\n";
}

struct ChainCase {
  const char* name;
  std::vector<std::string> files;  // oldest first
  DateRange range;
};

// A file opens at its block's total less its own records before the block. In the second chain
// log0 closes at 10 for anna, but log1 opens at 25 - 5 = 20, a gap; log2 opens at 26 - 1 = 25,
// which follows on, yet its record of 01-Apr comes before log1's of 04-Apr, an overlap.
// ReportChainBreaks takes that chain by its index, 1, so the order of this table matters. In the
// third chain 16 - 5 = 11 does not meet 10, and the only record of the first file lies outside the
// filter.
const ChainCase kChains[] = {
    {"FollowingOn",
     {crlf(record("02-Mar", "anna", 10) + record("03-Mar", "gus@far.org", 4) +
           block("Total:   To: anna, Sum: 10\n")),
      crlf(record("04-Apr", "bert", 5) +
           block("Total:   To: anna, Sum: 10\nTotal:   To: bert, Sum: 5\n")),
      crlf(record("05-May", "anna", 1) +
           block("Total:   To: anna, Sum: 11\nTotal:   To: bert, Sum: 5\n") +
           record("06-Jun", "bert", 2))},
     {}},
    {"AGapAndAnOverlap",
     {crlf(record("02-Mar", "anna", 10) + block("Total:   To: anna, Sum: 10\n")),
      crlf(record("04-Apr", "anna", 5) + block("Total:   To: anna, Sum: 25\n")),
      crlf(record("01-Apr", "anna", 1) + block("Total:   To: anna, Sum: 26\n"))},
     {}},
    {"AFilterOfDates",
     {crlf(record("02-Mar", "anna", 10) + block("Total:   To: anna, Sum: 10\n")),
      crlf(record("04-Apr", "anna", 5) + block("Total:   To: anna, Sum: 16\n"))},
     {talmail::report::parse_iso_day("1996-04-01"), std::nullopt}},
};

class ReportChainCount : public ::testing::TestWithParam<ChainCase> {
 protected:
  static std::string name_of(std::size_t k) { return "log" + std::to_string(k); }

  std::vector<dos::File> opened(const ChainCase& c) {
    std::vector<dos::File> files;
    for (std::size_t k = 0; k < c.files.size(); ++k) {
      std::string name = name_of(k);
      tree_.write(name, c.files[k]);
      files.push_back(dos::File::open_host(tree_.path(name), "r", dos::CtrlZ::kOrdinary));
    }
    return files;
  }

  // Every section goes into one string, so that a difference anywhere in the two reports fails the
  // comparison; the arguments to finish are the same for both.
  static std::string json(const LogChain& chain) {
    talmail::report::Report report = chain.finish("log", 0);
    std::vector<talmail::report::Section> sections(std::begin(talmail::report::kAllSections),
                                                   std::end(talmail::report::kAllSections));
    return talmail::report::json_report(report, sections, {});
  }

  TempTree tree_;
};

TEST_P(ReportChainCount, EachFileAGroupAsOneGroupOfAll) {
  const ChainCase& c = GetParam();
  std::vector<dos::File> files = opened(c);
  // This holds only for a file that begins with a record line, as all of kChains do.
  auto first_of = [&c](std::size_t k) {
    return talmail::report::parse_stamp(c.files[k].substr(0, 17));
  };
  LogChain each(c.range);
  for (std::size_t k = 0; k < files.size(); ++k) {
    talmail::report::LogTally tally = each.fresh();
    ASSERT_TRUE(talmail::report::count_on(files[k], files[k].length(), tally).ok());
    // The end is noted from the tally before the next line moves the tally into the chain; the
    // other way round it would be read from a moved-from object.
    std::vector<LogChain::FileEnd> ends = {LogChain::end_of(name_of(k), tally, first_of(k))};
    each.add_group(std::move(tally), std::move(ends));
  }

  // The files are opened anew, so the second count does not depend on where the first one left
  // them.
  files = opened(c);
  LogChain all(c.range);
  talmail::report::LogTally group = all.fresh();
  std::vector<LogChain::FileEnd> ends;
  for (std::size_t k = 0; k < files.size(); ++k) {
    // This stands between two files and not after the last; the end of each file is noted below
    // while the group's tally has counted up to that file and no further.
    if (k > 0) group.end_file();
    ASSERT_TRUE(talmail::report::count_on(files[k], files[k].length(), group).ok());
    ends.push_back(LogChain::end_of(name_of(k), group, first_of(k)));
  }
  all.add_group(std::move(group), std::move(ends));
  EXPECT_EQ(json(all), json(each));
}

INSTANTIATE_TEST_SUITE_P(Chains, ReportChainCount, ::testing::ValuesIn(kChains),
                         [](const testing::TestParamInfo<ChainCase>& info) {
                           return std::string(info.param.name);
                         });

// The breaks themselves: the second file opens above where the first
// closes (a gap), the third's first record comes before the second's last
// (an overlap).
TEST(ReportChainBreaks, AGapAndAnOverlapNamed) {
  TempTree tree;
  LogChain chain{DateRange{}};
  for (std::size_t k = 0; k < 3; ++k) {
    std::string name = "log" + std::to_string(k);
    tree.write(name, kChains[1].files[k]);
    dos::File file = dos::File::open_host(tree.path(name), "r", dos::CtrlZ::kOrdinary);
    talmail::report::LogTally tally = chain.fresh();
    ASSERT_TRUE(talmail::report::count_on(file, file.length(), tally).ok());
    std::vector<LogChain::FileEnd> ends = {LogChain::end_of(
        name, tally, talmail::report::parse_stamp(kChains[1].files[k].substr(0, 17)))};
    chain.add_group(std::move(tally), std::move(ends));
  }
  talmail::report::Report report = chain.finish("log2", 0);
  // Exactly two: the totals of log1 and log2 agree, so that pair gives an overlap and no gap
  // beside it.
  ASSERT_EQ(report.breaks.size(), 2u);
  EXPECT_EQ(report.breaks[0].kind, talmail::report::ChainBreak::Kind::kGap);
  EXPECT_EQ(report.breaks[0].before, "log0");
  EXPECT_EQ(report.breaks[0].after, "log1");
  EXPECT_EQ(report.breaks[0].users, 1);
  EXPECT_EQ(report.breaks[1].kind, talmail::report::ChainBreak::Kind::kOverlap);
  EXPECT_EQ(report.breaks[1].before, "log1");
  EXPECT_EQ(report.breaks[1].after, "log2");
  EXPECT_EQ(report.files, (std::vector<std::string>{"log0", "log1", "log2"}));
}

}  // namespace
