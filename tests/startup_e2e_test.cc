// Runs of the built program through its start-up: the command line, the
// configuration file, the Waffle settings and the enhanced-logging switch.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/run_fixture.h"
#include "support/temp_tree.h"

using namespace testing_support;

namespace {

const std::string kUsage =
    "Usage: TALMAIL.EXE <CONFIGFILE>\n"
    "  e.g. TALMAIL.EXE c:\\waffle\\bin\\talmail.cfg \n\n";
const std::string kHelp = kUsage +
                          "   or: TALMAIL.EXE --config FILE, a Linux node's TOML file of host "
                          "paths, e.g. /etc/talmail/talmail.conf\n\n";
const std::string kNoWaffle = "WARNING: The environment variable WAFFLE has not been set...\n";
const std::string kNoStatic = "Error: Cannot open Waffle static file: <c:\\waffle\\nosuch> !\n";
constexpr const char* kNotice = "Enhanced Logging started -> ENV-Variable MRXDEBUG !";

void replace_all(std::string& text, const std::string& token, const std::string& value) {
  for (std::size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, at + value.size())) {
    text.replace(at, token.size(), value);
  }
}

// Start-ups that end before the settings echo.  Each runs with enhanced
// logging on, so its notice is waiting for an error-log path that never
// comes: no file of the tree may be created or changed.
struct EarlyEnd {
  const char* name;
  std::vector<std::string> args;
  bool outside_drives;                // started in the tree's top, which no drive holds
  std::optional<std::string> waffle;  // unset when absent
  std::optional<std::string> static_file;
  std::string after_banner;  // "<top>" stands for the top of the tree, here and in `args`
  int exit_code;
};

void PrintTo(const EarlyEnd& c, std::ostream* os) {
  *os << c.name;
}

class StartupEndsEarly : public testing::TestWithParam<EarlyEnd> {};

TEST_P(StartupEndsEarly, PrintsItsMessagesAndTouchesNothing) {
  const EarlyEnd& c = GetParam();
  Board board;
  if (c.static_file) board.tree.write("waffle/static", *c.static_file);
  board.env["MRXDEBUG"] = "1";
  if (c.waffle) {
    board.env["WAFFLE"] = *c.waffle;
  } else {
    board.env.erase("WAFFLE");
  }
  auto before = board.top.snapshot();

  std::vector<std::string> args = c.args;
  for (std::string& arg : args)
    replace_all(arg, "<top>", board.top.root());
  RunResult run =
      run_talmail(args, c.outside_drives ? board.top.root() : board.tree.root(), board.env);

  std::string expected = kBanner + c.after_banner;
  replace_all(expected, "<top>", board.top.root());
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, c.exit_code);
  EXPECT_EQ(board.top.snapshot(), before);
}

const std::string kStatic = "c:\\waffle\\static";

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupEndsEarly,
    testing::Values(
        EarlyEnd{"NoArgument", {}, false, kStatic, {}, kUsage, 254},
        EarlyEnd{"NoArgumentOutsideDrives", {}, true, kStatic, {}, kUsage, 254},
        EarlyEnd{"ConfigOptionWithoutFile", {"--config"}, false, kStatic, {}, kHelp, 254},
        EarlyEnd{"NodeConfigMissing",
                 {"--config=<top>/none.conf"},
                 false,
                 kStatic,
                 {},
                 "Sorry, cannot use the node's configuration file ><top>/none.conf<: No such "
                 "file or directory.\n\n",
                 1},
        EarlyEnd{"ConfigMissing",
                 {"nosuch.cfg"},
                 false,
                 kStatic,
                 {},
                 "\nSorry, cannot open config file !\n\n",
                 1},
        EarlyEnd{"OutsideDrivesBeforeConfig",
                 {"nosuch.cfg"},
                 true,
                 kStatic,
                 {},
                 "Sorry, the current directory ><top>< lies on no drive, set TALMAIL_DRIVE_C !\n\n",
                 1},
        EarlyEnd{
            "WaffleUnset", {"talmail.cfg"}, false, {}, {}, kNoWaffle + kNoWaffle + kNoWaffle, 1},
        EarlyEnd{"StaticFileMissing",
                 {"talmail.cfg"},
                 false,
                 "c:\\waffle\\nosuch",
                 {},
                 kNoStatic + kNoStatic + kNoStatic,
                 1},
        EarlyEnd{"SpoolWithoutWaffle",
                 {"talmail.cfg"},
                 false,
                 kStatic,
                 "node: mybox\nalias: mbx\nspool: c:\\spool\n",
                 "",
                 1},
        EarlyEnd{"WaffleWithoutSpool",
                 {"talmail.cfg"},
                 false,
                 kStatic,
                 "node: mybox\nalias: mbx\nwaffle: c:\\waffle\n",
                 "",
                 1}),
    CaseName());

