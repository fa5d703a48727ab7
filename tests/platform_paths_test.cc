// Drive letters, per-drive current directories and DOS path resolution on the
// host file system.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/drives.h"
#include "platform/exact_dir.h"
#include "platform/find.h"
#include "platform/resolve.h"
#include "platform/text_file.h"
#include "support/case_names.h"
#include "support/no_free_handle.h"
#include "support/temp_tree.h"
#include "support/unprivileged_user.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Counted from 0 for A:, as getdisk and setdisk do. getcurdir counts from 1 and takes 0 for the
// current drive, hence the "+ 1" wherever one of these is passed to it.
constexpr int kDriveC = 2;
constexpr int kDriveD = 3;
constexpr int kDriveE = 4;

// The directory comes without drive letter or leading backslash, so the root is "". A failure
// returns "" too, and only the expectation here tells the two apart.
std::string curdir(int drive = 0) {
  dos::StatusOr<std::string> directory = dos::getcurdir(drive);
  EXPECT_TRUE(directory.ok()) << "drive " << drive;
  return directory.value_or("");
}

// The host path a DOS path resolves to, or "" when it names nothing.
std::string host_of(const std::string& path) {
  // Uses kExisting, so a last component that does not exist makes the path resolve to nothing
  // instead of to a name that could be created.
  dos::HostPath found;
  return dos::resolve(path, dos::Resolve::kExisting, found) ? found.host : std::string();
}

TEST(PlatformDrives, DriveCUnsetIsTheHostRoot) {
  TempTree tree;
  tree.write("sub/f.txt", "x");
  DriveScope scope(std::nullopt, tree.path("sub"));
  // Drops the leading slash, as getcurdir reports none: a host directory "/tmp/x/sub" becomes
  // "tmp\x\sub".
  std::string dos_dir = tree.path("sub").substr(1);
  std::replace(dos_dir.begin(), dos_dir.end(), '/', '\\');
  std::string host_dir;
  EXPECT_TRUE(dos::start_directory_known(host_dir));
  EXPECT_EQ(dos::getdisk(), kDriveC);
  EXPECT_EQ(curdir(), dos_dir);
  EXPECT_EQ(host_of("C:\\" + dos_dir + "\\F.TXT"), tree.path("sub/f.txt"));
  EXPECT_EQ(host_of("\\"), "/");
}

struct StartCase {
  const char* name;
  const char* cwd;  // below the tree
  // Counted from 0, as getdisk returns it.
  int drive;
  const char* directory;
};

void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.cwd;
}

class PlatformStart : public testing::TestWithParam<StartCase> {};

TEST_P(PlatformStart, LongestMappedRootWins) {
  TempTree tree;
  // D:'s root lies inside C:'s, and c/dx begins with the same letters as c/d without lying below
  // it.
  for (const char* dir : {"c/a/b", "c/d/x/y", "c/dx"})
    tree.mkdir(dir);
  // c/d/x/y is below both roots. The longer one must win, giving D: with "x\y" and not C: with
  // "d\x\y".
  DriveScope scope(tree.path("c"), tree.path(GetParam().cwd), {{'D', tree.path("c/d")}});
  std::string host_dir;
  EXPECT_TRUE(dos::start_directory_known(host_dir));
  EXPECT_EQ(host_dir, tree.path(GetParam().cwd));
  EXPECT_EQ(dos::getdisk(), GetParam().drive);
  EXPECT_EQ(curdir(), GetParam().directory);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformStart,
                         testing::Values(StartCase{"RootOfC", "c", kDriveC, ""},
                                         StartCase{"BelowC", "c/a/b", kDriveC, "a\\b"},
                                         StartCase{"RootOfD", "c/d", kDriveD, ""},
                                         StartCase{"BelowD", "c/d/x/y", kDriveD, "x\\y"},
                                         // A root is a prefix of whole components only.
                                         StartCase{"BesideD", "c/dx", kDriveC, "dx"}),
                         CaseName());

TEST(PlatformDrives, WorkingDirectoryUnderNoDriveIsReported) {
  TempTree tree;
  tree.mkdir("drive");
  tree.mkdir("elsewhere");
  DriveScope scope(tree.path("drive"), tree.path("elsewhere"));
  std::string host_dir;
  // The call fails but still fills in the host directory, so that a message can name it.
  EXPECT_FALSE(dos::start_directory_known(host_dir));
  EXPECT_EQ(host_dir, tree.path("elsewhere"));
}

