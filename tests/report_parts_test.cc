// The report of a log counted in parts at once must be the report of one
// pass over its lines, wherever the parts begin.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "maillog/archive_name.h"
#include "platform/text_file.h"
#include "report/arrival_hours.h"
#include "report/formats.h"
#include "report/log_parts.h"
#include "report/log_source.h"
#include "support/run_fixture.h"
#include "support/temp_tree.h"

using namespace testing_support;
using talmail::report::ArrivalHours;
using talmail::report::DateRange;

namespace {

// One log line, ended by a bare LF; a case that wants CR LF passes the text through crlf(). The
// length is a string, so that a case can give a negative one or one at the 64-bit limit.
std::string record(const std::string& stamp, const std::string& to, const std::string& length,
                   const std::string& from = "karl@hub") {
  return stamp + " Site: hub, To: " + to + ", From: " + from + ", Len: " + length + "\n";
}

// Two stamps in different months, so that a filter of dates can take the records of one and leave
// out those of the other.
const std::string kStamp = "02-Mar-1996 07:45";
const std::string kLater = "09-Apr-1996 21:40";
// The largest int64_t: a sum of two such records no longer fits.
const std::string kMax = "9223372036854775807";

// One log to split. The bytes reach the file as they stand here, line ends included, so an offset
// into them is an offset into the file.
struct PartsLog {
  const char* name;
  std::string bytes;
  DateRange range;
};

// Both split tests run over all of these, and the number of three-part counts grows with the
// square of a log's length, so an entry has to stay short. The strings above must stay defined
// before this table, because objects of one source file are initialised in the order of their
// definitions. In the last entry the running sum passes the limit at the second record and the
// exact total is kMax + 1, so joining the parts' sums has to treat the overflow as one pass does.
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

// The lines a count hands on, kept part by part.
class PartsCollected {
 public:
  // Parts are made only by the first begin(), before any thread counts.
  talmail::report::PartLines lines() {
    // begin() empties the parts from `from` up to but not including `to`, so a part begun again
    // keeps no lines of an earlier try. It only ever grows the vector: a resize while another
    // thread appends would move the parts under it. take() copies the line into its own part and
    // uses no lock, which holds as long as one thread at a time counts a part. Both lambdas keep
    // `this`, so the collector must outlive what is returned here.
    return {[this](std::size_t from, std::size_t to) {
              if (parts_.size() < to) parts_.resize(to);
              for (std::size_t k = from; k < to; ++k)
                parts_[k].clear();
            },
            [this](std::size_t part, std::string_view line) { parts_[part].emplace_back(line); }};
  }
  // The parts' lines one after another.
  std::vector<std::string> joined() const {
    // In order of part number, not of the time at which the lines came in; to be called once the
    // count has returned.
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts_)
      all.insert(all.end(), part.begin(), part.end());
    return all;
  }

 private:
  std::vector<std::vector<std::string>> parts_;
};

class ReportParts : public ::testing::Test {
 protected:
  // The JSON report of `bytes` counted in parts that begin at `starts`,
  // its hours by `arrivals` where they are given.
  std::string counted(const PartsLog& log, const std::vector<int64_t>& starts,
                      const ArrivalHours* arrivals = nullptr) {
    // Each call writes the log anew and opens it again, so no count starts from what an earlier
    // one left behind.
    tree_.write("mailadm", log.bytes);
    dos::File file = dos::File::open_host(tree_.path("mailadm"), "r", dos::CtrlZ::kOrdinary);
    talmail::report::LogTally tally(log.range, arrivals);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a string. After a failed count the report is still made and compared.
    EXPECT_TRUE(talmail::report::count_in_parts(file, file.length(), starts, tally).ok());
    std::vector<talmail::report::Section> sections(std::begin(talmail::report::kAllSections),
                                                   std::end(talmail::report::kAllSections));
    // The name and the 0 are the same for every count, so two reports can differ only by what was
    // counted. With all sections asked for, a difference in any of them shows.
    return talmail::report::json_report(tally.finish("mailadm", 0), sections, {});
  }

  // The lines of `log` handed on by a count in parts that begin at
  // `starts`, the parts' lines one after another.
  std::vector<std::string> handed_on(const PartsLog& log, const std::vector<int64_t>& starts) {
    tree_.write("mailadm", log.bytes);
    dos::File file = dos::File::open_host(tree_.path("mailadm"), "r", dos::CtrlZ::kOrdinary);
    PartsCollected parts;
    // `lines` refers to `parts`, which therefore has to live until the count is over.
    talmail::report::PartLines lines = parts.lines();
    talmail::report::LogTally tally(log.range);
    EXPECT_TRUE(talmail::report::count_in_parts(file, file.length(), starts, tally, &lines).ok());
    return parts.joined();
  }

