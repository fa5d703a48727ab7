// talmailctl archive on a board: the records before a day moved into an
// archive that reconciles on its own, the live log keeping its block so
// that the next run carries the same totals, a log in any other shape left
// as it was, and a stopped archive finished or undone by whichever comes
// next: an archive, a run or a check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/lock.h"
#include "support/case_names.h"
#include "support/lock_holder.h"
#include "support/node_fixture.h"
#include "support/run_fixture.h"

using namespace testing_support;

namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A record of the day `date` ("02-Mar-1996").
std::string dated(const std::string& date, const std::string& to, int64_t length,
                  const std::string& from = "hub!karl") {
  // Every record carries the time 09:12, so the stamp "01-Mar-1996 09:12" expected on the
  // archive's block can be traced to the last record moved, while kBlock has a 09:13 of its own.
  return date + " 09:12 Site: hubnode, To: " + to + ", From: " + from +
         ", Len: " + std::to_string(length) + "\n";
}

// Written with bare line feeds, blank line in front and behind included, since the block is
// compared byte for byte. Callers pass the result through crlf() before it is written to a log or
// compared with one.
std::string block_of(const std::string& stamp, const Totals& totals) {
  std::string block = "\nAmount:________" + stamp + "\n";
  for (const auto& [user, sum] : totals)
    block += "Total:   To: " + user + ", Sum: " + std::to_string(sum) + "\n";
  return block + "\n";
}

// Four months of a board whose log ends in its rewritten shape.
const std::string kOld = dated("02-Jan-1996", "anna", 100) + dated("20-Jan-1996", "bert", 20) +
                         dated("03-Feb-1996", "anna", 7, "FERR") +
                         dated("14-Feb-1996", "far!fred", 55) + dated("01-Mar-1996", "anna", 30);
// The first record kept is dated 02-Mar-1996, the very day the tests pass as --before 1996-03-02.
// That pins the cut as strictly before the day: 01-Mar moves, 02-Mar stays.
const std::string kKept = dated("02-Mar-1996", "bert", 4) + dated("09-Apr-1996", "dora", 250);
// The sums cover kOld and kKept together: anna 100 + 7 + 30 = 137, bert 20 + 4 = 24, dora 250. The
// 55 sent to far!fred has no Total line. A change to a record above has to be carried into these
// sums and into the archive's expected block.
const std::string kBlock =
    block_of("09-Apr-1996 09:13", {{"anna", 137}, {"bert", 24}, {"dora", 250}});
// The two days in the name are those of the first and last record moved, 02-Jan and 01-Mar, not
// the day given to --before. KeepMonthsCountsBackFromTheLastRecord moves one record less and so
// expects another name.
const std::string kArchive = "waffle/admin/mailadm-1996-01-02-1996-03-01";

// A board whose log is already in the one shape the archive accepts: records, then their summary
// block, with nothing behind it. Tests that need a refused or half-done state start from here and
// change the files afterwards.
class ArchiveBoard : public Board {
 public:
  ArchiveBoard() {
    set_sites({"hubnode"});
    tree.mkdir("spool/hubnode");
    write_log(kOld + kKept + kBlock);
  }
  void write_log(const std::string& text) const { tree.write(kMailLog, crlf(text)); }
  // The configuration path goes in as the last argument, behind the command and its options, so
  // callers pass only those. args is taken by value because it is extended here.
  RunResult ctl(std::vector<std::string> args) const {
    args.push_back("c:\\talmail.cfg");
    return run_program(TALMAILCTL_BINARY, args, tree.path(start), env);
  }
  RunResult archive(const std::string& before, bool gzip = false) const {
    std::vector<std::string> args = {"archive", "--before", before};
    if (gzip) args.push_back("--gzip");
    return ctl(args);
  }
  std::string admin(const std::string& name) const { return tree.read("waffle/admin/" + name); }
  std::vector<std::string> admin_files() const { return tree.list("waffle/admin"); }
  // Tells whether a name still leads to the same file, which the text alone cannot show once a log
  // has been replaced by a rename. A missing file gives an empty string, so a note built from it
  // would lack a field: write the file first.
  std::string inode(const std::string& relative) const {
    struct stat info {};
    if (::stat(tree.path(relative).c_str(), &info) != 0) return "";
    return std::to_string(info.st_ino);
  }
};

