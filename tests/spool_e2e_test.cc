// Runs of the built program over small spools: the site list walk, the scan
// of each site directory, its work list and the record lines it appends.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "support/bbs_fixture.h"
#include "support/temp_tree.h"

using namespace testing_support;

namespace {

const std::string kNoDirectory = "chdir(): No such file or directory\n";

std::string closing_traces(const std::string& site) {
  return "X-List-File closed for site <" + site + "> !\nFile X.OK removed for site <" + site +
         "> !\n";
}

std::string closing_entries(const std::string& site) {
  return entries({"WORK_IN_SPOOLDIR: X-List-File closed for site <" + site + ">.",
                  "WORK_IN_SPOOLDIR: File X.OK deleted for site <" + site + ">."});
}

// A work list that an interrupted run left behind, with a second host name
// for its bytes, so that they can still be read after the scan removed it.
void leave_work_list(const Bbs& bbs, const std::string& site, const std::string& bytes) {
  bbs.write("spool/" + site + "/x.ok", bytes);
  std::filesystem::create_hard_link(bbs.tree.path("c/spool/" + site + "/x.ok"),
                                    bbs.tree.path("x.ok.bytes"));
}

TEST(SpoolScan, LogsEverySiteOfTheListInOrder) {
  Bbs bbs;
  bbs.sites("# neighbours\nalpha\nbeta # via hub\ngamma word\n");
  std::string karl = "From: Karl <karl@hub>\r\n\r\nhi\r\n";
  std::string olga = "From: olga@hub\r\nSubject: x\r\n\r\nhello\r\n";
  std::string emil = "From emil Mon Jan  3 09:30:00 1994\r\n\r\n";
  std::string wanda = "From: (wanda@farm)\r\n\r\nbye\r\n";
  bbs.mail("alpha", "B.X", "HUBB0002", "anna", olga);
  bbs.mail("alpha", "A.X", "HUBB0001", "fred", karl);
  bbs.mail("beta", "C.X", "HUBB0003", "bert@mybox", emil);
  bbs.mail("gamma", "D.X", "FARM0004", "dora", wanda);

  RunResult run = bbs.run();

  std::string emil_from = "emil Mon Jan  3 09:30:00 1994";
  EXPECT_EQ(run.out, console(echo("alpha", "fred", "karl@hub", karl.size()) +
                                 echo("alpha", "anna", " olga@hub", olga.size()) +
                                 echo("beta", "bert", emil_from, emil.size()) +
                                 echo("gamma", "dora", "wanda@farm", wanda.size()),
                             true));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(bbs.mail_log(), record("alpha", "fred", "karl@hub", karl.size()) +
                                record("alpha", "anna", " olga@hub", olga.size()) +
                                record("beta", "bert", emil_from, emil.size()) +
                                record("gamma", "dora", "wanda@farm", wanda.size()));
  EXPECT_EQ(bbs.error_log(), "");
  for (const char* site : {"alpha", "beta", "gamma"}) {
    EXPECT_FALSE(bbs.exists(std::string("spool/") + site + "/x.ok")) << site;
  }
}

// The search yields the file "hubb0001.d"; opening that name finds the
// directory spelled exactly so.
TEST(SpoolScan, DataFileThatCannotBeOpenedGivesFerrRecord) {
  Bbs bbs;
  bbs.sites("alpha\n");
  bbs.execute_file("alpha", "A.X", "HUBB0001", "fred");
  bbs.write("spool/alpha/hubb0001.d", "From: a@b\r\n\r\nbody\r\n");
  bbs.tree.mkdir("c/spool/alpha/HUBB0001.D");

  RunResult run = bbs.run();

  EXPECT_EQ(run.out, console("Site: >alpha<, To: >fred<, From: FERR, Len: 0\n", true));
  EXPECT_EQ(bbs.mail_log(),
            crlf(std::string(kStamp) + " Site: alpha, To: fred, From: FERR, Len: 0\n"));
  EXPECT_EQ(run.exit_code, 1);
}

TEST(SpoolScan, NewsJobIsPassedOver) {
  Bbs bbs;
  bbs.sites("alpha\n");
  bbs.write("spool/alpha/N.X", crlf("U news hub\nF D.hubB0001\nC rnews\n"));
  bbs.write("spool/alpha/HUBB0001.D", "Path: hub!x\r\n\r\nnews\r\n");

  RunResult run = bbs.run(true);

  EXPECT_EQ(run.out, console("Changing to spool directory: <alpha>\n"
                             ".X-File found: <N.X>\n"
                             "Site: >alpha<, X-File: >N.X<\n"
                             "Returnvalue 0 for Mail-Search.. -> e.g. News....\n" +
                                 closing_traces("alpha"),
                             false, true));
  EXPECT_EQ(bbs.mail_log(), "");
  EXPECT_FALSE(bbs.exists("spool/alpha/x.ok"));
}

TEST(SpoolScan, FirstDataFileOfTheSearchCarriesTheMail) {
  Bbs bbs;
  bbs.sites("alpha\n");
  std::string first = "From: first@a\r\n\r\n1\r\n";
  bbs.mail("alpha", "A.X", "HUBB0001", "fred", "From: second@b\r\n\r\n22\r\n");
  bbs.write("spool/alpha/AB0001.D", first);

  RunResult run = bbs.run();

  EXPECT_EQ(run.out, console(echo("alpha", "fred", " first@a", first.size()), true));
  EXPECT_EQ(bbs.mail_log(), record("alpha", "fred", " first@a", first.size()));
}

// The names already listed stay listed once; the new one is appended as
// the name and CR CR LF; every line is processed once, a name whose
// execute file is gone included; the list is gone after the scan.
TEST(SpoolScan, LeftOverWorkListIsTakenUp) {
  Bbs bbs;
  bbs.sites("alpha\n");
  std::string cd = "From: cd@hub\r\n\r\ncd\r\n";
  std::string ab = "From: ab@hub\r\n\r\nab\r\n";
  bbs.mail("alpha", "CD.X", "HUBB0002", "carl", cd);
  bbs.mail("alpha", "AB.X", "HUBB0001", "anna", ab);
  leave_work_list(bbs, "alpha", "CD.X\r\r\nGONE.X\r\r\n");

  RunResult run = bbs.run();

  EXPECT_EQ(bbs.tree.read("x.ok.bytes"), "CD.X\r\r\nGONE.X\r\r\nAB.X\r\r\n");
  EXPECT_FALSE(bbs.exists("spool/alpha/x.ok"));
  EXPECT_EQ(run.out,
            console(echo("alpha", "carl", " cd@hub", cd.size()) + "Coud not open >GONE.X<\n" +
                        echo("alpha", "anna", " ab@hub", ab.size()),
                    true));
  EXPECT_EQ(bbs.mail_log(), record("alpha", "carl", " cd@hub", cd.size()) +
                                record("alpha", "anna", " ab@hub", ab.size()));
  EXPECT_EQ(bbs.error_log(), entries({"MAILTYPE: Could not open file <GONE.X> for reading."}));
}

// A spool copied by a Linux tool: found all the same, and listed upper-case.
TEST(SpoolScan, LowerCaseHostNamesAreFoundAndListedUpperCase) {
  Bbs bbs;
  bbs.sites("alpha\n");
  std::string mail = "From: a@b\r\n\r\nx\r\n";
  bbs.mail("alpha", "cd.x", "hubb0002", "carl", mail);
  bbs.mail("alpha", "ab.x", "hubb0001", "anna", mail);
  leave_work_list(bbs, "alpha", "");

  RunResult run = bbs.run();

  EXPECT_EQ(bbs.tree.read("x.ok.bytes"), "AB.X\r\r\nCD.X\r\r\n");
  EXPECT_EQ(bbs.mail_log(), record("alpha", "anna", " a@b", mail.size()) +
                                record("alpha", "carl", " a@b", mail.size()));
}

// An rmail line without a recipient and a "From:" line without a sender
// give empty fields; an empty data file gives no sender and the length 0.
TEST(SpoolScan, EmptyFieldsKeepTheirSeparators) {
  Bbs bbs;
  bbs.sites("alpha\n");
  bbs.write("spool/alpha/A.X", crlf("F D.hubB0001\nC rmail\n"));
  bbs.write("spool/alpha/HUBB0001.D", "From:\r\n\r\n");
  bbs.mail("alpha", "B.X", "HUBB0002", "fred", "");

  RunResult run = bbs.run();

  EXPECT_EQ(run.out,
            console(echo("alpha", "", "", 9) + echo("alpha", "fred", "UNKNOWN-ERR", 0), true));
  EXPECT_EQ(bbs.mail_log(), record("alpha", "", "", 9) + record("alpha", "fred", "UNKNOWN-ERR", 0));
}

struct Measure {
  const char* name;
  std::string counttype;
  int64_t length;
};

void PrintTo(const Measure& c, std::ostream* os) {
  *os << c.name;
}

class OnlyBody : public testing::TestWithParam<Measure> {};

// Stored with CR LF: a header of 23 bytes, the empty line, a body of 16
// bytes that holds an empty line of its own.
TEST_P(OnlyBody, MeasuresTheSameMailWholeOrByItsBody) {
  const Measure& c = GetParam();
  Bbs bbs;
  bbs.config(c.counttype + "\n");
  bbs.sites("alpha\n");
  bbs.mail("alpha", "A.X", "HUBB0001", "fred",
           "From: a@b\r\nSubject: s\r\n\r\nline1\r\n\r\nline3\r\n");

  RunResult run = bbs.run();

  EXPECT_EQ(bbs.mail_log(), record("alpha", "fred", " a@b", c.length));
  EXPECT_EQ(run.out, console(echo("alpha", "fred", " a@b", c.length), true, false, c.counttype));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, OnlyBody, testing::Values(Measure{"Whole", "whole", 41}, Measure{"Body", "body", 16}),
    [](const testing::TestParamInfo<Measure>& info) { return std::string(info.param.name); });

TEST(SpoolScan, EnhancedLoggingTracesEveryDecision) {
  Bbs bbs;
  bbs.sites("alpha\nbeta\n");
  std::string karl = "From: Karl <karl@hub>\r\n\r\nhi\r\n";
  bbs.mail("alpha", "A.X", "hub3b", "fred", karl);
  bbs.write("spool/alpha/HUB1B.D", "1");
  bbs.write("spool/alpha/HUB2B.D", "2");
  bbs.tree.mkdir("c/spool/beta");

  RunResult run = bbs.run(true);

  EXPECT_EQ(run.out,
            console("Changing to spool directory: <alpha>\n"
                    ".X-File found: <A.X>\n"
                    "Site: >alpha<, X-File: >A.X<\n"
                    "TOUSER: <fred>, DAT-FILE: <3b.D>.\n"
                    "NO MATCH: Searching next .D-File .....\n"
                    "NO MATCH: Searching next .D-File .....\n"
                    "From:-Line found, exit search loop....\n" +
                        echo("alpha", "fred", "karl@hub", karl.size()) + closing_traces("alpha") +
                        "Changing to spool directory: <beta>\n"
                        "Cannot open X.OK, maybe it was not created because of no data..\n",
                    true, true));
  EXPECT_EQ(bbs.mail_log(), record("alpha", "fred", "karl@hub", karl.size()));
  EXPECT_TRUE(bbs.tree.list("c/spool/beta").empty());
  EXPECT_EQ(bbs.error_log(),
            entries({"Enhanced Logging started -> ENV-Variable MRXDEBUG !",
                     "WORK: Changing to spool directory <alpha>.",
                     "WORK_IN_SPOOLDIR: .X-file found: <A.X>.",
                     "GET_SENDER: From:-line found, exit search loop.",
                     "GET_SENDER: Mail is from: <karl@hub>."}) +
                closing_entries("alpha") +
                entries({"WORK: Changing to spool directory <beta>.",
                         "Cannot open X.OK, maybe it was not created because of no data."}));
}

// Empty names and names of no directory are reported, a "%" in them
// written as it stands, and the walk goes on.
TEST(SiteWalk, LinesThatNameNoDirectoryAreReportedAndPassed) {
  Bbs bbs;
  bbs.sites("\n alpha\n100%s%n\nalpha\n");
  std::string mail = "From: a@b\r\n\r\nx\r\n";
  bbs.mail("alpha", "A.X", "HUBB0001", "fred", mail);

  RunResult run = bbs.run();

  EXPECT_EQ(run.out, console("Could not change to directory: ><\n"
                             "Could not change to directory: ><\n"
                             "Could not change to directory: >100%s%n<\n" +
                                 echo("alpha", "fred", " a@b", mail.size()),
                             true));
  EXPECT_EQ(run.err, kNoDirectory + kNoDirectory + kNoDirectory);
  EXPECT_EQ(bbs.error_log(), entries({"WORK: Could not change directory to <>.",
                                      "WORK: Could not change directory to <>.",
                                      "WORK: Could not change directory to <100%s%n>."}));
  EXPECT_EQ(bbs.mail_log(), record("alpha", "fred", " a@b", mail.size()));
}

TEST(SiteWalk, MissingSiteListIsReported) {
  Bbs bbs;
  std::filesystem::remove(bbs.tree.path("c/spool/sites"));

  RunResult run = bbs.run();

  EXPECT_EQ(run.out, console("Cound not open sitefile <sites>.\n", false));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(bbs.error_log(), entries({"WORK: Cannot open sitefile <sites> for reading."}));
}

// A mail job lies in the host directory above drive C; no site name may
// reach it.  ".." from the spool is the drive's root, whose own ".." fails.
struct Escape {
  const char* name;
  std::string site_list;
  std::string walk;
  std::string tail;
  std::string err;
  std::string error_log;
  int exit_code;
};

void PrintTo(const Escape& c, std::ostream* os) {
  *os << c.name;
}

class SiteOutsideTheSpool : public testing::TestWithParam<Escape> {};

TEST_P(SiteOutsideTheSpool, NeverLeavesTheDrive) {
  const Escape& c = GetParam();
  Bbs bbs;
  bbs.sites(c.site_list);
  bbs.tree.write("A.X", crlf("F D.hubB0001\nC rmail fred\n"));
  bbs.tree.write("HUBB0001.D", "From: a@b\r\n\r\nx\r\n");
  auto before = bbs.tree.list("");

  RunResult run = bbs.run();

  EXPECT_EQ(run.out, settings_echo() + c.walk + c.tail);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.exit_code, c.exit_code);
  EXPECT_EQ(bbs.error_log(), c.error_log);
  EXPECT_EQ(bbs.mail_log(), "");
  EXPECT_EQ(bbs.tree.list(""), before);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SiteOutsideTheSpool,
    testing::Values(Escape{"TwoUp", "..\\..\n", "Could not change to directory: >..\\..<\n",
                           "Now new email was found, no maillogfile reorganisation needed.\n\n\n",
                           kNoDirectory, entries({"WORK: Could not change directory to <..\\..>."}),
                           1},
                    Escape{"OneUp", "..\n",
                           "Could not return to spool directory...\nFatal error....\n", "", "",
                           entries({"WORK: Fatal error: cannot change back to main spool."}), 255}),
    [](const testing::TestParamInfo<Escape>& info) { return std::string(info.param.name); });

