/*
 * Looks keys up in a Waffle static file on a scratch drive and checks both the answer and what is
 * said about it. The environment variable WAFFLE names the file; look_up_static() reads it and
 * returns a result, value, path and status without printing. static_value() then reduces that to
 * found or missing and reports an unset variable or an unopened file on standard output and in
 * ERRLOG. A key that is merely absent is reported nowhere. Each test has to set or clear WAFFLE
 * before the look-up, as the variable belongs to the whole process.
 */
#include "board/static_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "diag/errlog.h"
#include "run/startup.h"
#include "support/captured_output.h"
#include "support/scratch_drive.h"

using namespace testing_support;

namespace {

class StaticFileTest : public ScratchDriveTest {
 protected:
  // The variable would otherwise stay set for the next test run in the same process.
  void TearDown() override { ::unsetenv("WAFFLE"); }
};

using Result = talmail::StaticLookup::Result;

// One file content and one key looked up in it; the first member only labels the failure message.
struct LookupCase {
  const char* what;
  std::string search;
  std::string content;
  Result result;
  std::string value;
};

constexpr Result kFound = Result::kFound;
constexpr Result kMissing = Result::kNotFound;

// Longer than the 192 characters a value has room for, so its row expects a cut.
const std::string kLongValue(293, 'v');
// A key line hidden 199 characters into a longer line: only a reader that
// splits lines would find it.
const std::string kHiddenKey = "comment: " + std::string(190, 'c') + "spool: split\n";

// The first line that begins with the key wins, in any letter case, so "spool" also takes
// "spooldir: x". The value starts behind the first colon and loses blanks at both ends, but not
// tabs; for spool and waffle the rows expect small letters and backslashes. In the Ctrl-Z rows the
// letter after \x1A must not be a hex digit, or it would become part of the escape.
const LookupCase kLookups[] = {
    {"key in upper case", "spool", "SPOOL: C:/Spool\n", kFound, "c:\\spool"},
    {"prefix key first wins", "spool", "spooldir: x\nspool: y\n", kFound, "x"},
    {"exact key first wins", "spool", "spool: y\nspooldir: x\n", kFound, "y"},
    {"other keys passed over", "alias", "node: a\n# alias: no\nalias: b\n", kFound, "b"},
    {"blanks before the key", "spool", " spool: x\n", kMissing, ""},
    {"line without colon passed over", "spool", "spool x\nspool: y\n", kFound, "y"},
    {"colon right after the key", "node", "node: mybox\n", kFound, "mybox"},
    {"blank before the colon", "node", "node : mybox\n", kFound, "mybox"},
    {"first colon decides", "node", "node:a:b\n", kFound, "a:b"},
    {"nothing after the colon", "spool", "spool:\n", kFound, ""},
    {"only blanks after the colon", "spool", "spool:   \n", kFound, ""},
    {"short key line", "node", "node:\n", kFound, ""},
    {"outer blanks dropped, inner kept", "alias", "alias:   hub1 hub2  hub3   \n", kFound,
     "hub1 hub2  hub3"},
    {"tab is no blank", "alias", "alias:\thub1\thub2\t\n", kFound, "\thub1\thub2\t"},
    {"slashes and letter case", "waffle", "waffle: C:/Waffle/Bin\n", kFound, "c:\\waffle\\bin"},
    {"CR LF line ends", "spool", "x: 1\r\nspool: c:\\spool\r\n", kFound, "c:\\spool"},
    {"long line read whole", "spool", kHiddenKey + "spool: whole\n", kFound, "whole"},
    {"value cut to its room", "spool", "spool: " + kLongValue + "\n", kFound,
     kLongValue.substr(0, 192)},
    {"last line without line end", "spool", "a: b\nspool: xyz", kFound, "xyz"},
    {"key not in the file", "spool", "node: a\nalias: b\n", kMissing, ""},
    {"empty file", "spool", "", kMissing, ""},
    {"Ctrl-Z ends the scan", "spool", "node: a\n\x1Aspool: x\n", kMissing, ""},
    {"Ctrl-Z as the last byte", "spool", "node: a\n\x1A", kMissing, ""},
    {"Ctrl-Z after the value", "spool", "spool: x\x1Ay\n", kFound, "x"},
};

TEST_F(StaticFileTest, LookupTable) {
  ::setenv("WAFFLE", "C:\\WAFFLE\\STATIC", 1);
  for (const LookupCase& c : kLookups) {
    SCOPED_TRACE(c.what);
    tree.write("waffle/static", c.content);
    // Made anew in each round, so the text checked below belongs to this row alone.
    CapturedStdout captured;
    talmail::StaticLookup lookup = talmail::look_up_static(c.search);
    EXPECT_EQ(lookup.result, c.result);
    EXPECT_EQ(lookup.value, c.value);
    EXPECT_EQ(talmail::static_value(lookup, reporter),
              c.result == kFound ? talmail::StaticValue::kFound : talmail::StaticValue::kMissing);
    EXPECT_EQ(captured.text(), "");
  }
  // Checked once behind all rows: neither a found nor an absent key may have left an entry.
  EXPECT_EQ(tree.read("ERRLOG"), "");
}

TEST_F(StaticFileTest, WaffleUnset) {
  ::unsetenv("WAFFLE");
  CapturedStdout captured;
  talmail::StaticValue result = talmail::static_value(talmail::look_up_static("node"), reporter);
  EXPECT_EQ(captured.text(), "WARNING: The environment variable WAFFLE has not been set...\n");
  EXPECT_EQ(result, talmail::StaticValue::kMissing);
  // The log entry is worded differently from the console warning and ends in CR LF, while the
  // console text ends in a bare newline.
  EXPECT_EQ(errlog(), "DD-MMM-YYYY HH:MM -- Environment variable WAFFLE has not been set.\r\n");
}

TEST_F(StaticFileTest, StaticFileCannotBeOpened) {
  tree.mkdir("waffle/dir");
  // A missing file, a directory and an empty string. The empty string counts as set, so it must
  // lead to the open error and not to the warning for an unset variable.
  const char* const paths[] = {"C:\\WAFFLE\\MISSING", "C:\\WAFFLE\\DIR", ""};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    // Each round expects exactly one entry; without this the second path would find two.
    std::filesystem::remove(tree.path("ERRLOG"));
    ::setenv("WAFFLE", path, 1);
    CapturedStdout captured;
    talmail::StaticValue result = talmail::static_value(talmail::look_up_static("node"), reporter);
    EXPECT_EQ(captured.text(),
              "Error: Cannot open Waffle static file: <" + std::string(path) + "> !\n");
    EXPECT_EQ(result, talmail::StaticValue::kMissing);
    EXPECT_EQ(errlog(), "DD-MMM-YYYY HH:MM -- ERROR: Cannot open waffle static file...\r\n");
  }
}