TEST(PlatformDrives, EachDriveKeepsItsOwnCurrentDirectory) {
  TempTree tree;
  tree.write("c/a/f.txt", "on c");
  tree.mkdir("d/b/c");
  DriveScope scope(tree.path("c"), tree.path("c"), {{'D', tree.path("d")}});
  ASSERT_TRUE(dos::chdir("a").ok());
  // Switching drives must leave C:'s directory "a" alone; it is asked for again below while D: is
  // current.
  dos::setdisk(kDriveD);
  EXPECT_EQ(dos::getdisk(), kDriveD);
  EXPECT_EQ(curdir(), "");
  ASSERT_TRUE(dos::chdir("b").ok());
  EXPECT_EQ(curdir(), "b");
  // Drive 3 in getcurdir's count, that is C:, though D: is current.
  EXPECT_EQ(curdir(kDriveC + 1), "a");
  // A drive prefix without a separator is relative to that drive's directory.
  EXPECT_EQ(host_of("C:f.txt"), tree.path("c/a/f.txt"));
  // Changing another drive's directory leaves the current drive where it is.
  ASSERT_TRUE(dos::chdir("C:\\").ok());
  EXPECT_EQ(dos::getdisk(), kDriveD);
  EXPECT_EQ(curdir(kDriveC + 1), "");
  EXPECT_EQ(curdir(), "b");
  // Starts from D:'s current directory "b" and so reaches b\c; taken from D:'s root, "c" would not
  // exist.
  ASSERT_TRUE(dos::chdir("D:c").ok());
  EXPECT_EQ(curdir(), "b\\c");
}

struct MissingDriveCase {
  const char* name;
  const char* path;
};

void PrintTo(const MissingDriveCase& c, std::ostream* os) {
  *os << '"' << c.path << '"';
}

class PlatformMissingDrive : public testing::TestWithParam<MissingDriveCase> {};

