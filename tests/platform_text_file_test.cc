// Text-mode streams: CR LF on writing, CR dropped and Ctrl-Z on reading,
// positions as stored offsets, the open modes, remove and rename.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/text_file.h"
#include "support/case_names.h"
#include "support/failing_call.h"
#include "support/temp_tree.h"

using namespace testing_support;
using Lines = std::vector<std::string>;

namespace {

// A drive whose root is a fresh tree.
class PlatformTextFile : public testing::Test {
 protected:
  // Both arguments are the same root, so names opened in the tests and files made through tree_
  // meet in one directory.
  PlatformTextFile() : scope_(tree_.root(), tree_.root()) {}

  // Must stay declared before scope_: members are built in this order and destroyed in reverse, so
  // the root exists when the scope asks for it and the tree outlives the scope.
  TempTree tree_;
  DriveScope scope_;
};

// Every line of `file` with the position after it.
void read_all(dos::File& file, Lines& lines, std::vector<int64_t>& positions) {
  // One string is reused for all reads, so read_line has to replace the old text rather than add
  // to it.
  std::string line;
  while (file.read_line(line)) {
    lines.push_back(line);
    positions.push_back(file.tell());
  }
  // A second read after the end must fail as well, and must leave the string empty instead of
  // holding the last line.
  EXPECT_FALSE(file.read_line(line)) << "the end must hold";
  EXPECT_EQ(line, "");
}

// Reads from where the stream stands, not from the start, and leaves it at the end. A caller that
// wants the whole file again has to rewind first.
Lines lines_of(dos::File& file) {
  Lines lines;
  std::vector<int64_t> positions;
  read_all(file, lines, positions);
  return lines;
}

// `text` is what goes to write(), `stored` the exact bytes the file must hold afterwards.
struct WriteCase {
  const char* name;
  std::string text;
  std::string stored;
};

// GoogleTest finds this overload through the argument's type. PrintToString escapes control bytes,
// so a CR or Ctrl-Z stays visible in a failure message.
void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.text);
}

class PlatformTextWrite : public PlatformTextFile, public testing::WithParamInterface<WriteCase> {};

TEST_P(PlatformTextWrite, NewlineIsStoredAsCrLf) {
  dos::File file = dos::File::open("OUT.TXT", "w");
  ASSERT_TRUE(file.is_open());
  EXPECT_TRUE(file.write(GetParam().text));
  // Asked before close, so bytes still in the buffer have to count, and so does the CR that was
  // added: "a\n" is two characters, but the position is 3.
  EXPECT_EQ(file.tell(), static_cast<int64_t>(GetParam().stored.size()));
  EXPECT_TRUE(file.close());
  EXPECT_EQ(tree_.read("OUT.TXT"), GetParam().stored);
}

// A CR already in front of the newline is not recognised as half of a pair: the 6 bytes "AB.X\r\n"
// become 7. The control-byte strings carry an explicit length because they contain a NUL, at which
// a plain literal would stop.
INSTANTIATE_TEST_SUITE_P(Cases, PlatformTextWrite,
                         testing::Values(WriteCase{"Newline", "a\n", "a\r\n"},
                                         WriteCase{"CrLfGetsAnotherCr", "AB.X\r\n", "AB.X\r\r\n"},
                                         WriteCase{"NewlinesFirst", "\n\nx", "\r\n\r\nx"},
                                         WriteCase{"LoneCr", "a\rb", "a\rb"},
                                         WriteCase{"ControlBytes", std::string("\x1a\0\xff\n", 4),
                                                   std::string("\x1a\0\xff\r\n", 5)},
                                         WriteCase{"Nothing", "", ""}),
                         CaseName());

// positions[i] is tell() after lines[i]. It counts bytes in the file, so dropped CRs are included
// and it can exceed the length of the text.
struct ReadCase {
  const char* name;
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
  // Written as in.txt but opened as IN.TXT, so the open also has to find the name regardless of
  // letter case.
  tree_.write("in.txt", c.stored);
  dos::File file = dos::File::open("IN.TXT", "r", c.ctrl_z);
  ASSERT_TRUE(file.is_open());
  Lines lines;
  std::vector<int64_t> positions;
  read_all(file, lines, positions);
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(positions, c.positions);

  // The view gives the same lines at the same positions.
  dos::File again = dos::File::open("IN.TXT", "r", c.ctrl_z);
  // Each view is copied into a string before the next read, so the comparison at the end does not
  // depend on how long a view stays valid.
  Lines viewed;
  std::vector<int64_t> viewed_positions;
  std::string_view line;
  // Required by this form of read_line but not checked here; PlatformTextStored compares its
  // values.
  bool stored_as_written = false;
  while (again.read_line(line, stored_as_written)) {
    viewed.emplace_back(line);
    viewed_positions.push_back(again.tell());
  }
  EXPECT_EQ(viewed, c.lines);
  EXPECT_EQ(viewed_positions, c.positions);
}

