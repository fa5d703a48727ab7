#include "common/text.h"
#include "platform/ascii_case.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace std::string_literals;

namespace {

struct CaretCase {
  std::string text;
  std::string piped;     // into a pipe or a file
  std::string on_utf8;   // on a UTF-8 terminal
  std::string on_other;  // on any other terminal
};

// Code page 437: 0x81 is u with diaeresis, 0x9B the cent sign, 0xE9 Theta.
const CaretCase kCarets[] = {
    {"fred", "fred", "fred", "fred"},
    {"\x1B[2J", "^[[2J", "^[[2J", "^[[2J"},
    {"a\x7F"
     "b",
     "a^?b", "a^?b", "a^?b"},
    {"a\tb", "a\tb", "a\tb", "a\tb"},
    {"\r\n", "^M^J", "^M^J", "^M^J"},
    {"\0x"s, "^@x", "^@x", "^@x"},
    {"\x01\x1F", "^A^_", "^A^_", "^A^_"},
    {"M\x81ller", "M\x81ller", "M\u00fcller", "M\\x81ller"},
    {"\x9B"
     "2J\x85",
     "\x9B"
     "2J\x85",
     "\u00a2"
     "2J\u00e0",
     "\\x9B"
     "2J\\x85"},
    {"\xE9\xFF", "\xE9\xFF", "\u0398\u00a0", "\\xE9\\xFF"},
    {" ~", " ~", " ~", " ~"},
    {"", "", "", ""},
};

TEST(Text, Caret) {
  for (const CaretCase& c : kCarets) {
    SCOPED_TRACE(c.piped);
    EXPECT_EQ(talmail::caret(c.text, dos::Terminal::kNone), c.piped);
    EXPECT_EQ(talmail::caret(c.text, dos::Terminal::kUtf8), c.on_utf8);
    EXPECT_EQ(talmail::caret(c.text, dos::Terminal::kOther), c.on_other);
  }
}

// Text that is UTF-8 already (talmailctl's tables) is not converted again:
// letters stay, a C1 control (U+009B is CSI) and a byte that is no UTF-8
// come out as \xNN on a terminal.
const CaretCase kUtf8Carets[] = {
    {"ren\u00e9", "ren\u00e9", "ren\u00e9", "ren\\xC3\\xA9"},
    {"\u009b2J", "\u009b2J", "\\xC2\\x9B2J", "\\xC2\\x9B2J"},
    {"\x9B\xE9x", "\x9B\xE9x", "\\x9B\\xE9x", "\\x9B\\xE9x"},
    {"\xC0\x80\xED\xA0\x80", "\xC0\x80\xED\xA0\x80", "\\xC0\\x80\\xED\\xA0\\x80",
     "\\xC0\\x80\\xED\\xA0\\x80"},
    {"\U0001F600\x1B", "\U0001F600^[", "\U0001F600^[", "\\xF0\\x9F\\x98\\x80^["},
};

TEST(Text, CaretOfUtf8) {
  for (const CaretCase& c : kUtf8Carets) {
    SCOPED_TRACE(c.piped);
    using talmail::HighBytes;
    EXPECT_EQ(talmail::caret(c.text, dos::Terminal::kNone, HighBytes::kUtf8), c.piped);
    EXPECT_EQ(talmail::caret(c.text, dos::Terminal::kUtf8, HighBytes::kUtf8), c.on_utf8);
    EXPECT_EQ(talmail::caret(c.text, dos::Terminal::kOther, HighBytes::kUtf8), c.on_other);
  }
}

// A whole output (CSV of remote text) on a terminal: control bytes safe,
// line ends kept; into a pipe byte for byte.
TEST(Text, ShownOnTerminal) {
  const std::string csv = "user\r\nfr\x1b[2Jed\x07,1\r\n\u009b\nlast";
  EXPECT_EQ(talmail::shown_on_terminal(csv, dos::Terminal::kNone), csv);
  EXPECT_EQ(talmail::shown_on_terminal(csv, dos::Terminal::kUtf8),
            "user\r\nfr^[[2Jed^G,1\r\n\\xC2\\x9B\nlast");
  EXPECT_EQ(talmail::shown_on_terminal("", dos::Terminal::kUtf8), "");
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
    {"9223372036854775806", kMax - 1},
    {"9223372036854775807", kMax},
    {"9223372036854775808", kMax},
    {"-9223372036854775808", -kMax},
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
  EXPECT_EQ(dos::upper_case("aZ1\xE9\xC9.d{`"), "AZ1\xE9\xC9.D{`");
  EXPECT_EQ(dos::lower_case("aZ1\xE9\xC9.D@["), "az1\xE9\xC9.d@[");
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
