// The one pass over the stored bytes of a record line as TALMAIL writes it:
// the parts the general rules give, or nothing, for the general reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "maillog/log_line.h"
#include "report/written_line.h"

using talmail::RecordParts;
using talmail::report::written_line;
namespace written = talmail::report::written;

namespace {

constexpr std::string_view kLine =
    "05-Mar-1994 09:12 Site: site14, To: anna  , From: site05!bob@node.uucp, Len: 33381";

// `line` as a log stores it: lines follow it, so the window is filled.
std::string stored(std::string_view line) {
  std::string bytes(line);
  while (bytes.size() < 2 * written::kStored)
    bytes += std::string(kLine) + "\n";
  return bytes;
}

TEST(ReportWrittenLine, TakesTheLineWithItsEnd) {
  for (std::string_view end : {"\r\n", "\n"}) {
    std::string bytes = stored(std::string(kLine) + std::string(end));
    RecordParts parts;
    ASSERT_EQ(written_line(bytes, parts), kLine.size() + end.size());
    EXPECT_EQ(parts, talmail::record_parts(kLine));
    EXPECT_EQ(parts.user, "anna");
    EXPECT_EQ(parts.sender, "site05!bob@node.uucp");
    EXPECT_EQ(parts.amount, 33381);
  }
}

// Lengths of every number of digits, and fields that put the commas and
// the line end on either side of the window's halves, read as the general
// rules read them.
TEST(ReportWrittenLine, ReadsEveryLengthOfFieldAndNumber) {
  std::string amount;
  for (int digits = 1; digits <= 18; ++digits) {
    amount += static_cast<char>('0' + (digits * 7) % 10);
    for (std::size_t pad : {0, 9, 23, 40, 48}) {
      std::string line = "05-Mar-1994 09:12 Site: s" + std::string(pad, 'x') + ", To: u" +
                         std::string(pad % 7, 'y') + ", From: a@" + std::string(pad, 'b') +
                         ", Len: " + amount;
      std::string bytes = stored(line + "\n");
      RecordParts parts;
      std::size_t length = written_line(bytes, parts);
      if (line.size() + 1 > written::kLongest) {
        EXPECT_EQ(length, 0u) << line;
        continue;
      }
      ASSERT_EQ(length, line.size() + 1) << line;
      EXPECT_EQ(parts, talmail::record_parts(line)) << line;
    }
  }
}

TEST(ReportWrittenLine, LeavesEveryOtherShape) {
  const std::string lines[] = {
      std::string(kLine) + "\r\r\n",  // another CR
      "05-Mar-1994 09:12 Site: siTe, To: a, From: b, Len: 1\n",
      "05-Mar-1994 09:12 Site: s, To: a, From: b, c, Len: 1\n",
      "05-Mar-1994 09:12 Site: s, To: a, From: b, Len: 1 \n",
      "05-Mar-1994 09:12 Site: s, To: a, From: b, Len: \n",
      "05-Mar-1994 09:12 Site: s, To: a, From: b, Len: -1\n",
      "05-Mar-1994 09:12 Site: s, To: a, From: b, Len: 1x2\n",
      "05-Mar-1994 09:12 Site: s, To: a, From: b, Len: 1234567890123456789\n",
      "05-Mar-1994 9:12 Site: s, To: a, From: b, Len: 1\n",
      "05-Mar-1994 09:12 Site: s, To: a\r, From: b, Len: 1\n",
      "05-Mar-1994 09:12 Site: s, To: a, From: b, Len: 1\r",
      "Amount:________05-Mar-1994 09:13\n",
  };
  for (const std::string& line : lines) {
    RecordParts parts;
    EXPECT_EQ(written_line(stored(line), parts), 0u) << line;
  }
  // A line whose window is not stored yet waits for the general reader.
  RecordParts parts;
  EXPECT_EQ(written_line(std::string(kLine) + "\n", parts), 0u);
}

// The bytes compared sixteen at a time give what the bytes one by one give.
TEST(ReportWrittenLine, SeesTheBytesAsOneByOne) {
  std::mt19937 random(7);
  const char stop_alphabet[] = {',', '\n', '\r', '\t', '\x1f', 'T', 'a', ' ', '\0', '\x80', '\xff'};
  const char stamp_alphabet[] = {'0', '9', '/', ':', '-', ' ', 'a',    'z',
                                 'A', 'Z', '@', '[', '`', '{', '\xc1', '\xe1'};
  const std::string stamp = "05-Mar-1994 09:1";
  for (int round = 0; round < 5000; ++round) {
    char bytes[16];
    for (char& c : bytes)
      c = stop_alphabet[random() % sizeof stop_alphabet];
    uint32_t stops = 0, tees = 0, each_stops = 0, each_tees = 0;
    written::stops16(bytes, stops, tees);
    written::stops16_bytewise(bytes, each_stops, each_tees);
    ASSERT_EQ(stops, each_stops);
    ASSERT_EQ(tees, each_tees);
    // A stamp with one or two bytes changed.
    std::string changed = stamp;
    for (int k = 0; k < 2; ++k)
      changed[random() % 16] = stamp_alphabet[random() % sizeof stamp_alphabet];
    ASSERT_EQ(written::stamp_start(changed.data()), written::stamp_start_bytewise(changed.data()))
        << changed;
  }
  EXPECT_TRUE(written::stamp_start(stamp.data()));
}

}  // namespace
