#include "spool/execute_file.h"
#include "run/run_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "diag/errlog.h"
#include "support/captured_output.h"
#include "support/scratch_drive.h"

using namespace testing_support;

namespace {

class ExecuteFileTest : public ScratchDriveTest {
 protected:
  void SetUp() override {
    ScratchDriveTest::SetUp();
    run.local_names = "mybox mbx";
  }

  struct Job {
    bool mail;
    std::string touser;
    std::string datfile;
  };

  // Reads an execute file holding exactly `bytes`.
  Job read_job(const std::string& bytes) {
    tree.write("JOB.X", bytes);
    Job job;
    job.mail = talmail::mailtype("JOB.X", job.touser, job.datfile, run.local_names, reporter);
    return job;
  }
};

struct RecipientCase {
  std::string line;
  std::string touser;
};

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
    Job job = read_job(crlf("U fred hub\nF D.hubB1234\n" + c.line + "\n"));
    EXPECT_TRUE(job.mail);
    EXPECT_EQ(job.touser, c.touser);
    EXPECT_EQ(job.datfile, "1234.D");
  }
}

struct FragmentCase {
  std::string f_lines;
  bool mail;
  std::string datfile;
};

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
    Job job = read_job(crlf(c.f_lines + "C rmail fred\n"));
    EXPECT_EQ(job.mail, c.mail);
    EXPECT_EQ(job.datfile, c.datfile);
    EXPECT_EQ(job.touser, "fred");
  }
}

struct FileCase {
  const char* what;
  std::string bytes;
  bool mail;
  std::string touser;
  std::string datfile;
  talmail::ExecuteKind kind;
};

using talmail::ExecuteKind;

const FileCase kFiles[] = {
    {"last rmail line without line end", "F D.hubB1234\r\nC rmail fred", true, "fred", "1234.D",
     ExecuteKind::kMail},
    {"last F line without line end", "C rmail fred\r\nF D.hubB1234", true, "fred", "1234.D",
     ExecuteKind::kMail},
    {"later rmail line wins", "C rmail fred\r\nF D.hubB1\r\nC rmail barney\r\n", true, "barney",
     "1.D", ExecuteKind::kMail},
    {"long line read whole", "F D.hubB1\r\nC rmail " + std::string(300, 'x') + "\r\n", true,
     std::string(300, 'x'), "1.D", ExecuteKind::kMail},
    {"news job", "F D.hubB1234\r\nC rnews\r\n", false, "", "1234.D", ExecuteKind::kNews},
    {"rnews beside a mail job", "F D.hubB1\r\nC rnews\r\nC rmail fred\r\n", true, "fred", "1.D",
     ExecuteKind::kMail},
    {"news without an F line", "C rnews\r\n", false, "", "", ExecuteKind::kNews},
    {"no F line", "C rmail fred\r\n", false, "fred", "", ExecuteKind::kOther},
    {"a file job", "F D.hubB1\r\nC uucp x y\r\n", false, "", "1.D", ExecuteKind::kOther},
    {"empty file", "", false, "", "", ExecuteKind::kOther},
    {"Ctrl-Z ends the scan",
     "F D.hubB1234\r\n\x1A"
     "C rmail fred\r\n",
     false, "", "1234.D", ExecuteKind::kOther},
    {"unix line ends", "F D.hubB1234\nC rmail fred\n", true, "fred", "1234.D", ExecuteKind::kMail},
};

TEST_F(ExecuteFileTest, FileTable) {
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(c.what);
    Job job = read_job(c.bytes);
    EXPECT_EQ(job.mail, c.mail);
    EXPECT_EQ(job.touser, c.touser);
    EXPECT_EQ(job.datfile, c.datfile);
    // The reader that only looks tells the same, and the kind of job.
    talmail::ExecuteFileReading reading = talmail::read_execute_file("JOB.X", run.local_names);
    EXPECT_EQ(reading.kind, c.kind);
    EXPECT_EQ(reading.touser, c.touser);
    EXPECT_EQ(reading.datfile, c.datfile);
  }
}

TEST_F(ExecuteFileTest, FileCannotBeOpened) {
  std::string touser;
  std::string datfile = "untouched";
  CapturedStdout captured;
  bool mail = talmail::mailtype("NOPE.X", touser, datfile, run.local_names, reporter);
  EXPECT_EQ(captured.text(), "Coud not open >NOPE.X<\n");
  EXPECT_FALSE(mail);
  EXPECT_EQ(touser, "FILEERROR!");
  EXPECT_EQ(datfile, "untouched");
  EXPECT_EQ(mask_dates(tree.read("ERRLOG")),
            "DD-MMM-YYYY HH:MM -- MAILTYPE: Could not open file <NOPE.X> for reading.\r\n");
}

struct TraceCase {
  std::string line;
  std::string touser;
  std::string console;
};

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
    CapturedStdout captured;
    Job job = read_job(crlf("F D.hubB1\n" + c.line + "\n"));
    EXPECT_EQ(captured.text(), c.console);
    EXPECT_EQ(job.touser, c.touser);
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
  CapturedStdout captured;
  Job job = read_job(crlf(lines));
  std::string traced;
  for (int i = 0; i < 8; ++i) {
    std::string user = "user" + std::to_string(i);
    traced += "Adresse mit BANG gefunden <!" + user + ">.\nDomain: hub, User: " + user + "\n";
  }
  EXPECT_EQ(captured.text(), traced);
  EXPECT_EQ(job.touser, "hub!user99");
}

TEST_F(ExecuteFileTest, NoTracesWithoutEnhancedLogging) {
  CapturedStdout captured;
  Job job = read_job(crlf("F D.hubB1\nC rmail mybox!fred\n"));
  EXPECT_EQ(captured.text(), "");
  EXPECT_EQ(job.touser, "fred");
}

}  // namespace
