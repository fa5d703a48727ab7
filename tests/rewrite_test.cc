#include "maillog/rewrite.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "maillog/log_tail.h"
#include "platform/drives.h"
#include "platform/lock.h"
#include "platform/text_file.h"
#include "support/captured_output.h"
#include "support/case_names.h"
#include "support/run_fixture.h"
#include "support/scratch_drive.h"

using namespace testing_support;

namespace {

// The rewrite of c:\mailadm, called directly in the root of drive C.
class Rewrite : public ScratchDriveTest {
 protected:
  // A rewrite runs with the run's lock on the mail log held.
  Rewrite() { EXPECT_EQ(loglock.acquire("c:\\talmail.lck", 0), dos::LockResult::kLocked); }

  int rewrite(const std::string& log) {
    tree.write("mailadm", crlf(log));
    return call();
  }
  int call(const std::string& name = "mailadm") {
    CapturedStdout captured;
    int result = talmail::eval_amountfile(name, loglock, reporter);
    console_ = captured.text();
    return result;
  }
  std::string log() const { return mask_dates(tree.read("mailadm")); }
  // A rewritten log waits for no further rewrite.
  void expect_all_counted() const {
    dos::StatusOr<bool> uncounted = talmail::has_uncounted_records("c:\\mailadm");
    ASSERT_TRUE(uncounted.ok()) << uncounted.status().text();
    EXPECT_FALSE(*uncounted);
  }