// Traced through: five records go, and the archive's block is kBlock less what stays. Bert's 24 -
// 4 leaves 20, dora's 250 - 250 leaves nothing and her line is dropped, and anna's 137 is
// unchanged as none of her records stay.
TEST(ArchiveE2E, MovesTheRecordsBeforeTheDayAndEndsTheArchiveWithTheirTotals) {
  ArchiveBoard board;
  RunResult archived = board.archive("1996-03-02");
  EXPECT_EQ(archived.exit_code, 0) << archived.err;
  EXPECT_TRUE(has(archived.out, "5 records moved into " + board.tree.path(kArchive)))
      << archived.out;
  // The archive's block: the log's totals less the records that stay.
  EXPECT_EQ(board.tree.read(kArchive),
            crlf(kOld + block_of("01-Mar-1996 09:12", {{"anna", 137}, {"bert", 20}})));
  // The block stays as it was although the two records in front of it only add up to bert 4 and
  // dora 250. The difference is the history that moved, and the next run needs it to go on
  // counting.
  EXPECT_EQ(board.tree.read(Board::kMailLog), crlf(kKept + kBlock));
  // The full listing also proves that neither tmparch.mrx nor tmplive.mrx is left behind. The lock
  // file does remain after a finished archive.
  EXPECT_EQ(board.admin_files(),
            (std::vector<std::string>{"mailadm", "mailadm-1996-01-02-1996-03-01", "talmail.lck"}));
}

// Passes only if the archive got a block of its own: a copy of kBlock would claim bert 24 and dora
// 250 for records that are not in it.
TEST(ArchiveE2E, ArchiveReconcilesWhenReportedAlone) {
  ArchiveBoard board;
  ASSERT_EQ(board.archive("1996-03-02").exit_code, 0);
  RunResult report =
      run_program(TALMAILCTL_BINARY, {"report", "-f", "json", board.tree.path(kArchive)},
                  board.tree.root(), board.env);
  EXPECT_EQ(report.exit_code, 0) << report.err;
  EXPECT_TRUE(has(report.out, "\"mismatches\": 0")) << report.out;
}

// The report reads the live log and the archives beside it, found by their
// names, as one history: the archive's closing block is the live log's
// opening, never a mismatch; the live log alone carries what moved.
TEST(ArchiveE2E, ReportReadsTheLogAndItsArchiveAsOneHistory) {
  for (bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    ArchiveBoard board;
    ASSERT_EQ(board.archive("1996-03-02", gzip).exit_code, 0);
    std::string log = board.tree.path(Board::kMailLog);
    RunResult chain =
        run_program(TALMAILCTL_BINARY, {"report", "-f", "json", log}, board.tree.root(), board.env);
    EXPECT_EQ(chain.exit_code, 0) << chain.err;
    EXPECT_TRUE(has(chain.out, "\"mismatches\": 0")) << chain.out;
    // The counterpart that keeps the check above honest: with the archive left out, the block's
    // anna 137 has no record in the live log to back it, so the report must count mismatches. The
    // exit code stays 0 even so.
    RunResult alone = run_program(TALMAILCTL_BINARY, {"report", "-f", "json", "--no-archives", log},
                                  board.tree.root(), board.env);
    EXPECT_EQ(alone.exit_code, 0) << alone.err;
    EXPECT_FALSE(has(alone.out, "\"mismatches\": 0")) << alone.out;
  }
}

