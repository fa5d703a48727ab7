// Whole runs at the edges of what the run promises: a second log or a
// second run beside this one, names the run keeps for itself, a torn last
// record, inputs far larger than memory, and the Unix exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/temp_tree.h"

using namespace testing_support;

namespace {

constexpr const char* kReorganised = "Reorganisation of maillogfile started ......  DONE !";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The inode of a file, which the lock file's notes name it by.
std::string identity_of(const std::string& host_path) {
  struct stat info {};
  EXPECT_EQ(::stat(host_path.c_str(), &info), 0) << host_path;
  return std::to_string(info.st_ino);
}

// A lock held by this process, as a second run would hold it.
class HeldLock {
 public:
  HeldLock(const std::string& host_path, int flags)
      : fd_(::open(host_path.c_str(), flags | O_CLOEXEC, 0666)) {
    EXPECT_GE(fd_, 0) << host_path;
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { ::close(fd_); }

 private:
  int fd_;
};

// Two logs in one admin directory share its lock file and its temporary
// name: a rewrite of one cut short is put back under its own name by a run
// for the other, which then goes on with its own log.
TEST(SafetyE2E, InterruptedRewriteOfTheOtherLogGoesBackToIt) {
  Board board;
  board.set_sites({"hubnode"});
  board.add_mail("hubnode", 1, "anna", "hub!karl", 100);
  board.set_mail_log("c:\\waffle\\admin\\mailbody");
  const std::string other = crlf(record_text("bert", 7) + block_text({{"bert", 7}}));
  board.tree.write("waffle/admin/tmpmadm.mrx", other);
  board.tree.write_lock_file("waffle/admin/talmail.lck",
                             identity_of(board.tree.path("waffle/admin/tmpmadm.mrx")) + " mailadm");

  RunResult run = board.run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(has(run.out, "Unfinished reorganisation found: >mailadm< restored")) << run.out;
  EXPECT_EQ(board.tree.read("waffle/admin/mailadm"), other);
  EXPECT_EQ(mask_dates(board.tree.read("waffle/admin/mailbody")),
            mask_dates(crlf(record_text("anna", 100) + block_text({{"anna", 100}}))));
  EXPECT_FALSE(board.tree.exists("waffle/admin/tmpmadm.mrx"));
}

// One spool, one run: a run over a spool that another run is scanning is
// refused before it touches anything, whichever log each writes.
TEST(SafetyE2E, SecondRunOverTheSameSpoolIsRefused) {
  Board board;
  board.set_sites({"hubnode"});
  board.add_mail("hubnode", 1, "anna", "hub!karl", 100);
  HeldLock other_run(board.tree.path("spool"), O_RDONLY | O_DIRECTORY);

  RunResult run = board.run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(has(run.out,
                  "Sorry, another TALMAIL is working on spool directory >c:\\SPOOL<, "
                  "try again later.\n\n"))
      << run.out;
  EXPECT_FALSE(board.tree.exists(Board::kMailLog));
  EXPECT_EQ(board.tree.list("spool/hubnode"), (std::vector<std::string>{"b0001.d", "x0001.x"}));
  EXPECT_EQ(board.errlog(),
            errlog_text({"RUN: Another TALMAIL is working on spool directory <c:\\SPOOL>."}));
}

// A log under the name of the temporary file would be removed by every
// rewrite, one under the lock file's name emptied by its note: refused before
// anything is opened, in any letter case.
TEST(SafetyE2E, LogUnderAReservedNameIsRefused) {
  for (const char* name : {"tmpmadm.mrx", "TMPMADM.MRX", "talmail.lck", "Talmail.Lck"}) {
    SCOPED_TRACE(name);
    Board board;
    board.set_sites({"hubnode"});
    board.add_mail("hubnode", 1, "anna", "hub!karl", 100);
    std::string log = std::string("c:\\waffle\\admin\\") + name;
    board.set_mail_log(log);
    board.tree.write(std::string("waffle/admin/") + name, "kept\r\n");

    RunResult run = board.run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(has(run.out, "Sorry, the maillogfile >" + log +
                                 "< has the name of a file that TALMAIL keeps beside it, choose "
                                 "another name !\n\n"))
        << run.out;
    std::vector<std::string> files = {name, "talmail"};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(board.tree.list("waffle/admin"), files);
    EXPECT_EQ(board.tree.read(std::string("waffle/admin/") + name), "kept\r\n");
    EXPECT_EQ(board.tree.list("spool/hubnode"), (std::vector<std::string>{"b0001.d", "x0001.x"}));
  }
}

// Only a plain file is the trace of a rewrite: a FIFO, a directory or a link
// of the temporary name is neither put in the log's place nor removed, and
// the rewrite does not start beside it; the log keeps this run's records
// behind its old block.  A link to the error log leaves the error log as it
// was.
// Invariant 6 (maillog/invariants.h): only the run's own trace is restored.
TEST(SafetyE2E, NothingButAFileOfTheTemporaryNameIsATraceOfARewrite) {
  struct InTheWay {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const InTheWay cases[] = {
      {"a FIFO or device", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
      {"a directory", [](const std::string& at) { std::filesystem::create_directory(at); }},
      {"a symbolic link",
       [](const std::string& at) { std::filesystem::create_symlink("talmail", at); }},
      {"a symbolic link",
       [](const std::string& at) { std::filesystem::create_symlink("gone", at); }},
  };
  for (const InTheWay& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.set_sites({"hubnode"});
    board.add_mail("hubnode", 1, "anna", "hub!karl", 100);
    board.tree.write(Board::kMailLog, crlf(record_text("bert", 7)));
    board.tree.write("waffle/admin/talmail", "old error log\r\n");
    std::string at = board.tree.path("waffle/admin/tmpmadm.mrx");
    c.make(at);

    RunResult run = board.run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_FALSE(has(run.out, "Unfinished")) << run.out;
    EXPECT_TRUE(has(run.out, std::string("Sorry, >tmpmadm.mrx< is in the way of the "
                                         "reorganisation (") +
                                 c.what + "), the maillogfile is kept as it was !\n DONE !"))
        << run.out;
    EXPECT_EQ(board.log(), mask_dates(crlf(record_text("bert", 7) + record_text("anna", 100))));
    EXPECT_TRUE(std::filesystem::symlink_status(at).type() != std::filesystem::file_type::regular &&
                std::filesystem::symlink_status(at).type() !=
                    std::filesystem::file_type::not_found);
    EXPECT_TRUE(board.tree.read("waffle/admin/talmail").starts_with("old error log\r\n"));
  }
}

// A board whose log ends in a record without its line end, as a power cut
// leaves one being appended; with `walk_noted`, a lock file whose note says
// that a walk was appending behind `before`.
struct TornLog {
  explicit TornLog(bool walk_noted) {
    board.set_sites({"hubnode"});
    board.add_mail("hubnode", 1, "anna", "hub!karl", 100);
    board.tree.write(Board::kMailLog, before + torn);
    if (walk_noted) {
      note = "walk " + identity_of(board.tree.path(Board::kMailLog)) + " " +
             std::to_string(before.size());
      board.tree.write_lock_file("waffle/admin/talmail.lck", note);
    }
  }
  Board board;
  const std::string before = crlf(record_text("bert", 7) + block_text({{"bert", 7}}));
  const std::string torn = "05-Mar-1994 09:12 Site: hubnode, To: anna, From: hub!karl, Len: 1";
  std::string note;
};

// What a power cut leaves of a record being appended: a last line without a
// line end behind what the walk found, noted in the lock file.  It is cut
// off (its text kept in the error log), not counted for what it is not; a
// line without a line end that no interrupted walk left stays a line.
// Invariant 4 (maillog/invariants.h): the walk note marks unsynced records.
TEST(SafetyE2E, TornLastRecordOfAnInterruptedWalkIsCutOff) {
  for (bool walk_noted : {true, false}) {
    SCOPED_TRACE(walk_noted ? "walk noted" : "no walk noted");
    TornLog torn_log(walk_noted);
    Board& board = torn_log.board;
    const std::string& torn = torn_log.torn;

    RunResult run = board.run();
    EXPECT_EQ(run.exit_code, 1);
    if (walk_noted) {
      EXPECT_TRUE(has(run.out,
                      "Sorry, the last line of maillogfile >c:\\waffle\\admin\\mailadm< "
                      "had no line end (an interrupted write), it was cut off: >" +
                          torn + "<\n"))
          << run.out;
      EXPECT_EQ(board.log(), mask_dates(crlf(record_text("bert", 7) + record_text("anna", 100) +
                                             block_text({{"bert", 7}, {"anna", 100}}))));
      EXPECT_TRUE(has(board.errlog(),
                      "RUN: Unended last line cut off the maillogfile: <" + mask_dates(torn)))
          << board.errlog();
    } else {
      EXPECT_EQ(board.log(),
                mask_dates(crlf(record_text("bert", 7) + torn + "\n" + record_text("anna", 100) +
                                block_text({{"bert", 7}, {"anna", 101}}))));
    }
    // A walk that synced its records leaves no note of itself.
    EXPECT_FALSE(has(board.tree.read("waffle/admin/talmail.lck"), "walk "));
  }
}

// One failed read of the log's last byte (strace's fault injection): the
// run cannot tell whether the last line is ended, so it appends nothing and
// ends before the walk, the log and the lock file's note as they were; the
// next run does what a run without the fault does.
// Invariant 8 (maillog/invariants.h): nothing appended behind an unread end.
TEST(SafetyE2E, FailedReadOfTheLogsEndEndsTheRunBeforeTheWalk) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  for (bool walk_noted : {true, false}) {
    SCOPED_TRACE(walk_noted ? "torn record of a walk" : "unended last line");
    TornLog torn_log(walk_noted);
    Board& board = torn_log.board;
    const std::string& before = torn_log.before;
    const std::string& torn = torn_log.torn;
    const std::string& note = torn_log.note;
    board.tree.write_lock_file("waffle/admin/talmail.lck", note);

    // A sanitizer build's leak check cannot run under ptrace.
    std::map<std::string, std::string> traced_env = board.env;
    traced_env["ASAN_OPTIONS"] = "detect_leaks=0:halt_on_error=1";
    RunResult faulted = run_program(
        "/usr/bin/strace",
        {"-qq", "-o", "/dev/null", "-P", board.tree.path(Board::kMailLog), "-e", "trace=pread64",
         "-e", "inject=pread64:error=EIO:when=1", TALMAIL_BINARY, "c:\\talmail.cfg"},
        board.tree.root(), traced_env);
    EXPECT_EQ(faulted.exit_code, 1);
    EXPECT_TRUE(has(faulted.out,
                    "Sorry, could not read the end of maillogfile >c:\\waffle\\admin\\mailadm<: "
                    "Input/output error.\n"))
        << faulted.out;
    EXPECT_FALSE(has(faulted.out, "Site: >hubnode<")) << faulted.out;
    EXPECT_EQ(board.tree.read(Board::kMailLog), before + torn);
    EXPECT_EQ(board.tree.read("waffle/admin/talmail.lck"), note);
    EXPECT_TRUE(has(board.errlog(),
                    "RUN: Cannot read the end of maillogfile <c:\\waffle\\admin\\mailadm>."))
        << board.errlog();

    EXPECT_EQ(board.run().exit_code, 1);
    std::string kept = walk_noted ? "" : torn + "\n";
    int64_t anna = walk_noted ? 100 : 101;
    EXPECT_EQ(board.log(),
              mask_dates(crlf(record_text("bert", 7) + kept + record_text("anna", 100) +
                              block_text({{"bert", 7}, {"anna", anna}}))));
  }
}

// Without new mail, the run reads the log's end to tell whether records
// wait behind the block; where that read fails (strace's second pread64 of
// the log: the first is the walk's look at the last byte), the rewrite,
// which reads the whole log, is tried all the same, and the run has failed.
TEST(SafetyE2E, FailedReadOfTheLogsEndWithoutMailStillRewrites) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  Board board;
  const std::string log =
      record_text("anna", 10) + block_text({{"anna", 10}}) + record_text("bert", 5);
  board.tree.write(Board::kMailLog, crlf(log));
  std::map<std::string, std::string> traced_env = board.env;
  traced_env["ASAN_OPTIONS"] = "detect_leaks=0:halt_on_error=1";
  traced_env["TALMAIL_EXIT"] = "unix";
  RunResult faulted = run_program(
      "/usr/bin/strace",
      {"-qq", "-o", "/dev/null", "-P", board.tree.path(Board::kMailLog), "-e", "trace=pread64",
       "-e", "inject=pread64:error=EIO:when=2", TALMAIL_BINARY, "c:\\talmail.cfg"},
      board.tree.root(), traced_env);
  EXPECT_EQ(faulted.exit_code, 3);
  EXPECT_TRUE(has(faulted.out,
                  "Sorry, could not read the end of maillogfile >c:\\waffle\\admin\\mailadm<: "
                  "Input/output error.\n\n" +
                      std::string(kReorganised)))
      << faulted.out;
  EXPECT_EQ(board.log(), masked(record_text("anna", 10) + record_text("bert", 5) +
                                block_text({{"anna", 10}, {"bert", 5}})));
}

// Holds the address space of the runs started in its scope to `bytes`.
class MemoryLimit {
 public:
  explicit MemoryLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_AS, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_AS, &limit);
  }
  ~MemoryLimit() { ::setrlimit(RLIMIT_AS, &saved_); }

