// The board's execute-file reader, and what the run's scan says of the
// files it reads (the Taylor layout's reader: taylor_layout_test.cc).
#include "spool/execute_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "run/run_scan.h"
#include "support/captured_output.h"
#include "support/scratch_drive.h"

using namespace testing_support;
using talmail::ExecuteFileReading;
using talmail::ExecuteKind;

namespace {

class ExecuteFileTest : public ScratchDriveTest {
 protected:
  void SetUp() override {
    ScratchDriveTest::SetUp();
    // Two names in one string, parted by a blank. A host counts as local when it occurs anywhere
    // in this string, which several rows of the recipient table depend on.
    run.local_names = "mybox mbx";
  }

  // Reads an execute file holding exactly `bytes`, as the board's site
  // reader does.
  ExecuteFileReading read_job(const std::string& bytes) {
    tree.write("JOB.X", bytes);
    return talmail::read_execute_file("JOB.X", run.local_names);
  }

  // The console of the run's scan of one site whose one job holds `bytes`.
  std::string scan_job(const std::string& bytes) {
    tree.write("sites", "site\r\n");
    tree.write("site/JOB.X", bytes);
    CapturedStdout captured;
    EXPECT_TRUE(talmail::work("sites", run.context()));
    return captured.text();
  }
};

// The lines of `console` that trace a bang address.
std::string bang_traces(const std::string& console) {
  std::string traces;
  std::size_t start = 0;
  while (start < console.size()) {
    std::size_t end = console.find('\n', start);
    std::string line = console.substr(start, end + 1 - start);
    if (line.starts_with("Adresse mit BANG") || line.starts_with("Domain: ")) traces += line;
    start = end + 1;
  }
  return traces;
}

struct RecipientCase {
  std::string line;
  std::string touser;
};

// A local host part is removed and a foreign one stays. Because the host is looked up as a
// substring, "box" matches inside "mybox", and an empty host matches too, so "fred@box", "fred@"
// and "!fred" all give "fred". Case counts: MYBOX is foreign. The recipient starts 8 characters
// into the line, the length of "C rmail ", even when the command is found later, so "xC rmail
// fred" keeps a blank. A recipient of 600 characters is cut to 499.
const RecipientCase kRecipients[] = {
    {"C rmail fred", "fred"},
    {"C rmail fred barney", "fred barney"},
    {"C rmail fred@mybox", "fred"},
    {"C rmail fred@box", "fred"},
    {"C rmail fred@hub", "fred@hub"},
    {"C rmail fred@", "fred"},
    {"C rmail fred@MYBOX", "fred@MYBOX"},
    {"C rmail hub!fred@mybox", "hub!fred"},
    {"C rmail mybox!fred", "fred"},
    {"C rmail !fred", "fred"},
    {"C rmail hub!fred", "hub!fred"},
    {"C rmail hub!mybox!fred", "hub!mybox!fred"},
    {"C rmail mbx!fred%hub", "mbx!fred%hub"},
    {"C rmail", ""},
    {"C rmail ", ""},
    {"xC rmail fred", " fred"},
    // A "!" ahead of the recipient text cannot end a host part in it.
    {"!C rmail fred", " fred"},
    {"!C rmail mbx", " mbx"},
    {"C rmail " + std::string(600, 'a'), std::string(499, 'a')},
};

TEST_F(ExecuteFileTest, RecipientTable) {
  for (const RecipientCase& c : kRecipients) {
    SCOPED_TRACE(c.line);
    ExecuteFileReading job = read_job(crlf("U fred hub\nF D.hubB1234\n" + c.line + "\n"));
    EXPECT_EQ(job.kind, ExecuteKind::kMail);
    EXPECT_EQ(job.touser, c.touser);
    EXPECT_EQ(job.recipients, std::vector<std::string>{c.touser});
    EXPECT_EQ(job.datfile, "1234.D");
  }
}

struct FragmentCase {
  std::string f_lines;
  bool mail;
  std::string datfile;
};

// The fragment runs from the first digit to the end of the line, with ".D" added: "D.hub2B1234"
// starts at the 2 of the host name and gives "2B1234.D". A second name on the line is carried
// along. The last F line with a digit wins; one without leaves the earlier fragment in place, and
// with no fragment the job is not mail. The bytes B2, B3 and B9 must not be taken for digits.
const FragmentCase kFragments[] = {
    {"F D.hubB1234\n", true, "1234.D"},
    {"F D.hub2B1234\n", true, "2B1234.D"},
    {"F D.hubB1234 D.hubB1234\n", true, "1234 D.hubB1234.D"},
    {"S F D.hubB77\n", true, "77.D"},
    {"F D.hubB1111\nF D.hubB2222\n", true, "2222.D"},
    {"F D.hubBxyz\n", false, ""},
    {"F D.hubB1111\nF D.hubBxyz\n", true, "1111.D"},
    {"F D.\xB2\xB3\xB9\n", false, ""},
    // Too long for its room: kept whole, so that the look-up can refuse it.
    {"F D.hubB12345678901234567890\n", true, "12345678901234567890.D"},
};

TEST_F(ExecuteFileTest, FragmentTable) {
  for (const FragmentCase& c : kFragments) {
    SCOPED_TRACE(c.f_lines);
    ExecuteFileReading job = read_job(crlf(c.f_lines + "C rmail fred\n"));
    EXPECT_EQ(job.kind, c.mail ? ExecuteKind::kMail : ExecuteKind::kOther);
    EXPECT_EQ(job.datfile, c.datfile);
    EXPECT_EQ(job.touser, "fred");
  }
}

struct FileCase {
  const char* what;
  std::string bytes;
  ExecuteKind kind;
  std::string touser;
  std::string datfile;
};

const FileCase kFiles[] = {
    {"last rmail line without line end", "F D.hubB1234\r\nC rmail fred", ExecuteKind::kMail, "fred",
     "1234.D"},
    {"last F line without line end", "C rmail fred\r\nF D.hubB1234", ExecuteKind::kMail, "fred",
     "1234.D"},
    {"later rmail line wins", "C rmail fred\r\nF D.hubB1\r\nC rmail barney\r\n", ExecuteKind::kMail,
     "barney", "1.D"},
    {"long line read whole", "F D.hubB1\r\nC rmail " + std::string(300, 'x') + "\r\n",
     ExecuteKind::kMail, std::string(300, 'x'), "1.D"},
    {"news job", "F D.hubB1234\r\nC rnews\r\n", ExecuteKind::kNews, "", "1234.D"},
    {"rnews beside a mail job", "F D.hubB1\r\nC rnews\r\nC rmail fred\r\n", ExecuteKind::kMail,
     "fred", "1.D"},
    {"news without an F line", "C rnews\r\n", ExecuteKind::kNews, "", ""},
    {"no F line", "C rmail fred\r\n", ExecuteKind::kOther, "fred", ""},
    {"a file job", "F D.hubB1\r\nC uucp x y\r\n", ExecuteKind::kOther, "", "1.D"},
    {"empty file", "", ExecuteKind::kOther, "", ""},
    {"Ctrl-Z ends the scan",
     "F D.hubB1234\r\n\x1A"
     "C rmail fred\r\n",
     ExecuteKind::kOther, "", "1234.D"},
    {"unix line ends", "F D.hubB1234\nC rmail fred\n", ExecuteKind::kMail, "fred", "1234.D"},
};

TEST_F(ExecuteFileTest, FileTable) {
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(c.what);
    ExecuteFileReading job = read_job(c.bytes);
    EXPECT_EQ(job.kind, c.kind);
    EXPECT_EQ(job.touser, c.touser);
    EXPECT_EQ(job.datfile, c.datfile);
  }
}

