/*
 * Drives whole runs of the mail counter against a Board, a private file tree with a spool, a mail
 * log and an error log, and checks what each run prints, returns and leaves on disk. A test first
 * puts sites, mails, log text or a lock in place, then calls run(), then compares. The table tests
 * build a new Board for each row, so rows can't influence each other; where one Board runs twice,
 * the second run starts from the files the first one left. The expected log is composed from
 * record and block texts, with dates masked on both sides. The later tests concern interrupted
 * rewrites, locks and links, where what stays untouched matters as much as what is written.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "board/places.h"
#include "maillog/rewrite.h"
#include "support/lock_holder.h"
#include "support/run_fixture.h"
#include "support/temp_tree.h"

using namespace testing_support;

namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The text a run prints before anything else once its configuration is read; tests that compare
// the whole output put it in front.
const std::string kSettings = settings_echo();
// Nothing stands between the dots and DONE here. A rewrite that has to complain prints its message
// in that gap, so this text matches only a rewrite that went through without one.
const std::string kReorganised = "\nReorganisation of maillogfile started ......  DONE !\n\n\n";
const std::string kNoLogDrive =
    "You did not specify the drive in argument 1 for TALMAIL !\n"
    "=> drive:\\path\\file     e.g. 'c:\\waffle\\admin\\mailadm'\n\n";
const std::string kUncountedFound =
    "Records not yet counted in a summary block were found, the maillogfile is reorganised.\n";
// Shared by the three spool path rows of kExitCases. That table copies the text while it is
// initialised, so this constant has to stay above it: objects at namespace scope are initialised
// in the order of their definition.
const std::string kNoSpoolDrive =
    "You did not specify the drive in the environment variable WAFSPOOL !\n"
    "=> drive:\\path     e.g. 'c:\\waffle\\spool'\n\n";

// The host name of the lock file beside the mail log.
std::string lock_name() {
  return std::string(talmail::kLockName);
}

// Follows one log over two runs, to show that a second run adds to the records of the first and
// replaces its summary block instead of adding another.
TEST(RunE2E, TwoRunExample) {
  Board board;
  board.set_sites({"hubnode", "farmnet"});
  board.add_mail("hubnode", 1, "anna", "hubnode!karl", 1830);
  board.add_mail("hubnode", 2, "bert", "hubnode!olga", 912);
  // The unreadable mail is still logged, with FERR as its sender and length 0, so it shows up as a
  // record but adds nothing to anna's total.
  board.add_unreadable_mail("farmnet", 3, "anna");

  RunResult first = board.run();
  EXPECT_EQ(first.exit_code, 1);
  EXPECT_EQ(first.out, kSettings +
                           "Site: >hubnode<, To: >anna<, From: >hubnode!karl<, Len: >1830<\n"
                           "Site: >hubnode<, To: >bert<, From: >hubnode!olga<, Len: >912<\n"
                           "Site: >farmnet<, To: >anna<, From: FERR, Len: 0\n" +
                           kReorganised);
  EXPECT_EQ(first.err, "");
  const std::string first_records = record_text("anna", 1830, "hubnode!karl") +
                                    record_text("bert", 912, "hubnode!olga") +
                                    record_text("anna", 0, "FERR", "farmnet");
  // Three records give two block entries: anna has 1830 + 0 = 1830 from her two records, bert has
  // 912.
  EXPECT_EQ(board.log(), masked(first_records + block_text({{"anna", 1830}, {"bert", 912}})));

  // Clears away the mails of the first run, so that the second one can find only mails 4 and 5.
  // The directory of hubnode comes back empty, because the site is still in the list and is walked
  // again.
  std::filesystem::remove_all(board.tree.path("spool/hubnode"));
  std::filesystem::remove_all(board.tree.path("spool/farmnet"));
  board.tree.mkdir("spool/hubnode");
  board.add_mail("farmnet", 4, "bert", "farmnet!emil", 4400);
  board.add_mail("farmnet", 5, "dora", "farmnet!wanda", 250);

  RunResult second = board.run();
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.out, kSettings +
                            "Site: >farmnet<, To: >bert<, From: >farmnet!emil<, Len: >4400<\n"
                            "Site: >farmnet<, To: >dora<, From: >farmnet!wanda<, Len: >250<\n" +
                            kReorganised);
  // The block of the first run is gone from between the old and the new records; one block at the
  // end covers them all. For bert that is 912 + 4400 = 5312, and anna keeps her 1830 without any
  // new mail.
  EXPECT_EQ(board.log(),
            masked(first_records + record_text("bert", 4400, "farmnet!emil", "farmnet") +
                   record_text("dora", 250, "farmnet!wanda", "farmnet") +
                   block_text({{"anna", 1830}, {"bert", 5312}, {"dora", 250}})));
  EXPECT_EQ(board.errlog(), "");
  // The temporary file of the rewrite must not outlive a run that ended normally, since the next
  // run would take it for an interrupted rewrite.
  EXPECT_FALSE(board.tree.exists("waffle/admin/tmpmadm.mrx"));
}

// One way for a run to end. The console output is compared only at its end, so a row can leave out
// the settings echo, while err has to match in full.
struct ExitCase {
  const char* name;
  std::function<void(Board&)> setup;
  int exit_code;
  std::string out;  // how the console output ends
  std::string err;
  // Does nothing by default, so that rows with no files to check can leave it out.
  std::function<void(const Board&)> check = [](const Board&) {};
};

// Puts one mail of 100 bytes for anna into the spool. It sets the site list itself, so a test that
// needs other sites has to call set_sites after it.
void one_mail(Board& board) {
  board.set_sites({"hubnode"});
  board.add_mail("hubnode", 1, "anna", "hub!karl", 100);
}

// What the mail of one_mail leaves in the log. Sender and site are left to the defaults of
// record_text, so these must agree with the values in one_mail.
const std::string kOneRecord = record_text("anna", 100);

// The walk appended its record, but no block follows it: the run ended before the rewrite.
void logged_without_rewrite(const Board& board) {
  EXPECT_EQ(board.log(), masked(kOneRecord));
}

// For runs that must end before the walk. It means something only if a mail was waiting, which is
// why the rows using it call one_mail first.
void nothing_scanned(const Board& board) {
  EXPECT_EQ(board.tree.read(Board::kMailLog), "");
  EXPECT_FALSE(board.tree.exists("spool/hubnode/x.ok"));
}

// Exit code 1 stands for a normal end as well as for several failures, so in those rows only the
// text and the files tell the outcomes apart. The codes 254, 245 and 255 each belong to a single
// row.
const ExitCase kExitCases[] = {
    {"no argument", [](Board& b) { b.args.clear(); }, 254,
     "Usage: TALMAIL.EXE <CONFIGFILE>\n  e.g. TALMAIL.EXE c:\\waffle\\bin\\talmail.cfg \n\n", ""},
    {"configuration file missing", [](Board& b) { b.args = {"c:\\none.cfg"}; }, 1,
     "marlix: TALMAIL V1.41\n\nSorry, cannot open config file !\n\n", ""},
    {"no spool in the static file",
     [](Board& b) { b.tree.write("waffle/static", "node: mybox\nwaffle: c:\\waffle\n"); }, 1,
     "marlix: TALMAIL V1.41\n", "",
     [](const Board& b) { EXPECT_FALSE(b.tree.exists(Board::kMailLog)); }},
    {"mail log cannot be opened", [](Board& b) { b.tree.mkdir(Board::kMailLog); }, 1,
     "Sorry, cannot open output logfile >c:\\waffle\\admin\\mailadm<.\n\n", "",
     [](const Board& b) {
       // A directory at the place of the log makes the open fail. The error log lies elsewhere and
       // can still take the message.
       EXPECT_EQ(b.errlog(), errlog_text({"ERROR: Cannot open output logfile...."}));
     }},
    {"mail log of a bare drive", [](Board& b) { b.set_mail_log("c:"); }, 1,
     "Sorry, cannot open output logfile >c:<.\n\n", ""},
    {"spool path without drive",
     [](Board& b) {
       one_mail(b);
       b.set_spool("\\spool");
     },
     1, kNoSpoolDrive, "", nothing_scanned},
    {"spool path of a bare drive",
     [](Board& b) {
       one_mail(b);
       b.set_spool("c:");
     },
     1, kNoSpoolDrive, "", nothing_scanned},
    {"spool path with a drive and no backslash",
     [](Board& b) {
       // Here the drive is given, but the path is relative to the current directory of that drive;
       // it is turned down with the same text as a path with no drive at all.
       one_mail(b);
       b.set_spool("c:spool");
     },
     1, kNoSpoolDrive, "", nothing_scanned},
    {"spool directory cannot be entered", [](Board& b) { b.set_spool("c:\\nospool"); }, 245,
     "Sorry, could not change to directory >\\NOSPOOL<.\n\n",
     "chdir(): No such file or directory\n"},
    // ".." from \SPOOL is the root of C, and ".." from the root fails.
    {"walk cannot get back to the spool directory",
     [](Board& b) {
       one_mail(b);
       // Has to follow one_mail, which would set the list back to hubnode alone. With hubnode in
       // front, its mail is logged before the walk fails on the second entry.
       b.set_sites({"hubnode", ".."});
     },
     255, "Could not return to spool directory...\nFatal error....\n", "",
     [](const Board& b) {
       // The record written for hubnode stays in the log, but the fatal end skips the rewrite, so
       // there is no block.
       logged_without_rewrite(b);
       EXPECT_EQ(b.errlog(), errlog_text({"WORK: Fatal error: cannot change back to main spool."}));
     }},
    {"normal end without new mail", [](Board&) {}, 1,
     "Now new email was found, no maillogfile reorganisation needed.\n\n\n", "",
     [](const Board& b) { EXPECT_EQ(b.tree.read(Board::kMailLog), ""); }},
    {"normal end with rewrite", one_mail, 1, kReorganised, "",
     [](const Board& b) {
       EXPECT_EQ(b.log(), masked(kOneRecord + block_text({{"anna", 100}})));
     }},
};

TEST(RunE2E, ExitCodes) {
  for (const ExitCase& c : kExitCases) {
    // Names the row in a failure message, as all rows share the same assertions.
    SCOPED_TRACE(c.name);
    Board board;
    c.setup(board);
    RunResult run = board.run();
    EXPECT_EQ(run.exit_code, c.exit_code);
    // Streams the whole output on failure, because ends_with alone would report no more than
    // false.
    EXPECT_TRUE(run.out.ends_with(c.out)) << run.out;
    EXPECT_EQ(run.err, c.err);
    c.check(board);
  }
}

struct LogPathCase {
  const char* configured;
  const char* stored;  // where the log lies, below the tree's root
  // False for a path without a drive: the records are still appended, but the log gets no block.
  bool rewritten;
};

// Checks that a rewrite happens in the same directory the records were appended to, however the
// path of the log is spelled.
TEST(RunE2E, MailLogPaths) {
  const LogPathCase cases[] = {
      {"c:/waffle/admin/mailadm", "waffle/admin/mailadm", true},
      {"c:\\mailadm", "mailadm", true},
      // A path relative to the drive's current directory is rewritten where
      // its records went, not in a directory cut out of the text.
      {"c:mailadm", "start/mailadm", true},
      {"c:..\\waffle\\admin\\mailadm", "waffle/admin/mailadm", true},
      {"c:admin\\mailadm", "start/admin/mailadm", true},
      {"mailadm", "start/mailadm", false},
  };
  for (const LogPathCase& c : cases) {
    SCOPED_TRACE(c.configured);
    Board board;
    one_mail(board);
    board.set_mail_log(c.configured);
    // Needed by the row c:admin\mailadm, which resolves to start/admin/mailadm.
    board.tree.mkdir("start/admin");
    // Makes start the current directory of the run. So c:mailadm becomes start/mailadm, and
    // c:..\waffle\admin\mailadm climbs out of start again and ends at waffle/admin/mailadm.
    board.start = "start";
    RunResult run = board.run();
    EXPECT_EQ(run.exit_code, 1);
    std::string log = mask_dates(board.tree.read(c.stored));
    // The directory is taken from where the log really lies, not from the configured text, so the
    // check for a leftover temporary file looks in the right place for each row.
    std::string directory = std::filesystem::path(board.tree.path(c.stored)).parent_path();
    EXPECT_FALSE(std::filesystem::exists(directory + "/tmpmadm.mrx"));
    // A file MAILADM or a directory admin at the root would mean that a relative path had been
    // resolved from the root of the drive instead of from start.
    EXPECT_FALSE(std::filesystem::exists(board.tree.path("MAILADM")));
    EXPECT_FALSE(std::filesystem::exists(board.tree.path("admin")));
    if (c.rewritten) {
      EXPECT_EQ(log, masked(kOneRecord + block_text({{"anna", 100}})));
      EXPECT_TRUE(has(run.out, kReorganised)) << run.out;
    } else {
      // The record is there without a block, and the output explains why: the path names no drive.
      // No rewrite may even be announced.
      EXPECT_EQ(log, masked(kOneRecord));
      EXPECT_TRUE(has(run.out, kNoLogDrive + "\n")) << run.out;
      EXPECT_FALSE(has(run.out, "Reorganisation")) << run.out;
    }
  }
}

// What a kill leaves behind at each step of a rewrite: the old log always
// lies whole in tmpmadm.mrx; beside it, nothing, the start of the new log,
// or the whole new log.
struct InterruptedCase {
  const char* name;
  // A null pointer stands for a kill before the new log was created; the test then writes no log
  // at all.
  const char* log_name;       // host name of the new log, if any
  std::string new_log;        // its content
  bool mail;                  // a mail waits in the spool
  const char* restored_name;  // host name of the log after the run
};

// Invariant 2 (maillog/invariants.h): the temporary file is a complete copy.
TEST(RunE2E, InterruptedRewriteIsRecoveredBeforeAnythingIsAppended) {
  // A log as it looks just before a rewrite: anna is counted in the block, bert was appended
  // behind it and is not counted yet.
  const std::string old_log =
      record_text("anna", 10) + block_text({{"anna", 10}}) + record_text("bert", 5);
  // The same log after a rewrite: the records in their old order, then one block that counts both.
  const std::string old_rewritten =
      record_text("anna", 10) + record_text("bert", 5) + block_text({{"anna", 10}, {"bert", 5}});
  const InterruptedCase cases[] = {
      {"only tmpmadm.mrx", nullptr, "", true, "mailadm"},
      {"tmpmadm.mrx and a partial new log", "mailadm", record_text("anna", 10), true, "mailadm"},
      {"tmpmadm.mrx and a complete new log", "mailadm", old_rewritten, true, "mailadm"},
      {"tmpmadm.mrx and a partial new log stored as MAILADM", "MAILADM", record_text("anna", 10),
       true, "MAILADM"},
      {"tmpmadm.mrx and no new mail", "mailadm", record_text("anna", 10), false, "mailadm"},
  };
  for (const InterruptedCase& c : cases) {
    const std::string restored(c.restored_name);
    const std::string recovered =
        "Unfinished reorganisation found: >" + restored + "< restored from TMPMADM.MRX.\n";
    SCOPED_TRACE(c.name);
    Board board;
    // The complete old log goes into the temporary file. A partial new log beside it has lost
    // bert's record, so a run that trusted the new log would lose it for good.
    board.tree.leave_trace("waffle/admin/tmpmadm.mrx", crlf(old_log), restored);
    if (c.log_name) board.tree.write(std::string("waffle/admin/") + c.log_name, crlf(c.new_log));
    if (c.mail) one_mail(board);

    RunResult run = board.run();
    EXPECT_EQ(run.exit_code, 1);
    // Comparing the position, not just the presence, proves that the recovery comes directly after
    // the settings echo and so before any mail is echoed. If the text is missing, find returns
    // npos and the check fails too.
    EXPECT_EQ(run.out.find(recovered), kSettings.size()) << run.out;
    EXPECT_EQ(board.errlog(), errlog_text({"RECOVER: Unfinished reorganisation found, <" +
                                           restored + "> restored from TMPMADM.MRX."}));
    std::vector<std::string> files = board.tree.list("waffle/admin");
    std::erase(files, lock_name());
    // With the lock file set aside, only the log and talmail may be left. This shows that the
    // temporary file is gone and that the log exists under one spelling, not as both mailadm and
    // MAILADM.
    EXPECT_EQ(files, (std::vector<std::string>{c.restored_name, "talmail"}));
    std::string log = mask_dates(board.tree.read(std::string("waffle/admin/") + c.restored_name));
    // Without new mail, the stopped rewrite is done now all the same.
    if (c.mail) {
      // The new mail is counted on top of the restored records: anna has 10 + 100 = 110, bert
      // stays at 5.
      EXPECT_EQ(log, masked(record_text("anna", 10) + record_text("bert", 5) + kOneRecord +
                            block_text({{"anna", 110}, {"bert", 5}})));
    } else {
      // The partial log held only anna's record; that bert is back shows that the text came from
      // the temporary file.
      EXPECT_EQ(log, masked(old_rewritten));
      EXPECT_TRUE(has(run.out, kUncountedFound + kReorganised)) << run.out;
    }
  }
}

// A run that stopped after its walk (killed, or out of space in its rewrite)
// left its records behind the old block; the next run finishes the totals
// though it finds no mail, and leaves a log already in shape as it is.
struct WaitingCase {
  const char* name;
  std::string log;    // before the run, as written
  // Also true in the row whose rewrite fails, since the message comes before the rewrite is tried.
  bool waiting;       // the run says it found records to count
  std::string after;  // the log after the run; empty: it stays byte for byte
  int exit_code = 0;  // with TALMAIL_EXIT=unix
  std::function<void(Board&)> setup = [](Board&) {};
};

// No mail is put into the spool in any row, so whatever is rewritten here is rewritten because of
// the log's content alone.
TEST(RunE2E, RecordsBehindTheBlockAreCountedWithoutNewMail) {
  const std::string records = record_text("anna", 10) + record_text("bert", 5);
  const std::string dora = record_text("dora", 3);
  const WaitingCase cases[] = {
      {"records behind the block", records + block_text({{"anna", 10}, {"bert", 5}}) + dora, true,
       records + dora + block_text({{"anna", 10}, {"bert", 5}, {"dora", 3}})},
      {"records and no block", records, true, records + block_text({{"anna", 10}, {"bert", 5}})},
      {"a log in its rewritten shape", records + block_text({{"anna", 10}, {"bert", 5}}), false,
       ""},
      {"an empty log", "", false, ""},
      {"records behind the block, and the rewrite fails",
       records + block_text({{"anna", 10}}) + dora, true, "", 3,
       [](Board& b) { b.tree.mkdir("waffle/admin/tmpmadm.mrx"); }},
  };
  for (const WaitingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    // With this setting the exit code tells the outcomes apart: 0 for a normal end, 3 for a failed
    // rewrite. The other tests run without it and get 1 for a normal end.
    board.env["TALMAIL_EXIT"] = "unix";
    board.tree.write(Board::kMailLog, crlf(c.log));
    // Runs after the log is written. In the last row it puts a directory in the place of the
    // temporary file, which makes the rewrite fail.
    c.setup(board);
    RunResult run = board.run();
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    if (c.waiting) {
      // The text stops before the dots, so that it fits both the rewrites that succeed and the one
      // that fails.
      EXPECT_TRUE(has(run.out, kSettings + kUncountedFound + "\nReorganisation of maillogfile"))
          << run.out;
    } else {
      EXPECT_EQ(run.out, kSettings +
                             "Now new email was found, no maillogfile reorganisation "
                             "needed.\n\n\n");
    }
    if (c.after.empty()) {
      // Compares the raw bytes without masking dates, so even a rewrite that gave the same records
      // and totals with a new date would be noticed.
      EXPECT_EQ(board.tree.read(Board::kMailLog), crlf(c.log));
    } else {
      EXPECT_EQ(board.log(), masked(c.after));
    }
  }
}

// Only a file of that name is the trace of an interrupted rewrite. A directory is neither restored
// from nor removed, and the rewrite gives way to it.
TEST(RunE2E, DirectoryNamedLikeTheTempFileIsNoInterruptedRewrite) {
  Board board;
  one_mail(board);
  // The file inside makes the directory non-empty and lets the test see that its content survived.
  board.tree.write("waffle/admin/tmpmadm.mrx/keep", "x");
  board.tree.write(Board::kMailLog, crlf(record_text("bert", 5)));
  RunResult run = board.run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(has(run.out,
                  "\nReorganisation of maillogfile started ...... Sorry, >tmpmadm.mrx< is in "
                  "the way of the reorganisation (a directory), the maillogfile is kept as it "
                  "was !\n DONE !\n\n"))
      << run.out;
  // The recovery message spells the name in capitals, the refusal above in small letters, so this
  // finds only a recovery.
  EXPECT_FALSE(has(run.out, "TMPMADM.MRX.")) << run.out;
  // The walk comes before the rewrite, so anna's record is appended although no block could be
  // written.
  EXPECT_EQ(board.log(), masked(record_text("bert", 5) + kOneRecord));
  EXPECT_EQ(board.tree.read("waffle/admin/tmpmadm.mrx/keep"), "x");
}

// Invariant 7 (maillog/invariants.h): the lock is held for the whole run.
TEST(RunE2E, SecondRunWhileLockedTouchesNothing) {
  Board board;
  one_mail(board);
  board.tree.write(Board::kMailLog, crlf(record_text("bert", 5)));
  // Bait for a run that ignores the lock: it would take this for an interrupted rewrite and
  // restore it, which the snapshots would show.
  board.tree.write("waffle/admin/tmpmadm.mrx", crlf(record_text("bert", 5)));
  std::string lock = board.tree.path("waffle/admin/" + lock_name());
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  // An flock belongs to the open file, not to the process, so a run that opens the lock file
  // itself collides with this one. LOCK_NB makes the set-up fail at once instead of hanging if the
  // lock can't be had.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // Taken once the lock file exists, so that creating it doesn't count as a change.
  std::map<std::string, std::string> before = board.top.snapshot();

  RunResult run = board.run();
  ::close(fd);

  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kSettings +
                         "Sorry, another TALMAIL is working on maillogfile "
                         ">c:\\waffle\\admin\\mailadm<, try again later.\n\n");
  EXPECT_EQ(board.errlog(), errlog_text({"RUN: Another TALMAIL is working on maillogfile "
                                         "<c:\\waffle\\admin\\mailadm>."}));
  std::map<std::string, std::string> after = board.top.snapshot();
  // The error log is the one file the refused run may write. Snapshot keys begin with the drive's
  // directory, hence the c/ in front.
  after.erase(std::string("c/") + Board::kErrorLog);
  EXPECT_EQ(after, before);
}

// A lock file that is a link, or a second name of another file, is refused
// before anything is written: the note would go into what it leads to.
TEST(RunE2E, LockFileThatIsNoFileOfItsOwnIsRefused) {
  struct LockCase {
    const char* what;
    std::function<void(const std::string& lock, const std::string& log)> make;
    const char* reason;
  };
  const LockCase cases[] = {
      {"a link to the log",
       [](const std::string& lock, const std::string&) {
         // A relative link target is resolved from the directory of the link, so this leads to the
         // log beside it; ../static below leads to waffle/static in the same way.
         std::filesystem::create_symlink("mailadm", lock);
       },
       "a symbolic link"},
      {"a hard link to the log",
       [](const std::string& lock, const std::string& log) {
         std::filesystem::create_hard_link(log, lock);
       },
       "a file with 2 names (hard links)"},
      {"a link to the static file",
       [](const std::string& lock, const std::string&) {
         std::filesystem::create_symlink("../static", lock);
       },
       "a symbolic link"},
      {"a directory",
       [](const std::string& lock, const std::string&) { std::filesystem::create_directory(lock); },
       "a directory"},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    one_mail(board);
    board.tree.write(Board::kMailLog, crlf(record_text("bert", 5) + block_text({{"bert", 5}})));
    std::string lock = board.tree.path("waffle/admin/talmail.lck");
    // The hard link leaves the log with two names: it is refused as such.
    bool hard = std::string(c.reason).find("hard") != std::string::npos;
    // Comes after the log is written, because a hard link needs an existing file, and before the
    // snapshot, so that the link itself is part of the expected state.
    c.make(lock, board.tree.path(Board::kMailLog));
    auto before = board.top.snapshot();
    RunResult run = board.run();
    EXPECT_EQ(run.exit_code, 1);
    std::string expected =
        hard
            ? "Sorry, the maillogfile >c:\\waffle\\admin\\mailadm< has 2 names (hard links), a "
              "reorganisation would keep only one: remove the others !\n\n"
            : std::string(
                  "Sorry, the lock file >C:\\waffle\\admin\\talmail.lck< of maillogfile "
                  ">c:\\waffle\\admin\\mailadm< is ") +
                  c.reason + ", not a file of its own: remove it, the next run makes it anew !\n\n";
    EXPECT_EQ(run.out, kSettings + expected);
    auto after = board.top.snapshot();
    after.erase(std::string("c/") + Board::kErrorLog);
    // Equal snapshots prove that neither a record nor a lock note went through the link into the
    // log or the static file.
    EXPECT_EQ(after, before);
  }
}

// A log reached through a link is worked on where it lies: the rewrite
// replaces the real file, the link still leads to it, and the records are
// counted once.  A log with two names is refused: a rewrite keeps one.
TEST(RunE2E, LogThatIsALinkIsRewrittenWhereItLies) {
  Board board;
  one_mail(board);
  board.tree.write(Board::kMailLog, crlf(record_text("bert", 5) + block_text({{"bert", 5}})));
  board.tree.mkdir("waffle/admin2");
  // The link lies in admin2 and leads to admin/mailadm; the configured path names the link, so the
  // run has to follow it.
  std::filesystem::create_symlink("../admin/mailadm", board.tree.path("waffle/admin2/mailadm"));
  board.set_mail_log("c:\\waffle\\admin2\\mailadm");
  RunResult run = board.run();
  EXPECT_EQ(run.exit_code, 1) << run.out;
  // Renaming a new log over the configured path would have put a plain file here and left the real
  // log behind.
  EXPECT_TRUE(std::filesystem::is_symlink(board.tree.path("waffle/admin2/mailadm")));
  EXPECT_EQ(board.log(),
            masked(record_text("bert", 5) + kOneRecord + block_text({{"bert", 5}, {"anna", 100}})));
  // The lock file isn't filtered out here as it is elsewhere: both it and the temporary file
  // belong beside the real log, so admin2 holds just the link.
  EXPECT_EQ(board.tree.list("waffle/admin2"), std::vector<std::string>{"mailadm"});

  // The name has to be free first, as create_hard_link fails if it already exists.
  std::filesystem::remove(board.tree.path("waffle/admin2/mailadm"));
  std::filesystem::create_hard_link(board.tree.path(Board::kMailLog),
                                    board.tree.path("waffle/admin2/mailadm"));
  std::string log = board.tree.read(Board::kMailLog);
  // Gives the second run something to log, so that an unchanged log shows a refusal and not just a
  // lack of mail.
  one_mail(board);
  RunResult twin = board.run();
  EXPECT_EQ(twin.exit_code, 1);
  EXPECT_TRUE(has(twin.out,
                  "\n\nSorry, the maillogfile >c:\\waffle\\admin2\\mailadm< has 2 names (hard "
                  "links), a reorganisation would keep only one: remove the others !\n\n"))
      << twin.out;
  EXPECT_EQ(board.tree.read(Board::kMailLog), log);
}

// Readers hold the lock shared for moments: a run waits for them a bounded
// time and then says that a reader, not another run, kept it out, and
// which process that is.
TEST(RunE2E, RunBesideAReaderThatNeverLetsGoNamesIt) {
  Board board;
  one_mail(board);
  board.tree.write(Board::kMailLog, crlf(record_text("bert", 5)));
  board.tree.write_lock_file("waffle/admin/" + lock_name(), "");
  // A separate process holds the lock, because the message has to name the process that keeps the
  // run out.
  LockHoldingChild reader(board.tree.path("waffle/admin/" + lock_name()), LOCK_SH);
  // Without the lock in place the run would simply succeed, so the test stops here if the child
  // didn't get it.
  ASSERT_TRUE(reader.holding());
  RunResult run = board.run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kSettings +
                         "Sorry, a reader still holds maillogfile "
                         ">c:\\waffle\\admin\\mailadm< after 5 seconds (" +
                         reader.named() + "), try again later.\n\n");
  EXPECT_EQ(board.errlog(), errlog_text({"RUN: A reader still holds maillogfile "
                                         "<c:\\waffle\\admin\\mailadm> (" +
                                         reader.named() + ")."}));
  // Neither anna's mail nor a block for bert was added: a run that gives up waiting leaves the log
  // alone.
  EXPECT_EQ(board.log(), masked(record_text("bert", 5)));
}

// A lock file far longer than any note: the run reads none of it and
// refuses, naming its size; removed, the next run makes it anew, for its
// owner and group only.
TEST(RunE2E, LockFileTooLargeForANoteIsRefused) {
  Board board;
  one_mail(board);
  std::string lock = board.tree.path("waffle/admin/" + lock_name());
  board.tree.write_lock_file("waffle/admin/" + lock_name(), "");
  // 400 shifted by 20 bits is 419430400 bytes, 400 times the limit of 1048576 named in the
  // message.
  constexpr int64_t kSize = int64_t{400} << 20;
  std::filesystem::resize_file(lock, kSize);
  RunResult refused = board.run();
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out,
            kSettings +
                "Sorry, the lock file >C:\\waffle\\admin\\talmail.lck< of maillogfile "
                ">c:\\waffle\\admin\\mailadm< is too large: reading the note of " +
                std::to_string(kSize) + " bytes, more than the 1048576 that a note may have, in " +
                lock +
                ": File too large; remove it while no run is working, the next run makes it "
                "anew !\n\n");
  EXPECT_EQ(board.errlog(),
            errlog_text({"RUN: Lock file <C:\\waffle\\admin\\talmail.lck> is too large for a "
                         "note."}));
  // The refusal comes before the log is opened, so it isn't even created.
  EXPECT_FALSE(board.tree.exists(Board::kMailLog));

  board.tree.remove("waffle/admin/" + lock_name());
  RunResult next = board.run();
  EXPECT_EQ(next.exit_code, 1);
  // The mail is echoed and counted now, which shows that the refused run left it in the spool.
  EXPECT_EQ(next.out, kSettings + echo_text("anna", 100) + kReorganised);
  EXPECT_EQ(board.log(), masked(kOneRecord + block_text({{"anna", 100}})));
  namespace fs = std::filesystem;
  fs::perms made = fs::status(lock).permissions();
  EXPECT_EQ(made & fs::perms::others_all, fs::perms::none);
  // Masking with owner_all also checks the execute bit: the owner must have read and write and
  // nothing more. The group's bits are not checked.
  EXPECT_EQ(made & fs::perms::owner_all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