  TempTree tree_;
};

TEST_F(ReportParts, EverySplitCountsAsOnePass) {
  for (const PartsLog& log : kLogs) {
    SCOPED_TRACE(log.name);
    std::string one_pass = counted(log, {0});
    auto length = static_cast<int64_t>(log.bytes.size());
    // The last start is the length itself: a second part without a single byte must change
    // nothing.
    for (int64_t start = 1; start <= length; ++start) {
      SCOPED_TRACE("two parts, the second from " + std::to_string(start));
      ASSERT_EQ(counted(log, {0, start}), one_pass);
    }
    // Many parts, some with no line start in them. The first record of the first log takes 64
    // bytes with its CR LF, so in steps of 11 at least four whole parts lie inside that one line.
    for (int64_t step : {11, 29, 97}) {
      std::vector<int64_t> starts;
      for (int64_t start = 0; start < length; start += step)
        starts.push_back(start);
      SCOPED_TRACE(std::to_string(starts.size()) + " parts");
      ASSERT_EQ(counted(log, starts), one_pass);
    }
    // `third` begins at `second`, so starts such as {0, 6, 6} with an empty part in the middle are
    // tried too. The steps of 5 and 7 leave about one in 35 of all pairs to count.
    for (int64_t second = 1; second < length; second += 5) {
      for (int64_t third = second; third <= length; third += 7) {
        SCOPED_TRACE("three parts, from " + std::to_string(second) + " and " +
                     std::to_string(third));
        ASSERT_EQ(counted(log, {0, second, third}), one_pass);
      }
    }
  }
}

TEST_F(ReportParts, EverySplitHandsOnTheLinesOfOnePass) {
  for (const PartsLog& log : kLogs) {
    SCOPED_TRACE(log.name);
    std::vector<std::string> one_pass = handed_on(log, {0});
    // Without this, a count that handed on nothing at all would pass every comparison below.
    ASSERT_FALSE(one_pass.empty());
    auto length = static_cast<int64_t>(log.bytes.size());
    for (int64_t start = 1; start <= length; ++start) {
      SCOPED_TRACE("two parts, the second from " + std::to_string(start));
      ASSERT_EQ(handed_on(log, {0, start}), one_pass);
    }
    for (int64_t step : {11, 29, 97}) {
      std::vector<int64_t> starts;
      for (int64_t start = 0; start < length; start += step)
        starts.push_back(start);
      SCOPED_TRACE(std::to_string(starts.size()) + " parts");
      ASSERT_EQ(handed_on(log, starts), one_pass);
    }
  }
}

// A run that rewrites the log while it is read (here as the count
// begins) changes what a new choice of the log reads, never what is
// handed on: the bytes the chain counts, its archives' lines first, in
// their order, however many files a thread counts.
TEST_F(ReportParts, TheLinesHandedOnAreTheBytesTheChainCounts) {
  // Lines are handed on without their line end, so the expected ones lose their LF. The record
  // must not be empty, as pop_back() needs a character to take.
  auto line_of = [](std::string record) {
    record.pop_back();
    return record;
  };
  // More archives than parts are counted at once: threads that count
  // several files each, one after the other.
  std::vector<std::string> expected;
  int64_t bytes = 0;
  // Days from 10 on have two digits, so to_string() gives valid stamps and ISO days without
  // padding. Each archive holds one record whose length is its day: 10 to 29 add up to 390 bytes.
  for (int day = 10; day < 30; ++day) {
    std::string stamp = std::to_string(day) + "-Jan-1996 07:45";
    std::string iso = "1996-01-" + std::to_string(day);
    std::string archived = record(stamp, "anna", std::to_string(day));
    tree_.write(talmail::archive_name("mailadm", iso, iso, false), archived);
    expected.push_back(line_of(archived));
    bytes += day;
  }
  const std::string anna = record(kStamp, "anna", "10");
  const std::string bert = record(kStamp, "bert", "2");
  const std::string erik = record(kLater, "erik", "3");
  tree_.write("mailadm", anna + bert);
  expected.push_back(line_of(anna));
  expected.push_back(line_of(bert));
  std::string log = tree_.path("mailadm");
  talmail::report::LogChain chain(DateRange{});
  PartsCollected parts;
  talmail::report::PartLines collect = parts.lines();
  // The first begin() comes before any thread counts.
  bool rewritten = false;
  // Stands in front of the collector's own begin(). The flag is set by the first call alone; later
  // calls read it and pass straight on.
  auto rewrite = [&](std::size_t from, std::size_t to) {
    if (!rewritten) {
      tree_.write("mailadm.new", erik);
      // A rename gives the name to a new file, while a reader that already has the old one open
      // keeps its bytes; writing into the old file would change them under the reader. A failing
      // ASSERT here leaves only the lambda, not the test.
      ASSERT_EQ(std::rename(tree_.path("mailadm.new").c_str(), log.c_str()), 0);
      rewritten = true;
    }
    collect.begin(from, to);
  };
  talmail::report::PartLines handed{rewrite, collect.take};
  talmail::report::LogRead read = talmail::report::read_chain({log}, true, 0, chain, handed);
  ASSERT_TRUE(read.read) << read.error;
  // 12 is anna's 10 and bert's 2, which makes 402 in all. Had the chain opened the log by its name
  // after the rename, erik's 3 would stand in their place and give 393.
  EXPECT_EQ(chain.finish(log, 0).overview.records.bytes, bytes + 12);
  EXPECT_EQ(parts.joined(), expected);
  std::vector<std::string> anew;
  auto take = [&anew](std::string_view line) { anew.emplace_back(line); };
  // Opened by name after the rename, the log now holds erik's record alone.
  ASSERT_TRUE(talmail::report::scan_log(log, 0, take).read);
  EXPECT_EQ(anew, std::vector<std::string>{line_of(erik)});
}