// The whole echo, from a static file written the way people write it (keys
// in any case, "/" separators, blanks around values) and a configuration
// file with DOS line ends; arguments after the first change nothing.
struct EchoCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const EchoCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.args);
}

class SettingsEcho : public testing::TestWithParam<EchoCase> {};

TEST_P(SettingsEcho, ShowsEveryValue) {
  Board board;
  board.tree.write("waffle/static",
                   "# Waffle settings\nNODE : mybox\nalias:   mbx  hub2   \nSpool: C:/Spool\n"
                   "waffle:c:/Waffle\n");
  board.tree.write("talmail.cfg", "sites\r\nmailadm\r\nwhole\r\n");

  board.args = GetParam().args;
  RunResult run = board.run();

  EXPECT_EQ(run.out, std::string(kBanner) +
                         "Site List File:  <sites>\n"
                         "Maillogfile:     <mailadm>\n"
                         "Mail counttype:  <whole>\n"
                         "Spooldirectory:  <c:\\spool>\n"
                         "Admindirectory:  <c:\\waffle\\admin>\n"
                         "Site-Aliase:     <mybox mbx  hub2>\n\n"
                         "Now new email was found, no maillogfile reorganisation needed.\n\n\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(Arguments, SettingsEcho,
                         testing::Values(EchoCase{"ConfigFile", {"talmail.cfg"}},
                                         EchoCase{"ConfigFileWithDrive", {"C:\\TALMAIL.CFG"}},
                                         EchoCase{"MoreArguments",
                                                  {"talmail.cfg", "more", "c:\\nosuch.cfg"}}),
                         CaseName());

// The switch is judged by its notice, which reaches the error log once its
// path is known, ahead of the entries of the run and behind those of earlier
// runs.
struct Mrxdebug {
  const char* name;
  std::optional<std::string> value;
  bool on;
};

void PrintTo(const Mrxdebug& c, std::ostream* os) {
  *os << c.name;
}

class EnhancedLoggingSwitch : public testing::TestWithParam<Mrxdebug> {};

TEST_P(EnhancedLoggingSwitch, WritesItsNoticeFirstWhenOn) {
  const Mrxdebug& c = GetParam();
  Board board;
  board.use_bare_mail_log();
  board.set_sites({"nosuch"});
  board.tree.write("waffle/admin/talmail", "01-Jan-1990 00:00 -- earlier run\r\n");

  if (c.value) board.env["MRXDEBUG"] = *c.value;
  RunResult run = board.run();

  EXPECT_EQ(run.out, bare_log_console("Could not change to directory: >nosuch<\n", false, c.on));
  EXPECT_EQ(run.err, "chdir(): No such file or directory\n");
  EXPECT_EQ(run.exit_code, 1);
  std::string walk_entry = "WORK: Could not change directory to <nosuch>.";
  EXPECT_EQ(board.errlog(), c.on ? errlog_text({"earlier run", kNotice, walk_entry})
                                 : errlog_text({"earlier run", walk_entry}));
}

INSTANTIATE_TEST_SUITE_P(Values, EnhancedLoggingSwitch,
                         testing::Values(Mrxdebug{"One", "1", true}, Mrxdebug{"Ten", "10", true},
                                         Mrxdebug{"TwentyOne", "21", true},
                                         Mrxdebug{"Zero", "0", false},
                                         Mrxdebug{"Yes", "yes", false},
                                         Mrxdebug{"Empty", "", false},
                                         Mrxdebug{"Unset", std::nullopt, false}),
                         CaseName());

// The count type decides how the one mail of the spool is measured: 20 bytes
// as stored, 7 of them body.
struct CountType {
  const char* name;
  std::string third_line;  // as stored
  std::string shown;       // as the echo shows it
  int64_t length;
};

void PrintTo(const CountType& c, std::ostream* os) {
  *os << c.name;
}

class CountTypeLine : public testing::TestWithParam<CountType> {};

TEST_P(CountTypeLine, ChoosesBodyOrWholeFile) {
  const CountType& c = GetParam();
  Board board;
  board.use_bare_mail_log();
  board.set_count_type(c.third_line);
  board.set_sites({"alpha"});
  board.add_job("alpha", "A.X", "HUBB0001", "fred", "From: a@b\r\n\r\nbody!\r\n");

  RunResult run = board.run();

  EXPECT_EQ(run.out,
            bare_log_console(echo_text("fred", c.length, " a@b", "alpha"), true, false, c.shown));
  EXPECT_EQ(board.log(), masked(record_text("fred", c.length, " a@b", "alpha")));
  EXPECT_EQ(run.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CountTypeLine,
    testing::Values(CountType{"LowerBody", "body\n", "body", 7},
                    CountType{"UpperBody", "BODY\n", "BODY", 7},
                    CountType{"Nobody", "nobody\n", "nobody", 7},
                    CountType{"WithinWords", "count BODY only\n", "count BODY only", 7},
                    CountType{"BodyWithoutLineEnd", "body", "body", 7},
                    CountType{"Capitalised", "Body\n", "Body", 20},
                    CountType{"Whole", "whole\n", "whole", 20}, CountType{"Empty", "\n", "", 20},
                    CountType{"Missing", "", "", 20}),
    CaseName());

// One argument typed on a terminal, where a run clears the screen first: a
// look at the usage or the version answers on standard output, ends with 0
// and leaves the screen alone; any other argument, even one that looks like
// an option, is still a configuration file's name.
struct OneArgument {
  const char* name;
  std::string argument;
  std::string out;  // as the terminal shows it, carriage returns left out
  int exit_code;
};

void PrintTo(const OneArgument& c, std::ostream* os) {
  *os << c.name;
}

class OneArgumentOnTerminal : public testing::TestWithParam<OneArgument> {};

TEST_P(OneArgumentOnTerminal, AnswersOrTakesItForTheConfigFile) {
  const OneArgument& c = GetParam();
  Board board;
  std::string command = std::string("'") + TALMAIL_BINARY + "' '" + c.argument + "'";

  RunResult run =
      run_program("/usr/bin/script", {"-qec", command, "/dev/null"}, board.tree.root(), board.env);

  std::string shown = run.out;
  std::erase(shown, '\r');
  EXPECT_EQ(shown, c.out);
  EXPECT_EQ(run.exit_code, c.exit_code);
}

const std::string kClearScreen = "\x1b[2J\x1b[H";

INSTANTIATE_TEST_SUITE_P(Requests, OneArgumentOnTerminal,
                         testing::Values(OneArgument{"Help", "--help", kBanner + kHelp, 0},
                                         OneArgument{"ShortHelp", "-h", kBanner + kHelp, 0},
                                         OneArgument{"Version", "--version", kBanner, 0},
                                         OneArgument{"LookalikeIsConfigFile", "--helpx",
                                                     kClearScreen + kBanner +
                                                         "\nSorry, cannot open config file !\n\n",
                                                     1}),
                         CaseName());

}  // namespace
