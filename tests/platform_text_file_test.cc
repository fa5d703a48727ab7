// Text-mode streams: CR LF on writing, CR dropped and Ctrl-Z on reading,
// positions as stored offsets, the open modes, remove and rename.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_file.h"
#include "support/temp_tree.h"

using namespace testing_support;
using Lines = std::vector<std::string>;

namespace {

// A drive whose root is a fresh tree.
class PlatformTextFile : public testing::Test {
 protected:
  PlatformTextFile() : scope_(tree_.root(), tree_.root()) {}

  TempTree tree_;
  DriveScope scope_;
};

// Every line of `file` with the position after it.
void read_all(dos::File& file, Lines& lines, std::vector<int64_t>& positions) {
  std::string line;
  while (file.read_line(line)) {
    lines.push_back(line);
    positions.push_back(file.tell());
  }
  EXPECT_FALSE(file.read_line(line)) << "the end must hold";
  EXPECT_EQ(line, "");
}

Lines lines_of(dos::File& file) {
  Lines lines;
  std::vector<int64_t> positions;
  read_all(file, lines, positions);
  return lines;
}

struct WriteCase {
  std::string text;
  std::string stored;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.text);
}

class PlatformTextWrite : public PlatformTextFile, public testing::WithParamInterface<WriteCase> {};

TEST_P(PlatformTextWrite, NewlineIsStoredAsCrLf) {
  dos::File file = dos::File::open("OUT.TXT", "w");
  ASSERT_TRUE(file.is_open());
  EXPECT_TRUE(file.write(GetParam().text));
  EXPECT_EQ(file.tell(), static_cast<int64_t>(GetParam().stored.size()));
  EXPECT_TRUE(file.close());
  EXPECT_EQ(tree_.read("OUT.TXT"), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformTextWrite,
    testing::Values(WriteCase{"a\n", "a\r\n"}, WriteCase{"AB.X\r\n", "AB.X\r\r\n"},
                    WriteCase{"\n\nx", "\r\n\r\nx"}, WriteCase{"a\rb", "a\rb"},
                    WriteCase{std::string("\x1a\0\xff\n", 4), std::string("\x1a\0\xff\r\n", 5)},
                    WriteCase{"", ""}));

struct ReadCase {
  std::string stored;
  dos::CtrlZ ctrl_z;
  Lines lines;
  std::vector<int64_t> positions;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.stored);
}

class PlatformTextRead : public PlatformTextFile, public testing::WithParamInterface<ReadCase> {};

TEST_P(PlatformTextRead, LinesAndPositions) {
  const ReadCase& c = GetParam();
  tree_.write("in.txt", c.stored);
  dos::File file = dos::File::open("IN.TXT", "r", c.ctrl_z);
  ASSERT_TRUE(file.is_open());
  Lines lines;
  std::vector<int64_t> positions;
  read_all(file, lines, positions);
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(positions, c.positions);
}

constexpr dos::CtrlZ kEnds = dos::CtrlZ::kEndsInput;
constexpr dos::CtrlZ kOrdinary = dos::CtrlZ::kOrdinary;

INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformTextRead,
    testing::Values(ReadCase{"a\r\nbc\r\n", kEnds, {"a", "bc"}, {3, 7}},
                    ReadCase{"a\nlast", kEnds, {"a", "last"}, {2, 6}},
                    ReadCase{"a\r\r\nb\rc\r\n\r", kEnds, {"a", "bc"}, {4, 9}},
                    ReadCase{"\r\n\n\r\n", kEnds, {"", "", ""}, {2, 3, 5}},
                    ReadCase{std::string("x\0y\n", 4), kEnds, {std::string("x\0y", 3)}, {4}},
                    ReadCase{"ab\x1a"
                             "cd\r\nef\r\n",
                             kEnds,
                             {"ab"},
                             {2}},
                    ReadCase{"ab\r\n\x1a\r\nef\r\n", kEnds, {"ab"}, {4}},
                    ReadCase{"\x1a"
                             "ab\r\n",
                             kEnds,
                             {},
                             {}},
                    ReadCase{"ab\x1a"
                             "cd\r\n\x1a\r\nef",
                             kOrdinary,
                             {"ab\x1a"
                              "cd",
                              "\x1a", "ef"},
                             {7, 10, 12}},
                    ReadCase{"", kEnds, {}, {}}));

TEST_F(PlatformTextFile, MegabyteLineIsOneLine) {
  const std::string big(1 << 20, 'x');
  tree_.write("big.txt", big + "\r\n" + big);
  dos::File file = dos::File::open("big.txt", "r");
  Lines lines;
  std::vector<int64_t> positions;
  read_all(file, lines, positions);
  EXPECT_EQ(lines, (Lines{big, big}));
  EXPECT_EQ(positions, (std::vector<int64_t>{(1 << 20) + 2, (2 << 20) + 2}));
}

TEST_F(PlatformTextFile, SeekAndRewindClearTheCtrlZEnd) {
  tree_.write("z.txt", "ab\x1a\r\ncd\r\n");
  dos::File file = dos::File::open("z.txt", "r");
  EXPECT_EQ(lines_of(file), Lines{"ab"});
  ASSERT_TRUE(file.seek(5));
  EXPECT_EQ(file.tell(), 5);
  EXPECT_EQ(lines_of(file), Lines{"cd"});
  file.rewind();
  EXPECT_EQ(file.tell(), 0);
  EXPECT_EQ(lines_of(file), Lines{"ab"});
  EXPECT_EQ(file.seek_end(), 9);
}

