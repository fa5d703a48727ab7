/*
 * Sets up a scratch drive and the environment, calls read_board_setup and checks what it gathers.
 * The input comes from a configuration file, the static file that WAFFLE names and
 * TALMAIL_SPOOL_LAYOUT; a table says which of them are present and what is due. One test walks the
 * table on a single tree, so it resets these sources before each read.
 */
#include "board/setup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/captured_output.h"
#include "support/scratch_drive.h"

using namespace testing_support;

namespace {

class BoardSetupTest : public ScratchDriveTest {
 protected:
  // Environment variables belong to the whole process and would otherwise reach the tests that run
  // after this one.
  void TearDown() override {
    ::unsetenv("WAFFLE");
    ::unsetenv("TALMAIL_SPOOL_LAYOUT");
  }
};

// The second line comes back as outlogfile, and the third sets body_only.
constexpr const char* kConfig = "sites\nc:\\waffle\\admin\\mailadm\nbody\n";
constexpr const char* kStatic = "node: mybox\nalias: mbx\nspool: c:\\spool\nwaffle: c:\\waffle\n";

struct SetupCase {
  const char* what;
  std::optional<std::string> config;       // none: no configuration file
  std::optional<std::string> static_file;  // none: WAFFLE unset
  std::optional<std::string> layout;       // TALMAIL_SPOOL_LAYOUT; none: unset
  talmail::ConfigRead read;
  int config_error;
  std::string spooldir;
  std::string admin;
  std::string errlogfile;
  std::string local_names;
  bool layout_known = true;
};

// errlogfile is the admin directory plus \talmail, and empty without one. local_names joins node
// and alias with a space, which stays when a name is missing: "mybox " or " ".
const SetupCase kCases[] = {
    {"a board whose files are right", kConfig, kStatic, std::nullopt, talmail::ConfigRead::kRead, 0,
     "c:\\spool", "c:\\waffle\\admin", "c:\\waffle\\admin\\talmail", "mybox mbx"},
    {"no configuration file", std::nullopt, kStatic, std::nullopt, talmail::ConfigRead::kNotOpened,
     ENOENT, "c:\\spool", "c:\\waffle\\admin", "c:\\waffle\\admin\\talmail", "mybox mbx"},
    {"WAFFLE unset", kConfig, std::nullopt, std::nullopt, talmail::ConfigRead::kRead, 0, "", "", "",
     " "},
    {"no Waffle directory", kConfig, "node: mybox\nspool: c:\\spool\n", std::nullopt,
     talmail::ConfigRead::kRead, 0, "c:\\spool", "", "", "mybox "},
    {"a layout that names none", kConfig, kStatic, "tailor", talmail::ConfigRead::kRead, 0,
     "c:\\spool", "c:\\waffle\\admin", "c:\\waffle\\admin\\talmail", "mybox mbx", false},
};

// The reader says nothing and writes nothing: the run tells what failed,
// and the tools that only look tell it their way.
TEST_F(BoardSetupTest, ReadsWhatTheRunReadsSilently) {
  for (const SetupCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // Without this, the row with no configuration file would open the one left by the row before
    // and see no ENOENT.
    tree.remove("talmail.cfg");
    if (c.config) tree.write("talmail.cfg", *c.config);
    ::unsetenv("WAFFLE");
    if (c.static_file) {
      tree.write("waffle/static", *c.static_file);
      ::setenv("WAFFLE", "c:\\waffle\\static", 1);
    }
    ::unsetenv("TALMAIL_SPOOL_LAYOUT");
    if (c.layout) ::setenv("TALMAIL_SPOOL_LAYOUT", c.layout->c_str(), 1);
    // Must stand before the read, so that what it prints is caught.
    CapturedStdout captured;
    talmail::BoardSetup setup = talmail::read_board_setup("c:\\talmail.cfg");
    EXPECT_EQ(captured.text(), "");
    EXPECT_EQ(setup.config, c.read);
    EXPECT_EQ(setup.config_failure.error(), c.config_error);
    // A read without an error leaves the path empty as well.
    EXPECT_EQ(setup.config_failure.path(), c.config_error != 0 ? "c:\\talmail.cfg" : "");
    EXPECT_EQ(setup.settings.outlogfile, c.config ? "c:\\waffle\\admin\\mailadm" : "");
    EXPECT_EQ(setup.body_only, c.config.has_value());
    EXPECT_EQ(setup.settings.spooldir, c.spooldir);
    EXPECT_EQ(setup.settings.maindir, c.admin);
    EXPECT_EQ(setup.errlogfile, c.errlogfile);
    EXPECT_EQ(setup.local_names, c.local_names);
    EXPECT_EQ(setup.layout_known, c.layout_known);
    EXPECT_FALSE(setup.node_config);
  }
  EXPECT_FALSE(tree.exists("ERRLOG"));
}

}  // namespace