constexpr dos::CtrlZ kEnds = dos::CtrlZ::kEndsInput;
constexpr dos::CtrlZ kOrdinary = dos::CtrlZ::kOrdinary;

// In StrayCrsDropped the first line takes bytes 0 to 3 and ends at 4, the second bytes 4 to 8 and
// ends at 9, while the lone CR at 9 makes no line. Where Ctrl-Z ends the input, the position stays
// on it: 2 in "ab\x1a...". The literals are split after \x1a because the compiler would take a
// following "cd" or "ab" as more hex digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformTextRead,
    testing::Values(
        ReadCase{"CrLfLines", "a\r\nbc\r\n", kEnds, {"a", "bc"}, {3, 7}},
        ReadCase{"NewlineAndNoEndAtLast", "a\nlast", kEnds, {"a", "last"}, {2, 6}},
        ReadCase{"StrayCrsDropped", "a\r\r\nb\rc\r\n\r", kEnds, {"a", "bc"}, {4, 9}},
        ReadCase{"EmptyLines", "\r\n\n\r\n", kEnds, {"", "", ""}, {2, 3, 5}},
        ReadCase{"NulInALine", std::string("x\0y\n", 4), kEnds, {std::string("x\0y", 3)}, {4}},
        ReadCase{"CtrlZEndsWithinALine",
                 "ab\x1a"
                 "cd\r\nef\r\n",
                 kEnds,
                 {"ab"},
                 {2}},
        ReadCase{"CtrlZEndsAtALineStart", "ab\r\n\x1a\r\nef\r\n", kEnds, {"ab"}, {4}},
        ReadCase{"CtrlZFirst",
                 "\x1a"
                 "ab\r\n",
                 kEnds,
                 {},
                 {}},
        ReadCase{"CtrlZOrdinary",
                 "ab\x1a"
                 "cd\r\n\x1a\r\nef",
                 kOrdinary,
                 {"ab\x1a"
                  "cd",
                  "\x1a", "ef"},
                 {7, 10, 12}},
        ReadCase{"Empty", "", kEnds, {}, {}}),
    CaseName());

// The flag in each pair says whether the line's bytes in the file equal what writing its text and
// a newline would store.
struct StoredCase {
  const char* name;
  std::string stored;
  dos::CtrlZ ctrl_z;
  std::vector<std::pair<std::string, bool>> lines;  // text, stored as written
};

void PrintTo(const StoredCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.stored);
}

class PlatformTextStored : public PlatformTextFile,
                           public testing::WithParamInterface<StoredCase> {};

// A line may be copied as stored only when writing its text would store
// exactly the same bytes.
TEST_P(PlatformTextStored, AsWrittenOnlyForTextThenCrLf) {
  const StoredCase& c = GetParam();
  tree_.write("in.txt", c.stored);
  dos::File file = dos::File::open("in.txt", "r", c.ctrl_z);
  std::vector<std::pair<std::string, bool>> lines;
  std::string_view line;
  // Shared by all reads of the loop, so read_line has to set it for every line, both ways:
  // NewlineThenCrLf expects false and then true.
  bool stored_as_written = true;
  while (file.read_line(line, stored_as_written))
    lines.emplace_back(line, stored_as_written);
  EXPECT_EQ(lines, c.lines);
}

// "ab\n" is false because writing it would store "ab\r\n", one byte more. "c\r\r\n" is false
// because its text is just "c", which would come back one byte shorter. With Ctrl-Z ordinary it is
// part of the text, so "ab\x1a\r\n" counts as stored as written; where it ends the input, the line
// has no CR LF of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformTextStored,
    testing::Values(StoredCase{"CrLfLines", "ab\r\n\r\n", kEnds, {{"ab", true}, {"", true}}},
                    StoredCase{
                        "NewlineThenCrLf", "ab\ncd\r\n", kEnds, {{"ab", false}, {"cd", true}}},
                    StoredCase{"StrayCrs", "a\rb\r\nc\r\r\n", kEnds, {{"ab", false}, {"c", false}}},
                    StoredCase{"CrFirst", "\rab\r\n", kEnds, {{"ab", false}}},
                    StoredCase{"CrAtTheEnd", "ab\r", kEnds, {{"ab", false}}},
                    StoredCase{"NoLineEnd", "ab", kEnds, {{"ab", false}}},
                    StoredCase{"CtrlZEnds", "ab\x1a\r\n", kEnds, {{"ab", false}}},
                    StoredCase{"CtrlZOrdinary", "ab\x1a\r\n", kOrdinary, {{"ab\x1a", true}}}),
    CaseName());

struct StoredBytes {
  const char* name;
  std::string bytes;
};

// Prints the name instead of the bytes, since one case is 70001 bytes long.
void PrintTo(const StoredBytes& c, std::ostream* os) {
  *os << c.name;
}

class PlatformTextStoredWrite
    : public PlatformTextFile,
      public testing::WithParamInterface<std::tuple<const char*, StoredBytes>> {};