// E: is not mapped, F: is mapped to a directory that does not exist.
TEST_P(PlatformMissingDrive, EveryPathFails) {
  TempTree tree;
  tree.mkdir("c/x");
  DriveScope scope(tree.path("c"), tree.path("c"), {{'F', tree.path("gone")}});
  // An unmapped drive can be made current, and getdisk then reports it. The failure comes only
  // when a path on it is used.
  dos::setdisk(kDriveE);
  EXPECT_EQ(dos::getdisk(), kDriveE);
  std::string path = GetParam().path;
  EXPECT_FALSE(dos::chdir(path).ok());
  EXPECT_EQ(errno, ENOENT);
  // Mode "w" would create the file, so a path that fell back to another drive would leave a trace
  // for the listing at the end.
  EXPECT_FALSE(dos::File::open(path + "\\new.txt", "w").is_open());
  dos::ffblk block;
  EXPECT_EQ(dos::findfirst(path + "\\*.*", block, 0), -1);
  // 0 and kDriveE + 1 are the same drive here, asked for as the current one and by number.
  EXPECT_FALSE(dos::getcurdir(0).ok());
  EXPECT_FALSE(dos::getcurdir(kDriveE + 1).ok());
  // C: is still usable after the failures. Its root then holds only "x", and F:'s missing root has
  // not been made.
  dos::setdisk(kDriveC);
  EXPECT_TRUE(dos::chdir("x").ok());
  EXPECT_EQ(tree.list("c"), std::vector<std::string>{"x"});
  EXPECT_FALSE(tree.exists("gone"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformMissingDrive,
                         testing::Values(MissingDriveCase{"Root", "\\"},
                                         MissingDriveCase{"Relative", "x"},
                                         MissingDriveCase{"OnEFromItsRoot", "E:\\x"},
                                         MissingDriveCase{"OnERelative", "e:x"},
                                         MissingDriveCase{"RootOfF", "F:\\"},
                                         MissingDriveCase{"OnFRelative", "F:x"}),
                         CaseName());

// Fixture: drive C mapped to tree/c, current directory \A.
class PlatformPaths : public testing::Test {
 protected:
  // make_tree runs as an argument, so the directories exist before the drive scope is built on
  // them. tree_ is ready by then because it is declared before scope_.
  PlatformPaths() : scope_(make_tree(tree_), tree_.path("c/a")) {}

  // Static because it is called while the fixture is still being built: it works only on the tree
  // it is given.
  static std::string make_tree(const TempTree& tree) {
    tree.write("c/a/b/file.txt", "x");
    tree.write("outside/secret.txt", "secret");
    return tree.path("c");
  }

  TempTree tree_;
  DriveScope scope_;
};

struct FormCase {
  const char* name;
  const char* path;
  const char* host;  // below tree/c; nullptr when the path names nothing
};

void PrintTo(const FormCase& c, std::ostream* os) {
  *os << '"' << c.path << '"';
}

class PlatformPathForms : public PlatformPaths, public testing::WithParamInterface<FormCase> {};

TEST_P(PlatformPathForms, Resolve) {
  const FormCase& c = GetParam();
  // A null host expects "", which is what host_of gives for nothing. An empty host expects tree/c
  // itself, the drive's root, so the two must not be confused in the table.
  EXPECT_EQ(host_of(c.path), c.host ? tree_.path("c") + c.host : "");
}

// Relative forms start from \A. "..\a\b\..\b\file.txt" goes to the root, a, a\b, back to a, then b
// again. "file.txt" alone is missing because the file lies in b. "C:" without a name resolves to
// nothing, while "." gives the current directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformPathForms,
    testing::Values(FormCase{"Relative", "b\\file.txt", "/a/b/file.txt"},
                    FormCase{"RelativeBySlash", "b/file.txt", "/a/b/file.txt"},
                    FormCase{"FromTheRoot", "\\a\\b\\file.txt", "/a/b/file.txt"},
                    FormCase{"MixedSeparators", "/a/b\\file.txt", "/a/b/file.txt"},
                    FormCase{"DriveAndRoot", "C:\\a\\b\\file.txt", "/a/b/file.txt"},
                    FormCase{"DriveRelative", "c:b\\file.txt", "/a/b/file.txt"},
                    FormCase{"Dots", ".\\b\\.\\file.txt", "/a/b/file.txt"},
                    FormCase{"DotDots", "..\\a\\b\\..\\b\\file.txt", "/a/b/file.txt"},
                    FormCase{"DoubledSeparator", "b\\\\file.txt", "/a/b/file.txt"},
                    FormCase{"Root", "\\", ""}, FormCase{"Dot", ".", "/a"},
                    FormCase{"DotDotToTheRoot", "..", ""},
                    FormCase{"FileForDirectory", "b\\file.txt\\x", nullptr},
                    FormCase{"MissingDirectory", "c\\file.txt", nullptr},
                    FormCase{"MissingFile", "file.txt", nullptr}, FormCase{"Empty", "", nullptr},
                    FormCase{"DriveAlone", "C:", nullptr},
                    FormCase{"DigitForDrive", "1:\\", nullptr}),
    CaseName());

// Whether a path begins with a drive is what the resolver takes it for: a
// file in the current directory whose name only looks like "X:..." is not
// what a path of that spelling names.
struct DriveCase {
  const char* name;
  const char* path;
  bool drive;
  const char* host;  // below tree/c; nullptr when the path names nothing
};

void PrintTo(const DriveCase& c, std::ostream* os) {
  *os << '"' << c.path << '"';
}

class PlatformDrivePrefix : public PlatformPaths, public testing::WithParamInterface<DriveCase> {
 protected:
  void SetUp() override {
    // These files are bait. With "1:x" present on the host, a path "1:x" that resolves to nothing
    // proves that it was read as a drive and not as a file name.
    for (const char* name : {"x", "1:x", "\xE9:x", ":x", "ab:x"})
      tree_.write(std::string("c/a/") + name, "x");
  }
};

TEST_P(PlatformDrivePrefix, IsWhatTheResolverTakesForADrive) {
  const DriveCase& c = GetParam();
  // has_drive and the resolver must agree: if one took a prefix for a drive and the other did not,
  // a caller that asks first would treat the path as something it is not.
  EXPECT_EQ(dos::has_drive(c.path), c.drive);
  EXPECT_EQ(host_of(c.path), c.host ? tree_.path("c") + c.host : "");
}

// A single byte before the colon makes a drive, even a digit or a byte above 0x7F, and such a
// drive is simply not mapped. With no byte or two bytes before it, the colon is part of a plain
// name.
INSTANTIATE_TEST_SUITE_P(Cases, PlatformDrivePrefix,
                         testing::Values(DriveCase{"PlainName", "x", false, "/a/x"},
                                         DriveCase{"DriveRelative", "C:x", true, "/a/x"},
                                         DriveCase{"LowerCaseDrive", "c:x", true, "/a/x"},
                                         DriveCase{"DriveAndRoot", "C:\\a\\x", true, "/a/x"},
                                         DriveCase{"DriveAlone", "C:", true, nullptr},
                                         DriveCase{"UnmappedDrive", "Z:x", true, nullptr},
                                         DriveCase{"DigitForDrive", "1:x", true, nullptr},
                                         DriveCase{"NonAsciiForDrive", "\xE9:x", true, nullptr},
                                         DriveCase{"ColonFirst", ":x", false, "/a/:x"},
                                         DriveCase{"TwoLettersBeforeColon", "ab:x", false,
                                                   "/a/ab:x"},
                                         DriveCase{"LetterAlone", "C", false, nullptr},
                                         DriveCase{"Empty", "", false, nullptr}),
                         CaseName());

struct CaseCase {
  const char* name;
  std::vector<const char*> host;  // names in one directory
  const char* wanted;
  // The host spelling expected, which is also what that file holds.
  const char* stored;
};

void PrintTo(const CaseCase& c, std::ostream* os) {
  *os << c.wanted << " -> " << c.stored;
}

class PlatformLetterCase : public testing::TestWithParam<CaseCase> {};

TEST_P(PlatformLetterCase, ExactCaseFirstThenFirstInByteOrder) {
  TempTree tree;
  // Each file holds its own name, so the line read back tells which of the variants was opened.
  for (const char* name : GetParam().host)
    tree.write(std::string("Dir/") + name, name);
  DriveScope scope(tree.root(), tree.root());
  std::string wanted = std::string("dIR\\") + GetParam().wanted;
  // stored_name and File::open have to pick the same file; otherwise a name shown to the user
  // could differ from the file being read.
  EXPECT_EQ(dos::stored_name(wanted), GetParam().stored);
  dos::File file = dos::File::open(wanted, "r");
  std::string line;
  ASSERT_TRUE(file.read_line(line));
  EXPECT_EQ(line, GetParam().stored);
}

// Capitals come before small letters in byte order. "Abc" matches neither ABC nor abc exactly, so
// ABC is taken; among aBc, abC and Abc, a request for "ABC" gets Abc.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformLetterCase,
    testing::Values(CaseCase{"OneSpelling", {"Mixed.Txt"}, "MIXED.TXT", "Mixed.Txt"},
                    CaseCase{"OfTwoExactLower", {"ABC", "abc"}, "abc", "abc"},
                    CaseCase{"OfTwoExactUpper", {"ABC", "abc"}, "ABC", "ABC"},
                    CaseCase{"OfTwoFirstInByteOrder", {"ABC", "abc"}, "Abc", "ABC"},
                    CaseCase{"OfThreeFirstInByteOrder", {"aBc", "abC", "Abc"}, "ABC", "Abc"},
                    CaseCase{"OfThreeExact", {"aBc", "abC", "Abc"}, "abC", "abC"}),
    CaseName());

