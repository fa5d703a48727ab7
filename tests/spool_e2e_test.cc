// Runs of the built program over small spools: the site list walk, the scan
// of each site directory, its work list and the record lines it appends.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "support/case_names.h"
#include "support/run_fixture.h"
#include "support/temp_tree.h"

using namespace testing_support;

namespace {

const std::string kNoDirectory = "chdir(): No such file or directory\n";

std::string closing_traces(const std::string& site) {
  return "X-List-File closed for site <" + site + "> !\nFile X.OK removed for site <" + site +
         "> !\n";
}

std::string closing_entries(const std::string& site) {
  return errlog_text({"WORK_IN_SPOOLDIR: X-List-File closed for site <" + site + ">.",
                      "WORK_IN_SPOOLDIR: File X.OK deleted for site <" + site + ">."});
}

// A work list that an interrupted run left behind, with a second host name
// for its bytes, so that they can still be read after the scan removed it.
void leave_work_list(const Board& board, const std::string& site, const std::string& bytes) {
  board.tree.write("spool/" + site + "/x.ok", bytes);
  std::filesystem::create_hard_link(board.tree.path("spool/" + site + "/x.ok"),
                                    board.top.path("x.ok.bytes"));
}

TEST(SpoolScan, LogsEverySiteOfTheListInOrder) {
  Board board;
  board.use_bare_mail_log();
  board.set_sites({"# neighbours", "alpha", "beta # via hub", "gamma word"});
  std::string karl = "From: Karl <karl@hub>\r\n\r\nhi\r\n";
  std::string olga = "From: olga@hub\r\nSubject: x\r\n\r\nhello\r\n";
  std::string emil = "From emil Mon Jan  3 09:30:00 1994\r\n\r\n";
  std::string wanda = "From: (wanda@farm)\r\n\r\nbye\r\n";
  board.add_job("alpha", "B.X", "HUBB0002", "anna", olga);
  board.add_job("alpha", "A.X", "HUBB0001", "fred", karl);
  board.add_job("beta", "C.X", "HUBB0003", "bert@mybox", emil);
  board.add_job("gamma", "D.X", "FARM0004", "dora", wanda);

  RunResult run = board.run();

  std::string emil_from = "emil Mon Jan  3 09:30:00 1994";
  EXPECT_EQ(run.out, bare_log_console(echo_text("fred", karl.size(), "karl@hub", "alpha") +
                                          echo_text("anna", olga.size(), " olga@hub", "alpha") +
                                          echo_text("bert", emil.size(), emil_from, "beta") +
                                          echo_text("dora", wanda.size(), "wanda@farm", "gamma"),
                                      true));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(board.log(), masked(record_text("fred", karl.size(), "karl@hub", "alpha") +
                                record_text("anna", olga.size(), " olga@hub", "alpha") +
                                record_text("bert", emil.size(), emil_from, "beta") +
                                record_text("dora", wanda.size(), "wanda@farm", "gamma")));
  EXPECT_EQ(board.errlog(), "");
  for (const char* site : {"alpha", "beta", "gamma"}) {
    EXPECT_FALSE(board.tree.exists(std::string("spool/") + site + "/x.ok")) << site;
  }
}

// The search yields the file "hubb0001.d"; opening that name finds the
// directory spelled exactly so.
TEST(SpoolScan, DataFileThatCannotBeOpenedGivesFerrRecord) {
  Board board;
  board.use_bare_mail_log();
  board.set_sites({"alpha"});
  board.add_execute_file("alpha", "A.X", "HUBB0001", "fred");
  board.tree.write("spool/alpha/hubb0001.d", "From: a@b\r\n\r\nbody\r\n");
  board.tree.mkdir("spool/alpha/HUBB0001.D");

  RunResult run = board.run();

  EXPECT_EQ(run.out, bare_log_console("Site: >alpha<, To: >fred<, From: FERR, Len: 0\n", true));
  EXPECT_EQ(board.log(), masked(record_text("fred", 0, "FERR", "alpha")));
  EXPECT_EQ(run.exit_code, 1);
}

TEST(SpoolScan, NewsJobIsPassedOver) {
  Board board;
  board.use_bare_mail_log();
  board.set_sites({"alpha"});
  board.tree.write("spool/alpha/N.X", crlf("U news hub\nF D.hubB0001\nC rnews\n"));
  board.tree.write("spool/alpha/HUBB0001.D", "Path: hub!x\r\n\r\nnews\r\n");

  board.env["MRXDEBUG"] = "1";
  RunResult run = board.run();

  EXPECT_EQ(run.out, bare_log_console("Changing to spool directory: <alpha>\n"
                                      ".X-File found: <N.X>\n"
                                      "Site: >alpha<, X-File: >N.X<\n"
                                      "Returnvalue 0 for Mail-Search.. -> e.g. News....\n" +
                                          closing_traces("alpha"),
                                      false, true));
  EXPECT_EQ(board.log(), "");
  EXPECT_FALSE(board.tree.exists("spool/alpha/x.ok"));
}

TEST(SpoolScan, FirstDataFileOfTheSearchCarriesTheMail) {
  Board board;
  board.use_bare_mail_log();
  board.set_sites({"alpha"});
  std::string first = "From: first@a\r\n\r\n1\r\n";
  board.add_job("alpha", "A.X", "HUBB0001", "fred", "From: second@b\r\n\r\n22\r\n");
  board.tree.write("spool/alpha/AB0001.D", first);

  RunResult run = board.run();

  EXPECT_EQ(run.out, bare_log_console(echo_text("fred", first.size(), " first@a", "alpha"), true));
  EXPECT_EQ(board.log(), masked(record_text("fred", first.size(), " first@a", "alpha")));
}

// The names already listed stay listed once; the new one is appended as
// the name and CR CR LF; every line is processed once, a name whose
// execute file is gone included; the list is gone after the scan.
TEST(SpoolScan, LeftOverWorkListIsTakenUp) {
  Board board;
  board.use_bare_mail_log();
  board.set_sites({"alpha"});
  std::string cd = "From: cd@hub\r\n\r\ncd\r\n";
  std::string ab = "From: ab@hub\r\n\r\nab\r\n";
  board.add_job("alpha", "CD.X", "HUBB0002", "carl", cd);
  board.add_job("alpha", "AB.X", "HUBB0001", "anna", ab);
  leave_work_list(board, "alpha", "CD.X\r\r\nGONE.X\r\r\n");

  RunResult run = board.run();

  EXPECT_EQ(board.top.read("x.ok.bytes"), "CD.X\r\r\nGONE.X\r\r\nAB.X\r\r\n");
  EXPECT_FALSE(board.tree.exists("spool/alpha/x.ok"));
  EXPECT_EQ(run.out, bare_log_console(echo_text("carl", cd.size(), " cd@hub", "alpha") +
                                          "Coud not open >GONE.X<\n" +
                                          echo_text("anna", ab.size(), " ab@hub", "alpha"),
                                      true));
  EXPECT_EQ(board.log(), masked(record_text("carl", cd.size(), " cd@hub", "alpha") +
                                record_text("anna", ab.size(), " ab@hub", "alpha")));
  EXPECT_EQ(board.errlog(), errlog_text({"MAILTYPE: Could not open file <GONE.X> for reading."}));
}

// A line of a work list left over names a file of the site directory
// itself, letter case aside, and each execute file is taken once: a twin in
// another case, or standing twice, logs no mail twice, and a line with a
// path is skipped with a message and a failure, while the search lists the
// file it may name on a line of its own.
TEST(SpoolScan, LeftOverLinesTakeEachJobOnce) {
  struct LineCase {
    const char* what;
    std::string left_over;
    std::string after;  // the work list once the search's names are added
    int exit_code;      // with TALMAIL_EXIT=unix
    std::string skipped;
  };
  const LineCase cases[] = {
      {"a twin in another case", "ab.x\r\n", "ab.x\r\nCD.X\r\r\n", 0, ""},
      {"a name standing twice", "AB.X\r\r\nab.X\r\r\nAB.X\r\r\n",
       "AB.X\r\r\nab.X\r\r\nAB.X\r\r\nCD.X\r\r\n", 0, ""},
      {"the current directory", "./AB.X\r\n", "./AB.X\r\nAB.X\r\r\nCD.X\r\r\n", 3, "./AB.X"},
      {"a way round through the parent", "..\\alpha\\AB.X\r\n",
       "..\\alpha\\AB.X\r\nAB.X\r\r\nCD.X\r\r\n", 3, "..\\alpha\\AB.X"},
      {"a name that begins with a listed one", "AB.X\\..\\AB.X\r\n",
       "AB.X\\..\\AB.X\r\nAB.X\r\r\nCD.X\r\r\n", 3, "AB.X\\..\\AB.X"},
      {"a drive", "c:AB.X\r\n", "c:AB.X\r\nAB.X\r\r\nCD.X\r\r\n", 3, "c:AB.X"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.use_bare_mail_log();
    board.env["TALMAIL_EXIT"] = "unix";
    board.set_sites({"alpha"});
    std::string ab = "From: ab@hub\r\n\r\nab\r\n";
    std::string cd = "From: cd@hub\r\n\r\ncd\r\n";
    board.add_job("alpha", "AB.X", "HUBB0001", "anna", ab);
    board.add_job("alpha", "CD.X", "HUBB0002", "carl", cd);
    leave_work_list(board, "alpha", c.left_over);

    RunResult run = board.run();

    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(board.top.read("x.ok.bytes"), c.after);
    std::string message;
    if (!c.skipped.empty()) {
      message = "Sorry, X.OK of site >alpha< names >" + c.skipped +
                "<, a path and no file of the site directory: skipped.\n";
    }
    EXPECT_EQ(run.out, bare_log_console(message + echo_text("anna", ab.size(), " ab@hub", "alpha") +
                                            echo_text("carl", cd.size(), " cd@hub", "alpha"),
                                        true));
    EXPECT_EQ(board.log(), masked(record_text("anna", ab.size(), " ab@hub", "alpha") +
                                  record_text("carl", cd.size(), " cd@hub", "alpha")));
    EXPECT_EQ(board.tree.exists(Board::kErrorLog) ? board.errlog() : "",
              c.skipped.empty() ? ""
                                : errlog_text({"WORK_IN_SPOOLDIR: X.OK of site alpha names a "
                                               "path, skipped: <" +
                                               c.skipped + ">."}));
  }
}

// A spool copied by a Linux tool: found all the same, and listed upper-case.
TEST(SpoolScan, LowerCaseHostNamesAreFoundAndListedUpperCase) {
  Board board;
  board.use_bare_mail_log();
  board.set_sites({"alpha"});
  std::string mail = "From: a@b\r\n\r\nx\r\n";
  board.add_job("alpha", "cd.x", "hubb0002", "carl", mail);
  board.add_job("alpha", "ab.x", "hubb0001", "anna", mail);
  leave_work_list(board, "alpha", "");

  RunResult run = board.run();

  EXPECT_EQ(board.top.read("x.ok.bytes"), "AB.X\r\r\nCD.X\r\r\n");
  EXPECT_EQ(board.log(), masked(record_text("anna", mail.size(), " a@b", "alpha") +
                                record_text("carl", mail.size(), " a@b", "alpha")));
}

// An rmail line without a recipient and a "From:" line without a sender
// give empty fields; an empty data file gives no sender and the length 0.
TEST(SpoolScan, EmptyFieldsKeepTheirSeparators) {
  Board board;
  board.use_bare_mail_log();
  board.set_sites({"alpha"});
  board.tree.write("spool/alpha/A.X", crlf("F D.hubB0001\nC rmail\n"));
  board.tree.write("spool/alpha/HUBB0001.D", "From:\r\n\r\n");
  board.add_job("alpha", "B.X", "HUBB0002", "fred", "");

  RunResult run = board.run();

  EXPECT_EQ(run.out, bare_log_console(echo_text("", 9, "", "alpha") +
                                          echo_text("fred", 0, "UNKNOWN-ERR", "alpha"),
                                      true));
  EXPECT_EQ(board.log(), masked(record_text("", 9, "", "alpha") +
                                record_text("fred", 0, "UNKNOWN-ERR", "alpha")));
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
  Board board;
  board.use_bare_mail_log();
  board.set_count_type(c.counttype + "\n");
  board.set_sites({"alpha"});
  board.add_job("alpha", "A.X", "HUBB0001", "fred",
                "From: a@b\r\nSubject: s\r\n\r\nline1\r\n\r\nline3\r\n");

  RunResult run = board.run();

  EXPECT_EQ(board.log(), masked(record_text("fred", c.length, " a@b", "alpha")));
  EXPECT_EQ(run.out, bare_log_console(echo_text("fred", c.length, " a@b", "alpha"), true, false,
                                      c.counttype));
}

INSTANTIATE_TEST_SUITE_P(Counts, OnlyBody,
                         testing::Values(Measure{"Whole", "whole", 41},
                                         Measure{"Body", "body", 16}),
                         CaseName());

TEST(SpoolScan, EnhancedLoggingTracesEveryDecision) {
  Board board;
  board.use_bare_mail_log();
  board.set_sites({"alpha", "beta"});
  std::string karl = "From: Karl <karl@hub>\r\n\r\nhi\r\n";
  board.add_job("alpha", "A.X", "hub3b", "fred", karl);
  board.tree.write("spool/alpha/HUB1B.D", "1");
  board.tree.write("spool/alpha/HUB2B.D", "2");
  board.tree.mkdir("spool/beta");

  board.env["MRXDEBUG"] = "1";
  RunResult run = board.run();

  EXPECT_EQ(run.out,
            bare_log_console(
                "Changing to spool directory: <alpha>\n"
                ".X-File found: <A.X>\n"
                "Site: >alpha<, X-File: >A.X<\n"
                "TOUSER: <fred>, DAT-FILE: <3b.D>.\n"
                "NO MATCH: Searching next .D-File .....\n"
                "NO MATCH: Searching next .D-File .....\n"
                "From:-Line found, exit search loop....\n" +
                    echo_text("fred", karl.size(), "karl@hub", "alpha") + closing_traces("alpha") +
                    "Changing to spool directory: <beta>\n"
                    "Cannot open X.OK, maybe it was not created because of no data..\n",
                true, true));
  EXPECT_EQ(board.log(), masked(record_text("fred", karl.size(), "karl@hub", "alpha")));
  EXPECT_TRUE(board.tree.list("spool/beta").empty());
  EXPECT_EQ(board.errlog(),
            errlog_text({"Enhanced Logging started -> ENV-Variable MRXDEBUG !",
                         "WORK: Changing to spool directory <alpha>.",
                         "WORK_IN_SPOOLDIR: .X-file found: <A.X>.",
                         "GET_SENDER: From:-line found, exit search loop.",
                         "GET_SENDER: Mail is from: <karl@hub>."}) +
                closing_entries("alpha") +
                errlog_text({"WORK: Changing to spool directory <beta>.",
                             "Cannot open X.OK, maybe it was not created because of no data."}));
}

// Empty names and names of no directory are reported, a "%" in them
// written as it stands, and the walk goes on.
TEST(SiteWalk, LinesThatNameNoDirectoryAreReportedAndPassed) {
  Board board;
  board.use_bare_mail_log();
  board.set_sites({"", " alpha", "100%s%n", "alpha"});
  std::string mail = "From: a@b\r\n\r\nx\r\n";
  board.add_job("alpha", "A.X", "HUBB0001", "fred", mail);

  RunResult run = board.run();

  EXPECT_EQ(run.out, bare_log_console("Could not change to directory: ><\n"
                                      "Could not change to directory: ><\n"
                                      "Could not change to directory: >100%s%n<\n" +
                                          echo_text("fred", mail.size(), " a@b", "alpha"),
                                      true));
  EXPECT_EQ(run.err, kNoDirectory + kNoDirectory + kNoDirectory);
  EXPECT_EQ(board.errlog(), errlog_text({"WORK: Could not change directory to <>.",
                                         "WORK: Could not change directory to <>.",
                                         "WORK: Could not change directory to <100%s%n>."}));
  EXPECT_EQ(board.log(), masked(record_text("fred", mail.size(), " a@b", "alpha")));
}

TEST(SiteWalk, MissingSiteListIsReported) {
  Board board;
  board.use_bare_mail_log();
  board.tree.remove("spool/sites");

  RunResult run = board.run();

  EXPECT_EQ(run.out, bare_log_console("Cound not open sitefile <sites>.\n", false));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(board.errlog(), errlog_text({"WORK: Cannot open sitefile <sites> for reading."}));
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
  Board board;
  board.use_bare_mail_log();
  board.tree.write("spool/sites", c.site_list);
  board.top.write("A.X", crlf("F D.hubB0001\nC rmail fred\n"));
  board.top.write("HUBB0001.D", "From: a@b\r\n\r\nx\r\n");
  auto before = board.top.list("");

  RunResult run = board.run();

  EXPECT_EQ(run.out, settings_echo("mailadm") + c.walk + c.tail);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.exit_code, c.exit_code);
  EXPECT_EQ(board.errlog(), c.error_log);
  EXPECT_EQ(board.log(), "");
  EXPECT_EQ(board.top.list(""), before);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SiteOutsideTheSpool,
    testing::Values(
        Escape{"TwoUp", "..\\..\n", "Could not change to directory: >..\\..<\n",
               "Now new email was found, no maillogfile reorganisation needed.\n\n\n", kNoDirectory,
               errlog_text({"WORK: Could not change directory to <..\\..>."}), 1},
        Escape{"OneUp", "..\n", "Could not return to spool directory...\nFatal error....\n", "", "",
               errlog_text({"WORK: Fatal error: cannot change back to main spool."}), 255}),
    CaseName());

// Text from a remote site reaches the terminal in caret notation and the
// mail log as it came.
TEST(SpoolScan, ControlCharactersAreShownSafely) {
  Board board;
  board.use_bare_mail_log();
  board.set_sites({"alpha"});
  std::string recipient = "fr\x1b[2Jed\x07\x7f\tx\x01";
  std::string mail = "From: ev\x1b]0;pwn\x07il@hub\r\n\r\nx\r\n";
  board.add_job("alpha", "A.X", "HUBB0001", recipient, mail);

  RunResult run = board.run();

  EXPECT_EQ(run.out, bare_log_console(echo_text("fr^[[2Jed^G^?\tx^A", mail.size(),
                                                " ev^[]0;pwn^Gil@hub", "alpha"),
                                      true));
  EXPECT_EQ(board.log(),
            masked(record_text(recipient, mail.size(), " ev\x1b]0;pwn\x07il@hub", "alpha")));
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
  Board board;
  board.use_bare_mail_log();
  board.set_sites({"alpha"});
  board.add_execute_file("alpha", "A.X", c.data, "fred");
  board.tree.write("spool/alpha/HUBBXYZ.D", "From: a@b\r\n\r\nx\r\n");
  board.tree.write("spool/alpha/HUBB1234.D", "From: a@b\r\n\r\nx\r\n");

  board.env["MRXDEBUG"] = "1";
  RunResult run = board.run();

  EXPECT_EQ(run.out, bare_log_console("Changing to spool directory: <alpha>\n"
                                      ".X-File found: <A.X>\n"
                                      "Site: >alpha<, X-File: >A.X<\n" +
                                          c.traces + closing_traces("alpha"),
                                      false, true));
  EXPECT_EQ(board.log(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FragmentThatNamesNoFile,
    testing::Values(NoFragment{"NoDigit", "hubBxyz",
                               "Returnvalue 0 for Mail-Search.. -> e.g. News....\n"},
                    NoFragment{"TooLong", "hubB123456789012345678",
                               "TOUSER: <fred>, DAT-FILE: <123456789012345678.D>.\n"
                               "NO MATCH: Searching next .D-File .....\n"
                               "NO MATCH: Searching next .D-File .....\n"}),
    CaseName());

}  // namespace

namespace {

// An execute file's name comes from a remote site too: on a terminal its
// byte 0x9B (CSI to an 8-bit terminal) is the code page's letter, in the
// traces and in the message of a job that cannot be read; into a pipe the
// bytes are as they are.
TEST(SpoolScan, ExecuteFileNamesAreShownSafely) {
  auto has = [](const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  };
  Board board;
  board.use_bare_mail_log();
  board.set_sites({"alpha"});
  board.add_job("alpha",
                "\x9B"
                "1.X",
                "HUBB0001", "anna", "From: a@b\r\n\r\nx\r\n");
  board.tree.write("spool/alpha/x.ok",
                   "\x9B"
                   "9.X\r\n");
  board.env["MRXDEBUG"] = "1";
  RunResult piped = board.run();
  EXPECT_TRUE(has(piped.out,
                  "Coud not open >\x9B"
                  "9.X<\n"))
      << piped.out;
  EXPECT_TRUE(has(piped.out,
                  ".X-File found: <\x9B"
                  "1.X>\n"))
      << piped.out;

  board.tree.write("spool/alpha/x.ok",
                   "\x9B"
                   "9.X\r\n");
  std::map<std::string, std::string> env = board.env;
  env["LC_ALL"] = "C.UTF-8";
  std::string command = "exec '" + std::string(TALMAIL_BINARY) + "' '" + board.args.front() + "'";
  RunResult on_terminal = run_program("/usr/bin/script", {"-qec", command, "/dev/null"},
                                      board.tree.path(board.start), env);
  for (const char* shown : {"Coud not open >\u00a2"
                            "9.X<",
                            ".X-File found: <\u00a2"
                            "1.X>",
                            "X-File: >\u00a2"
                            "9.X<",
                            "X-File: >\u00a2"
                            "1.X<"}) {
    EXPECT_TRUE(has(on_terminal.out, shown)) << shown << "\n" << on_terminal.out;
  }
  EXPECT_FALSE(has(on_terminal.out, "\x9B")) << on_terminal.out;
}

}  // namespace