// A line longer than the line reader holds, split in its head, its rest and
// at its ends.
TEST_F(ReportParts, LongLineSplitAnywhere) {
  // Three times what the line reader holds, so the To and Len at the line's end lie far behind
  // what it can keep.
  const std::string head(3 * dos::File::kLongestLine, 'x');
  const std::string front = crlf(record(kStamp, "anna", "1"));
  const PartsLog log{
      "long line", front + head + ", To: bert, Len: 2\r\n" + crlf(record(kStamp, "dora", "3")), {}};
  std::string one_pass = counted(log, {0});
  auto at = static_cast<int64_t>(front.size());
  // `at` is the first byte of the long line, and `at - 1` the LF before it, which cuts a CR LF in
  // two. The last start falls inside dora's record, behind the long line. Only a few starts are
  // tried, as each count reads the whole long line again.
  for (int64_t start : {at - 1, at, at + 1, at + (1 << 20), at + (2 << 20) + 5,
                        static_cast<int64_t>(log.bytes.size()) - 20}) {
    SCOPED_TRACE("second part from " + std::to_string(start));
    EXPECT_EQ(counted(log, {0, start}), one_pass);
  }
}

// Records of one text in different parts are placed by its arrivals as
// one pass places them: no more of them than it has arrivals.
TEST_F(ReportParts, HoursByArrivalWhereverTheLogIsSplit) {
  // Named for how often each stands in the log. `thrice` has three records but only two arrivals,
  // so one of them must stay unplaced even when the three lie in different parts that each still
  // see both arrivals free.
  const std::string twice = record(kStamp, "anna", "10");
  const std::string thrice = record(kLater, "bert", "3");
  const std::string general = kStamp + " Site: Tux, To: dora, From: k@hub, Len: 4\n";
  const PartsLog log{
      "arrivals",
      crlf(twice + thrice + general + twice + thrice + record(kLater, "erik", "5") + thrice),
      {}};
  ArrivalHours arrivals;
  // Arrivals are added without the LF, as the text of a line. All are added before seal(), and
  // seal() comes before the first count; the same arrivals then serve every split.
  for (auto [line, hour] :
       {std::pair{twice, 1}, {twice, 2}, {thrice, 3}, {thrice, 23}, {general, 4}})
    arrivals.add(line.substr(0, line.size() - 1), hour);
  arrivals.seal();
  std::string one_pass = counted(log, {0}, &arrivals);
  // Two of `twice`, two of `thrice` and one `general` make 5; erik's record has no arrival. The
  // number is checked here because the splits below are only compared with this one pass, which
  // could be wrong in the same way.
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

// The number of parts is rounded down and then held to the maximum: 100 bytes in parts of 40 give
// two parts of 50, and in parts of 10 they would give ten, cut to four of 25. One part from 0 is
// the least, also for an empty log, one shorter than a part, or a maximum of 0.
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