TEST(ArchiveE2E, GzipArchiveHoldsTheSameBytesCompressed) {
  ArchiveBoard plain;
  ArchiveBoard packed;
  ASSERT_EQ(plain.archive("1996-03-02").exit_code, 0);
  RunResult archived = packed.archive("1996-03-02", true);
  ASSERT_EQ(archived.exit_code, 0) << archived.err;
  // Unpacked by the system's gzip and not by the program's own code, so the file is shown to be
  // readable by an ordinary tool.
  RunResult unpacked =
      run_program("/bin/gzip", {"-dc", packed.tree.path(kArchive + ".gz")}, packed.tree.root(), {});
  EXPECT_EQ(unpacked.exit_code, 0);
  EXPECT_EQ(unpacked.out, plain.tree.read(kArchive));
  EXPECT_EQ(packed.tree.read(Board::kMailLog), plain.tree.read(Board::kMailLog));
}

TEST(ArchiveE2E, RunAfterAnArchiveCarriesTheTotalsOfARunWithoutOne) {
  ArchiveBoard archived;
  ArchiveBoard whole;
  ASSERT_EQ(archived.archive("1996-03-02").exit_code, 0);
  // Both boards get the same mail and the same run, so the archive is the only difference between
  // them.
  for (const ArchiveBoard* board : {&archived, &whole}) {
    board->add_mail("hubnode", 1, "anna", "hub!karl", 500);
    board->add_mail("hubnode", 2, "erik", "hub!olga", 60);
    ASSERT_EQ(board->run().exit_code, 1);
  }
  std::string with = archived.log();
  std::string without = whole.log();
  // Without a block, find() would return npos and the substr() calls below would throw instead of
  // failing with a readable message.
  ASSERT_NE(without.find("\r\nAmount:"), std::string::npos);
  // Only the text from the block on is compared, because the records in front differ by the five
  // that moved.
  EXPECT_EQ(with.substr(with.find("\r\nAmount:")), without.substr(without.find("\r\nAmount:")));
  // 637 is the carried 137 plus the new 500. A run that summed only the records left in the
  // archived log would arrive at 500 for anna.
  EXPECT_TRUE(has(without.substr(without.find("\r\nAmount:")), "To: anna, Sum: 637"));
}

TEST(ArchiveE2E, NothingDatedBeforeTheDayChangesNothing) {
  ArchiveBoard board;
  RunResult archived = board.archive("1995-12-31");
  EXPECT_EQ(archived.exit_code, 0) << archived.err;
  EXPECT_TRUE(has(archived.out, "nothing was moved")) << archived.out;
  EXPECT_EQ(board.tree.read(Board::kMailLog), crlf(kOld + kKept + kBlock));
  EXPECT_EQ(board.admin_files(), (std::vector<std::string>{"mailadm", "talmail.lck"}));
}

// The day comes from the log's last record, never the clock: a timer that
// fires late or twice moves the same records.
TEST(ArchiveE2E, KeepMonthsCountsBackFromTheLastRecord) {
  ArchiveBoard board;
  // The last record is of 09-Apr-1996. Stepping back one month to the day would cut at 09-Mar and
  // take the records of 01-Mar and 02-Mar too; expecting 01-Mar to stay shows that March is kept
  // whole, so four records move.
  RunResult archived = board.ctl({"archive", "--keep-months", "1"});
  EXPECT_EQ(archived.exit_code, 0) << archived.err;
  EXPECT_TRUE(has(archived.out, "4 records moved into " +
                                    board.tree.path("waffle/admin/mailadm-1996-01-02-1996-02-14")))
      << archived.out;
  EXPECT_EQ(board.tree.read(Board::kMailLog),
            crlf(dated("01-Mar-1996", "anna", 30) + kKept + kBlock));
}