TEST_F(PlatformPaths, CreatedFileGetsItsNameAsWritten) {
  // Nothing matches yet, so the name comes back as written, which is also how the file is then
  // created.
  EXPECT_EQ(dos::stored_name("B\\NewFile.TXT"), "NewFile.TXT");
  EXPECT_TRUE(dos::File::open("B\\NewFile.TXT", "w").is_open());
  EXPECT_TRUE(dos::File::open("b\\FILE.TXT", "w").is_open());
  // Opening "b\FILE.TXT" for writing emptied the existing file.txt and did not put a second file
  // beside it.
  EXPECT_EQ(tree_.list("c/a/b"), (std::vector<std::string>{"NewFile.TXT", "file.txt"}));
  EXPECT_EQ(tree_.read("c/a/b/file.txt"), "");
  EXPECT_EQ(dos::stored_name("B\\NEWFILE.txt"), "NewFile.TXT");
}

TEST_F(PlatformPaths, StoredNameIsTheHostSpellingOfTheLastComponent) {
  tree_.mkdir("c/a/Sub/Inner");
  EXPECT_EQ(dos::stored_name("SUB"), "Sub");
  EXPECT_EQ(dos::stored_name("sub\\INNER"), "Inner");
  // Dots are worked out before the last component is taken: "." leaves Inner as the last one, ".."
  // leaves Sub.
  EXPECT_EQ(dos::stored_name("sub\\inner\\."), "Inner");
  EXPECT_EQ(dos::stored_name("sub\\inner\\.."), "Sub");
  // When the directory is missing, the last component is returned as written instead of failing.
  EXPECT_EQ(dos::stored_name("c:\\A\\missing\\x.txt"), "x.txt");
}

