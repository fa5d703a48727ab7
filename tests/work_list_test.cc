#include "spool/work_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diag/errlog.h"
#include "platform/drives.h"
#include "run/run_scan.h"
#include "support/captured_output.h"
#include "support/scratch_drive.h"

using namespace testing_support;

namespace {

class WorkListTest : public ScratchDriveTest {
 protected:
  // The first pass of a site scan: every name that is not listed yet is
  // added, and one that the list cannot take is reported as the run does.
  void list_names(talmail::WorkList& list, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      if (!list.xqtdone(name) && !list.add_ok(name)) talmail::report_not_listed(reporter);
    }
  }
};

TEST_F(WorkListTest, EntriesStoredAsNameCrCrLf) {
  talmail::WorkList list;
  list_names(list, {"AB.X", "CD.X", "EF.X"});
  EXPECT_EQ(tree.read("x.ok"), "AB.X\r\r\nCD.X\r\r\nEF.X\r\r\n");
  dos::File reread = dos::File::open("x.ok", "r");
  std::vector<std::string> lines;
  for (std::string line; reread.read_line(line);)
    lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"AB.X", "CD.X", "EF.X"}));
}

struct ListedCase {
  std::string name;
  bool listed;
};

TEST_F(WorkListTest, Xqtdone) {
  talmail::WorkList list;
  list_names(list, {"AB.X", "CD.X"});
  const ListedCase cases[] = {
      {"AB.X", true}, {"CD.X", true}, {"AB", true},     {"EF.X", false},
      {"ab.x", true}, {"Cd.X", true}, {"AB.XX", false}, {"B.X", false},
  };
  for (const ListedCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list.xqtdone(c.name), c.listed);
  }
}

// A line with a path is skipped when the list is read back, so it lists
// nothing: the execute file it may name gets a line of its own.
TEST_F(WorkListTest, LeftOverPathListsNothing) {
  tree.write("x.ok", "./AB.X\r\nCD.X\\AB.X\r\nc:EF.X\r\ngh.x\r\n");
  talmail::WorkList list;
  const ListedCase cases[] = {
      {"AB.X", false}, {"CD.X", false}, {"EF.X", false}, {"GH.X", true}, {"./AB.X", false},
  };
  for (const ListedCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list.xqtdone(c.name), c.listed);
  }
}

// What the scan makes of each line it reads back, in the order read.
TEST(WorkLineTaker, TakesEachFileOfTheDirectoryOnce) {
  struct LineCase {
    const char* line;
    talmail::WorkLine taken;
  };
  using talmail::WorkLine;
  const LineCase cases[] = {
      {"X0101.X", WorkLine::kJob},    {"x0101.x", WorkLine::kTwin},
      {"X0101.x", WorkLine::kTwin},   {"X0102.X", WorkLine::kJob},
      {"./X0101.X", WorkLine::kPath}, {"..\\oakhub\\X0103.X", WorkLine::kPath},
      {"/X0104.X", WorkLine::kPath},  {"c:X0105.X", WorkLine::kPath},
      {"X0103.X", WorkLine::kJob},    {"", WorkLine::kJob},
      {"", WorkLine::kTwin},          {"X0102.X", WorkLine::kTwin},
  };
  talmail::WorkLineTaker taker;
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(taker.take(c.line), c.taken);
  }
}

TEST_F(WorkListTest, NoWorkList) {
  talmail::WorkList list;
  EXPECT_FALSE(list.xqtdone("AB.X"));
  EXPECT_FALSE(tree.exists("x.ok"));
}

TEST_F(WorkListTest, LeftOverListTakenUpOnce) {
  tree.write("X.OK", "AB.X\r\r\nCD.X\r\r\n");
  dos::forget_directory_listings();
  talmail::WorkList list;
  // What the file says from now on is this list's own doing.
  tree.write("X.OK", "");
  list_names(list, {"AB.X", "CD.X", "EF.X"});
  EXPECT_EQ(tree.read("X.OK"), "EF.X\r\r\n");
  EXPECT_TRUE(list.xqtdone("AB.X"));
  EXPECT_TRUE(list.xqtdone("EF.X"));
}

