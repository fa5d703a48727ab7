// A gzip archive of the mail log read as the plain log is: line by line,
// inflated as it is read, several gzip streams joined as one, and a
// damaged one a read error.
#include "report/gzip_source.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/gzip_support.h"
#include "support/temp_tree.h"

using namespace testing_support;

namespace {

std::vector<std::string> lines_of(dos::File& file) {
  std::vector<std::string> lines;
  std::string line;
  while (file.read_line(line))
    lines.push_back(line);
  return lines;
}

dos::File opened(const TempTree& tree, const std::string& name) {
  return dos::File::open_host(tree.path(name), "r", dos::CtrlZ::kOrdinary);
}

TEST(ReportGzip, InflatedLineByLine) {
  TempTree tree;
  // Longer than one block of the stream, so that it is read in many.
  std::string text;
  std::vector<std::string> expected;
  for (int k = 0; k < 20000; ++k) {
    expected.push_back("02-Mar-1996 07:45 Site: oakhub, To: anna, From: karl, Len: " +
                       std::to_string(k));
    text += expected.back() + "\r\n";
  }
  tree.write("joined.gz", gzipped(text) + gzipped("\x1a after a Ctrl-Z\r\n"));
  expected.push_back("\x1a after a Ctrl-Z");
  dos::File compressed = opened(tree, "joined.gz");
  ASSERT_TRUE(talmail::report::holds_gzip(compressed));
  dos::File file = talmail::report::inflated(std::move(compressed), dos::CtrlZ::kOrdinary);
  EXPECT_EQ(lines_of(file), expected);
  EXPECT_EQ(file.read_error(), 0);
  EXPECT_EQ(file.length(), static_cast<int64_t>(text.size() + 18));
}

TEST(ReportGzip, APlainLogIsNone) {
  TempTree tree;
  tree.write("plain", "02-Mar-1996 07:45 Site: oakhub, To: anna, From: karl, Len: 1\r\n");
  tree.write("empty", "");
  for (const char* name : {"plain", "empty"}) {
    dos::File file = opened(tree, name);
    EXPECT_FALSE(talmail::report::holds_gzip(file)) << name;
    EXPECT_EQ(file.tell(), 0);
  }
}

TEST(ReportGzip, DamagedOrCutShortIsAReadError) {
  TempTree tree;
  // Text of many kinds of bytes, so that no damage decodes to the same.
  std::string text;
  for (int k = 0; k < 5000; ++k)
    text += std::to_string(k * 7919) + "\r\n";
  std::string whole = gzipped(text);
  std::string damaged = whole;
  damaged[whole.size() / 2] ^= 0x55;
  tree.write("cut.gz", whole.substr(0, whole.size() - 20));
  tree.write("damaged.gz", damaged);
  tree.write("trailing.gz", whole + "not gzip");
  for (const char* name : {"cut.gz", "damaged.gz", "trailing.gz"}) {
    SCOPED_TRACE(name);
    dos::File file = talmail::report::inflated(opened(tree, name), dos::CtrlZ::kOrdinary);
    lines_of(file);
    EXPECT_EQ(file.read_error(), EBADMSG);
  }
}

}  // namespace
