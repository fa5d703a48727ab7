// Each set of lanes that this processor has sees the bytes as the plain
// one, which looks at one byte at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "maillog/byte_masks.h"
#include "maillog/written_lines.h"

namespace {

using talmail::bytes::PlainLanes;

// 64 bytes and two more, drawn from `alphabet`: a mark begun in the last
// ones is readable.
template <std::size_t kSize>
std::string drawn(std::mt19937& random, const char (&alphabet)[kSize]) {
  std::string bytes(talmail::bytes::kMaskBytes + 2, ' ');
  for (char& c : bytes)
    c = alphabet[random() % kSize];
  return bytes;
}

// The bytes that the masks and the readers of the log tell apart, and
// bytes on either side of each range they test.
constexpr char kMarks[] = {',', '\n', '\r', '\t',   '\x1f', ' ',    'T',    'o',    ':',
                           'A', 'a',  '\0', '\x7f', '\x80', '\xff', '\xc1', '\xe1', '-'};
constexpr char kStampBytes[] = {'0', '9', '/', ':', '-', ' ', 'a',    'z',
                                'A', 'Z', '@', '[', '`', '{', '\xc1', '\xe1'};
const std::string kStamp = "05-Mar-1994 09:1";

template <typename Lanes>
void sees_as_plain() {
  std::mt19937 random(7);
  char pattern[16];
  for (int round = 0; round < 5000; ++round) {
    std::string bytes = drawn(random, kMarks);
    const char* at = bytes.data();
    for (char c : {',', '\n', '\r', 'A', 'T', 'o', ':'}) {
      ASSERT_EQ(Lanes::equal(at, c), PlainLanes::equal(at, c)) << c;
      ASSERT_EQ(Lanes::equal16(at, c), PlainLanes::equal16(at, c)) << c;
    }
    ASSERT_EQ(Lanes::equal_or_control(at, ','), PlainLanes::equal_or_control(at, ','));
    ASSERT_EQ(Lanes::starts(at, "To:"), PlainLanes::starts(at, "To:"));
    std::string digits = drawn(random, kStampBytes);
    ASSERT_EQ(Lanes::digits16(digits.data()), PlainLanes::digits16(digits.data())) << digits;
    ASSERT_EQ(Lanes::letters16(digits.data()), PlainLanes::letters16(digits.data())) << digits;
    for (char& c : pattern)
      c = kStampBytes[random() % std::size(kStampBytes)];
    ASSERT_EQ(Lanes::same16(digits.data(), pattern), PlainLanes::same16(digits.data(), pattern));
    // A stamp with one or two bytes changed.
    std::string changed = kStamp;
    for (int k = 0; k < 2; ++k)
      changed[random() % 16] = kStampBytes[random() % std::size(kStampBytes)];
    ASSERT_EQ(talmail::written::stamp_start<Lanes>(changed.data()),
              talmail::written::stamp_start<PlainLanes>(changed.data()))
        << changed;
  }
  EXPECT_TRUE(talmail::written::stamp_start<Lanes>(kStamp.data()));
}

TEST(ByteMasks, PlainLanesSeeEachByte) {
  std::string bytes(talmail::bytes::kMaskBytes, 'x');
  bytes[0] = ',';
  bytes[5] = '\x1f';
  bytes[63] = ',';
  bytes.replace(7, 3, "To:");
  bytes += "To";
  EXPECT_EQ(PlainLanes::equal(bytes.data(), ','), 1 | uint64_t{1} << 63);
  EXPECT_EQ(PlainLanes::equal_or_control(bytes.data(), ','), 1 | 1 << 5 | uint64_t{1} << 63);
  EXPECT_EQ(PlainLanes::starts(bytes.data(), "To:"), uint64_t{1} << 7);
  EXPECT_TRUE(talmail::written::stamp_start<PlainLanes>(kStamp.data()));
  EXPECT_FALSE(talmail::written::stamp_start<PlainLanes>("05-Mar-1994 9:12"));
}

TEST(ByteMasks, FixedLanesSeeAsThePlain) {
  sees_as_plain<talmail::bytes::FixedLanes>();
}

#if defined(__x86_64__)
TEST(ByteMasks, Avx2LanesSeeAsThePlain) {
  if (!talmail::bytes::has_avx2()) GTEST_SKIP() << "this processor has no AVX2";
  sees_as_plain<talmail::bytes::Avx2Lanes>();
}
#endif

}  // namespace
