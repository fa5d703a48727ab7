/*
 * Checks what is read out of a mail's data file: its length, its sender and the length of its
 * body. The fixture writes MAIL.D to the scratch drive, runs the readers one after another over a
 * single open stream and hands the results back together. One table varies the line that names the
 * sender, a second the shape of the header around it. The remaining tests cover the search limit,
 * the trace texts and lengths too large for 32 signed bits.
 */
#include "spool/data_file.h"
#include "run/run_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/line_scan.h"
#include "diag/errlog.h"
#include "support/captured_output.h"
#include "support/scratch_drive.h"

using namespace testing_support;

namespace {

class DataFileTest : public ScratchDriveTest {
 protected:
  struct Mail {
    std::string from;
    // Both lengths start at -1, which no file can have, so a value that was never set cannot pass
    // for the 0 of an empty body.
    int64_t body_len = -1;
    int64_t length = -1;
  };

  // Reads the data file as the site scan does, traced as the run traces
  // it: the whole length, the sender, then the body length; each reader
  // must leave the stream at its start.
  Mail read_mail() {
    dos::File file = dos::File::open("MAIL.D", "r");
    EXPECT_TRUE(file.is_open());
    Mail mail;
    // The length has to come first, since get_sender() takes it as the limit of its search.
    mail.length = talmail::get_file_len(file);
    talmail::SenderStop stop = talmail::get_sender(file, mail.length, mail.from);
    talmail::trace_sender(reporter, stop, mail.from);
    EXPECT_EQ(file.tell(), 0);
    talmail::BodyLength body = talmail::get_body_len(file);
    talmail::trace_body_len(reporter, body);
    mail.body_len = body.length;
    EXPECT_EQ(file.tell(), 0);
    return mail;
  }