 private:
  rlimit saved_{};
};

// A file of `head`, then `hole` bytes that read as NUL and take no disk,
// then `tail`.
void write_sparse(const std::string& host_path, const std::string& head, int64_t hole,
                  const std::string& tail) {
  int fd = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size()) + hole),
            static_cast<ssize_t>(tail.size()));
  ::close(fd);
}

// Lines far longer than memory, in a data file, an execute file and the
// mail log: the run reads them in bounded pieces and logs what it should.
TEST(SafetyE2E, LinesLongerThanMemoryAreReadInPieces) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  constexpr int64_t kGiB = int64_t{1} << 30;
  Board board;
  board.set_sites({"hubnode"});
  // A data file whose first line is 2 GiB long: no header end, no sender.
  board.add_mail("hubnode", 1, "anna", "hub!karl", 100);
  const std::string data_head = "Received: from far away ";
  write_sparse(board.tree.path("spool/hubnode/b0001.d"), data_head, 2 * kGiB, "\n\nbody\n");
  // An execute file with a 1 GiB line between its two lines that count.
  board.add_mail("hubnode", 2, "bert", "hub!olga", 50);
  write_sparse(board.tree.path("spool/hubnode/x0002.x"), "F D.B0002\nU ", kGiB, "\nC rmail bert\n");
  // A log whose one record has a 64 MiB sender: carried over whole.
  const std::string long_sender(64 << 20, 'o');
  const std::string old_record = record_text("dora", 9, long_sender);
  board.tree.write(Board::kMailLog, crlf(old_record + block_text({{"dora", 9}})));

  RunResult run;
  {
    MemoryLimit limit(256 << 20);
    run = board.run();
  }
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_TRUE(has(run.out, "Site: >hubnode<, To: >anna<, From: >UNKNOWN-ERR<, Len: >" +
                               std::to_string(2 * kGiB + data_head.size() + 7) + "<\n"))
      << run.out;
  EXPECT_TRUE(has(run.out, "Site: >hubnode<, To: >bert<, From: >hub!olga<, Len: >50<\n"))
      << run.out;
  EXPECT_TRUE(has(run.out, kReorganised)) << run.out;
  std::string log = board.tree.read(Board::kMailLog);
  EXPECT_TRUE(log.starts_with(crlf(old_record)));
  EXPECT_TRUE(has(log, "Total:   To: dora, Sum: 9\r\nTotal:   To: anna, Sum: " +
                           std::to_string(2 * kGiB + data_head.size() + 7) +
                           "\r\nTotal:   To: bert, Sum: 50\r\n"))
      << log.substr(old_record.size());
}