struct ModeCase {
  const char* mode;
  std::string stored;  // after writing "new\n"
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.mode;
}

class PlatformTextMode : public PlatformTextFile, public testing::WithParamInterface<ModeCase> {};

TEST_P(PlatformTextMode, WritesWhereTheModeSays) {
  tree_.write("Log.Txt", "old\r\n");
  dos::File file = dos::File::open("LOG.TXT", GetParam().mode);
  ASSERT_TRUE(file.is_open());
  // Even after moving to the start, appending streams write at the end.
  ASSERT_TRUE(file.seek(0));
  EXPECT_TRUE(file.write("new\n"));
  EXPECT_TRUE(file.close());
  EXPECT_EQ(tree_.list(""), Lines{"Log.Txt"});
  EXPECT_EQ(tree_.read("Log.Txt"), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformTextMode,
                         testing::Values(ModeCase{"w", "new\r\n"}, ModeCase{"a", "old\r\nnew\r\n"},
                                         ModeCase{"a+", "old\r\nnew\r\n"}));

TEST_F(PlatformTextFile, AppendPlusReadsFromTheStartAndAppends) {
  tree_.write("log", "one\r\n");
  dos::File file = dos::File::open("LOG", "a+");
  std::string line;
  ASSERT_TRUE(file.read_line(line));
  EXPECT_EQ(line, "one");
  EXPECT_TRUE(file.write("two\n"));
  EXPECT_EQ(file.tell(), 10);
  file.rewind();
  EXPECT_EQ(lines_of(file), (Lines{"one", "two"}));
}

TEST_F(PlatformTextFile, ModesThatCreateAndModesThatDoNot) {
  EXPECT_FALSE(dos::File::open("missing.txt", "r").is_open());
  for (const char* mode : {"rw", "x", ""}) {
    EXPECT_FALSE(dos::File::open("bad.txt", mode).is_open()) << mode;
  }
  EXPECT_EQ(tree_.list(""), Lines{});
  for (const char* mode : {"w", "a", "a+"}) {
    std::string name = std::string("new") + (mode[1] ? "plus" : mode);
    EXPECT_TRUE(dos::File::open(name, mode).is_open()) << mode;
  }
  EXPECT_EQ(tree_.list(""), (Lines{"newa", "newplus", "neww"}));
}

TEST_F(PlatformTextFile, ReadOnlyStreamRefusesWritesAndStillReads) {
  tree_.write("r.txt", "keep\r\n");
  dos::File file = dos::File::open("r.txt", "r");
  EXPECT_FALSE(file.write("x\n"));
  EXPECT_EQ(lines_of(file), Lines{"keep"});
  file.rewind();
  EXPECT_EQ(lines_of(file), Lines{"keep"});
  file.close();
  EXPECT_EQ(tree_.read("r.txt"), "keep\r\n");
}

class PlatformTextNotAFile : public PlatformTextFile,
                             public testing::WithParamInterface<const char*> {};

// Neither may stall the run: a FIFO without a writer would block a plain open.
TEST_P(PlatformTextNotAFile, DirectoryAndFifoDoNotOpen) {
  tree_.mkdir("dir");
  ASSERT_EQ(::mkfifo(tree_.path("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(dos::File::open("DIR", GetParam()).is_open());
  EXPECT_FALSE(dos::File::open("FIFO", GetParam()).is_open());
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformTextNotAFile, testing::Values("r", "a", "a+", "w"));

TEST_F(PlatformTextFile, TruncateCutsWhatWasWritten) {
  tree_.write("t.txt", "ab\r\n");
  dos::File file = dos::File::open("t.txt", "a");
  int64_t before = file.seek_end();
  EXPECT_EQ(before, 4);
  EXPECT_TRUE(file.write("cdef\n"));
  ASSERT_TRUE(file.truncate(before + 2));
  EXPECT_TRUE(file.write("X\n"));
  EXPECT_TRUE(file.close());
  EXPECT_EQ(tree_.read("t.txt"), "ab\r\ncdX\r\n");
}

TEST_F(PlatformTextFile, RemoveAndRenameIgnoreLetterCase) {
  tree_.write("Data.Txt", "data");
  tree_.write("Other.txt", "other");
  tree_.mkdir("Dir");
  ASSERT_TRUE(dos::rename("DATA.TXT", "Moved.TXT"));
  EXPECT_TRUE(dos::exists("moved.txt"));
  EXPECT_FALSE(dos::exists("data.txt"));
  // A target that exists under another spelling is replaced under its name.
  ASSERT_TRUE(dos::rename("MOVED.txt", "OTHER.TXT"));
  EXPECT_EQ(tree_.list(""), (Lines{"Dir", "Other.txt"}));
  EXPECT_EQ(tree_.read("Other.txt"), "data");
  EXPECT_FALSE(dos::remove("dir"));
  EXPECT_FALSE(dos::remove("missing.txt"));
  EXPECT_FALSE(dos::rename("missing.txt", "x.txt"));
  ASSERT_TRUE(dos::remove("other.TXT"));
  EXPECT_EQ(tree_.list(""), Lines{"Dir"});
}

}  // namespace