  std::string console_;
  dos::FileLock loglock;
};

struct RewriteCase {
  const char* name;
  std::string before;
  std::string after;
  std::vector<std::string> errlog;
};

// "Len: " without the comma in front is part of the sender.
const std::string kNoLen = "05-Mar-1994 09:12 Site: hubnode, To: anna, From: hub!Len: 50\n";

const RewriteCase kCases[] = {
    {"log without an Amount line: every record counted",
     record_text("anna", 10) + record_text("bert", 5) + record_text("anna", 7),
     record_text("anna", 10) + record_text("bert", 5) + record_text("anna", 7) +
         block_text({{"anna", 17}, {"bert", 5}}),
     {}},
    {"old totals carried, records in front not counted again, records behind counted",
     record_text("anna", 10) + record_text("hub!fred", 4) +
         block_text({{"anna", 10}, {"bert", 3}}) + record_text("anna", 5) + record_text("dora", 2),
     record_text("anna", 10) + record_text("hub!fred", 4) + record_text("anna", 5) +
         record_text("dora", 2) + block_text({{"anna", 15}, {"bert", 3}, {"dora", 2}}),
     {}},
    {"non-local addresses are copied, reported and not counted",
     record_text("hub!fred", 100) + record_text("fred%hub", 200) + record_text("fred@hub", 300) +
         record_text("anna", 1),
     record_text("hub!fred", 100) + record_text("fred%hub", 200) + record_text("fred@hub", 300) +
         record_text("anna", 1) + block_text({{"anna", 1}}),
     {"Address <hub!fred> not used for amount summary.",
      "Address <fred%hub> not used for amount summary.",
      "Address <fred@hub> not used for amount summary."}},
    {"second Amount line dropped, Total lines of a second block counted",
     record_text("anna", 1) + block_text({{"anna", 1}}) + record_text("bert", 2) +
         block_text({{"anna", 4}, {"bert", 2}}),
     record_text("anna", 1) + record_text("bert", 2) + block_text({{"anna", 5}, {"bert", 4}}),
     {}},
    {"anna before annabel: two users",
     record_text("anna", 1) + record_text("annabel", 2) + record_text("anna", 4),
     record_text("anna", 1) + record_text("annabel", 2) + record_text("anna", 4) +
         block_text({{"anna", 5}, {"annabel", 2}}),
     {}},
    {"annabel before anna: two users",
     record_text("annabel", 2) + record_text("anna", 1),
     record_text("annabel", 2) + record_text("anna", 1) + block_text({{"annabel", 2}, {"anna", 1}}),
     {}},
    {"the empty user name is a name of its own",
     record_text("anna", 1) + record_text("", 2),
     record_text("anna", 1) + record_text("", 2) + block_text({{"anna", 1}, {"", 2}}),
     {}},
    {"trailing blanks dropped, FERR adds 0, blanks only give one blank",
     record_text("anna  ", 3) + record_text("dora", 0, "FERR") + record_text("   ", 4),
     record_text("anna  ", 3) + record_text("dora", 0, "FERR") + record_text("   ", 4) +
         block_text({{"anna", 3}, {"dora", 0}, {" ", 4}}),
     {}},
    {"a sender holding Amount: hides no record",
     record_text("anna", 10, "Amount:x") + record_text("anna", 20),
     record_text("anna", 10, "Amount:x") + record_text("anna", 20) + block_text({{"anna", 30}}),
     {}},
    {"a sender holding Amount: in front of the block counts no old record twice",
     record_text("anna", 10) + record_text("anna", 20, "Amount:x") + record_text("anna", 30) +
         block_text({{"anna", 60}}) + record_text("anna", 5),
     record_text("anna", 10) + record_text("anna", 20, "Amount:x") + record_text("anna", 30) +
         record_text("anna", 5) + block_text({{"anna", 65}}),
     {}},
    {"recipients holding Amount: or Total: are records",
     block_text({{"anna", 1}}) + record_text("Amount:x", 3) + record_text("Total:y", 4),
     record_text("Amount:x", 3) + record_text("Total:y", 4) +
         block_text({{"anna", 1}, {"Amount:x", 3}, {"Total:y", 4}}),
     {}},
    {"a sender holding a Total line is a record and forges no amount",
     record_text("anna", 7, "Total:   To: anna, Sum: 99999"),
     record_text("anna", 7, "Total:   To: anna, Sum: 99999") + block_text({{"anna", 7}}),
     {}},
    {"a sender holding , Len: forges no amount",
     record_text("anna", 12, "x, Len: 99999"),
     record_text("anna", 12, "x, Len: 99999") + block_text({{"anna", 12}}),
     {}},
    {"a sender holding , Sum: forges no amount",
     record_text("anna", 12, "x, Sum: 99999"),
     record_text("anna", 12, "x, Sum: 99999") + block_text({{"anna", 12}}),
     {}},
    {"a recipient holding , Len: forges no amount",
     record_text("anna, Len: 99999", 12),
     record_text("anna, Len: 99999", 12) + block_text({{"anna", 12}}),
     {}},
    {"a record without , Len: counts 0", kNoLen, kNoLen + block_text({{"anna", 0}}), {}},
    {"a Total line counts the number behind its last Sum:",
     "\nAmount:________05-Mar-1994 09:13\nTotal:   To: a Sum: 99, Sum: 7\n\n",
     block_text({{"a Sum: 99", 7}}),
     {}},
    {"a Total line without Sum: counts 0",
     "\nAmount:________05-Mar-1994 09:13\nTotal:   To: anna, Len: 50\n\n" + record_text("anna", 3),
     record_text("anna", 3) + block_text({{"anna", 3}}),
     {}},
    {"a Ctrl-Z is an ordinary character of the log",
     record_text("anna", 1) + "\x1a\n" + record_text("anna", 2, "k\x1az") + record_text("bert", 3) +
         "\x1a",
     record_text("anna", 1) + record_text("anna", 2, "k\x1az") + record_text("bert", 3) +
         block_text({{"anna", 3}, {"bert", 3}}),
     {}},
};

TEST_F(Rewrite, Cases) {
  for (const RewriteCase& c : kCases) {
    SCOPED_TRACE(c.name);
    tree.write("ERRLOG", "");
    EXPECT_EQ(rewrite(c.before), 1);
    EXPECT_EQ(log(), masked(c.after));
    EXPECT_EQ(errlog(), errlog_text(c.errlog));
    EXPECT_EQ(console_, "");
    EXPECT_FALSE(tree.exists("tmpmadm.mrx"));
    expect_all_counted();
  }
}

// Logs as stored, not only as this program writes them: a line ended by a
// bare LF, a CR within a line, a line without "To:" in front of the block.
// Those lines, and every line behind the first of them, take the way line by
// line; the lines in front of it are copied as they stand.
struct StoredLogCase {
  const char* name;
  std::string before;  // as stored
  std::string after;   // as written, LF for CR LF
};

const std::string kOld = block_text({{"anna", 10}, {"bert", 2}});

const StoredLogCase kStoredLogs[] = {
    {"a line without To: in front of the block is dropped",
     crlf(record_text("anna", 1)) + "garbage\r\n" + crlf(record_text("bert", 2) + kOld),
     record_text("anna", 1) + record_text("bert", 2) + block_text({{"anna", 10}, {"bert", 2}})},
    {"a record ended by a bare LF is written with CR LF",
     crlf(record_text("anna", 1)) + record_text("bert", 2) +
         crlf(record_text("dora", 3) + kOld + record_text("anna", 4)),
     record_text("anna", 1) + record_text("bert", 2) + record_text("dora", 3) +
         record_text("anna", 4) + block_text({{"anna", 14}, {"bert", 2}})},
    {"carriage returns within a record are dropped",
     "05-Mar-1994 09:12 Site: hub\r, To: anna, Len: 1\r\r\n" + crlf(record_text("bert", 2) + kOld),
     "05-Mar-1994 09:12 Site: hub, To: anna, Len: 1\n" + record_text("bert", 2) +
         block_text({{"anna", 10}, {"bert", 2}})},
    {"a CR in front of the Amount line still marks the block",
     crlf(record_text("anna", 1)) + "\r\n\rAmount:________05-Mar-1994 09:13\r\n" +
         crlf("Total:   To: anna, Sum: 10\n\n"),
     record_text("anna", 1) + block_text({{"anna", 10}})},
    {"a Total line in front of the block is a record there",
     crlf("Total:   To: anna, Sum: 99\n" + record_text("anna", 1) + kOld),
     "Total:   To: anna, Sum: 99\n" + record_text("anna", 1) +
         block_text({{"anna", 10}, {"bert", 2}})},
};

TEST_F(Rewrite, StoredLogs) {
  for (const StoredLogCase& c : kStoredLogs) {
    SCOPED_TRACE(c.name);
    tree.write("mailadm", c.before);
    EXPECT_EQ(call(), 1);
    EXPECT_EQ(log(), masked(c.after));
    expect_all_counted();
  }
}

// A front larger than the reads of the log, with one record in it stored
// otherwise, comes out whole and in order.
TEST_F(Rewrite, LargeFrontComesOutWhole) {
  std::string stored, written;
  for (int i = 0; i < 1500; ++i) {
    std::string record = record_text("user" + std::to_string(i % 7), i);
    stored += i == 1000 ? record : crlf(record);
    written += record;
  }
  tree.write("mailadm", stored + crlf(kOld + record_text("anna", 5)));
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(log(),
            masked(written + record_text("anna", 5) + block_text({{"anna", 15}, {"bert", 2}})));
}

// Lines longer than the reader holds in front of the block (one longer
// than what it reads ahead to find a line end, too), wherever the reads of
// the log happen to end: a record is judged by its head, as pass 2 copies
// it, and an Amount line still marks the block.
TEST_F(Rewrite, LongLinesInFrontAreJudgedByTheirHead) {
  const std::string head(3 * dos::File::kLongestLine, 'x');
  const struct {
    const char* name;
    std::string line;
    std::string kept;
    Totals totals;
  } kLongLines[] = {
      {"a record whose To: lies behind its head is dropped",
       head + ", To: bert, Len: 2\n",
       "",
       {{"anna", 10}, {"bert", 2}, {"dora", 3}}},
      {"an Amount line marks the block",
       "\nAmount:" + head + "\n" + record_text("erik", 4),
       record_text("erik", 4),
       {{"erik", 4}, {"anna", 10}, {"bert", 2}, {"dora", 3}}},
  };
  for (const auto& c : kLongLines) {
    for (int before : {1, 4000, 9000, 12000}) {
      SCOPED_TRACE(std::string(c.name) + ", records in front: " + std::to_string(before));
      std::string front;
      for (int i = 0; i < before; ++i)
        front += record_text("anna", 1);
      tree.write("mailadm", crlf(front + c.line + kOld + record_text("dora", 3)));
      EXPECT_EQ(call(), 1);
      EXPECT_EQ(log(), masked(front + c.kept + record_text("dora", 3) + block_text(c.totals)));
    }
  }
}

TEST_F(Rewrite, SixtyUsersAllTotalled) {
  std::string records;
  Totals totals;
  for (int i = 0; i < 60; ++i) {
    std::string user = "user" + std::to_string(i);
    records += record_text(user, i + 1);
    totals.emplace_back(user, i + 1);
  }
  EXPECT_EQ(rewrite(records + record_text("user0", 100)), 1);
  totals.front().second += 100;
  EXPECT_EQ(log(), masked(records + record_text("user0", 100) + block_text(totals)));
}

TEST_F(Rewrite, KeepsTheStoredNameOfTheLog) {
  tree.write("MAILADM", crlf(record_text("anna", 1)));
  EXPECT_EQ(call("mailadm"), 1);
  EXPECT_EQ(tree.list(""), (std::vector<std::string>{"MAILADM", "talmail.lck"}));
  EXPECT_EQ(mask_dates(tree.read("MAILADM")),
            masked(record_text("anna", 1) + block_text({{"anna", 1}})));
}

TEST_F(Rewrite, MissingLogIsReportedAndNothingCreated) {
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(console_, "Sorry, could not rename >mailadm< into TMPMADM.MRX !\n");
  EXPECT_EQ(tree.list(""), std::vector<std::string>{"talmail.lck"});
}

TEST_F(Rewrite, TempDirectoryBlocksTheRenameAndKeepsTheLog) {
  tree.write("tmpmadm.mrx/keep", "x");
  std::string before = crlf(record_text("anna", 1));
  tree.write("mailadm", before);
  EXPECT_EQ(call(), 0);
  EXPECT_EQ(console_,
            "Sorry, >tmpmadm.mrx< is in the way of the reorganisation (a directory), the "
            "maillogfile is kept as it was !\n");
  EXPECT_EQ(tree.read("mailadm"), before);
  EXPECT_EQ(tree.read("tmpmadm.mrx/keep"), "x");
}

// A file size limit makes every write to the new log past it fail, as a full
// disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

class RewriteWriteError : public Rewrite, public ::testing::WithParamInterface<bool> {};

// With an old block the records in front of it are copied as stored; without
// one they are written line by line.  Either way fails alike.
// Invariant 2 (maillog/invariants.h): the temporary file is the whole old log.
TEST_P(RewriteWriteError, KeepsTheOldLog) {
  std::string records;
  for (int i = 0; i < 100; ++i)
    records += record_text("anna", i);
  if (GetParam()) records += block_text({{"anna", 4950}}) + record_text("anna", 1);
  std::string before = crlf(records);
  tree.write("mailadm", before);
  int result;
  {
    FileSizeLimit limit(4096);
    result = call();
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(tree.read("mailadm"), before);
  EXPECT_FALSE(tree.exists("tmpmadm.mrx"));
  EXPECT_NE(console_.find("Sorry, could not write the new >mailadm<"), std::string::npos)
      << console_;
  EXPECT_EQ(errlog(), errlog_text({"EVAL_AMOUNTFILE: Could not write <mailadm>, the log is kept "
                                   "as it was."}));
}

INSTANTIATE_TEST_SUITE_P(OldBlock, RewriteWriteError, ::testing::Bool(),
                         ::testing::PrintToStringParamName());

// The log moved away for a rewrite is created anew under exactly the name it
// had: a file beside it whose name differs in letter case only is another file.
TEST_F(Rewrite, CaseVariantBesideTheLogStaysAsItIs) {
  tree.write("mailadm", crlf(record_text("anna", 1)));
  tree.write("MAILADM", "other\r\n");
  EXPECT_EQ(call("mailadm"), 1);
  EXPECT_EQ(tree.list(""), (std::vector<std::string>{"MAILADM", "mailadm", "talmail.lck"}));
  EXPECT_EQ(tree.read("MAILADM"), "other\r\n");
  EXPECT_EQ(log(), masked(record_text("anna", 1) + block_text({{"anna", 1}})));
}

// The run's lock on the mail log, held in the scratch tree; released after.
class RewriteLocked : public Rewrite {
 protected:
  int recover() {
    CapturedStdout captured;
    int result = talmail::recover_interrupted_rewrite("C:\\", "mailadm", loglock, reporter);
    console_ = captured.text();
    return result;
  }
};

// While the log is away under the temporary name, its host name is known
// from the note alone; a rewrite cut short there is restored under it.
// Invariant 3 (maillog/invariants.h): the note is stored before the log moves.
TEST_F(RewriteLocked, NoteKeepsTheStoredNameForTheRecovery) {
  const std::string before = crlf(record_text("anna", 1));
  tree.write("MAILADM", before);
  EXPECT_EQ(call("mailadm"), 1);
  EXPECT_TRUE(loglock.read_note().value_or("").ends_with(" MAILADM"));
  EXPECT_EQ(tree.read("talmail.lck"), loglock.read_note().value_or("?"));
  // Cut short as a kill would: the note written, the log moved away.
  ASSERT_TRUE(loglock.write_note(dos::file_identity("C:\\MAILADM").value() + " MAILADM").ok());
  std::filesystem::rename(tree.path("MAILADM"), tree.path("tmpmadm.mrx"));
  dos::forget_directory_listings();
  EXPECT_EQ(recover(), 1);
  EXPECT_EQ(tree.list(""), (std::vector<std::string>{"ERRLOG", "MAILADM", "talmail.lck"}));
  EXPECT_EQ(mask_dates(tree.read("MAILADM")),
            masked(record_text("anna", 1) + block_text({{"anna", 1}})));
}

struct NoteCase {
  const char* name;
  const char* note;      // nullptr: none was written
  const char* restored;  // nullptr: nothing tells whose the file is, the run is refused
  bool of_the_temporary_file = true;  // the note carries its identity
};

void PrintTo(const NoteCase& c, std::ostream* os) {
  *os << (c.note ? c.note : "no note") << (c.of_the_temporary_file ? "" : ", of another file");
}

class RewriteRecoverNote : public RewriteLocked, public ::testing::WithParamInterface<NoteCase> {};

// Invariant 6 (maillog/invariants.h): only the noted trace is restored.
TEST_P(RewriteRecoverNote, OnlyTheTemporaryFileLeft) {
  const NoteCase& c = GetParam();
  const std::string log = crlf(record_text("anna", 1));
  tree.write("tmpmadm.mrx", log);
  if (c.note) {
    std::string identity = c.of_the_temporary_file ? dos::file_identity("C:\\tmpmadm.mrx").value()
                                                   : std::string("1:1");
    ASSERT_TRUE(loglock.write_note(identity + " " + c.note).ok());
  }
  if (!c.restored) {
    EXPECT_EQ(recover(), 0);
    EXPECT_EQ(tree.list(""), (std::vector<std::string>{"ERRLOG", "talmail.lck", "tmpmadm.mrx"}));
    EXPECT_EQ(tree.read("tmpmadm.mrx"), log);
    EXPECT_EQ(mask_dates(console_),
              "Sorry, the temporary file >C:\\tmpmadm.mrx< (" + std::to_string(log.size()) +
                  " bytes, DD-MMM-YYYY HH:MM) was left by no reorganisation that TALMAIL.LCK "
                  "notes, and beside it lies >C:\\mailadm< (nothing): nothing tells which one is "
                  "the log, nothing was touched: keep the right one under the log's name and "
                  "remove the other, then run again !\n\n");
    EXPECT_EQ(errlog(), errlog_text({"RECOVER: <C:\\tmpmadm.mrx> is claimed by no note in "
                                     "TALMAIL.LCK, nothing was touched."}));
    return;
  }
  EXPECT_EQ(recover(), 1);
  std::vector<std::string> listing = {c.restored, "ERRLOG", "talmail.lck"};
  std::sort(listing.begin(), listing.end());
  EXPECT_EQ(tree.list(""), listing);
  EXPECT_EQ(tree.read(c.restored), log);
  EXPECT_EQ(console_, std::string("Unfinished reorganisation found: >") + c.restored +
                          "< restored from TMPMADM.MRX.\n");
  EXPECT_EQ(errlog(), errlog_text({std::string("RECOVER: Unfinished reorganisation found, <") +
                                   c.restored + "> restored from TMPMADM.MRX."}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteRecoverNote,
    ::testing::Values(NoteCase{"TheLog", "MAILADM", "MAILADM"},
                      NoteCase{"TheLogInOtherLetters", "MailAdm", "MailAdm"},
                      // Without a note nothing tells whose it is.
                      NoteCase{"NoNote", nullptr, nullptr}, NoteCase{"EmptyNote", "", nullptr},
                      // The note of another log in the same directory:
                      // the file goes back to that log.
                      NoteCase{"AnotherLog", "OTHERLOG", "OTHERLOG"},
                      // A note about another file says nothing of this one.
                      NoteCase{"NoteOfAnotherFile", "MAILADM", nullptr, false}),
    CaseName());

// The note names the log exactly: a file beside the temporary one whose name
// differs in letter case only is another file, not the log.
TEST_F(RewriteLocked, RecoveryLeavesACaseVariantOfTheNotedName) {
  const std::string log = crlf(record_text("anna", 1));
  tree.write("tmpmadm.mrx", log);
  ASSERT_TRUE(loglock.write_note(dos::file_identity("C:\\tmpmadm.mrx").value() + " mailadm").ok());
  tree.write("MAILADM", "other\r\n");
  EXPECT_EQ(recover(), 1);
  EXPECT_EQ(tree.read("mailadm"), log);
  EXPECT_EQ(tree.read("MAILADM"), "other\r\n");
  EXPECT_FALSE(tree.exists("tmpmadm.mrx"));
}

}  // namespace