// Bytes written as stored stand exactly so between what was written before
// and after them, whether they fit the buffer or go out at once.
TEST_P(PlatformTextStoredWrite, StandsAsStoredBetweenWrites) {
  const auto& [mode, bytes] = GetParam();
  const std::string& stored = bytes.bytes;
  dos::File out = dos::File::open("out.txt", mode);
  ASSERT_TRUE(out.is_open());
  EXPECT_TRUE(out.write("first\n"));
  // The newline inside "two\nthree\r\n" must not gain a CR here, unlike the text passed to write()
  // on either side.
  EXPECT_TRUE(out.write_stored(stored));
  EXPECT_TRUE(out.write("last\n"));
  // 7 is "first\r\n" and 6 is "last\r\n" as stored. With the 11 bytes of FitTheBuffer the length
  // is 24, and it has to be right before close, while bytes may still be buffered.
  EXPECT_EQ(out.length(), static_cast<int64_t>(7 + stored.size() + 6));
  EXPECT_TRUE(out.close());
  EXPECT_EQ(tree_.read("out.txt"), "first\r\n" + stored + "last\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformTextStoredWrite,
    testing::Combine(testing::Values("w", "a"),
                     testing::Values(StoredBytes{"FitTheBuffer", "two\nthree\r\n"},
                                     StoredBytes{"GoOutAtOnce", std::string(70000, 'x') + "\n"})),
    [](const testing::TestParamInfo<PlatformTextStoredWrite::ParamType>& info) {
      // Test names may hold only letters, digits and underscores, so the mode goes through
      // mode_name, as "a+" could not stand in a name.
      return mode_name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

TEST_F(PlatformTextFile, StoredWriteToReadingStreamFails) {
  tree_.write("src.txt", "abc");
  dos::File source = dos::File::open("src.txt", "r");
  EXPECT_FALSE(source.write_stored("x\r\n"));
  // The refused write is remembered: close reports failure too, although the file itself was only
  // read.
  EXPECT_FALSE(source.close());
  EXPECT_EQ(tree_.read("src.txt"), "abc");
}

TEST_F(PlatformTextFile, MegabyteLineIsOneLine) {
  const std::string big(1 << 20, 'x');
  tree_.write("big.txt", big + "\r\n" + big);
  dos::File file = dos::File::open("big.txt", "r");
  Lines lines;
  std::vector<int64_t> positions;
  read_all(file, lines, positions);
  EXPECT_EQ(lines, (Lines{big, big}));
  // The first line ends after its CR LF, at 1048578. The second has no line end, so it adds only
  // its own 1048576 bytes and ends at 2097154.
  EXPECT_EQ(positions, (std::vector<int64_t>{(1 << 20) + 2, (2 << 20) + 2}));
}

// A line longer than the stream holds at once comes as its head; its rest
// is skipped by the next read, or taken in pieces, CRs dropped.
TEST_F(PlatformTextFile, LongerLineComesAsItsHeadAndItsRest) {
  // The rest is more than three times what one piece may hold, so it takes several calls to
  // read_rest_of_line. The CR before the "z" stands inside the rest, where it has to be dropped as
  // in any line.
  const std::size_t longest = dos::File::kLongestLine;
  const std::string head(longest, 'x');
  const std::string rest = std::string(3 * longest, 'y') + "\rz";
  tree_.write("long.txt", head + rest + "\r\nnext\r\n");
  // Both passes open the file anew, so the second does not start from the state the first left
  // behind.
  for (bool take_rest : {false, true}) {
    SCOPED_TRACE(take_rest ? "rest taken" : "rest skipped");
    dos::File file = dos::File::open("long.txt", "r");
    std::string line;
    ASSERT_TRUE(file.read_line(line));
    EXPECT_EQ(line, head);
    EXPECT_TRUE(file.line_was_cut());
    if (take_rest) {
      std::string taken;
      std::string_view piece;
      // Returns false once the rest is used up, and by then the line end has been consumed too:
      // the next read_line gives "next", not an empty line.
      while (file.read_rest_of_line(piece)) {
        EXPECT_LE(piece.size(), longest);
        taken += piece;
      }
      EXPECT_EQ(taken, std::string(3 * longest, 'y') + "z");
    }
    ASSERT_TRUE(file.read_line(line));
    EXPECT_EQ(line, "next");
    // The mark belongs to the latest line read, so a line that fits clears it.
    EXPECT_FALSE(file.line_was_cut());
    EXPECT_FALSE(file.read_line(line));
  }
}

TEST_F(PlatformTextFile, SeekAndRewindClearTheCtrlZEnd) {
  tree_.write("z.txt", "ab\x1a\r\ncd\r\n");
  dos::File file = dos::File::open("z.txt", "r");
  EXPECT_EQ(lines_of(file), Lines{"ab"});
  // Ctrl-Z stands at offset 2 and its CR LF at 3 and 4, so 5 is the start of "cd". Reading on from
  // there shows that the end met at 2 was forgotten.
  ASSERT_TRUE(file.seek(5));
  EXPECT_EQ(file.tell(), 5);
  EXPECT_EQ(lines_of(file), Lines{"cd"});
  file.rewind();
  EXPECT_EQ(file.tell(), 0);
  // From the start the stream meets the same Ctrl-Z again and stops there; clearing the end does
  // not turn Ctrl-Z into an ordinary byte.
  EXPECT_EQ(lines_of(file), Lines{"ab"});
  // The end is that of the file, all 9 bytes, not the place where Ctrl-Z stops the reading.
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
  // LOG.TXT has to open the existing Log.Txt under its own spelling; a second file would show up
  // in this list.
  EXPECT_EQ(tree_.list(""), Lines{"Log.Txt"});
  EXPECT_EQ(tree_.read("Log.Txt"), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformTextMode,
                         testing::Values(ModeCase{"w", "new\r\n"}, ModeCase{"a", "old\r\nnew\r\n"},
                                         ModeCase{"a+", "old\r\nnew\r\n"}),
                         ModeName());

TEST_F(PlatformTextFile, AppendPlusReadsFromTheStartAndAppends) {
  tree_.write("log", "one\r\n");
  dos::File file = dos::File::open("LOG", "a+");
  std::string line;
  ASSERT_TRUE(file.read_line(line));
  EXPECT_EQ(line, "one");
  EXPECT_TRUE(file.write("two\n"));
  // Reading left the stream at 5, but the write goes to the end: 5 bytes were there and "two\r\n"
  // adds 5. After the rewind the same stream must read back what it has just written, without a
  // close in between.
  EXPECT_EQ(file.tell(), 10);
  file.rewind();
  EXPECT_EQ(lines_of(file), (Lines{"one", "two"}));
}

TEST_F(PlatformTextFile, ModesThatCreateAndModesThatDoNot) {
  EXPECT_FALSE(dos::File::open("missing.txt", "r").is_open());
  // None of these modes is accepted, and the refusal has to come before anything is created: the
  // list below must still be empty.
  for (const char* mode : {"rw", "x", ""}) {
    EXPECT_FALSE(dos::File::open("bad.txt", mode).is_open()) << mode;
  }
  EXPECT_EQ(tree_.list(""), Lines{});
  for (const char* mode : {"w", "a", "a+"}) {
    // mode[1] is the terminating NUL for "w" and "a", so they give "neww" and "newa", while "a+"
    // gives "newplus".
    std::string name = std::string("new") + (mode[1] ? "plus" : mode);
    EXPECT_TRUE(dos::File::open(name, mode).is_open()) << mode;
  }
  // The names are expected in sorted order, not in the order they were created.
  EXPECT_EQ(tree_.list(""), (Lines{"newa", "newplus", "neww"}));
}

// A failed open gives a stream that holds why it failed, made at the failed
// call: asked later, after other calls, it still tells that failure.
TEST_F(PlatformTextFile, FailedOpenHoldsItsOwnFailure) {
  tree_.write("plain.txt", "x\r\n");
  tree_.mkdir("dir");
  // `open` is a function, so the failing call happens inside the loop, right before the other
  // failure, and not while the table is being built.
  struct OpenCase {
    const char* name;
    std::function<dos::File()> open;
    int error;
  };
  // The backslash separates directories: "none\\new.txt" fails with ENOENT even in mode "w", which
  // would create the file but not its directory. A default-made File has no open file behind it,
  // hence EBADF for its other reader.
  const OpenCase cases[] = {
      {"missing", [] { return dos::File::open("missing.txt", "r"); }, ENOENT},
      {"directory", [] { return dos::File::open("dir", "r"); }, EISDIR},
      {"bad mode", [] { return dos::File::open("plain.txt", "rw"); }, EINVAL},
      {"missing directory", [] { return dos::File::open("none\\new.txt", "w"); }, ENOENT},
      {"host path", [this] { return dos::File::open_host(tree_.path("missing"), "r"); }, ENOENT},
      {"state file", [] { return dos::File::open_state("none\\state", "a+"); }, ENOENT},
      {"other reader", [] { return dos::File().another_reader(); }, EBADF},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    dos::File file = c.open();
    EXPECT_FALSE(dos::File::open("plain.txt", "rw").is_open());  // fails otherwise, in between
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(file.open_status().error(), c.error) << file.open_status().text();
  }
  dos::File opened = dos::File::open("plain.txt", "r");
  EXPECT_TRUE(opened.open_status().ok());
}

// Exit codes of the child: 0 as it should be, else the step that was not.
int with_failing_sync() {
  dos::File file = dos::File::open("log.txt", "a");
  // The failure of fsync is arranged only after open and write have succeeded, so code 1 covers
  // the preparation and the later codes cover sync itself.
  if (!file.is_open() || !file.write("record\n") || !fail_system_call(SYS_fsync, ENOSPC)) return 1;
  if (file.sync()) return 2;
  // Calls that fail otherwise, after it, change nothing of what is kept.
  if (dos::File::open("missing.txt", "r").is_open() || file.sync()) return 3;
  if (file.write_status().error() != ENOSPC) return 4;
  // Close has to report the failed sync as well, and the reason stays readable after the stream is
  // closed.
  if (file.close() || file.write_status().error() != ENOSPC) return 5;
  return 0;
}

TEST_F(PlatformTextFile, FailedSyncKeepsItsReasonPastLaterFailures) {
  // In this style the child starts the test program again and runs this test from its beginning,
  // instead of going on from a fork. _Exit then ends the child at once with the step's number,
  // without destructors or exit handlers.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(with_failing_sync()), testing::ExitedWithCode(0), "");
}

TEST_F(PlatformTextFile, ReadOnlyStreamRefusesWritesAndStillReads) {
  tree_.write("r.txt", "keep\r\n");
  dos::File file = dos::File::open("r.txt", "r");
  EXPECT_FALSE(file.write("x\n"));
  // The refused write must neither move the stream nor spoil its reading, both directly afterwards
  // and after a rewind.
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
  // The FIFO has no process at its other end. A plain open for reading waits for a writer and one
  // for writing waits for a reader, so mode "w" needs the same care as "r".
  ASSERT_EQ(::mkfifo(tree_.path("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(dos::File::open("DIR", GetParam()).is_open());
  EXPECT_FALSE(dos::File::open("FIFO", GetParam()).is_open());
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformTextNotAFile, testing::Values("r", "a", "a+", "w"),
                         ModeName());

TEST_F(PlatformTextFile, TruncateCutsWhatWasWritten) {
  tree_.write("t.txt", "ab\r\n");
  dos::File file = dos::File::open("t.txt", "a");
  int64_t before = file.seek_end();
  EXPECT_EQ(before, 4);
  EXPECT_TRUE(file.write("cdef\n"));
  // The file is 4 bytes plus "cdef\r\n", 10 in all. Cutting at 6 keeps "cd" and drops "ef\r\n",
  // and the next write has to continue at 6, not at the old end.
  ASSERT_TRUE(file.truncate(before + 2));
  EXPECT_TRUE(file.write("X\n"));
  EXPECT_TRUE(file.close());
  EXPECT_EQ(tree_.read("t.txt"), "ab\r\ncdX\r\n");
}

// Another reader of an open file reads that file, from its start, after
// another has taken its name, and moving one stream leaves the other where
// it was.
TEST_F(PlatformTextFile, AnotherReaderReadsTheSameOpenFile) {
  tree_.write("log.txt", "one\r\ntwo\r\n");
  dos::File first = dos::File::open("log.txt", "r", dos::CtrlZ::kOrdinary);
  std::string line;
  // Moves the first stream to 5, so that its own place can be told from that of the second reader.
  ASSERT_TRUE(first.read_line(line));
  ASSERT_TRUE(dos::rename("log.txt", "old.txt").ok());
  // From here on the name leads to a different file. A second reader that opened by name would
  // give "other".
  tree_.write("log.txt", "other\r\n");
  dos::File second = first.another_reader();
  ASSERT_TRUE(second.is_open());
  EXPECT_EQ(lines_of(second), (Lines{"one", "two"}));
  // The second reader went through the whole file, yet the first still has exactly its remaining
  // line.
  EXPECT_EQ(lines_of(first), Lines{"two"});
  EXPECT_FALSE(second.write("x\n"));
  EXPECT_FALSE(dos::File().another_reader().is_open());
}

TEST_F(PlatformTextFile, RemoveAndRenameIgnoreLetterCase) {
  tree_.write("Data.Txt", "data");
  tree_.write("Other.txt", "other");
  tree_.mkdir("Dir");
  ASSERT_TRUE(dos::rename("DATA.TXT", "Moved.TXT").ok());
  EXPECT_TRUE(dos::exists("moved.txt"));
  EXPECT_FALSE(dos::exists("data.txt"));
  // A target that exists under another spelling is replaced under its name.
  ASSERT_TRUE(dos::rename("MOVED.txt", "OTHER.TXT").ok());
  // The replaced file keeps the spelling Other.txt although the call said OTHER.TXT, and Moved.TXT
  // is gone. The content checked next shows that it really is the moved file.
  EXPECT_EQ(tree_.list(""), (Lines{"Dir", "Other.txt"}));
  EXPECT_EQ(tree_.read("Other.txt"), "data");
  // A directory is not removed by this call, and the list at the end shows that Dir is still
  // there.
  EXPECT_FALSE(dos::remove("dir").ok());
  EXPECT_FALSE(dos::remove("missing.txt").ok());
  EXPECT_FALSE(dos::rename("missing.txt", "x.txt").ok());
  ASSERT_TRUE(dos::remove("other.TXT").ok());
  EXPECT_EQ(tree_.list(""), Lines{"Dir"});
}

// Bytes written by another writer, behind the stream's back.
void append_bytes(const std::string& host_path, const std::string& bytes) {
  // Binary mode stores the bytes as given. The stream is closed when the function returns, so they
  // are in the file before the caller goes on.
  std::ofstream out(host_path, std::ios::binary | std::ios::app);
  out << bytes;
}

TEST_F(PlatformTextFile, LengthAndEndWithoutLosingWhatWasRead) {
  tree_.write("len.txt", "one\r\ntwo\r\n");
  dos::File file = dos::File::open("len.txt", "r");
  EXPECT_EQ(file.tell(), 0);
  EXPECT_EQ(file.length(), 10);
  std::string line;
  ASSERT_TRUE(file.read_line(line));
  // Asking for the length must not disturb the reading: the position stays at 5 and the next line
  // is still "two".
  EXPECT_EQ(file.length(), 10);
  EXPECT_EQ(file.tell(), 5);
  ASSERT_TRUE(file.read_line(line));
  EXPECT_EQ(line, "two");
  ASSERT_TRUE(file.seek(5));
  // seek_end returns the position it moves to. A line was still unread at 5, but from the end
  // there is nothing left to read.
  EXPECT_EQ(file.seek_end(), 10);
  EXPECT_EQ(file.tell(), 10);
  EXPECT_FALSE(file.read_line(line));
}

// `length` is the size of the whole file after the write, with the CRs added and with the 5 old
// bytes where the mode keeps them.
struct GrowCase {
  const char* name;
  const char* mode;
  std::string written;  // through the stream, on "old\r\n"
  int64_t length;
};

void PrintTo(const GrowCase& c, std::ostream* os) {
  *os << c.mode << ' ' << testing::PrintToString(c.written);
}

class PlatformTextGrow : public PlatformTextFile, public testing::WithParamInterface<GrowCase> {};

TEST_P(PlatformTextGrow, EndFollowsWhatWasWritten) {
  const GrowCase& c = GetParam();
  tree_.write("grow.txt", "old\r\n");
  dos::File file = dos::File::open("grow.txt", c.mode);
  ASSERT_TRUE(file.is_open());
  EXPECT_TRUE(file.write(c.written));
  EXPECT_EQ(file.seek_end(), c.length);
  EXPECT_EQ(file.tell(), c.length);
  EXPECT_EQ(file.length(), c.length);
  // Read past the stream while it is still open, so the buffered bytes must have reached the file
  // by now.
  EXPECT_EQ(static_cast<int64_t>(tree_.read("grow.txt").size()), c.length);
  // Writing has to go on at the end after the position was asked for; "x" stores one byte and no
  // CR.
  EXPECT_TRUE(file.write("x"));
  EXPECT_EQ(file.seek_end(), c.length + 1);
}

// Appending "new\n" gives 5 + 5 = 10, while "w" drops the old line first and gives 5. The 70000
// letters contain no newline, so nothing is added to them and the file ends at 70005.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformTextGrow,
    testing::Values(GrowCase{"AppendALine", "a", "new\n", 10},
                    GrowCase{"AppendReadALine", "a+", "new\n", 10},
                    GrowCase{"WriteALine", "w", "new\n", 5}, GrowCase{"AppendNothing", "a", "", 5},
                    GrowCase{"WriteNothing", "w", "", 0},
                    GrowCase{"AppendMoreThanTheBuffer", "a", std::string(70000, 'x'), 70005}),
    CaseName());

// `ended` depends on the last stored byte being a newline, with or without a CR before it. An
// empty file counts as ended, as there is no open line in it. A Ctrl-Z after the CR LF is itself
// the last byte, so that file does not.
struct LineEndCase {
  const char* name;
  std::string stored;
  bool ended;
};

void PrintTo(const LineEndCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.stored);
}

class PlatformTextLineEnd
    : public PlatformTextFile,
      public testing::WithParamInterface<std::tuple<LineEndCase, const char*>> {};

TEST_P(PlatformTextLineEnd, LastByteAsStored) {
  const auto& [c, mode] = GetParam();
  tree_.write("end.txt", c.stored);
  dos::File file = dos::File::open("end.txt", mode);
  ASSERT_TRUE(file.is_open());
  // The result is an optional, and an empty one equals neither true nor false, so a failed read
  // could not pass for either answer.
  EXPECT_EQ(file.ends_with_line_end(), c.ended);
  EXPECT_TRUE(file.close());
  // The question must not change the file, in the appending modes too.
  EXPECT_EQ(tree_.read("end.txt"), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformTextLineEnd,
    testing::Combine(testing::Values(LineEndCase{"Empty", "", true},
                                     LineEndCase{"CrLf", "ab\r\n", true},
                                     LineEndCase{"Newline", "ab\n", true},
                                     LineEndCase{"LoneCr", "ab\r", false},
                                     LineEndCase{"NoLineEnd", "ab", false},
                                     LineEndCase{"CtrlZAfterCrLf", "ab\r\n\x1a", false}),
                     testing::Values("r", "a", "a+")),
    [](const testing::TestParamInfo<PlatformTextLineEnd::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + mode_name(std::get<1>(info.param));
    });

// The steps run in order on one open stream, and the flag is the answer expected right after that
// write.
struct WrittenEndCase {
  const char* name;
  const char* mode;
  std::string stored;                               // before
  std::vector<std::pair<std::string, bool>> steps;  // written, then ended
};

void PrintTo(const WrittenEndCase& c, std::ostream* os) {
  *os << c.mode << ' ' << testing::PrintToString(c.stored);
}

class PlatformTextWrittenEnd : public PlatformTextFile,
                               public testing::WithParamInterface<WrittenEndCase> {};

// Still buffered or stored, what the stream wrote counts.
TEST_P(PlatformTextWrittenEnd, LastByteWritten) {
  const WrittenEndCase& c = GetParam();
  tree_.write("end.txt", c.stored);
  dos::File file = dos::File::open("end.txt", c.mode);
  ASSERT_TRUE(file.is_open());
  for (const auto& [written, ended] : c.steps) {
    SCOPED_TRACE(testing::PrintToString(written));
    EXPECT_TRUE(file.write(written));
    EXPECT_EQ(file.ends_with_line_end(), ended);
  }
}

// Mode "w" empties the file, so writing nothing still counts as ended. In AppendCrThenNewline the
// CR alone is no line end; the newline that follows is stored as CR LF, so the file then ends in
// "cd\r\r\n".
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformTextWrittenEnd,
    testing::Values(
        WrittenEndCase{"AppendToNoLineEnd", "a", "ab", {{"\n", true}, {"c", false}, {"d\n", true}}},
        WrittenEndCase{"AppendReadToCrLf", "a+", "ab\r\n", {{"c", false}, {"\n", true}}},
        WrittenEndCase{"WriteOverCrLf", "w", "ab\r\n", {{"", true}, {"c", false}, {"\r", false}}},
        WrittenEndCase{"AppendCrThenNewline", "a", "ab\r\n", {{"cd\r", false}, {"\n", true}}}),
    CaseName());

TEST_F(PlatformTextFile, LineEndAfterCutBackIsRead) {
  tree_.write("cut.txt", "ab");
  dos::File file = dos::File::open("cut.txt", "a");
  int64_t before = file.seek_end();
  EXPECT_TRUE(file.write("\n"));
  EXPECT_EQ(file.ends_with_line_end(), true);
  // Cutting back to 2 removes the CR LF just written, and the last byte is again the "b" from
  // before the stream was opened. An answer remembered from the write would now be wrong, so it
  // has to be read from the file.
  ASSERT_TRUE(file.truncate(before));
  EXPECT_EQ(file.ends_with_line_end(), false);
}

// A read of the last byte that fails is no answer: a torn record behind
// `keep` is not taken for ended (nor cut), and nothing is appended where it
// might be glued onto a line without an end.  The file stays as it was.
// Exit codes of the child: 0 as it should be, else the step that was not.
int with_failing_last_byte_read() {
  dos::File file = dos::File::open("end.txt", "a+");
  // The open comes first; from here on reading the last byte fails with EIO, and each call below
  // has to pass that reason on.
  if (!file.is_open() || !fail_system_call(SYS_pread64, EIO)) return 1;
  if (file.ends_with_line_end().has_value() || file.read_error() != EIO) return 2;
  std::string cut;
  // It must report an error and not "nothing was cut", which a caller would take to mean that the
  // last line is complete. errno has to hold the reason as well.
  dos::StatusOr<bool> cut_off = file.cut_unended_line(0, 100, cut);
  if (cut_off.ok() || cut_off.status().error() != EIO || errno != EIO) return 3;
  dos::Status appended = file.append_entry("05-Mar-1994 09:12 Site: hubnode, To: anna\n");
  if (appended.ok() || appended.error() != EIO) return 4;
  // A failed read and an append refused because of it do not count as a failed write, so close has
  // to succeed.
  return file.close() ? 0 : 5;
}

TEST_F(PlatformTextFile, FailedLastByteReadIsNoLineEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One content ends in a torn record, the other in a complete line. Since the last byte cannot be
  // read, the stream cannot tell them apart and must refuse in both cases.
  for (const std::string stored : {"bert\r\nanna, Len: 1", "bert\r\n"}) {
    SCOPED_TRACE(testing::PrintToString(stored));
    tree_.write("end.txt", stored);
    EXPECT_EXIT(std::_Exit(with_failing_last_byte_read()), testing::ExitedWithCode(0), "");
    EXPECT_EQ(tree_.read("end.txt"), stored);
  }
}

using CountAndLast = std::pair<std::size_t, std::string>;

// How many lines are left to read, and the last of them.
CountAndLast count_and_last(dos::File& file) {
  // Uses up the rest of the stream, so a caller has to seek or rewind before counting again. With
  // nothing left the result is 0 and an empty string.
  Lines lines = lines_of(file);
  return {lines.size(), lines.empty() ? std::string() : lines.back()};
}

class PlatformTextReadOnly : public PlatformTextFile, public testing::WithParamInterface<int> {};

// A stream only read from ends where the file ended when it was opened, even
// where another writer appends before its first read or in between reads.
TEST_P(PlatformTextReadOnly, DoesNotSeeBytesAppendedLater) {
  // Counting from 1000 keeps the numbers at four digits up to 1599, so every line is 9 characters
  // and CR LF, and the file is 6600 bytes, beyond a first read of 4 KiB.
  constexpr int kLines = 600;  // of 11 bytes: more than one short read
  std::string stored;
  for (int i = 0; i < kLines; ++i)
    stored += "line " + std::to_string(1000 + i) + "\r\n";
  const int64_t length = static_cast<int64_t>(stored.size());
  tree_.write("ro.txt", stored);
  dos::File file = dos::File::open("ro.txt", "r");
  std::string line;
  for (int i = 0; i < GetParam(); ++i)
    ASSERT_TRUE(file.read_line(line));
  // With 0 lines read this comes before the first read, with 1 inside it, with 450 after 4950
  // bytes and so beyond it, and with 600 once all lines have been read.
  append_bytes(tree_.path("ro.txt"), "late\r\n");
  EXPECT_EQ(count_and_last(file),
            CountAndLast(kLines - GetParam(), GetParam() == kLines ? "" : "line 1599"));
  EXPECT_EQ(file.tell(), length);
  EXPECT_EQ(file.seek_end(), length);
  ASSERT_TRUE(file.seek(length - 11 * 150));
  EXPECT_EQ(count_and_last(file), CountAndLast(150, "line 1599"));
  file.rewind();
  EXPECT_EQ(count_and_last(file), CountAndLast(kLines, "line 1599"));
}

INSTANTIATE_TEST_SUITE_P(LinesReadBefore, PlatformTextReadOnly, testing::Values(0, 1, 450, 600),
                         testing::PrintToStringParamName());

// Lengths are without the line end. At least two lines are needed, because the test seeks to the
// end of the line before the middle one.
struct BigCase {
  const char* name;
  std::vector<std::size_t> lengths;  // of the lines, each but the last ended by CR LF
  bool last_ended;
};

void PrintTo(const BigCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.lengths) << (c.last_ended ? " ended" : "");
}

// The lengths are set around the end of the first read at 4096: 4094 letters and CR LF fill it
// exactly, 4095 leave the CR as its last byte and the LF for the next read, and 4096 put the whole
// CR LF into the next. In the first case the second line, 65534 and 2, is exactly one 64 KiB
// buffer.
class PlatformTextBig : public PlatformTextFile, public testing::WithParamInterface<BigCase> {};

// The first read is short and the later ones long: a line or a CR LF that
// spans where one read ends and the next begins must come out whole.
TEST_P(PlatformTextBig, EveryLineWholeAcrossReads) {
  const BigCase& c = GetParam();
  std::string stored;
  Lines expected;
  std::vector<int64_t> ends;
  for (std::size_t i = 0; i < c.lengths.size(); ++i) {
    // Neighbouring lines use different letters, so bytes that slip from one line into the next
    // change the text and not just the lengths.
    expected.emplace_back(c.lengths[i], static_cast<char>('a' + i % 26));
    stored += expected.back();
    if (i + 1 < c.lengths.size() || c.last_ended) stored += "\r\n";
    ends.push_back(static_cast<int64_t>(stored.size()));
  }
  tree_.write("big.txt", stored);
  dos::File file = dos::File::open("big.txt", "r");
  ASSERT_TRUE(file.is_open());
  Lines lines;
  std::vector<int64_t> positions;
  read_all(file, lines, positions);
  // Finds the first line that differs, so a failure names its number instead of printing lines of
  // up to 200000 letters.
  auto [got, wanted] = std::mismatch(lines.begin(), lines.end(), expected.begin(), expected.end());
  EXPECT_TRUE(got == lines.end() && wanted == expected.end())
      << "line " << got - lines.begin() << " of " << lines.size() << " differs";
  EXPECT_EQ(positions, ends);
  EXPECT_EQ(file.seek_end(), static_cast<int64_t>(stored.size()));
  ASSERT_TRUE(file.seek(ends[ends.size() / 2 - 1]));
  std::string line;
  ASSERT_TRUE(file.read_line(line));
  EXPECT_TRUE(line == expected[ends.size() / 2]);
}

// The first read ends at 4 KiB; each later one fills the 64 KiB buffer
// behind the part of a line read before, which moves to its start.
INSTANTIATE_TEST_SUITE_P(Cases, PlatformTextBig,
                         testing::Values(BigCase{"CrLfEndsARead", {4094, 65534, 3}, true},
                                         BigCase{"CrAndLfInTwoReads", {4095, 65534, 3}, true},
                                         BigCase{"CrLfBeginsARead", {4096, 65533, 3}, true},
                                         BigCase{"LinesAcrossEachEnd", {4097, 65535, 65535}, true},
                                         BigCase{"LastLineSpansFourReads", {10, 200000}, false},
                                         BigCase{"ManyShortLines",
                                                 std::vector<std::size_t>(20000, 7), true}),
                         CaseName());

}  // namespace