TEST(ArchiveE2E, OneOfBeforeAndKeepMonthsIsNeeded) {
  ArchiveBoard board;
  // Neither option and both options are the same mistake to the program: one message, and exit
  // code 2 for bad usage where a refusal over the state of the files gives 1.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"archive"},
        std::vector<std::string>{"archive", "--before", "1996-03-02", "--keep-months", "2"}}) {
    RunResult archived = board.ctl(args);
    EXPECT_EQ(archived.exit_code, 2);
    EXPECT_EQ(archived.err, "talmailctl: archive: give one of --before DATE and --keep-months N\n");
  }
  EXPECT_EQ(board.tree.read(Board::kMailLog), crlf(kOld + kKept + kBlock));
}

// An archive beside a run that holds the lock changes nothing, as a run
// beside another does.
TEST(ArchiveE2E, ArchiveWhileARunHoldsTheLockChangesNothing) {
  ArchiveBoard board;
  board.tree.write_lock_file("waffle/admin/talmail.lck", "");
  LockHoldingChild run(board.tree.path("waffle/admin/talmail.lck"), LOCK_EX);
  ASSERT_TRUE(run.holding());
  // Taken after the lock file is written and the child holds it, so the comparison at the end sees
  // only what the archive command did.
  std::map<std::string, std::string> before = board.top.snapshot();
  RunResult archived = board.archive("1996-03-02");
  EXPECT_EQ(archived.exit_code, 1);
  EXPECT_EQ(archived.err, "talmailctl: archive: a talmail run holds " +
                              board.tree.path("waffle/admin/talmail.lck") +
                              ": nothing was changed, try again once it has ended\n");
  EXPECT_EQ(board.top.snapshot(), before);
}

// While it moves the records the archive holds the lock shared: a run that
// starts meanwhile finds readers only, and waits for them; nobody else gets
// it exclusively.
TEST(ArchiveLock, SharedLockKeepsOthersFromTakingItExclusively) {
  TempTree tree;
  tree.write("talmail.lck", "");
  dos::FileLock lock;
  // Taken exclusively at first, which is why even a shared request from the child fails on the
  // next line. After share() the same request succeeds, while an exclusive one still fails.
  ASSERT_EQ(lock.acquire(tree.path("talmail.lck"), 0), dos::LockResult::kLocked);
  EXPECT_FALSE(LockHoldingChild(tree.path("talmail.lck"), LOCK_SH).holding());
  ASSERT_TRUE(lock.share().ok());
  EXPECT_TRUE(lock.held());
  EXPECT_TRUE(LockHoldingChild(tree.path("talmail.lck"), LOCK_SH).holding());
  EXPECT_FALSE(LockHoldingChild(tree.path("talmail.lck"), LOCK_EX).holding());
  // Going over to the shared lock must not cost the right to write the note: it is through the
  // text in this file that a stopped archive is recognised later.
  EXPECT_TRUE(lock.write_note("kept").ok());
  EXPECT_EQ(tree.read("talmail.lck"), "kept");
}

// A second name would keep every record the archive moves, as it does
// after a rewrite: the archive refuses such a log, as the run does.
TEST(ArchiveE2E, LogOfTwoNamesIsLeftAsItWas) {
  ArchiveBoard board;
  std::filesystem::create_hard_link(board.tree.path(Board::kMailLog),
                                    board.tree.path("waffle/admin/copy"));
  RunResult archived = board.archive("1996-03-02");
  EXPECT_EQ(archived.exit_code, 1);
  EXPECT_TRUE(has(archived.err, "has 2 names (hard links)")) << archived.err;
  EXPECT_EQ(board.tree.read(Board::kMailLog), crlf(kOld + kKept + kBlock));
  // Unlike the listing in NothingDatedBeforeTheDayChangesNothing, this one has no talmail.lck: a
  // log refused for its second name leaves no lock file behind either.
  EXPECT_EQ(board.admin_files(), (std::vector<std::string>{"copy", "mailadm"}));
}

TEST(ArchiveE2E, DayThatIsNoneIsBadUsage) {
  ArchiveBoard board;
  // The text has the form YYYY-MM-DD, but February 1996 ended on the 29th, so the form alone is
  // not enough to be accepted.
  RunResult archived = board.archive("1996-02-30");
  EXPECT_EQ(archived.exit_code, 2);
  EXPECT_EQ(archived.err, "talmailctl: archive: --before 1996-02-30 is no day (YYYY-MM-DD)\n");
}