// A listing taken for a case-insensitive look-up must not hide a file that
// appears afterwards.
TEST_F(PlatformPaths, FileCreatedBehindOurBackIsFound) {
  // The capitals differ from the stored name, so this look-up has to list the directory. Later.txt
  // is added only after that.
  EXPECT_EQ(dos::stored_name("B\\FILE.TXT"), "file.txt");
  tree_.write("c/a/b/Later.txt", "x");
  EXPECT_EQ(host_of("B\\LATER.TXT"), tree_.path("c/a/b/Later.txt"));
}

TEST_F(PlatformPaths, EmptyPathNamesNothing) {
  EXPECT_FALSE(dos::chdir("").ok());
  EXPECT_EQ(curdir(), "a");
  // The three modes that can create a file are tried too; the listing below shows that none was
  // made.
  for (const char* mode : {"r", "a", "a+", "w"}) {
    EXPECT_FALSE(dos::File::open("", mode).is_open()) << mode;
  }
  EXPECT_EQ(tree_.list("c/a"), std::vector<std::string>{"b"});
}

TEST_F(PlatformPaths, DotDotAtTheRootFails) {
  ASSERT_TRUE(dos::chdir("\\").ok());
  EXPECT_FALSE(dos::chdir("..").ok());
  EXPECT_EQ(curdir(), "");
  EXPECT_FALSE(dos::chdir("\\..").ok());
  EXPECT_EQ(curdir(), "");
  ASSERT_TRUE(dos::chdir("a\\b").ok());
  // From \A\B two steps reach the root and the third fails. The whole call must then fail: the
  // steps that were possible are not kept, and the directory is still a\b.
  EXPECT_FALSE(dos::chdir("..\\..\\..\\a").ok());
  EXPECT_EQ(curdir(), "a\\b");
  EXPECT_TRUE(dos::chdir("..\\..").ok());
  EXPECT_EQ(curdir(), "");
}

struct EscapeCase {
  const char* name;
  const char* path;
  const char* directory;  // a directory on the way, which must not be entered
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
  *os << c.path;
}

class PlatformEscape : public PlatformPaths, public testing::WithParamInterface<EscapeCase> {};

// tree/outside/secret.txt lies next to the drive root tree/c.
TEST_P(PlatformEscape, NoRouteLeadsAboveTheRoot) {
  // Four kinds of link out of the drive: absolute to a directory, relative to a directory,
  // relative to a file, and "up", which climbs from c/a/b to the tree's root, one level above the
  // drive's.
  fs::create_symlink(tree_.path("outside"), tree_.path("c/abs"));
  fs::create_symlink("../outside", tree_.path("c/rel"));
  fs::create_symlink("../../outside/secret.txt", tree_.path("c/a/file.lnk"));
  fs::create_symlink("../../..", tree_.path("c/a/b/up"));
  const EscapeCase& c = GetParam();
  EXPECT_EQ(host_of(c.path), "");
  EXPECT_FALSE(dos::File::open(c.path, "r").is_open());
  // Appending would alter the secret file or make a new one outside, which the checks of
  // tree/outside below would show.
  EXPECT_FALSE(dos::File::open(c.path, "a").is_open());
  // Taking the last name as written must not take a link as written either.
  EXPECT_FALSE(dos::File::open(c.path, "w", dos::CtrlZ::kEndsInput, dos::Name::kExact).is_open());
  // A target behind a link must be refused as well, and the source has to stay where it was.
  EXPECT_FALSE(dos::rename("b\\file.txt", c.path, dos::Name::kExact).ok());
  EXPECT_TRUE(tree_.exists("c/a/b/file.txt"));
  EXPECT_EQ(tree_.list("outside"), std::vector<std::string>{"secret.txt"});
  EXPECT_EQ(tree_.read("outside/secret.txt"), "secret");
  // Entering must fail on its own account, since a later plain name would be opened inside the
  // directory entered. For the link to a file there is no directory to enter at all.
  EXPECT_FALSE(dos::chdir(c.directory).ok());
  EXPECT_EQ(curdir(), "a");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformEscape,
    testing::Values(
        EscapeCase{"DotDotsFromHere", "..\\..\\outside\\secret.txt", "..\\..\\outside"},
        EscapeCase{"DotDotsFromBelow", "b\\..\\..\\..\\outside\\secret.txt", "b\\..\\..\\.."},
        EscapeCase{"DotDotsFromTheRoot", "\\a\\..\\..\\outside\\secret.txt", "\\a\\..\\.."},
        EscapeCase{"AbsoluteLink", "\\abs\\secret.txt", "\\abs"},
        EscapeCase{"RelativeLink", "\\rel\\secret.txt", "\\rel"},
        EscapeCase{"LinkUpwards", "b\\up\\outside\\secret.txt", "b\\up"},
        EscapeCase{"LinkToAFile", "file.lnk", "file.lnk"}),
    CaseName());