// The look-up for the tools that only look tells why, and says nothing.
TEST_F(StaticFileTest, QuietLookUp) {
  tree.write("waffle/static", "node: mybox\n");
  tree.mkdir("waffle/dir");
  struct QuietCase {
    // No value means the variable is unset, which is a different case from an empty one.
    std::optional<std::string> waffle;
    std::string search;
    Result result;
    // The errno of the failed open, and 0 wherever no open failed, including a key that is not in
    // the file.
    int error;
    std::string value;
  };
  const QuietCase cases[] = {
      {std::nullopt, "node", Result::kNoWaffle, 0, ""},
      {"C:\\WAFFLE\\STATIC", "node", Result::kFound, 0, "mybox"},
      {"C:\\WAFFLE\\STATIC", "spool", Result::kNotFound, 0, ""},
      {"C:\\WAFFLE\\MISSING", "node", Result::kNotOpened, ENOENT, ""},
      {"C:\\WAFFLE\\DIR", "node", Result::kNotOpened, EISDIR, ""},
  };
  for (const QuietCase& c : cases) {
    SCOPED_TRACE(c.waffle.value_or("unset") + " " + c.search);
    if (c.waffle) {
      ::setenv("WAFFLE", c.waffle->c_str(), 1);
    } else {
      ::unsetenv("WAFFLE");
    }
    CapturedStdout captured;
    talmail::StaticLookup lookup = talmail::look_up_static(c.search);
    EXPECT_EQ(captured.text(), "");
    EXPECT_EQ(lookup.result, c.result);
    // The path comes back as the variable spells it, in DOS form, also when the file could not be
    // opened.
    EXPECT_EQ(lookup.path, c.waffle.value_or(""));
    EXPECT_EQ(lookup.status.error(), c.error);
    EXPECT_EQ(lookup.value, c.value);
  }
  // The file must not even have been created, which is stricter than finding it empty.
  EXPECT_FALSE(tree.exists("ERRLOG"));
}

}  // namespace