  // Writes MAIL.D anew before reading, so that the rows of a table can run one after another
  // within a single test.
  Mail read_mail(const std::string& bytes) {
    tree.write("MAIL.D", bytes);
    return read_mail();
  }
};

struct SenderCase {
  std::string header_line;
  std::string from;
};

// The sender is cut at a fixed offset of five characters, the length of "From:", wherever the word
// stands in the line: "X-From: joe" therefore gives "m: joe". An address in brackets comes without
// its blanks, while text ahead of a bracket keeps them. The match is case-sensitive, so "FROM:"
// leaves UNKNOWN-ERR. The 600-character sender comes back as 499 characters, a blank and 498 times
// "x".
const SenderCase kSenders[] = {
    {"From: Fred Bloggs <fred@host>", "fred@host"},
    {"From: fred@host (Fred Bloggs)", " fred@host "},
    {"From: fred@host", " fred@host"},
    {"From: <fred@host>", "fred@host"},
    {"From: (fred@host)", "fred@host"},
    {"From: Fred (home) <fred@host>", "fred@host"},
    {"From: fred@host <x>", " fred@host "},
    {"From: <fred@host", " <fred@host"},
    {"From: (Fred Bloggs) fred@host", " (Fred Bloggs) fred@host"},
    {"From fred Mon Jan  3 09:30:00 1994 remote from hub",
     "fred Mon Jan  3 09:30:00 1994 remote from hub"},
    {"X-From: joe", "m: joe"},
    {"Received: from hub", "UNKNOWN-ERR"},
    {"FROM: joe", "UNKNOWN-ERR"},
    {"From: " + std::string(600, 'x'), " " + std::string(498, 'x')},
};

TEST_F(DataFileTest, SenderTable) {
  for (const SenderCase& c : kSenders) {
    SCOPED_TRACE(c.header_line);
    Mail mail = read_mail(crlf("Subject: hi\n" + c.header_line + "\nX-Other: y\n\nbody\n"));
    EXPECT_EQ(mail.from, c.from);
    // The body is "body" with CR LF, 4 + 2 = 6 bytes, whatever the sender line looks like.
    EXPECT_EQ(mail.body_len, 6);
  }
}

struct HeaderCase {
  const char* what;
  std::string bytes;
  std::string from;
  int64_t body_len;
};

// The prefix "X-Long: " has 8 characters, so 190 and 490 letters make lines of 198 and 498.
// Neither length may let a piece of a long line pass for the empty line that ends the header.
const std::string kLine198 = "X-Long: " + std::string(190, 'l');
const std::string kLine498 = "X-Long: " + std::string(490, 'l');

// A "From:" line ends the search, whereas a later "From " line replaces an earlier one. Without an
// empty line the whole file counts as body: 11 + 12 = 23 bytes for the two lines of "no empty
// line". The same holds where a Ctrl-Z hides the empty line: 11 + 7 + 2 + 6 = 26. In the 17-byte
// example the header takes 9 + 2 bytes and leaves 6.
const HeaderCase kHeaders[] = {
    {"From: after From ", crlf("From hub!fred\nFrom: joe\n\nbody\n"), " joe", 6},
    {"From: after the empty line is body", crlf("From hub!fred\n\nFrom: joe\n"), "hub!fred", 11},
    {"the last From  line", crlf("From a\nFrom b\n\n"), "b", 0},
    {"the first From: line", crlf("From: first\nFrom: second\n\n"), " first", 0},
    {"first line empty", crlf("\nFrom: joe\n"), "UNKNOWN-ERR", 11},
    {"the 17-byte example", "From: a\r\n\r\nbody\r\n", " a", 6},
    {"no empty line", crlf("From: joe\nSubject: x\n"), " joe", 23},
    {"empty file", "", "UNKNOWN-ERR", 0},
    {"last line without line end", "From: joe", " joe", 9},
    {"198 characters do not end the header", crlf(kLine198 + "\nFrom: joe\n\nbody\n"), " joe", 6},
    {"498 characters do not end the header", crlf(kLine498 + "\nFrom: joe\n\nbody\n"), " joe", 6},
    {"Ctrl-Z is no end of the header", "From: joe\r\nX: y\x1A\r\n\r\nbody\r\n", " joe", 26},
    {"nothing read behind a Ctrl-Z", "X: y\x1A\r\nFrom: joe\r\n\r\n", "UNKNOWN-ERR", 20},
};

TEST_F(DataFileTest, HeaderTable) {
  for (const HeaderCase& c : kHeaders) {
    SCOPED_TRACE(c.what);
    Mail mail = read_mail(c.bytes);
    EXPECT_EQ(mail.from, c.from);
    EXPECT_EQ(mail.body_len, c.body_len);
  }
}

TEST_F(DataFileTest, SenderSearchStopsAtTheLimit) {
  tree.write("MAIL.D", crlf("From a\nFrom: b\n\n"));
  dos::File file = dos::File::open("MAIL.D", "r");
  std::string from;
  // "From a" with CR LF fills exactly 8 bytes, so the search ends before the "From: b" line, which
  // would otherwise win.
  talmail::get_sender(file, 8, from);
  EXPECT_EQ(from, "a");
}

TEST_F(DataFileTest, TracesUnderEnhancedLogging) {
  reporter.set_enhanced_logging(true);
  // 70000 is more than 16 bits can hold, so a length cut to that size would show both in the
  // result and in the log.
  tree.write("MAIL.D", crlf("From: <fred@host>\n\n") + std::string(70000, 'b'));
  CapturedStdout captured;
  Mail mail = read_mail();
  EXPECT_EQ(captured.text(),
            "From:-Line found, exit search loop....\n"
            "GET_BODY_LEN: end oh mailheader found....\n");
  EXPECT_EQ(mail.body_len, 70000);
  EXPECT_EQ(mask_dates(tree.read("ERRLOG")),
            "DD-MMM-YYYY HH:MM -- GET_SENDER: From:-line found, exit search loop.\r\n"
            "DD-MMM-YYYY HH:MM -- GET_SENDER: Mail is from: <fred@host>.\r\n"
            "DD-MMM-YYYY HH:MM -- GET_BODY_LEN: end of mailheader found\r\n"
            "DD-MMM-YYYY HH:MM -- GET_BODY_LEN: Length: <70000>\r\n");
}

TEST_F(DataFileTest, EndOfHeaderTraceOfGetSender) {
  reporter.set_enhanced_logging(true);
  tree.write("MAIL.D", crlf("Subject: x\n\n"));
  dos::File file = dos::File::open("MAIL.D", "r");
  std::string from;
  CapturedStdout captured;
  talmail::SenderStop stop = talmail::get_sender(file, talmail::get_file_len(file), from);
  talmail::trace_sender(reporter, stop, from);
  // The stop reason is what selects the trace text, so it is checked beside the output.
  // UNKNOWN-ERR is logged as the sender because the header ended without one.
  EXPECT_EQ(stop, talmail::SenderStop::kEmptyLine);
  EXPECT_EQ(captured.text(), "End of header found !\n");
  EXPECT_EQ(mask_dates(tree.read("ERRLOG")),
            "DD-MMM-YYYY HH:MM -- GET_SENDER: End of header found.\r\n"
            "DD-MMM-YYYY HH:MM -- GET_SENDER: Mail is from: <UNKNOWN-ERR>.\r\n");
}

TEST_F(DataFileTest, FileBeyondTwoGibibytes) {
  const std::string head = crlf("From: big@host\n\n");
  tree.write("MAIL.D", head);
  // 3 GiB and 5 bytes, 3221225477, exceeds the largest signed 32-bit value, 2147483647. Growing
  // the file with ftruncate() leaves a hole behind the header, so the body need not be written.
  constexpr int64_t kLength = (int64_t{3} << 30) + 5;
  int fd = ::open(tree.path("MAIL.D").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  bool grown = ::ftruncate(fd, kLength) == 0;
  ::close(fd);
  if (!grown) GTEST_SKIP() << "the file system refuses a sparse file of 3 GiB";
  Mail mail = read_mail();
  EXPECT_EQ(mail.length, kLength);
  EXPECT_EQ(mail.from, " big@host");
  // The header takes 14 + 2 + 2 = 18 bytes, and the remaining 3221225459 are still beyond 32
  // signed bits.
  EXPECT_EQ(mail.body_len, kLength - static_cast<int64_t>(head.size()));
}

}  // namespace