// The reader says nothing: the open's errno is its reason, and the scan
// that asked reports it.
TEST_F(ExecuteFileTest, FileCannotBeOpened) {
  ExecuteFileReading job = talmail::read_execute_file("NOPE.X", run.local_names);
  EXPECT_EQ(job.kind, ExecuteKind::kUnreadable);
  EXPECT_EQ(job.error.error(), ENOENT);
  EXPECT_EQ(job.touser, "");
  EXPECT_EQ(job.datfile, "");
}

// A work list left over names a job that is gone: the scan reads it as it
// reads any other, and tells.
TEST_F(ExecuteFileTest, TheScanReportsAFileThatCannotBeOpened) {
  tree.write("site/x.ok", "NOPE.X\r\r\n");
  std::string console = scan_job(crlf("F D.hubB1\nC rnews\n"));
  EXPECT_NE(console.find("Coud not open >NOPE.X<\n"), std::string::npos) << console;
  EXPECT_EQ(errlog(),
            "DD-MMM-YYYY HH:MM -- MAILTYPE: Could not open file <NOPE.X> for reading.\r\n");
}

struct TraceCase {
  std::string line;
  std::string touser;
  std::string console;
};

// The console shows control characters in caret form, 1B as "^[" and 7F as "^?", but passes the
// tab and the byte E9 through. The recipient handed back keeps its raw bytes. An address without a
// "!" leaves no trace, even if its local host is removed.
const TraceCase kTraces[] = {
    {"C rmail mybox!fred", "fred",
     "Adresse mit BANG gefunden <!fred>.\nDomain: mybox, User: fred\n"},
    {"C rmail hub!fred", "hub!fred",
     "Adresse mit BANG gefunden <!fred>.\nDomain: hub, User: fred\n"},
    {"C rmail mybox!f\x1B"
     "c\x7F\td",
     "f\x1B"
     "c\x7F\td",
     "Adresse mit BANG gefunden <!f^[c^?\td>.\nDomain: mybox, User: f^[c^?\td\n"},
    {"C rmail h\x01\xE9!fred", "h\x01\xE9!fred",
     "Adresse mit BANG gefunden <!fred>.\nDomain: h^A\xE9, User: fred\n"},
    {"C rmail fred", "fred", ""},
    {"C rmail fred@mybox", "fred", ""},
};

