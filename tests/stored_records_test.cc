// The run of record lines at the front of a log that the rewrite keeps as
// stored, against the same rules applied line by line.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "maillog/stored_records.h"
#include "platform/text_file.h"
#include "support/case_names.h"

namespace {

// The rules, one line at a time.
std::size_t kept_run(std::string_view stored) {
  // Both the start of the current line and the number of bytes accepted so far, so each return
  // gives the length of the run in front.
  std::size_t start = 0;
  for (;;) {
    std::size_t end = stored.find('\n', start);
    // A last line without its newline is torn and stays out of the run.
    if (end == std::string_view::npos) return start;
    std::string_view line = stored.substr(start, end - start);
    if (!line.ends_with('\r')) return start;
    line.remove_suffix(1);
    // Any CR left after the line end was removed disqualifies the line, as do a missing mark and
    // excess length. A leading 'A' ends the run because the summary block opens with "Amount:";
    // the test is on that letter alone, so "Anna To: x" ends it too.
    if (line.find('\r') != std::string_view::npos || line.find("To:") == std::string_view::npos ||
        line.starts_with('A') || line.size() > dos::File::kLongestLine) {
      return start;
    }
    start = end + 1;
  }
}

// The expected value is a count of bytes, not of lines.
struct RunCase {
  const char* name;
  std::string stored;
  std::size_t kept;
};

void PrintTo(const RunCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.stored.substr(0, 80));
}

class StoredRecords : public testing::TestWithParam<RunCase> {};

TEST_P(StoredRecords, KeepsTheWholeRecordLinesInFront) {
  EXPECT_EQ(talmail::stored_record_lines(GetParam().stored), GetParam().kept);
}

const std::string kRecord =
    "05-Mar-1994 09:12 Site: hubnode, To: anna, From: hub!karl, Len: 100\r\n";
// Exactly the longest length allowed, counted without CR LF: four characters fewer of filler, then
// the four of " To:". One more character in front makes it too long.
const std::string kLong = std::string(dos::File::kLongestLine - 4, 'x') + " To:";

// A rejected line ends the run for good, so good records behind it add nothing; with the overlong
// line in front the result is 0. "x To: A" with its line end makes the 9 bytes in its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredRecords,
    testing::Values(
        RunCase{"Empty", "", 0}, RunCase{"OneRecord", kRecord, kRecord.size()},
        RunCase{"TwoRecords", kRecord + kRecord, 2 * kRecord.size()},
        RunCase{"TornRecordBehind", kRecord + "05-Mar-1994 09:12 Site: hubnode, To: an",
                kRecord.size()},
        RunCase{"NewlineWithoutCr", kRecord + "To: x\n" + kRecord, kRecord.size()},
        RunCase{"DoubledCr", kRecord + "To: x\r\r\n" + kRecord, kRecord.size()},
        RunCase{"CrWithinALine", kRecord + "To:\rx\r\n" + kRecord, kRecord.size()},
        RunCase{"LineWithoutMark", kRecord + "no mark\r\n" + kRecord, kRecord.size()},
        RunCase{"MarkOverTwoLines", kRecord + "To\r\n:\r\n", kRecord.size()},
        RunCase{"SummaryBlock", kRecord + "Amount:________05-Mar-1994 09:13\r\n", kRecord.size()},
        RunCase{"LineBeginningWithA", kRecord + "Anna To: x\r\n", kRecord.size()},
        RunCase{"AnyLineWithTheMark", "x To: A\r\n" + kRecord, 9 + kRecord.size()},
        RunCase{"LongestLine", kLong + "\r\n" + kRecord, kLong.size() + 2 + kRecord.size()},
        RunCase{"LineTooLong", "x" + kLong + "\r\n" + kRecord, 0}),
    testing_support::CaseName());

// Lines of every kind at every place against the 64-byte chunks: marks
// that straddle two chunks, lines longer than one, line ends at their edges;
// through the masks of every set of lanes.
TEST(StoredRecordsMixed, AgreesWithTheRulesLineByLine) {
  // Whole records mixed with fragments: "T", "o" and ":" in a row form a mark, and lone CR and LF
  // characters make broken line ends.
  const std::string pieces[] = {
      kRecord,     "To:",        "T",    "o", ":",
      "\r",        "\n",         "\r\n", "A", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
      "To: x\r\n", "a To: b\r\n"};
  // The fixed seed repeats the same 20000 inputs on every run.
  std::mt19937 random(17);
  for (int round = 0; round < 20000; ++round) {
    std::string stored;
    std::size_t count = random() % 24;
    for (std::size_t i = 0; i < count; ++i)
      stored += pieces[random() % std::size(pieces)];
    ASSERT_EQ(talmail::stored_record_lines(stored), kept_run(stored))
        << testing::PrintToString(stored);
    // The call above leaves the choice of lanes to the function; here each set this machine offers
    // must give the same answer as the plain loop.
    for (talmail::bytes::LaneSet lanes : talmail::bytes::lane_sets_here()) {
      ASSERT_EQ(talmail::stored_record_lines(stored, lanes), kept_run(stored))
          << static_cast<int>(lanes) << testing::PrintToString(stored);
    }
  }
}

}  // namespace
