#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace std::string_literals;

namespace {

struct CaretCase {
  std::string text;
  std::string shown;
};

const CaretCase kCarets[] = {
    {"fred", "fred"},
    {"\x1B[2J", "^[[2J"},
    {"a\x7F"
     "b",
     "a^?b"},
    {"a\tb", "a\tb"},
    {"\r\n", "^M^J"},
    {"\0x"s, "^@x"},
    {"\x01\x1F", "^A^_"},
    {"\x80\xE9\xFF", "\x80\xE9\xFF"},
    {" ~", " ~"},
    {"", ""},
};

TEST(Text, Caret) {
  for (const CaretCase& c : kCarets) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(talmail::caret(c.text), c.shown);
  }
}

struct NumberCase {
  std::string text;
  int64_t value;
};

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

const NumberCase kNumbers[] = {
    {"1830", 1830},
    {"  42, From", 42},
    {"\t\n\v\f\r 7", 7},
    {"+7", 7},
    {"-7", -7},
    {"- 7", 0},
    {"12 34", 12},
    {"007", 7},
    {"", 0},
    {"abc", 0},
    {"\xB9", 0},
    {"5000000000", 5000000000},
    {"9223372036854775807", kMax},
    {"99999999999999999999999", kMax},
    {"-99999999999999999999999", -kMax},
};

TEST(Text, LeadingNumber) {
  for (const NumberCase& c : kNumbers) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(talmail::leading_number(c.text), c.value);
  }
}

TEST(Text, LetterCaseOnlyForAsciiLetters) {
  std::string text = "aZ1\xE9\xC9.d";
  talmail::to_upper(text);
  EXPECT_EQ(text, "AZ1\xE9\xC9.D");
  talmail::to_lower(text);
  EXPECT_EQ(text, "az1\xE9\xC9.d");
}

TEST(Text, FromOffsetAndCutToRoom) {
  EXPECT_EQ(talmail::from_offset("C rmail fred", 8), "fred");
  EXPECT_EQ(talmail::from_offset("C rmail", 8), "");
  EXPECT_EQ(talmail::from_offset("C rmail ", 8), "");
  std::string text = "abcdef";
  talmail::cut_to_room(text, 4);
  EXPECT_EQ(text, "abcd");
  talmail::cut_to_room(text, 10);
  EXPECT_EQ(text, "abcd");
}

}  // namespace