TEST_F(WorkListTest, LeftOverListExtended) {
  tree.write("x.ok", "AB.X\r\r\n");
  talmail::WorkList list;
  list_names(list, {"AB.X", "CD.X"});
  EXPECT_EQ(tree.read("x.ok"), "AB.X\r\r\nCD.X\r\r\n");
}

TEST_F(WorkListTest, CtrlZEndsTheLeftOverList) {
  tree.write("x.ok",
             "AB.X\r\r\n\x1A"
             "CD.X\r\r\n");
  talmail::WorkList list;
  EXPECT_TRUE(list.xqtdone("AB.X"));
  EXPECT_FALSE(list.xqtdone("CD.X"));
}

// A view that only looks takes what the scan will read back first from the
// list left over: its lines in their order, twice where they stand twice,
// and whether the reading ends early at a Ctrl-Z.
TEST_F(WorkListTest, LeftOverLinesInTheirOrder) {
  struct LeftOverCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
    bool ends_early;
  };
  const LeftOverCase cases[] = {
      {"none", "", {}, false},
      {"in the order stored",
       "CD.X\r\r\nAB.X\r\r\nCD.X\r\r\n\r\n",
       {"CD.X", "AB.X", "CD.X", ""},
       false},
      {"the last without a line end", "AB.X\r\r\nCD", {"AB.X", "CD"}, false},
      {"a Ctrl-Z in the middle",
       "AB.X\r\n\x1A"
       "CD.X\r\n",
       {"AB.X"},
       true},
      {"a Ctrl-Z as the last byte", "AB.X\r\n\x1A", {"AB.X"}, true},
  };
  for (const LeftOverCase& c : cases) {
    SCOPED_TRACE(c.what);
    tree.write("x.ok", c.bytes);
    dos::forget_directory_listings();
    talmail::WorkList list;
    EXPECT_TRUE(list.known());
    EXPECT_EQ(list.left_over(), c.lines);
    EXPECT_EQ(list.ends_early(), c.ends_early);
  }
  EXPECT_EQ(tree.read("x.ok"), "AB.X\r\n\x1A");
}

TEST_F(WorkListTest, WorkListCannotBeCreated) {
  tree.mkdir("x.ok");
  talmail::WorkList list;
  CapturedStdout captured;
  list_names(list, {"AB.X", "CD.X"});
  EXPECT_EQ(captured.text(),
            "Could not open X.OK for writing !\nCould not open X.OK for writing !\n");
  EXPECT_EQ(mask_dates(tree.read("ERRLOG")),
            "DD-MMM-YYYY HH:MM -- ERROR: Cannot open X.OK for writing.... !\r\n"
            "DD-MMM-YYYY HH:MM -- ERROR: Cannot open X.OK for writing.... !\r\n");
  EXPECT_FALSE(list.xqtdone("AB.X"));
  EXPECT_TRUE(std::filesystem::is_directory(tree.path("x.ok")));
}

struct LeftOverEndCase {
  std::string stored;  // the left-over list
  std::string after;   // once CD.X and EF.X are added
};

// An entry joined onto a last line that lacks its line end would make one
// name of two.
TEST_F(WorkListTest, EntryAfterLeftOverListStartsOnItsOwnLine) {
  const LeftOverEndCase cases[] = {
      {"AB.X", "AB.X\r\nCD.X\r\r\nEF.X\r\r\n"},
      {"AB.X\r", "AB.X\r\r\nCD.X\r\r\nEF.X\r\r\n"},
      {"AB.X\r\r\n", "AB.X\r\r\nCD.X\r\r\nEF.X\r\r\n"},
      {"", "CD.X\r\r\nEF.X\r\r\n"},
  };
  for (const LeftOverEndCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.stored));
    tree.write("x.ok", c.stored);
    {
      talmail::WorkList list;
      list_names(list, {"CD.X", "EF.X"});
    }
    EXPECT_EQ(tree.read("x.ok"), c.after);
    EXPECT_FALSE(tree.exists("ERRLOG"));
  }
}

}  // namespace
