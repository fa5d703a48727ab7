// The one pass over the stored bytes of record lines as TALMAIL writes
// them: the parts the general rules give, or nothing, for the general
// reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "maillog/byte_masks.h"
#include "maillog/log_line.h"
#include "maillog/written_lines.h"

using talmail::RecordParts;
using talmail::WrittenLines;
using talmail::bytes::FixedLanes;
using talmail::bytes::PlainLanes;
namespace written = talmail::written;

namespace {

constexpr std::string_view kLine =
    "05-Mar-1994 09:12 Site: site14, To: anna  , From: site05!bob@node.uucp, Len: 33381";

// `line` as a log stores it: lines follow it, so the bytes behind it are filled.
std::string stored(std::string_view line) {
  std::string bytes(line);
  while (bytes.size() < 2 * written::kStored)
    bytes += std::string(kLine) + "\n";
  return bytes;
}

// The first line of `bytes`, read on its own.
std::size_t written_line(std::string_view bytes, RecordParts& parts) {
  return WrittenLines(bytes, bytes.size()).next(parts);
}

TEST(WrittenLines, TakesTheLineWithItsEnd) {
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
// the line end on either side of a group of stops, read as the general
// rules read them.
TEST(WrittenLines, ReadsEveryLengthOfFieldAndNumber) {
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

TEST(WrittenLines, LeavesEveryOtherShape) {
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
  // A line whose bytes behind it are not stored yet waits for the general reader.
  RecordParts parts;
  EXPECT_EQ(written_line(std::string(kLine) + "\n", parts), 0u);
}

// A run of lines of every length, with either line end, read one after
// another as each is read on its own, up to the first line of another
// shape, which the run leaves where it starts; and only lines that start
// in front of the room.
TEST(WrittenLines, ReadsARunOfLinesAsEachAlone) {
  std::mt19937 random(11);
  std::string bytes;
  std::vector<std::size_t> starts;
  for (int k = 0; k < 300; ++k) {
    starts.push_back(bytes.size());
    bytes += "05-Mar-1994 09:12 Site: s" + std::string(random() % 20, 'i') + ", To: u" +
             std::string(random() % 9, ' ') + ", From: a" + std::string(random() % 40, 'b') +
             ", Len: " + std::to_string(random() % 100000000) + (random() % 2 == 0 ? "\n" : "\r\n");
  }
  std::size_t other = bytes.size();
  bytes += "Amount:________05-Mar-1994 09:13\n";
  bytes += stored("");

  WrittenLines run(bytes, bytes.size());
  for (std::size_t start : starts) {
    ASSERT_EQ(run.position(), start);
    RecordParts parts, alone;
    std::size_t length = run.next(parts);
    ASSERT_NE(length, 0u) << start;
    ASSERT_EQ(written_line(std::string_view(bytes).substr(start), alone), length);
    EXPECT_EQ(parts, alone);
  }
  RecordParts parts;
  EXPECT_EQ(run.next(parts), 0u);
  EXPECT_EQ(run.position(), other);
  EXPECT_EQ(run.next(parts), 0u);

  WrittenLines short_of_room(bytes, starts[3]);
  for (int k = 0; k < 3; ++k)
    EXPECT_NE(short_of_room.next(parts), 0u);
  EXPECT_EQ(short_of_room.next(parts), 0u);
  EXPECT_EQ(short_of_room.position(), starts[3]);
}

// Every reader through the masks of each set of lanes this processor has
// reads a run of lines of every shape as the plain one does.
template <typename Lanes>
std::vector<std::size_t> lengths_through(std::string_view text, std::vector<RecordParts>& parts) {
  std::vector<std::size_t> lengths;
  std::size_t start = 0;
  while (start < text.size()) {
    talmail::WrittenLinesOf<Lanes> run(text.substr(start), text.size() - start);
    RecordParts line;
    std::size_t length = run.next(line);
    lengths.push_back(length);
    parts.push_back(line);
    std::size_t end = text.find('\n', start);
    start = length != 0 ? start + length : end == std::string_view::npos ? text.size() : end + 1;
  }
  return lengths;
}

TEST(WrittenLines, ReadsAsThePlainLanesInEverySet) {
  std::mt19937 random(5);
  const std::string pieces[] = {std::string(kLine),
                                "\n",
                                "\r\n",
                                ",",
                                "T",
                                "\t",
                                "\x80",
                                "05-Mar-1994 09:12 Site: s, To: a, From: b, Len: 12",
                                "Amount:",
                                " Site: ",
                                ", To: ",
                                ", Len: 9",
                                "05-Sep-1994 9:12"};
  for (int round = 0; round < 500; ++round) {
    std::string text;
    for (int k = random() % 30; k > 0; --k)
      text += pieces[random() % std::size(pieces)];
    text = stored(text);
    std::vector<RecordParts> plain_parts, fixed_parts;
    std::vector<std::size_t> plain = lengths_through<PlainLanes>(text, plain_parts);
    ASSERT_EQ(lengths_through<FixedLanes>(text, fixed_parts), plain) << text;
    ASSERT_EQ(fixed_parts, plain_parts) << text;
#if defined(__x86_64__)
    if (!talmail::bytes::has_avx2()) continue;
    std::vector<RecordParts> avx2_parts;
    ASSERT_EQ(lengths_through<talmail::bytes::Avx2Lanes>(text, avx2_parts), plain) << text;
    ASSERT_EQ(avx2_parts, plain_parts) << text;
#endif
  }
}

}  // namespace