struct ShapeCase {
  const char* name;
  // Run on a fresh board, whose log could be archived as it stands, to bring it into the refused
  // shape.
  std::function<void(ArchiveBoard&)> make;
  std::string said;
};

class ArchiveRefuses : public testing::TestWithParam<ShapeCase> {};

// The log and the listing are read after make() has run, so they hold the damage as well. The lock
// file is taken out of both lists because the command may create it, and InterruptedWalk has it
// from the start.
TEST_P(ArchiveRefuses, LeavesTheLogAsItWasAndSaysWhatToDo) {
  ArchiveBoard board;
  GetParam().make(board);
  std::string log = board.tree.read(Board::kMailLog);
  std::vector<std::string> files = board.admin_files();
  RunResult archived = board.archive("1996-03-02");
  EXPECT_EQ(archived.exit_code, 1);
  EXPECT_TRUE(has(archived.err, "was left as it was: " + GetParam().said)) << archived.err;
  EXPECT_TRUE(has(archived.err, "run talmail first")) << archived.err;
  EXPECT_EQ(board.tree.read(Board::kMailLog), log);
  files.erase(std::remove(files.begin(), files.end(), "talmail.lck"), files.end());
  std::vector<std::string> after = board.admin_files();
  after.erase(std::remove(after.begin(), after.end(), "talmail.lck"), after.end());
  EXPECT_EQ(after, files);
}

INSTANTIATE_TEST_SUITE_P(
    ArchiveE2E, ArchiveRefuses,
    testing::Values(ShapeCase{"RecordsBehindTheBlock",
                              [](ArchiveBoard& board) {
                                // A record behind the block is not in its sums, so the block could
                                // not be split between the two files. NoBlockYet is the same
                                // situation with no block at all, and gets the same message.
                                board.write_log(kOld + kBlock + dated("03-Mar-1996", "anna", 1));
                              },
                              "records stand behind its summary block"},
                    ShapeCase{"NoBlockYet", [](ArchiveBoard& board) { board.write_log(kOld); },
                              "records stand behind its summary block"},
                    ShapeCase{"StoppedRewrite",
                              [](ArchiveBoard& board) {
                                // The log itself keeps its good shape here; the trace beside it is
                                // enough for the refusal.
                                board.tree.leave_trace("waffle/admin/tmpmadm.mrx",
                                                       crlf(kOld + kKept), "mailadm");
                              },
                              "a rewrite was stopped"},
                    ShapeCase{"InterruptedWalk",
                              [](ArchiveBoard& board) {
                                // The note names the log by its inode, so it is read from this
                                // board's own log and cannot be a fixed text.
                                board.tree.write_lock_file(
                                    "waffle/admin/talmail.lck",
                                    "walk " + board.inode(Board::kMailLog) + " 100");
                              },
                              "a run stopped during its walk"}),
    CaseName());

// What a stopped archive leaves, made from the files of a finished one.
struct Stop {
  const char* name;
  // Before its note, after the archive's rename, after the log's rename.
  enum Step { kBeforeNote, kArchiveRenamed, kLogReplaced } step;
  // True only once the new log stands under the old name. Up to then the old log still holds every
  // record, so undoing loses nothing; from then on the moved records are in the archive alone and
  // the only way is forward.
  bool finished;
};