// A directory entered through a link is left the way it came, so a walk that
// enters a linked site directory and goes ".." is back where it started.
TEST_F(PlatformPaths, LinkWithinTheDriveIsFollowed) {
  fs::create_symlink("b", tree_.path("c/a/inside"));
  // The resolved path may still go through the link, so both sides are compared by the real file,
  // after fs::canonical has followed it.
  EXPECT_EQ(fs::canonical(host_of("INSIDE\\FILE.TXT")).string(), tree_.path("c/a/b/file.txt"));
  ASSERT_TRUE(dos::chdir("inside").ok());
  // The directory keeps the name of the link and not that of its target b, so ".." only has to
  // drop the last component.
  EXPECT_EQ(curdir(), "a\\inside");
  ASSERT_TRUE(dos::chdir("..").ok());
  EXPECT_EQ(curdir(), "a");
}

// The current directory is replaced by a link to outside after it was entered.
// A plain name is still opened in the directory that was entered.
TEST_F(PlatformPaths, CurrentDirectorySwappedForLinkDoesNotLeadOut) {
  tree_.write("c/a/b/kept.txt", "kept\r\n");
  ASSERT_TRUE(dos::chdir("b").ok());
  // The directory entered now goes by the name "old", and the link made next takes over its former
  // path. Anything that looked up "a\b" again would end in tree/outside.
  fs::rename(tree_.path("c/a/b"), tree_.path("c/a/old"));
  fs::create_symlink(tree_.path("outside"), tree_.path("c/a/b"));
  EXPECT_EQ(host_of("secret.txt"), "");
  EXPECT_FALSE(dos::File::open("secret.txt", "r").is_open());
  EXPECT_FALSE(dos::File::open("new.txt", "w").is_open());
  EXPECT_EQ(tree_.list("outside"), std::vector<std::string>{"secret.txt"});
  // kept.txt now lies in c/a/old. It can still be opened by its plain name because the directory
  // entered is used, not the path it was entered by.
  dos::File kept = dos::File::open("kept.txt", "r");
  std::string line;
  EXPECT_TRUE(kept.read_line(line));
  EXPECT_EQ(line, "kept");
}

// A directory entered that could not be held open is used by its path.
TEST_F(PlatformPaths, DirectoryNotHeldOpenIsUsedByItsPath) {
  tree_.write("c/a/b/kept.txt", "kept\r\n");
  {
    // With no handle free, chdir cannot keep the directory open, yet it must succeed. Handles are
    // free again when the block ends, so the open below can work.
    NoFreeHandle none;
    ASSERT_TRUE(dos::chdir("b").ok());
  }
  EXPECT_EQ(curdir(), "a\\b");
  dos::File kept = dos::File::open("kept.txt", "r");
  std::string line;
  EXPECT_TRUE(kept.read_line(line));
  EXPECT_EQ(line, "kept");
}

// ... and its sub-directories are found by their exact names, never taken
// for missing, as a spool's job directories would be.
TEST_F(PlatformPaths, DirectoryNotHeldOpenStillGivesItsSubdirectories) {
  // "X." ends in a dot, which a directory search would not report as a valid name; it has to be
  // found by its exact spelling.
  tree_.write("c/a/b/X./X.job", "C rmail anna\n");
  {
    NoFreeHandle none;
    ASSERT_TRUE(dos::chdir("b").ok());
  }
  dos::StatusOr<dos::UniqueFd> jobs = dos::open_subdirectory("X.");
  ASSERT_TRUE(jobs.ok()) << jobs.status().text();
  // Lists through the open directory, so jobs must outlive this call.
  dos::StatusOr<std::vector<std::string>> files = dos::plain_files_in(jobs.value());
  ASSERT_TRUE(files.ok());
  EXPECT_EQ(*files, std::vector<std::string>{"X.job"});
}

