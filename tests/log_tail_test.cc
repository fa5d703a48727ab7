// Whether a mail log waits for a rewrite, told from its end: a table of log
// ends, and large logs of which only the end may be read.
#include "maillog/log_tail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "platform/text_file.h"
#include "support/run_fixture.h"
#include "support/temp_tree.h"

using namespace testing_support;

namespace {

class LogTail : public testing::Test {
 protected:
  // The answer for the log stored as `stored` at c:\mailadm.
  std::optional<bool> uncounted(const std::string& stored) {
    tree.write("mailadm", stored);
    return answer();
  }
  std::optional<bool> answer() {
    dos::StatusOr<bool> found = talmail::has_uncounted_records("c:\\mailadm");
    EXPECT_TRUE(found.ok()) << found.status().text();
    if (!found.ok()) return std::nullopt;
    return *found;
  }

  TempTree tree;
  DriveScope drives{tree.root(), tree.root()};
};

struct TailCase {
  const char* name;
  std::string stored;
  bool uncounted;
};

const std::string kRecords = record_text("anna", 10) + record_text("bert", 5);
const std::string kBlock = block_text({{"anna", 10}, {"bert", 5}});
const std::string kBlockHead = "\nAmount:________05-Mar-1994 09:13\nTotal:   To: anna, Sum: 10\n";
// Longer than the pieces the end is read in.
const std::string kLongSender(200 * 1024, 'k');

const TailCase kTailCases[] = {
    {"a log in its rewritten shape", crlf(kRecords + kBlock), false},
    {"records behind the block", crlf(kRecords + kBlock + record_text("dora", 3)), true},
    {"records and no block", crlf(kRecords), true},
    {"only a block", crlf(kBlock), false},
    {"an empty log", "", false},
    {"LF line ends, in shape", kRecords + kBlock, false},
    {"LF line ends, a record behind the block", kBlock + record_text("dora", 3), true},
    {"a block without its closing empty line", crlf(kRecords + kBlockHead), false},
    {"a block whose last Total line is cut", crlf(kRecords + kBlockHead) + "Total:   To: bert, Su",
     true},
    {"a block cut behind the CR of its last Total line",
     crlf(kRecords) + "\r\nAmount:________05-Mar-1994 09:13\r\nTotal:   To: anna, Sum: 10\r", true},
    {"a block cut behind its Amount line", crlf(kRecords) + "\r\nAmount:________05-Mar-1994 09:13",
     true},
    {"a closing empty line cut to its CR", crlf(kRecords + kBlockHead) + "\r", false},
    {"lines without To: behind the block are dropped, not records",
     crlf(kRecords + kBlock + "garbage\n\n   \n"), false},
    {"a Total line behind a record behind the block",
     crlf(kBlock + record_text("dora", 3) + "Total:   To: dora, Sum: 3\n"), true},
    {"a record behind a Ctrl-Z behind the block",
     crlf(kBlock) + "\x1a\r\n" + crlf(record_text("dora", 3)), true},
    {"a record cut short behind the block",
     crlf(kBlock) + "05-Mar-1994 09:12 Site: hubnode, To: do", true},
    {"only lines without To:", crlf("garbage\n\nmore garbage\n"), false},
    {"a block behind a block: the last one decides", crlf(kBlock + kRecords + kBlock), false},
    {"a record longer than a piece behind the block",
     crlf(kRecords + kBlock + record_text("dora", 3, kLongSender)), true},
    {"a record longer than a piece in front of the block",
     crlf(record_text("dora", 3, kLongSender) + kBlock), false},
    {"a line longer than the reader holds, To: behind its head, is no record",
     crlf(kRecords + kBlock + std::string(2 * dos::File::kLongestLine, 'x') + ", To: dora\n"),
     false},
};

TEST_F(LogTail, Cases) {
  for (const TailCase& c : kTailCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(uncounted(c.stored), c.uncounted);
  }
}

TEST_F(LogTail, MissingLogHoldsNone) {
  EXPECT_EQ(answer(), false);
}

// Block lines on either side of where two pieces meet, each line of the
// block starting the second piece in turn.
TEST_F(LogTail, BlockAcrossTwoPieces) {
  constexpr std::size_t kPiece = 64 * 1024;
  const std::string block = crlf(kBlock);
  for (std::size_t at = 0; at <= block.size(); ++at) {
    SCOPED_TRACE("block from " + std::to_string(at) + " bytes in front of the piece");
    std::string front;
    while (front.size() + 200 < kPiece - at)
      front += crlf(record_text("anna", 1));
    front += std::string(kPiece - at - front.size() - 2, 'x') + "\r\n";
    ASSERT_EQ(front.size() + at, kPiece);
    EXPECT_EQ(uncounted(front + block), false);
    EXPECT_EQ(uncounted(front + block + crlf(record_text("dora", 3))), true);
  }
}

// The bytes this process has read from files so far (Linux's I/O
// accounting); none where the system keeps none.
std::optional<int64_t> bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string field;
  int64_t value = 0;
  while (io >> field >> value) {
    if (field == "rchar:") return value;
  }
  return std::nullopt;
}

// A log far larger than the pieces: the answer comes from its end, what is
// read a few pieces at most.
TEST_F(LogTail, LargeLogIsReadOnlyAtItsEnd) {
  if (!bytes_read()) GTEST_SKIP() << "no /proc/self/io";
  std::string front;
  for (int i = 0; i < 100000; ++i)
    front += crlf(record_text("user" + std::to_string(i % 50), i));
  ASSERT_GT(front.size(), 100 * 64 * 1024u);
  for (const TailCase& c :
       {TailCase{"in shape", front + crlf(kBlock), false},
        TailCase{"a record behind the block", front + crlf(kBlock + record_text("dora", 3)), true},
        TailCase{"no block", front, true}}) {
    SCOPED_TRACE(c.name);
    tree.write("mailadm", c.stored);
    int64_t before = *bytes_read();
    EXPECT_EQ(answer(), c.uncounted);
    EXPECT_LT(*bytes_read() - before, 4 * 64 * 1024);
  }
}

}  // namespace