// A second board is archived to the end and its two results are copied here, so the half-done
// files hold exactly the bytes the program writes. This board's own log is still the whole one
// until a step replaces it.
struct StoppedArchive : ArchiveBoard {
  explicit StoppedArchive(Stop::Step step) {
    ArchiveBoard done;
    // EXPECT and not ASSERT, because the fatal form returns from its function and does not compile
    // in a constructor.
    EXPECT_EQ(done.archive("1996-03-02").exit_code, 0);
    archive_text = done.tree.read(kArchive);
    live_text = done.tree.read(kMailLog);
    // Read before any step touches the log: after the rename in kLogReplaced the name leads to the
    // new file, and the old inode can no longer be asked for.
    std::string old_log = inode(kMailLog);
    switch (step) {
      case Stop::kBeforeNote:
        tree.write("waffle/admin/tmparch.mrx", archive_text);
        tree.write("waffle/admin/tmplive.mrx", live_text);
        break;
      case Stop::kArchiveRenamed:
        tree.write(kArchive, archive_text);
        tree.write("waffle/admin/tmplive.mrx", live_text);
        // The note has the same form here as in kLogReplaced, and the archive stands in both. What
        // differs is that mailadm still has the noted inode and tmplive.mrx is still waiting, so
        // this state is to be undone.
        note(old_log);
        break;
      case Stop::kLogReplaced:
        tree.write(kArchive, archive_text);
        // Made before the old log goes, so that it cannot get its inode.
        tree.write("waffle/admin/tmplive.mrx", live_text);
        std::filesystem::rename(tree.path("waffle/admin/tmplive.mrx"), tree.path(kMailLog));
        note(old_log);
        break;
    }
  }
  // The fields are the word "archive", the old log's inode, the archive's inode and its name. Call
  // it only once kArchive is written, since its inode is looked up here.
  void note(const std::string& old_log) const {
    tree.write_lock_file("waffle/admin/talmail.lck", "archive " + old_log + " " + inode(kArchive) +
                                                         " mailadm-1996-01-02-1996-03-01");
  }
  // Every record in exactly one of the two files: as before the archive,
  // or as after it.
  void expect_recovered(bool finished) const {
    // The logs are compared byte for byte even after a whole run: no mail waits on this board, so
    // the walk that follows the recovery has nothing to add.
    if (finished) {
      EXPECT_EQ(tree.read(kMailLog), live_text);
      EXPECT_EQ(tree.read(kArchive), archive_text);
      EXPECT_EQ(admin_files(), (std::vector<std::string>{"mailadm", "mailadm-1996-01-02-1996-03-01",
                                                         "talmail", "talmail.lck"}));
    } else {
      EXPECT_EQ(tree.read(kMailLog), crlf(kOld + kKept + kBlock));
      EXPECT_EQ(admin_files(), (std::vector<std::string>{"mailadm", "talmail", "talmail.lck"}));
    }
    // The note has to be gone as well, or the next command would take the archive for stopped once
    // more.
    EXPECT_EQ(tree.read("waffle/admin/talmail.lck"), "");
  }
  std::string archive_text;
  std::string live_text;
};

class ArchiveRecovery : public testing::TestWithParam<Stop> {};

TEST_P(ArchiveRecovery, NextRunFinishesOrUndoesItBeforeItsWalk) {
  StoppedArchive board(GetParam().step);
  RunResult run = board.run();
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_TRUE(has(run.out, GetParam().finished ? "Unfinished archive found: finished"
                                               : "Unfinished archive found: undone"))
      << run.out;
  board.expect_recovered(GetParam().finished);
}

TEST_P(ArchiveRecovery, NextArchiveFinishesOrUndoesItFirst) {
  StoppedArchive board(GetParam().step);
  // The shared listing in expect_recovered() contains "talmail", which is there after a run but
  // not after an archive. The empty file lets both tests use the same list.
  board.tree.write("waffle/admin/talmail", "");
  // No record is older than this day, so the command moves nothing of its own and the files show
  // the recovery alone.
  RunResult archived = board.archive("1995-12-31");
  EXPECT_EQ(archived.exit_code, 0) << archived.err;
  EXPECT_TRUE(has(archived.out, GetParam().finished ? "a stopped archive was finished"
                                                    : "a stopped archive was undone"))
      << archived.out;
  board.expect_recovered(GetParam().finished);
}