struct ExactCase {
  const char* name;
  const char* path;
  dos::Resolve how;
  const char* host;  // below tree/c; nullptr when the path names nothing
};

void PrintTo(const ExactCase& c, std::ostream* os) {
  *os << '"' << c.path << "\" " << static_cast<int>(c.how);
}

class PlatformExactName : public PlatformPaths, public testing::WithParamInterface<ExactCase> {
 protected:
  void SetUp() override { tree_.write("c/a/MAILADM", "old\r\n"); }
};

// Only the last component is taken as written; the directories on the way are
// still looked up with letter case ignored.
TEST_P(PlatformExactName, Resolve) {
  const ExactCase& c = GetParam();
  dos::HostPath found;
  bool resolved = dos::resolve(c.path, c.how, found);
  ASSERT_EQ(resolved, c.host != nullptr);
  if (!resolved) return;
  EXPECT_EQ(found.host, tree_.path("c") + c.host);
  // The name is the last component of the host path, in the spelling that was chosen for it.
  EXPECT_EQ(found.name, fs::path(c.host).filename().string());
}

// Short names that keep the table below readable.
constexpr dos::Resolve kExact = dos::Resolve::kExactName;
constexpr dos::Resolve kMayCreate = dos::Resolve::kMayCreate;

// With kExact "mailadm" resolves to a file that does not exist yet, beside MAILADM; kMayCreate
// takes MAILADM instead. In "B\FILE.TXT" the directory becomes the stored b, while FILE.TXT stays
// as written although file.txt is there.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformExactName,
    testing::Values(ExactCase{"BesideItsCaseVariant", "mailadm", kExact, "/a/mailadm"},
                    ExactCase{"MayCreateTakesTheVariant", "mailadm", kMayCreate, "/a/MAILADM"},
                    ExactCase{"AsStored", "MAILADM", kExact, "/a/MAILADM"},
                    ExactCase{"DirectoryInAnyCase", "B\\FILE.TXT", kExact, "/a/b/FILE.TXT"},
                    ExactCase{"FromTheRootInAnyCase", "\\A\\B\\file.txt", kExact, "/a/b/file.txt"},
                    ExactCase{"MissingDirectory", "missing\\x", kExact, nullptr},
                    ExactCase{"FileForDirectory", "b\\file.txt\\x", kExact, nullptr}),
    CaseName());

class PlatformExactOpen : public PlatformPaths, public testing::WithParamInterface<const char*> {};

TEST_P(PlatformExactOpen, CreatesTheNameBesideItsCaseVariant) {
  tree_.write("c/a/MAILADM", "old\r\n");
  dos::File file =
      dos::File::open("mailadm", GetParam(), dos::CtrlZ::kEndsInput, dos::Name::kExact);
  ASSERT_TRUE(file.is_open());
  EXPECT_TRUE(file.write("new\n"));
  // Closed before the contents are compared, so that what was written has reached the file.
  EXPECT_TRUE(file.close());
  EXPECT_EQ(tree_.list("c/a"), (std::vector<std::string>{"MAILADM", "b", "mailadm"}));
  EXPECT_EQ(tree_.read("c/a/MAILADM"), "old\r\n");
  // The "\n" written is stored as "\r\n". Even in the append modes the file starts empty and takes
  // nothing from MAILADM.
  EXPECT_EQ(tree_.read("c/a/mailadm"), "new\r\n");
}

// gtest allows only letters, digits and underscores in a test's name, so "a+" could not serve as
// one itself.
INSTANTIATE_TEST_SUITE_P(Cases, PlatformExactOpen, testing::Values("w", "a", "a+"), ModeName());

TEST_F(PlatformPaths, ExactNameReadsNoCaseVariant) {
  tree_.write("c/a/MAILADM", "old\r\n");
  errno = 0;
  // Mode "r" creates nothing, so the exact name is reported missing even though its case variant
  // could be read.
  EXPECT_FALSE(
      dos::File::open("mailadm", "r", dos::CtrlZ::kEndsInput, dos::Name::kExact).is_open());
  EXPECT_EQ(errno, ENOENT);
}