TEST_F(ExecuteFileTest, BangTracesUnderEnhancedLogging) {
  reporter.set_enhanced_logging(true);
  for (const TraceCase& c : kTraces) {
    SCOPED_TRACE(c.line);
    std::string bytes = crlf("F D.hubB1\n" + c.line + "\n");
    EXPECT_EQ(bang_traces(scan_job(bytes)), c.console);
    EXPECT_EQ(read_job(bytes).touser, c.touser);
  }
}

// A file that repeats its C line, as a neighbour site may send one, is
// traced for its first eight bang addresses, and its last line still names
// the recipient.
TEST_F(ExecuteFileTest, RepeatedBangLinesAreTracedEightTimes) {
  reporter.set_enhanced_logging(true);
  std::string lines = "F D.hubB1\n";
  for (int i = 0; i < 100; ++i)
    lines += "C rmail hub!user" + std::to_string(i) + "\n";
  std::string traced;
  for (int i = 0; i < 8; ++i) {
    std::string user = "user" + std::to_string(i);
    traced += "Adresse mit BANG gefunden <!" + user + ">.\nDomain: hub, User: " + user + "\n";
  }
  EXPECT_EQ(bang_traces(scan_job(crlf(lines))), traced);
  EXPECT_EQ(read_job(crlf(lines)).touser, "hub!user99");
}

TEST_F(ExecuteFileTest, NoTracesWithoutEnhancedLogging) {
  std::string bytes = crlf("F D.hubB1\nC rmail mybox!fred\n");
  EXPECT_EQ(scan_job(bytes), "");
  EXPECT_EQ(read_job(bytes).touser, "fred");
}

}  // namespace