// Check tells the two outcomes apart as the recovery does, but leaves the work to the next run or
// archive: the snapshot must be equal even though the note and the temporary files are still
// there.
TEST_P(ArchiveRecovery, CheckSaysItWithTheFixAndChangesNothing) {
  StoppedArchive board(GetParam().step);
  std::map<std::string, std::string> before = board.tree.snapshot();
  RunResult checked = board.ctl({"check"});
  EXPECT_TRUE(has(checked.out, "interrupted archive")) << checked.out;
  EXPECT_TRUE(has(checked.out, GetParam().finished ? "the records were moved"
                                                   : "every record is still in the log"))
      << checked.out;
  EXPECT_TRUE(has(checked.out, "the next talmail run or talmailctl archive")) << checked.out;
  EXPECT_EQ(board.tree.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(ArchiveE2E, ArchiveRecovery,
                         testing::Values(Stop{"BeforeItsNote", Stop::kBeforeNote, false},
                                         Stop{"AfterTheArchivesRename", Stop::kArchiveRenamed,
                                              false},
                                         Stop{"AfterTheLogsRename", Stop::kLogReplaced, true}),
                         CaseName());

// When check says that a log is due for an archive: by the days its
// records span (from the first to the last, never the clock) or its size,
// past the defaults or a node's own limits.
struct DueCase {
  const char* name;
  std::string more;  // the node's file, behind its paths
  std::string log;
  std::string said;  // empty: no warning
};

class ArchiveDue : public testing::TestWithParam<DueCase> {};

TEST_P(ArchiveDue, CheckWarnsWithTheArchiveToRun) {
  Node node;
  node.set_config(GetParam().more);
  node.tree.write(Node::kMailLog, crlf(GetParam().log));
  RunResult checked = node.ctl({"check"});
  EXPECT_EQ(checked.exit_code, 0) << checked.out;
  // An empty `said` would be found in any output, so the case without a warning needs its own
  // test: the heading "mail log archive" must be absent.
  if (GetParam().said.empty()) {
    EXPECT_FALSE(has(checked.out, "mail log archive")) << checked.out;
    return;
  }
  EXPECT_TRUE(has(checked.out, GetParam().said)) << checked.out;
  // Every log that is warned about ends on 09-Apr-1996, and the day proposed is the first of that
  // month one year earlier. It follows the last record, so the expected text does not depend on
  // when the test runs.
  EXPECT_TRUE(has(checked.out, "talmailctl archive --before 1995-04-01 --config " +
                                   node.tree.path(Node::kConfig)))
      << checked.out;
}

// From 02-Jan-1995 to 09-Apr-1996 is 365 + 98 = 463 days; without this first record 98 are left,
// under the default of 400. Keep it below kOld, kKept and kBlock: strings at namespace scope are
// initialised in the order of their definitions.
const std::string kYears = dated("02-Jan-1995", "anna", 3) + kOld + kKept + kBlock;

// In the last case the line of x alone fills 1 MiB and the records push the log past it. The
// message still says 1 MiB because whole MiB are shown, so "1 MiB, more than 1" is right.
INSTANTIATE_TEST_SUITE_P(
    ArchiveE2E, ArchiveDue,
    testing::Values(DueCase{"WithinTheDefaults", "", kYears.substr(kYears.find('\n') + 1), ""},
                    DueCase{"SpanningMoreDaysThanTheDefault", "", kYears,
                            "its records span 463 days, more than 400: it is due for an archive"},
                    DueCase{"SpanningMoreDaysThanTheNodesLimit", "archive_after_days = 90\n",
                            kOld + kKept + kBlock,
                            "its records span 98 days, more than 90: it is due for an archive"},
                    DueCase{"LargerThanTheNodesLimit", "archive_after_mib = 1\n",
                            std::string(1024 * 1024, 'x') + "\n" + kYears,
                            "it holds 1 MiB, more than 1: it is due for an archive"}),
    CaseName());

}  // namespace