struct RenameCase {
  const char* name;
  dos::Name how;
  std::vector<std::string> listing;  // of tree/c/a afterwards
  const char* moved;                 // the file that holds what was moved
};

void PrintTo(const RenameCase& c, std::ostream* os) {
  *os << (c.how == dos::Name::kExact ? "exact" : "any case");
}

class PlatformRenameName : public PlatformPaths, public testing::WithParamInterface<RenameCase> {};

TEST_P(PlatformRenameName, TargetWithAnotherSpelling) {
  tree_.write("c/a/MAILADM", "old");
  tree_.write("c/a/tmpmadm.mrx", "moved");
  // The source is written in capitals but stored in small letters and is found either way: the
  // last argument decides only how the target is taken.
  ASSERT_TRUE(dos::rename("TMPMADM.MRX", "mailadm", GetParam().how).ok());
  EXPECT_EQ(tree_.list("c/a"), GetParam().listing);
  EXPECT_EQ(tree_.read(std::string("c/a/") + GetParam().moved), "moved");
  if (GetParam().how == dos::Name::kExact) {
    EXPECT_EQ(tree_.read("c/a/MAILADM"), "old");
  }
}

// With kAnyCase the existing MAILADM is replaced and keeps its spelling; with kExact a second file
// appears and MAILADM keeps its contents.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformRenameName,
    testing::Values(RenameCase{"Exact", dos::Name::kExact, {"MAILADM", "b", "mailadm"}, "mailadm"},
                    RenameCase{"AnyCase", dos::Name::kAnyCase, {"MAILADM", "b"}, "MAILADM"}),
    CaseName());

// A directory that may be searched and written but not listed: a name is
// found there only when written in its exact case.  Lowering the number of
// free handles would not tell the cases apart, as the open needs one too.
TEST(PlatformUnreadableDirectory, FailedLookUpIsNoMissingName) {
  TempTree tree;
  tree.write("c/d/MAILADM", "old\r\n");
  // Other users need the search permission on every directory above c/d; without it EACCES would
  // come from the way there and prove nothing about the listing.
  for (const char* dir : {"", "c"})
    fs::permissions(tree.path(dir), fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
  // Mode 0333: entries can be opened and created by name, but the directory cannot be read.
  fs::permissions(
      tree.path("c/d"),
      fs::perms::all & ~(fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read));
  // Open to everyone, so that the file's own mode cannot be what refuses it.
  fs::permissions(tree.path("c/d/MAILADM"), fs::perms::all);
  DriveScope scope(tree.path("c"), tree.path("c/d"));
  {
    UnprivilegedUser nobody;
    if (!nobody.switched()) GTEST_SKIP() << "no other user to switch to";
    std::error_code listed;
    // The error_code form reports a refusal instead of throwing. If the listing succeeds, this
    // user is not held back by the mode and the checks below would mean nothing.
    fs::directory_iterator listing(tree.path("c/d"), listed);
    if (!listed) GTEST_SKIP() << "the directory can be listed all the same";
    // "w" and the append modes must fail as well. Creating "mailadm" without a listing could put a
    // second log beside MAILADM, which nobody was able to see.
    for (const char* mode : {"r", "a", "a+", "w"}) {
      errno = 0;
      EXPECT_FALSE(dos::File::open("mailadm", mode).is_open()) << mode;
      EXPECT_EQ(errno, EACCES) << mode;
    }
    errno = 0;
    // False alone would read as a missing file; errno tells the caller that the look-up failed.
    EXPECT_FALSE(dos::exists("mailadm"));
    EXPECT_EQ(errno, EACCES);
    dos::ffblk block;
    errno = 0;
    // A search always needs the listing, so it fails with EACCES and not with the ENOENT of an
    // empty directory.
    EXPECT_EQ(dos::findfirst("*.*", block, 0), -1);
    EXPECT_EQ(errno, EACCES);
    // The exact spelling needs no listing.
    dos::File log = dos::File::open("MAILADM", "a");
    ASSERT_TRUE(log.is_open());
    EXPECT_TRUE(log.write("new\n"));
    EXPECT_TRUE(log.close());
  }
  // Checked once the block above has ended, since the other user could not list the directory. No
  // "mailadm" was left behind by the failed opens.
  EXPECT_EQ(tree.list("c/d"), std::vector<std::string>{"MAILADM"});
  EXPECT_EQ(tree.read("c/d/MAILADM"), "old\r\nnew\r\n");
}

}  // namespace
