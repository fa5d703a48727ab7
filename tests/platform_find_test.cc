// Directory search by DOS wildcard: which host files are seen, under which
// names and in which order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/find.h"
#include "support/case_names.h"
#include "support/no_free_handle.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;
using namespace testing_support;
using Names = std::vector<std::string>;

namespace {

// Runs one search to its end and keeps the names in the order reported, so a comparison with the
// result checks the order as well as the set. A result of 0 means that block holds a name.
Names find_all(const std::string& pattern) {
  Names names;
  dos::ffblk block;
  for (int done = dos::findfirst(pattern, block, 0); done == 0; done = dos::findnext(block)) {
    names.push_back(block.ff_name);
  }
  // A search that has ended stays ended. The loop also gets here when findfirst itself failed, so
  // findnext must answer -1 for a block that never held a name.
  EXPECT_EQ(dos::findnext(block), -1);
  return names;
}

// A drive whose root holds the plain files `names`.
class PlatformFind : public testing::Test {
 protected:
  // The drive root and the working directory are the same place, so "*.x" and "\*.x" search one
  // directory.
  PlatformFind() : scope_(tree_.root(), tree_.root()) {}

  void create(const Names& names) {
    for (const std::string& name : names)
      tree_.write(name, name);
  }

  // Must stay declared before scope_: members are built in this order, and scope_ is built from
  // tree_.root().
  TempTree tree_;
  DriveScope scope_;
};

TEST_F(PlatformFind, OnlyValid83NamesAreSeen) {
  // Each of these is tried inside the name and as the whole extension: '#' gives "V#.#".
  const std::string allowed = "`!#$%&'()-@^_{}~";
  // The slash is not among them because no host file name can hold one.
  const std::string refused = " \"*+,:;<=>?[\\]|\x01\x09\x1f\x7f";
  // Lengths up to the limit of eight and three, names with no extension, and bytes from 0x80 up.
  Names visible = {"A",          "ABCDEFGH.XYZ", "Z.B",   "12345678.123",
                   "X.\x80\xff", "\x80",         "a1.b2", "mixed.Ext"};
  for (char c : allowed)
    visible.push_back(std::string("V") + c + "." + c);
  // Each breaks one rule: nine letters, a four-letter extension, a second dot, a dot with nothing
  // after it, a blank.
  Names hidden = {"ABCDEFGHI", "A.XYZW", "ABCDEFGHI.X", "A.B.C", "A.", "A..B", "a b.x"};
  for (char c : refused) {
    hidden.push_back(std::string("H") + c);
    hidden.push_back(std::string("H.") + c);
  }
  create(visible);
  create(hidden);
  Names expected;
  for (const std::string& name : visible) {
    expected.push_back(dos::upper_case(name));
  }
  // std::string compares bytes as unsigned, so "\x80" sorts after every ASCII name.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(find_all("*.*"), expected);
}

TEST_F(PlatformFind, OnlyPlainFilesAreSeen) {
  // "target" has no extension, so it cannot match "*.x" itself; it only keeps link.x from
  // dangling.
  create({"file.x", "target"});
  tree_.mkdir("dir.x");
  tree_.write(".x", "dot-file");
  tree_.write(".hidden.x", "dot-file");
  fs::create_symlink("target", tree_.path("link.x"));
  fs::create_symlink("dir.x", tree_.path("dirlink.x"));
  // Asserted, since without the pipe the test would pass without having tried one.
  ASSERT_EQ(::mkfifo(tree_.path("fifo.x").c_str(), 0600), 0);
  EXPECT_EQ(find_all("*.x"), Names{"FILE.X"});
}

// Reported names are upper-cased and sorted as reported, not as stored.
TEST_F(PlatformFind, NamesUpperCasedInAscendingByteOrder) {
  // '_' is 0x5F, between 'B' (0x42) and 'b' (0x62): sorted as stored, "_.X" would come before
  // "b.x", but as reported it follows "C.X". The byte 0xE4 is no ASCII letter and stays as it is.
  create({"b.x", "A.X", "c.X", "_.X", "1.x", "\xe4.x", "~.x"});
  EXPECT_EQ(find_all("*.X"), (Names{"1.X", "A.X", "B.X", "C.X", "_.X", "~.X", "\xe4.X"}));
}

TEST_F(PlatformFind, CaseVariantsOfOneNameAreReportedOnce) {
  // The names differ on the host but are all DUP.X once upper-cased; other.x shows that the search
  // goes on after them.
  create({"dup.x", "DUP.X", "Dup.X", "other.x"});
  EXPECT_EQ(find_all("*.x"), (Names{"DUP.X", "OTHER.X"}));
}

struct PatternCase {
  const char* name;
  const char* pattern;
  // In the order reported; empty when findfirst is to fail at once.
  Names found;
};

void PrintTo(const PatternCase& c, std::ostream* os) {
  *os << c.pattern;
}

class PlatformWildcard : public PlatformFind, public testing::WithParamInterface<PatternCase> {};

TEST_P(PlatformWildcard, MatchesByDosRules) {
  // "ABC" has no extension, yet "*.*" must find it, while the directory Sub must not turn up
  // there.
  create({"A.X", "AB.XY", "ABC", "b.x", "ABCD.X", "X.A", "C.XX"});
  tree_.write("Sub/in.x", "");
  tree_.write("Sub/in.d", "");
  EXPECT_EQ(find_all(GetParam().pattern), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformWildcard,
    testing::Values(
        PatternCase{"LowerCaseExtension", "*.x", {"A.X", "ABCD.X", "B.X"}},
        PatternCase{"UpperCaseExtension", "*.X", {"A.X", "ABCD.X", "B.X"}},
        PatternCase{"FirstLetterAndExtension", "a*.x", {"A.X", "ABCD.X"}},
        PatternCase{"OneLetterName", "?.x", {"A.X", "B.X"}},
        PatternCase{"TwoLetterExtension", "*.xy", {"AB.XY"}},
        PatternCase{"ExtensionAndOneMoreOrNone", "*.x?", {"A.X", "AB.XY", "ABCD.X", "B.X", "C.XX"}},
        PatternCase{"FirstLettersAnyExtension", "ab*.*", {"AB.XY", "ABC", "ABCD.X"}},
        PatternCase{"Everything", "*.*", {"A.X", "AB.XY", "ABC", "ABCD.X", "B.X", "C.XX", "X.A"}},
        PatternCase{"NoMatch", "*.d", {}}, PatternCase{"InSubdirectory", "sub\\*.x", {"IN.X"}},
        PatternCase{"InSubdirectoryBySlash", "SUB/*.X", {"IN.X"}},
        PatternCase{"DriveAndSubdirectory", "C:\\sub\\*.d", {"IN.D"}},
        PatternCase{"InTheRoot", "\\*.a", {"X.A"}},
        PatternCase{"DriveRelative", "c:*.xy", {"AB.XY"}},
        PatternCase{"MissingDirectory", "missing\\*.*", {}},
        PatternCase{"FileForDirectory", "abc\\*.*", {}}),
    CaseName());

struct NoMatchCase {
  const char* name;
  const char* pattern;
  int error;
};

void PrintTo(const NoMatchCase& c, std::ostream* os) {
  *os << c.pattern;
}

class PlatformFindNothing : public PlatformFind, public testing::WithParamInterface<NoMatchCase> {};

// A caller tells "nothing to do" from "could not look" by errno alone.
TEST_P(PlatformFindNothing, ErrnoTellsWhy) {
  create({"A.X", "ABC"});
  tree_.mkdir("empty");
  dos::ffblk block;
  // Cleared so that a value left by an earlier call cannot pass for the one expected.
  errno = 0;
  EXPECT_EQ(dos::findfirst(GetParam().pattern, block, 0), -1);
  EXPECT_EQ(errno, GetParam().error);
  EXPECT_TRUE(block.ff_name.empty());
}

// A missing directory gives the same ENOENT as a search without a match; a plain file in a
// directory's place gives ENOTDIR.
INSTANTIATE_TEST_SUITE_P(Cases, PlatformFindNothing,
                         testing::Values(NoMatchCase{"NoMatch", "*.d", ENOENT},
                                         NoMatchCase{"EmptyDirectory", "empty\\*.*", ENOENT},
                                         NoMatchCase{"MissingDirectory", "missing\\*.*", ENOENT},
                                         NoMatchCase{"FileForDirectory", "abc\\*.*", ENOTDIR}),
                         CaseName());

TEST_F(PlatformFind, DirectoryThatCannotBeReadIsNoEmptyDirectory) {
  create({"A.X"});
  dos::ffblk block;
  int done;
  int error;
  {
    NoFreeHandle limit;
    done = dos::findfirst("*.x", block, 0);
    // Saved at once, before the end of the block runs the destructor of limit, which may change
    // errno.
    error = errno;
  }
  EXPECT_EQ(done, -1);
  EXPECT_EQ(error, EMFILE);
  // With handles free again the same search succeeds, so the failure above came from the shortage
  // and was not remembered.
  EXPECT_EQ(find_all("*.x"), Names{"A.X"});
}

}  // namespace