// With TALMAIL_EXIT=unix a normal end is 0, or 3 when something failed on
// the way; the early ends keep their codes.  Without it, 1 as ever.
struct ExitCase {
  const char* name;
  std::function<void(Board&)> setup;
  int unix_code;
  int classic_code;
};

TEST(SafetyE2E, UnixExitStatus) {
  const ExitCase cases[] = {
      {"new mail", [](Board&) {}, 0, 1},
      {"no new mail", [](Board& b) { b.set_sites({}); }, 0, 1},
      {"remote and local mail", [](Board& b) { b.add_mail("hubnode", 2, "x@far.away", "k", 20); },
       0, 1},
      {"FERR record", [](Board& b) { b.add_unreadable_mail("hubnode", 2, "anna"); }, 3, 1},
      {"site directory missing",
       [](Board& b) {
         b.set_sites({"hubnode", "nowhere"});
       },
       3, 1},
      {"site list missing", [](Board& b) { std::filesystem::remove(b.tree.path("spool/sites")); },
       3, 1},
      {"execute file unreadable", [](Board& b) { b.tree.mkdir("spool/hubnode/X0001.X"); }, 3, 1},
      {"log path without a drive", [](Board& b) { b.set_mail_log("mailadm"); }, 0, 1},
      // A trace of enhanced logging that is lost is no failure; a message is.
      {"trace entries lost",
       [](Board& b) {
         b.env["MRXDEBUG"] = "1";
         b.tree.mkdir("waffle/admin/talmail");
       },
       0, 1},
      {"message entry lost",
       [](Board& b) {
         b.tree.mkdir("waffle/admin/talmail");
         b.add_mail("hubnode", 2, "x@far.away", "k", 20);
       },
       3, 1},
      {"no argument", [](Board& b) { b.args.clear(); }, 254, 254},
      {"spool directory missing", [](Board& b) { b.set_spool("c:\\nowhere"); }, 245, 245},
      {"static file without spool", [](Board& b) { b.tree.write("waffle/static", "node: x\n"); }, 1,
       1},
  };
  for (const ExitCase& c : cases) {
    for (bool unix_status : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (unix_status ? ", TALMAIL_EXIT=unix" : ""));
      Board board;
      board.set_sites({"hubnode"});
      board.add_mail("hubnode", 1, "anna", "hub!karl", 100);
      c.setup(board);
      if (unix_status) board.env["TALMAIL_EXIT"] = "unix";
      RunResult run = board.run();
      EXPECT_EQ(run.exit_code, unix_status ? c.unix_code : c.classic_code) << run.out;
    }
  }
}

}  // namespace
