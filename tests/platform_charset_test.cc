// Conversion of the board's code page, and of any other the system knows,
// into UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "platform/charset.h"

namespace {

TEST(PlatformCharset, CodePageLettersBecomeUtf8AndAsciiStays) {
  auto recoder = dos::Recoder::open(dos::kBoardCharset, "UTF-8");
  ASSERT_TRUE(recoder);
  std::string ascii;
  for (int c = 0; c < 128; ++c)
    ascii += static_cast<char>(c);
  EXPECT_EQ(recoder->convert(ascii), ascii);
  EXPECT_TRUE(recoder->keeps(ascii));
  EXPECT_EQ(recoder->convert("M\x81ller"), "M\xc3\xbcller");
  EXPECT_FALSE(recoder->keeps("M\x81ller"));
  EXPECT_EQ(recoder->convert(""), "");
}

// A set in which ASCII bytes are no characters of their own is converted
// whole, also when the text holds nothing but ASCII.
TEST(PlatformCharset, AsciiThatIsNotItselfIsConverted) {
  auto recoder = dos::Recoder::open("UTF-7", "UTF-8");
  ASSERT_TRUE(recoder);
  EXPECT_EQ(recoder->convert("1+-1 +AOk-"), "1+1 \xc3\xa9");
  EXPECT_FALSE(recoder->keeps("1+-1"));
}

}  // namespace
