// The report of a log counted in parts at once must be the report of one
// pass over its lines, wherever the parts begin.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_file.h"
#include "report/arrival_hours.h"
#include "report/formats.h"
#include "report/log_parts.h"
#include "support/run_fixture.h"
#include "support/temp_tree.h"

using namespace testing_support;
using talmail::report::ArrivalHours;
using talmail::report::DateRange;

namespace {

std::string record(const std::string& stamp, const std::string& to, const std::string& length,
                   const std::string& from = "karl@hub") {
  return stamp + " Site: hub, To: " + to + ", From: " + from + ", Len: " + length + "\n";
}

const std::string kStamp = "02-Mar-1996 07:45";
const std::string kLater = "09-Apr-1996 21:40";
const std::string kMax = "9223372036854775807";

struct PartsLog {
  const char* name;
  std::string bytes;
  DateRange range;
};

const PartsLog kLogs[] = {
    {"records, Total lines and blocks of every kind",
     crlf(record(kStamp, "anna", "10") + record(kStamp, "moor!ida", "7") +
          "Total:   To: anna, Sum: 99\n" + record(kStamp, "bert", "0", "FERR") +
          "\nAmount:________02-Mar-1996 07:46\nTotal:   To: dora, Sum: 5\n"
          "Total:   To: anna, Sum: 10\n\n" +
          record(kLater, "erik", "3") + record("31-Feb-1996 21:40", "anna", "4") +
          "a line of no kind\n\nAmount:________09-Apr-1996 21:41\nTotal:   To: erik, Sum: 1\n" +
          record(kLater, "gus@far.org", "8")),
     {}},
    {"a date filter",
     crlf(record(kStamp, "anna", "10") + "\nAmount:________02-Mar-1996 07:46\n" +
          record(kLater, "erik", "3") + record("31-Feb-1996 21:40", "anna", "4")),
     {talmail::report::parse_iso_day("1996-04-01"), std::nullopt}},
    {"filters of dates and names: the checks and the months see every record",
     crlf(record("05-Feb-1996 10:00", "anna", "10") + record(kStamp, "bert", "0", "FERR") +
          record(kStamp, "anna", "5") + record(kStamp, "moor!ida", "7") +
          "\nAmount:________02-Mar-1996 07:46\nTotal:   To: anna, Sum: 99\n"
          "Total:   To: bert, Sum: 1\n\n" +
          record(kLater, "bert", "3") + record(kLater, "anna", "4")),
     {talmail::report::parse_iso_day("1996-03-01"),
      talmail::report::parse_iso_day("1996-03-31"),
      {"ANNA"},
      {"HUB"}}},
    {"no Amount line: Total lines count as well",
     crlf("Total:   To: anna, Sum: 5\n" + record(kStamp, "anna", "10") +
          record(kStamp, "bert", "2") + "Total:   To: bert, Sum: 1\n"),
     {}},
    {"lines for the line reader",
     record(kStamp, "anna", "1") + "\r\n" + kStamp + " S\rite: hub, To: bert, Len: 2\r\r\n" +
         crlf(record(kStamp, "dora", "3")) + "\x1a\n\n" + record(kLater, "anna", "4") +
         "no line end",
     {}},
    {"sums at the 64-bit limit, one of them negative",
     crlf(record(kStamp, "anna", kMax) + record(kStamp, "anna", kMax) +
          record(kStamp, "anna", "-" + kMax) + record(kStamp, "anna", "1")),
     {}},
};

class ReportParts : public ::testing::Test {
 protected:
  // The JSON report of `bytes` counted in parts that begin at `starts`,
  // its hours by `arrivals` where they are given.
  std::string counted(const PartsLog& log, const std::vector<int64_t>& starts,
                      const ArrivalHours* arrivals = nullptr) {
    tree_.write("mailadm", log.bytes);
    dos::File file = dos::File::open_host(tree_.path("mailadm"), "r", dos::CtrlZ::kOrdinary);
    talmail::report::LogTally tally(log.range, arrivals);
    EXPECT_TRUE(talmail::report::count_in_parts(file, file.length(), starts, tally).ok());
    std::vector<talmail::report::Section> sections(std::begin(talmail::report::kAllSections),
                                                   std::end(talmail::report::kAllSections));
    return talmail::report::json_report(tally.finish("mailadm", 0), sections, {});
  }