// Text from a remote site reaches the terminal in caret notation and the
// mail log as it came.
TEST(SpoolScan, ControlCharactersAreShownSafely) {
  Bbs bbs;
  bbs.sites("alpha\n");
  std::string recipient = "fr\x1b[2Jed\x07\x7f\tx\x01";
  std::string mail = "From: ev\x1b]0;pwn\x07il@hub\r\n\r\nx\r\n";
  bbs.mail("alpha", "A.X", "HUBB0001", recipient, mail);

  RunResult run = bbs.run();

  EXPECT_EQ(run.out,
            console(echo("alpha", "fr^[[2Jed^G^?\tx^A", " ev^[]0;pwn^Gil@hub", mail.size()), true));
  EXPECT_EQ(bbs.mail_log(), record("alpha", recipient, " ev\x1b]0;pwn\x07il@hub", mail.size()));
}

// An F line without a digit, and a fragment too long for its room, name no
// data file, although data files lie there.
struct NoFragment {
  const char* name;
  std::string data;
  std::string traces;
};

void PrintTo(const NoFragment& c, std::ostream* os) {
  *os << c.name;
}

class FragmentThatNamesNoFile : public testing::TestWithParam<NoFragment> {};

TEST_P(FragmentThatNamesNoFile, GivesNoRecord) {
  const NoFragment& c = GetParam();
  Bbs bbs;
  bbs.sites("alpha\n");
  bbs.execute_file("alpha", "A.X", c.data, "fred");
  bbs.write("spool/alpha/HUBBXYZ.D", "From: a@b\r\n\r\nx\r\n");
  bbs.write("spool/alpha/HUBB1234.D", "From: a@b\r\n\r\nx\r\n");

  RunResult run = bbs.run(true);

  EXPECT_EQ(run.out, console("Changing to spool directory: <alpha>\n"
                             ".X-File found: <A.X>\n"
                             "Site: >alpha<, X-File: >A.X<\n" +
                                 c.traces + closing_traces("alpha"),
                             false, true));
  EXPECT_EQ(bbs.mail_log(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FragmentThatNamesNoFile,
    testing::Values(NoFragment{"NoDigit", "hubBxyz",
                               "Returnvalue 0 for Mail-Search.. -> e.g. News....\n"},
                    NoFragment{"TooLong", "hubB123456789012345678",
                               "TOUSER: <fred>, DAT-FILE: <123456789012345678.D>.\n"
                               "NO MATCH: Searching next .D-File .....\n"
                               "NO MATCH: Searching next .D-File .....\n"}),
    [](const testing::TestParamInfo<NoFragment>& info) { return std::string(info.param.name); });

}  // namespace