  TempTree tree_;
};

TEST_F(ReportParts, EverySplitCountsAsOnePass) {
  for (const PartsLog& log : kLogs) {
    SCOPED_TRACE(log.name);
    std::string one_pass = counted(log, {0});
    auto length = static_cast<int64_t>(log.bytes.size());
    for (int64_t start = 1; start <= length; ++start) {
      SCOPED_TRACE("two parts, the second from " + std::to_string(start));
      ASSERT_EQ(counted(log, {0, start}), one_pass);
    }
    for (int64_t step : {11, 29, 97}) {
      std::vector<int64_t> starts;
      for (int64_t start = 0; start < length; start += step)
        starts.push_back(start);
      SCOPED_TRACE(std::to_string(starts.size()) + " parts");
      ASSERT_EQ(counted(log, starts), one_pass);
    }
    for (int64_t second = 1; second < length; second += 5) {
      for (int64_t third = second; third <= length; third += 7) {
        SCOPED_TRACE("three parts, from " + std::to_string(second) + " and " +
                     std::to_string(third));
        ASSERT_EQ(counted(log, {0, second, third}), one_pass);
      }
    }
  }
}

// A line longer than the line reader holds, split in its head, its rest and
// at its ends.
TEST_F(ReportParts, LongLineSplitAnywhere) {
  const std::string head(3 * dos::File::kLongestLine, 'x');
  const std::string front = crlf(record(kStamp, "anna", "1"));
  const PartsLog log{
      "long line", front + head + ", To: bert, Len: 2\r\n" + crlf(record(kStamp, "dora", "3")), {}};
  std::string one_pass = counted(log, {0});
  auto at = static_cast<int64_t>(front.size());
  for (int64_t start : {at - 1, at, at + 1, at + (1 << 20), at + (2 << 20) + 5,
                        static_cast<int64_t>(log.bytes.size()) - 20}) {
    SCOPED_TRACE("second part from " + std::to_string(start));
    EXPECT_EQ(counted(log, {0, start}), one_pass);
  }
}

// Records of one text in different parts are placed by its arrivals as
// one pass places them: no more of them than it has arrivals.
TEST_F(ReportParts, HoursByArrivalWhereverTheLogIsSplit) {
  const std::string twice = record(kStamp, "anna", "10");
  const std::string thrice = record(kLater, "bert", "3");
  const std::string general = kStamp + " Site: Tux, To: dora, From: k@hub, Len: 4\n";
  const PartsLog log{
      "arrivals",
      crlf(twice + thrice + general + twice + thrice + record(kLater, "erik", "5") + thrice),
      {}};
  ArrivalHours arrivals;
  for (auto [line, hour] :
       {std::pair{twice, 1}, {twice, 2}, {thrice, 3}, {thrice, 23}, {general, 4}})
    arrivals.add(line.substr(0, line.size() - 1), hour);
  arrivals.seal();
  std::string one_pass = counted(log, {0}, &arrivals);
  ASSERT_NE(one_pass.find("\"hours_by_arrival\": 5,"), std::string::npos) << one_pass;
  auto length = static_cast<int64_t>(log.bytes.size());
  for (int64_t start = 1; start <= length; ++start) {
    SCOPED_TRACE("two parts, the second from " + std::to_string(start));
    ASSERT_EQ(counted(log, {0, start}, &arrivals), one_pass);
  }
  for (int64_t step : {11, 29, 97}) {
    std::vector<int64_t> starts;
    for (int64_t start = 0; start < length; start += step)
      starts.push_back(start);
    SCOPED_TRACE(std::to_string(starts.size()) + " parts");
    ASSERT_EQ(counted(log, starts, &arrivals), one_pass);
  }
}

TEST(ReportPartStarts, Table) {
  const struct {
    int64_t length, part_bytes, max_parts;
    std::vector<int64_t> starts;
  } kCases[] = {
      {100, 10, 4, {0, 25, 50, 75}},
      {100, 40, 8, {0, 50}},
      {5, 10, 8, {0}},
      {0, 10, 8, {0}},
      {100, 10, 0, {0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes in parts of " + std::to_string(c.part_bytes) +
                 ", at most " + std::to_string(c.max_parts));
    EXPECT_EQ(talmail::report::part_starts(c.length, c.part_bytes, c.max_parts), c.starts);
  }
}

}  // namespace
