// talmailctl check as a sysop runs it: on a board that is right and on
// boards with one thing missing or wrong each, every problem named with its
// fix, and nothing on the board changed.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/lock.h"
#include "support/lock_holder.h"
#include "support/run_fixture.h"
#include "support/unprivileged_user.h"

using namespace testing_support;

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// A board with one site, "hubnode", whose directory exists.  In the taylor
// layout, the check reads the node's UUCP configuration and cron tables:
// those of a node that delivers only after the count, below the scratch
// tree, stand in for the host's.
class CheckBoard : public Board {
 public:
  CheckBoard() {
    set_sites({"hubnode"});
    // A listed site without its directory draws a warning, as the case "bad site lines" shows, and
    // would spoil the empty lists that other cases expect.
    tree.mkdir("spool/hubnode");
    top.write("node/etc/uucp/config", "run-uuxqt never\n");
    env["TALMAILCTL_ROOT"] = top.path("node");
  }

  // The mail log as a run makes it, mode 0640: one that others may read
  // is a warning of its own.
  void write_log(const std::string& text) const {
    tree.write(kMailLog, text);
    // Set by hand, since the mode of a newly written file depends on the umask of whoever runs the
    // tests.
    std::filesystem::permissions(tree.path(kMailLog), std::filesystem::perms(0640));
  }

  // An empty list of options, check({}), leaves the output format at its default, the text for a
  // person. The binary can be replaced for the test that runs the check as another user, who may
  // have no access to the build tree.
  RunResult check(const std::vector<std::string>& options = {"-f", "json"},
                  const std::string& binary = TALMAILCTL_BINARY) const {
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("c:\\talmail.cfg");
    return run_program(binary, args, tree.path(start), env);
  }

  // `text` with <C> for drive C's root, <TOP> for the tree around it and
  // <USER> for the user the test runs as.
  std::string placed(std::string text) const {
    // A user id without an entry in the password database, as in some containers, gives a null
    // pointer; the number then stands for the name.
    const passwd* me = ::getpwuid(::geteuid());
    std::string user = me ? me->pw_name : std::to_string(::geteuid());
    // The first pair spells out its type because the element type of the list is deduced from it
    // alone.
    for (const auto& [mark, path] : {std::pair<std::string, std::string>{"<C>", tree.root()},
                                     {"<TOP>", top.root()},
                                     {"<USER>", user}}) {
      // As the search goes on at the start of the text put in, no replacement may hold the mark it
      // replaces.
      for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
        text.replace(at, mark.size(), path);
    }
    return text;
  }
};

// The three lists are complete and in order: an empty one asserts that nothing of that kind is
// reported. The exit code also decides the "usable" field. Warnings come last and have a default,
// so a case without them can end at its notes.
struct CheckCase {
  const char* what;
  std::function<void(CheckBoard&)> make;
  int exit_code;
  std::vector<std::string> problems;  // <C>, <TOP> as in CheckBoard::placed()
  std::vector<std::string> notes;
  std::vector<std::string> warnings = {};  // what the run survives and skips
};

// Exit code 1 goes with a case that has problems; notes and warnings alone leave it at 0. What
// merely follows from a problem is expected as a note, such as a site list that the run does not
// get to.
const CheckCase kCases[] = {
    {"a board that is right", [](CheckBoard&) {}, 0, {}, {}},
    {"a path on a drive whose root is missing",
     [](CheckBoard& board) {
       // One cause, reported at three places: the spool directory is the problem, while the
       // drive's own entry and the site list that cannot be reached are notes, so the fault counts
       // once.
       board.env["TALMAIL_DRIVE_D"] = board.top.path("gone");
       board.set_spool("d:\\spool");
     },
     1,
     {"spool directory d:\\SPOOL: the root of drive D:, <TOP>/gone, cannot be used: No such file "
      "or directory: the run cannot enter it and ends with 245: create <TOP>/gone, or set "
      "TALMAIL_DRIVE_D to the host directory that is D:"},
     {"drive D: from TALMAIL_DRIVE_D; its root cannot be used: No such file or directory: create "
      "<TOP>/gone or correct TALMAIL_DRIVE_D: every path on D: fails until then",
      "site list sites: not looked at: the run does not get to it: set the spool directory right "
      "first"}},
    {"a drive that is not mapped",
     [](CheckBoard& board) { board.env["WAFFLE"] = "d:\\waffle\\static"; },
     1,
     {"WAFFLE d:\\waffle\\static: the static file cannot be opened: drive D: is not mapped: set "
      "TALMAIL_DRIVE_D to the host directory that is D:"},
     {"site list sites: not looked at: the run does not get to it: fix WAFFLE first"}},
    {"WAFFLE not set",
     [](CheckBoard& board) { board.env.erase("WAFFLE"); },
     1,
     {"WAFFLE: not set: the run stops after the banner: set WAFFLE to the static file's DOS "
      "path, e.g. c:\\waffle\\system\\static"},
     {"site list sites: not looked at: the run does not get to it: fix WAFFLE first"}},
    {"a static file without its spool setting",
     [](CheckBoard& board) {
       // The other three keys stay as they should be, so that the missing spool: line is the one
       // thing wrong.
       board.tree.write("waffle/static", "node: mybox\nalias: mbx\nwaffle: c:\\waffle\n");
     },
     1,
     {"spool: the static file has no spool: line; the run stops after the banner: add the line "
      "\"spool: c:\\waffle\\spool\", the key in the first column"},
     {"site list sites: not looked at: the run does not get to it: set the spool directory right "
      "first"}},
    {"a spool setting without its drive",
     [](CheckBoard& board) { board.set_spool("spool"); },
     1,
     {"spool directory spool: the spool setting has no drive and directory: the run stops: write "
      "the spool setting with its drive and directory, e.g. \"spool: c:\\waffle\\spool\""},
     {"site list sites: not looked at: the run does not get to it: set the spool directory right "
      "first"}},
    {"bad site lines",
     [](CheckBoard& board) {
       board.set_sites({"# the hubs", "hubnode", " hubnode", "nosuch"});
     },
     0,
     {},
     {},
     {"site line 3: names no site (an empty line, or a blank before the name): the run reports "
      "it: remove the line, or write the site's name in the first column",
      "site line 4 nosuch: no directory below the spool directory: No such file or directory; the "
      "run reports it and goes on: correct line 4 of the site list, or create the site's "
      "directory below the spool directory"}},
    {"a directory named x.ok in a site directory",
     [](CheckBoard& board) {
       // With a job waiting, the directory in the way costs something: the warning says that the
       // run counts none of the site's jobs.
       board.add_mail("hubnode", 1, "anna", "karl@hub", 40);
       board.tree.mkdir("spool/hubnode/x.ok");
     },
     0,
     {},
     {},
     {"work list hubnode\\x.ok: cannot be opened: Is a directory: the run can neither list the "
      "site's jobs in it nor read them back, and counts none of them; a failure: remove what "
      "stands at <C>/spool/hubnode/x.ok; the run makes its work list itself"}},
    {"a work list left over that names a job that is gone, and a path",
     [](CheckBoard& board) {
       board.add_mail("hubnode", 1, "anna", "karl@hub", 40);
       // The first entry names the job that is there and draws nothing. The last leads to the same
       // file, but is refused for being a path, and its warning is expected before that of GONE.X,
       // which stands above it. The entries differ in their line ends, and both kinds must be
       // read.
       board.tree.write("spool/hubnode/x.ok", "X0001.X\r\r\nGONE.X\r\r\n..\\hubnode\\X0001.X\r\n");
     },
     0,
     {},
     {},
     {"work list hubnode\\x.ok: left over by a stopped run, names ..\\hubnode\\X0001.X, a path and "
      "no file of the site directory: the run skips it; a failure: remove that line from x.ok",
      "work list hubnode\\x.ok: left over by a stopped run, names GONE.X, which is gone: the run "
      "reports \"Coud not open >GONE.X<\"; a failure: remove that line from x.ok"}},
    {"a work list left over that names its jobs in another case",
     [](CheckBoard& board) {
       board.add_mail("hubnode", 1, "anna", "karl@hub", 40);
       // Names in x.ok are matched as DOS names, without regard to letter case, so this entry is
       // the job's own and nothing is reported.
       board.tree.write("spool/hubnode/x.ok", "x0001.x\r\r\n");
     },
     0,
     {},
     {}},
    {"a site list that is missing",
     [](CheckBoard& board) { board.tree.remove("spool/sites"); },
     1,
     {"site list sites: cannot be opened: No such file or directory; no site is scanned: correct "
      "line 1 of the configuration file (a relative path is taken from the spool directory)"},
     {}},
    {"a file where the log's directory should be",
     [](CheckBoard& board) {
       board.set_mail_log("c:\\logs\\mailadm");
       // A plain file where a directory is needed: the reason expected is "Not a directory", which
       // tells it from a directory that was never made.
       board.tree.write("logs", "");
     },
     1,
     {"mail log c:\\logs\\mailadm: its directory cannot be reached: Not a directory: create the "
      "log's directory, or correct line 2 of the configuration file"},
     {}},
    {"the log's directory a link that leaves the drive",
     [](CheckBoard& board) {
       board.set_mail_log("c:\\logs\\mailadm");
       // The link's target exists and lies beside drive C's root, not below it. So the refusal
       // expected, "Permission denied", comes from leaving the drive and not from a missing
       // directory.
       board.top.mkdir("outside");
       fs::create_symlink(board.top.path("outside"), board.tree.path("logs"));
     },
     1,
     {"mail log c:\\logs\\mailadm: its directory cannot be reached: Permission denied: create the "
      "log's directory, or correct line 2 of the configuration file"},
     {}},
    {"a directory in the log's place",
     [](CheckBoard& board) { board.tree.mkdir("waffle/admin/mailadm"); },
     1,
     {"mail log c:\\waffle\\admin\\mailadm: a directory: the run cannot open it: remove what "
      "stands at <C>/waffle/admin/mailadm"},
     {}},
    {"an interrupted rewrite",
     [](CheckBoard& board) {
       // The log holds one record, as if the rewrite had stopped early, while the temporary file
       // has the full text with its block and two more records. Since the next run mends this by
       // itself, it is a note and the exit code stays 0.
       board.write_log(crlf(record_text("anna", 5)));
       board.tree.leave_trace("waffle/admin/TMPMADM.MRX",
                              crlf(record_text("anna", 5) + block_text({{"anna", 5}}) +
                                   record_text("bert", 7) + record_text("x@y", 9)),
                              "mailadm");
     },
     0,
     {},
     {"interrupted rewrite C:\\waffle\\admin\\tmpmadm.mrx: a rewrite was stopped: this file holds "
      "the whole log from before it, and the next run puts it back: let the next run restore it; "
      "do not delete it"}},
    {"a directory of the temporary file's name",
     [](CheckBoard& board) { board.tree.mkdir("waffle/admin/tmpmadm.mrx"); },
     1,
     {"interrupted rewrite C:\\waffle\\admin\\tmpmadm.mrx: a directory: no trace of a rewrite, but "
      "in its way: every rewrite fails: remove what stands at <C>/waffle/admin/tmpmadm.mrx"},
     {}},
    {"a link of the temporary file's name",
     [](CheckBoard& board) {
       // The link itself is judged, not what it leads to: the name is taken, and that alone is in
       // the way of every rewrite.
       std::filesystem::create_symlink("talmail", board.tree.path("waffle/admin/tmpmadm.mrx"));
     },
     1,
     {"interrupted rewrite C:\\waffle\\admin\\tmpmadm.mrx: a symbolic link: no trace of a rewrite, "
      "but in its way: every rewrite fails: remove what stands at <C>/waffle/admin/tmpmadm.mrx"},
     {}},
    {"a lock file that is a link to the log",
     [](CheckBoard& board) {
       // A symbolic link adds no name to the log, so the lock is the only problem here. The hard
       // link in the next case gives the one file two names, and both the log and the lock are
       // reported.
       board.write_log(crlf(record_text("anna", 5)));
       std::filesystem::create_symlink("mailadm", board.tree.path("waffle/admin/talmail.lck"));
     },
     1,
     {"mail log lock C:\\waffle\\admin\\talmail.lck: a symbolic link, not a file of its own: the "
      "run refuses it: remove what stands at <C>/waffle/admin/talmail.lck, the next run makes it "
      "anew"},
     {}},
    {"a lock file that is a second name of the log",
     [](CheckBoard& board) {
       board.write_log(crlf(record_text("anna", 5)));
       // The two paths are now one file with a link count of 2, which shows from either side;
       // hence two problems, each with the path to clean up.
       std::filesystem::create_hard_link(board.tree.path("waffle/admin/mailadm"),
                                         board.tree.path("waffle/admin/talmail.lck"));
     },
     1,
     {"mail log c:\\waffle\\admin\\mailadm: has 2 names (hard links): the run refuses it, since a "
      "rewrite keeps only one: remove the other names of <C>/waffle/admin/mailadm",
      "mail log lock C:\\waffle\\admin\\talmail.lck: a file with 2 names (hard links), not a file "
      "of "
      "its own: the run refuses it: remove what stands at <C>/waffle/admin/talmail.lck, the next "
      "run makes it anew"},
     {}},
    {"a lock file that every local user may open",
     [](CheckBoard& board) {
       board.tree.write_lock_file("waffle/admin/talmail.lck", "");
       // One bit more than the 0640 that the fix asks for. Read access for others is enough to
       // matter, since flock() needs no more than an open descriptor, whatever the mode it was
       // opened in.
       fs::permissions(board.tree.path("waffle/admin/talmail.lck"), fs::perms(0644));
     },
     1,
     {"mail log lock C:\\waffle\\admin\\talmail.lck: mode 0644: every local user may open it, and "
      "whoever holds a lock on it keeps every run out: chmod 640 <C>/waffle/admin/talmail.lck"},
     {}},
    {"a lock file longer than a note",
     [](CheckBoard& board) {
       board.tree.write_lock_file("waffle/admin/talmail.lck", "");
       // One byte more than the 1048576 allowed, so the case stands right at the limit. Growing
       // the file this way needs no such amount of text to be written.
       fs::resize_file(board.tree.path("waffle/admin/talmail.lck"), 1048577);
     },
     1,
     {"mail log lock C:\\waffle\\admin\\talmail.lck: too large: reading the note of 1048577 bytes, "
      "more than the 1048576 that a note may have, in <C>/waffle/admin/talmail.lck: File too "
      "large; the run refuses it: remove <C>/waffle/admin/talmail.lck while no run is working, "
      "the next run makes it anew"},
     {}},
    {"a mail log of a reserved name",
     [](CheckBoard& board) { board.set_mail_log("c:\\waffle\\admin\\TALMAIL.LCK"); },
     1,
     {"mail log c:\\waffle\\admin\\TALMAIL.LCK: has the name of a file that talmail keeps beside "
      "the log: the run refuses it: give the mail log another name in line 2 of the "
      "configuration file"},
     {}},
    {"a mail log without a drive",
     [](CheckBoard& board) { board.set_mail_log("mailadm"); },
     0,
     {},
     {"mail log mailadm: not made yet: the first run makes it; without a drive the log is never "
      "rewritten with totals: give the mail log with its drive and directory, e.g. "
      "c:\\waffle\\admin\\mailadm"}},
    {"a count type of the wrong case",
     [](CheckBoard& board) { board.set_count_type("Body\n"); },
     0,
     {},
     {},
     {"count type Body: no \"body\" or \"BODY\" in it: each mail counts with its whole data file "
      "(\"Body\" and other mixed cases do not count): write \"body\" in line 3 of the "
      "configuration file to count the body alone"}},
    {"a missing admin directory",
     [](CheckBoard& board) {
       // Only the waffle: setting is moved to a directory that does not exist. The spool and the
       // mail log stay where they were, so what is lost is the error log's place, and that is a
       // warning.
       board.tree.write("waffle/static",
                        "node: mybox\nalias: mbx\nspool: c:\\spool\nwaffle: c:\\bbs\n");
     },
     0,
     {},
     {},
     {"admin directory c:\\bbs\\admin: No such file or directory: error-log entries would be "
      "lost: create the directory c:\\bbs\\admin"}},
    {"a configuration file that is missing",
     [](CheckBoard& board) { board.tree.remove("talmail.cfg"); },
     1,
     {"configuration file c:\\talmail.cfg: cannot be opened: No such file or directory: give the "
      "configuration file's DOS path; a relative path is taken from the working directory"},
     {}},
};

// Each case gets a board of its own, and the check runs twice on it, the second time with
// --strict; the final snapshot covers both runs.
TEST(CtlCheck, FindsWhatIsMissingOrWrongAndChangesNothing) {
  for (const CheckCase& c : kCases) {
    SCOPED_TRACE(c.what);
    CheckBoard board;
    c.make(board);
    // Taken once the case has done its damage, so that any difference later is the check's own
    // doing.
    auto before = board.top.snapshot();
    RunResult run = board.check();
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    // Text that is no JSON makes parse() throw, which fails the test; the exit code and the error
    // output are compared before that and are reported all the same.
    Json json = Json::parse(run.out);
    std::vector<std::string> problems, notes;
    for (const std::string& line : c.problems)
      problems.push_back(board.placed(line));
    for (const std::string& line : c.notes)
      notes.push_back(board.placed(line));
    EXPECT_EQ(json["problems"], Json(problems));
    std::vector<std::string> warnings;
    for (const std::string& line : c.warnings)
      warnings.push_back(board.placed(line));
    EXPECT_EQ(json["notes"], Json(notes));
    EXPECT_EQ(json["warnings"], Json(warnings));
    // Usable means that there is no problem; complete asks for no warning as well. A board with
    // bad site lines is thus usable but not complete, and a note changes neither.
    EXPECT_EQ(json["usable"], c.exit_code == 0);
    EXPECT_EQ(json["complete"], c.exit_code == 0 && warnings.empty());
    // A warning is one with --strict.
    EXPECT_EQ(board.check({"-f", "json", "--strict"}).exit_code,
              c.exit_code == 0 && warnings.empty() ? 0 : 1);
    // Looking must leave no trace: not even the lock file, which the run makes if it is missing,
    // may appear.
    EXPECT_EQ(board.top.snapshot(), before);
  }
}

// A fault of a site's work list makes the run fail on the way (exit code 3
// with TALMAIL_EXIT=unix) but reach its end: a warning, which --strict
// makes fail; a work list the run takes as it stands is none.
TEST(CtlCheck, WorkListProblemsAreTheRunsFailures) {
  // An empty string stands for a directory, so an x.ok that is an empty file cannot be written as
  // a case of this table.
  struct LeftOverCase {
    const char* what;
    std::string bytes;  // of the x.ok left over; empty for a directory of that name
    bool run_fails;
  };
  // The path leads to the job that exists and still fails the run. In the last case both lines
  // name the one job, in two spellings and with two kinds of line end, and the run gets through
  // with 0.
  const LeftOverCase cases[] = {
      {"a directory", "", true},
      {"a job that is gone", "GONE.X\r\r\n", true},
      {"a path", "./X0001.X\r\n", true},
      {"a twin in another case", "x0001.x\r\nX0001.X\r\r\n", false},
  };
  for (const LeftOverCase& c : cases) {
    SCOPED_TRACE(c.what);
    CheckBoard board;
    // Needed for the last comparison of the loop: the codes 3 and 0 that it expects are those of
    // this setting.
    board.env["TALMAIL_EXIT"] = "unix";
    board.add_mail("hubnode", 1, "anna", "karl@hub", 40);
    if (c.bytes.empty()) {
      board.tree.mkdir("spool/hubnode/x.ok");
    } else {
      board.tree.write("spool/hubnode/x.ok", c.bytes);
    }
    // The two checks come before the run, since they leave the board as it is and the run need
    // not. Together the three codes show that what --strict rejects is just what makes the run
    // fail.
    EXPECT_EQ(board.check().exit_code, 0);
    EXPECT_EQ(board.check({"-f", "json", "--strict"}).exit_code, c.run_fails ? 1 : 0);
    EXPECT_EQ(board.run().exit_code, c.run_fails ? 3 : 0);
  }
}

// What stands in the shape of the log: the records, the block, and what
// the next rewrite adds behind it; an interrupted rewrite's copy is what
// the next run restores, and is read instead.
TEST(CtlCheck, ShapeOfTheLog) {
  // The numbers: five records, the FERR one among them; the block covers anna with 5 bytes. Behind
  // it stand bert with 7 and anna with 2, so 2 users and 7 + 2 = 9 bytes are pending. The 9 bytes
  // of x@y, no local user, are left out, as are anna's 5 from before the block.
  CheckBoard board;
  board.write_log(crlf(record_text("anna", 5) +
                       "05-Mar-1994 09:12 Site: hubnode, To: anna, "
                       "From: FERR, Len: 0\n" +
                       block_text({{"anna", 5}}) + record_text("bert", 7) + record_text("anna", 2) +
                       record_text("x@y", 9)));
  Json shape = Json::parse(board.check().out)["log_shape"];
  EXPECT_EQ(shape, Json::parse(R"({"source": ")" + board.tree.path("waffle/admin/mailadm") + R"(",
      "records": 5, "ferr": 1, "block": true, "block_date": "1994-03-05T09:13",
      "block_users": 1, "pending_users": 2, "pending_bytes": 9, "unparsed_lines": 0})"));

  // The log with its five records is still there, so a count of 1 shows that the copy was read in
  // its place. Without a block everything is pending, here 5 bytes.
  board.tree.leave_trace("waffle/admin/tmpmadm.mrx", crlf(record_text("anna", 5)), "mailadm");
  shape = Json::parse(board.check().out)["log_shape"];
  EXPECT_EQ(shape["source"], board.tree.path("waffle/admin/tmpmadm.mrx"));
  EXPECT_EQ(shape["records"], 1);
  EXPECT_EQ(shape["block"], false);
  EXPECT_EQ(shape["pending_bytes"], 5);

  board.tree.remove("waffle/admin/tmpmadm.mrx");
  board.tree.remove("waffle/admin/mailadm");
  // With neither file there, the shape is null, not a set of zeros that could be taken for an
  // empty log.
  EXPECT_TRUE(Json::parse(board.check().out)["log_shape"].is_null());
}

// A run holds the lock beside the log and the spool directory's own
// exclusively; another process stands in for it, and is named.  The check
// tells, without waiting, and takes neither from it.  A process that holds
// either shared for longer than a reader takes keeps a run out as well.
TEST(CtlCheck, ALockThatAnotherProcessHolds) {
  CheckBoard board;
  // The lock file has to exist before the child can hold a lock on it; the spool's lock is on the
  // directory itself and needs no file.
  board.tree.write_lock_file("waffle/admin/talmail.lck", "");
  // The path is relative to drive C's root, for the child, which locks by host path; the problem's
  // text names the same thing by its DOS path and, in the fuser command, by its host path.
  struct LockCase {
    const char* what;
    std::string path;
    int operation;
    std::string problem;  // "<HOLDER>" for the holder's pid and name
  };
  const std::string log_lock = "mail log lock C:\\waffle\\admin\\talmail.lck: ";
  const std::string spool_lock = "spool lock c:\\SPOOL: ";
  const LockCase cases[] = {
      {"the mail log's, by a run", "waffle/admin/talmail.lck", LOCK_EX,
       log_lock +
           "held by <HOLDER>: another talmail is working on this mail log, and a run now would be "
           "refused: wait for that run to end; \"fuser -v <C>/waffle/admin/talmail.lck\" shows it"},
      {"the spool's, by a run", "spool", LOCK_EX,
       spool_lock +
           "held by <HOLDER>: another talmail is working on this spool directory, and a run now "
           "would be refused: wait for that run to end; \"fuser -v <C>/spool\" shows it"},
      {"the mail log's, by a reader", "waffle/admin/talmail.lck", LOCK_SH,
       log_lock +
           "held shared by <HOLDER> for longer than a reader takes: a run now would be refused: "
           "end that process; \"fuser -v <C>/waffle/admin/talmail.lck\" shows it"},
      {"the spool's, by a reader", "spool", LOCK_SH,
       spool_lock +
           "held shared by <HOLDER> for longer than a reader takes: a run now would be refused: "
           "end that process; \"fuser -v <C>/spool\" shows it"},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew in each round, so that one holder is gone before the next case begins; otherwise
    // two locks would be reported.
    LockHoldingChild holder(board.tree.path(c.path), c.operation);
    // Without this, a child that failed to get its lock would make the check look wrong, when in
    // fact there was nothing to report.
    ASSERT_TRUE(holder.holding());
    auto before = board.top.snapshot();
    RunResult held = board.check();
    EXPECT_EQ(held.exit_code, 1);
    std::string problem = board.placed(c.problem);
    // Filled in only now, since the holder's pid is not known before the child runs. The 8 is the
    // length of "<HOLDER>", and each text holds that mark once.
    problem.replace(problem.find("<HOLDER>"), 8, holder.named());
    EXPECT_EQ(Json::parse(held.out)["problems"], Json({problem}));
    EXPECT_EQ(board.top.snapshot(), before);
    EXPECT_EQ(board.check({"--quiet"}).exit_code, 1);
    // The lock is still the holder's: a run is refused.
    DriveScope drives(board.tree.root(), board.tree.root());
    // The attempt is made in the test's own process, with DOS paths, which is what the drive scope
    // above is for. Failing to get the lock shows that the check did not take it from its holder.
    dos::FileLock run;
    EXPECT_NE(c.path == "spool" ? run.acquire_directory("c:\\spool")
                                : run.acquire("c:\\waffle\\admin\\talmail.lck", 0),
              dos::LockResult::kLocked);
  }
  // All holders have ended by now: a lock file that is merely left lying there is no problem.
  EXPECT_EQ(board.check().exit_code, 0);
}

// An older copy of the log beside a newer one, with no note or a note of
// another file: nothing tells whose it is.  The run refuses before it
// touches a file, and check says so in the same words.
TEST(CtlCheck, ForeignTraceStopsTheRunAndCheckSaysWhy) {
  // A null pointer stands for no lock file, an empty string for one without a note. The cast gives
  // the list one element type: a bare nullptr beside string literals could not be deduced.
  for (const char* note : {static_cast<const char*>(nullptr), "1 mailadm", ""}) {
    SCOPED_TRACE(note ? note : "no lock file");
    CheckBoard board;
    board.add_mail("hubnode", 1, "anna", "hub!karl", 100);
    std::string older, newer;
    for (int i = 1; i <= 16; ++i) {
      // Both texts start with the same ten records, and the newer goes on to sixteen. The
      // temporary file is thus a believable earlier state of the log, and its content alone does
      // not settle which one to keep.
      if (i <= 10) older += record_text("anna", i);
      newer += record_text("anna", i);
    }
    board.tree.write("waffle/admin/tmpmadm.mrx", crlf(older));
    board.tree.write(Board::kMailLog, crlf(newer));
    if (note) board.tree.write_lock_file("waffle/admin/talmail.lck", note);
    auto before = board.top.snapshot();

    RunResult checked = board.check();
    EXPECT_EQ(checked.exit_code, 1);
    // Built once and looked for in the output of both programs, which is how the test holds them
    // to the same words. The sizes are exact; the dates are masked, since they are those of files
    // written a moment ago.
    const std::string found =
        "the temporary file >C:\\waffle\\admin\\tmpmadm.mrx< (" +
        std::to_string(crlf(older).size()) +
        " bytes, DD-MMM-YYYY HH:MM) was left by no reorganisation that TALMAIL.LCK notes, and "
        "beside it lies >C:\\waffle\\admin\\mailadm< (" +
        std::to_string(crlf(newer).size()) +
        " bytes, DD-MMM-YYYY HH:MM): nothing tells which one is the log";
    const std::string fix =
        "keep the right one under the log's name and remove the other, then run again";
    // Compared as dumped text because the masking works on strings. Both sides are dumped, so that
    // backslashes are escaped alike.
    EXPECT_EQ(mask_dates(Json::parse(checked.out)["problems"].dump()),
              Json({"interrupted rewrite C:\\waffle\\admin\\tmpmadm.mrx: " + found +
                    "; the run refuses to start: " + fix})
                  .dump());
    EXPECT_EQ(board.top.snapshot(), before);

    // The run comes after the check's snapshot has been compared, since a refused run still writes
    // to the error log.
    RunResult run = board.run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(
        mask_dates(run.out).find("Sorry, " + found + ", nothing was touched: " + fix + " !\n\n"),
        std::string::npos)
        << run.out;
    // Nothing but the lock file and the error log's entry is new.
    auto after = board.top.snapshot();
    after.erase(std::string("c/") + Board::kErrorLog);
    // Only where there was no lock file may the run have made one. Where the case wrote one, it is
    // part of the earlier snapshot and has to be there unchanged, so erasing it here would be
    // wrong.
    if (!note) after.erase("c/waffle/admin/talmail.lck");
    EXPECT_EQ(after, before);
  }
}

// The text for a person: each item with its DOS path, host path and what was
// found, then the problems with their fixes.
// The run and check refuse a mail log by one rule, for the same reason:
// its name is one that talmail keeps beside it, or the file the path leads
// to has more names than one.
TEST(CtlCheck, RefusesTheMailLogsTheRunRefuses) {
  // Both programs' output is reduced to one of these values, so that check and run can be compared
  // although their wording differs.
  enum class Refusal { kNone, kReservedName, kSeveralNames };
  auto has = [](const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  };
  struct RefusalCase {
    const char* what;
    std::string log;
    std::function<void(CheckBoard&)> make;
    Refusal refusal;
  };
  // The second name lies in another directory than the log, so nothing beside the log gives it
  // away: only the file's link count, now 2, does.
  auto second_name = [](CheckBoard& board) {
    fs::create_hard_link(board.tree.path(Board::kMailLog), board.tree.path("waffle/mailadm.old"));
  };
  // The target is relative to the directory of the link, waffle/admin2. A symbolic link is no
  // further name of the file, so alone it is accepted; the last case shows that the file behind it
  // is what gets counted.
  auto link_to_log = [](CheckBoard& board) {
    board.tree.mkdir("waffle/admin2");
    fs::create_symlink("../admin/mailadm", board.tree.path("waffle/admin2/mailadm"));
  };
  // The three reserved names are written in upper, lower and mixed case, since DOS names are
  // compared without regard to it. A log that does not exist yet has no names to count and must
  // pass.
  const RefusalCase cases[] = {
      {"a plain log", "c:\\waffle\\admin\\mailadm", [](CheckBoard&) {}, Refusal::kNone},
      {"a log not made yet", "c:\\waffle\\admin\\newlog", [](CheckBoard&) {}, Refusal::kNone},
      {"a link to a plain log", "c:\\waffle\\admin2\\mailadm", link_to_log, Refusal::kNone},
      {"the lock file's name", "c:\\waffle\\admin\\TALMAIL.LCK", [](CheckBoard&) {},
       Refusal::kReservedName},
      {"the rewrite's temporary name", "c:\\waffle\\admin\\tmpmadm.mrx", [](CheckBoard&) {},
       Refusal::kReservedName},
      {"a journal of the counted jobs", "c:\\waffle\\admin\\Talmail.DB-wal", [](CheckBoard&) {},
       Refusal::kReservedName},
      {"a log with a second name", "c:\\waffle\\admin\\mailadm", second_name,
       Refusal::kSeveralNames},
      {"a link to a log with a second name", "c:\\waffle\\admin2\\mailadm",
       [&](CheckBoard& board) {
         second_name(board);
         link_to_log(board);
       },
       Refusal::kSeveralNames},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    CheckBoard board;
    // The log has to be written before make() runs, because a hard link can only be made to a file
    // that exists.
    board.write_log(crlf(record_text("anna", 5) + block_text({{"anna", 5}})));
    board.set_mail_log(c.log);
    c.make(board);
    Refusal checked = Refusal::kNone;
    Json looked = Json::parse(board.check().out);
    for (const Json& problem : looked["problems"]) {
      std::string text = problem.get<std::string>();
      // A case may bring other problems along, so only those of the mail log item, with this very
      // path, are looked at. If none of them has either wording, the value stays kNone.
      if (!text.starts_with("mail log " + c.log + ": ")) continue;
      if (has(text,
              ": has the name of a file that talmail keeps beside the log: the run refuses")) {
        checked = Refusal::kReservedName;
      } else if (has(text, " names (hard links): the run refuses it")) {
        checked = Refusal::kSeveralNames;
      }
    }
    RunResult run = board.run();
    Refusal ran = Refusal::kNone;
    if (has(run.out, "Sorry, the maillogfile >" + c.log +
                         "< has the name of a file that TALMAIL keeps beside it")) {
      ran = Refusal::kReservedName;
    } else if (has(run.out, "Sorry, the maillogfile >" + c.log + "< has 2 names (hard links)")) {
      ran = Refusal::kSeveralNames;
    }
    // Each side is compared with the expected value and not with the other, so that two programs
    // which are wrong in the same way do not pass.
    EXPECT_EQ(checked, c.refusal);
    EXPECT_EQ(ran, c.refusal) << run.out;
  }
}

// report --config reads the configuration as check does: a DOS path, in
// any letter case, from the working directory through the drive map.
TEST(CtlCheck, ReportTakesTheConfigurationThatCheckTakes) {
  CheckBoard board;
  board.write_log(crlf(record_text("anna", 5) + block_text({{"anna", 5}})));
  // One directory below the configuration file, so that "..\" has something to lead out of.
  // "c:..\talmail.cfg" has a drive but no leading backslash, so it too is taken from the current
  // directory, here that of drive C.
  board.start = "waffle";
  for (const char* config : {"..\\TALMAIL.CFG", "C:\\Talmail.Cfg", "c:..\\talmail.cfg"}) {
    SCOPED_TRACE(config);
    std::string start = board.tree.path(board.start);
    // Started directly, since CheckBoard::check() has the configuration's path built in, in one
    // spelling and absolute.
    RunResult check =
        run_program(TALMAILCTL_BINARY, {"check", "--quiet", config}, start, board.env);
    EXPECT_EQ(check.exit_code, 0) << check.out;
    RunResult report = run_program(TALMAILCTL_BINARY, {"report", "-f", "json", "--config", config},
                                   start, board.env);
    // An assertion, since without a report there would be nothing to parse below.
    ASSERT_EQ(report.exit_code, 0) << report.err;
    Json json = Json::parse(report.out);
    EXPECT_EQ(json["log"], "c:\\waffle\\admin\\mailadm");
    // The block behind the record is no record itself and is not counted.
    EXPECT_EQ(json["overview"]["records"], 1);
  }
}

TEST(CtlCheck, TextOutput) {
  CheckBoard board;
  board.write_log(crlf(record_text("anna", 5)));
  RunResult good = board.check({});
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.err, "");
  // The whole output is compared, blanks included. The item column is 20 wide, which is
  // "interrupted rewrite" with one blank behind it, so a longer item would move every line. Host
  // paths may have any length, since nothing is lined up behind them.
  EXPECT_EQ(good.out,
            board.placed(R"(Setup of talmail c:\talmail.cfg, as a run started here finds it:

ok      drive C:            <C>: from TALMAIL_DRIVE_C
ok      working directory   C:\ -> <C>: the run starts on drive C:
ok      WAFFLE              c:\waffle\static -> <C>/waffle/static: the static file, read
ok      node                mybox: found
ok      alias               mbx: found
ok      spool               c:\spool: found
ok      waffle              c:\waffle: found
ok      spool directory     c:\SPOOL -> <C>/spool: entered as \SPOOL on drive C:
ok      spool lock          c:\SPOOL -> <C>/spool: free
ok      admin directory     c:\waffle\admin -> <C>/waffle/admin: writable
ok      error log           c:\waffle\admin\talmail -> <C>/waffle/admin/talmail: not made yet: the first entry makes it
ok      configuration file  c:\talmail.cfg -> <C>/talmail.cfg: read
ok      site list           sites -> <C>/spool/sites: 1 site
ok      site line 1         hubnode -> <C>/spool/hubnode: the site's directory
ok      mail log            c:\waffle\admin\mailadm -> <C>/waffle/admin/mailadm: readable and writable
ok      mail log directory  C:\waffle\admin -> <C>/waffle/admin: writable
ok      interrupted rewrite C:\waffle\admin\tmpmadm.mrx -> <C>/waffle/admin/tmpmadm.mrx: none
ok      mail log lock       C:\waffle\admin\talmail.lck -> <C>/waffle/admin/talmail.lck: free: not made yet, the run makes it
ok      mail log records    c:\waffle\admin\mailadm -> <C>/waffle/admin/mailadm: 1 record (0 FERR), no summary block yet, so the next rewrite counts 5 bytes of 1 local user
ok      run user            <USER>: owns the mail log and the files beside it (the user running the check)
ok      count type          whole: no "body" or "BODY" in it: each mail counts with its whole data file

A run would find everything it needs.
)"));

  // The same board with one variable changed. The heading says "1 problem" although the site list
  // cannot be reached either: that is a note and is not counted.
  board.env["WAFFLE"] = "d:\\waffle\\static";
  RunResult bad = board.check({});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.out.find("\n1 problem:\n  WAFFLE d:\\waffle\\static: the static file cannot be "
                         "opened: drive D: is not mapped: set TALMAIL_DRIVE_D to the host "
                         "directory that is D:\n"),
            std::string::npos)
      << bad.out;
  EXPECT_TRUE(bad.out.ends_with("\nA run would not find everything it needs.\n")) << bad.out;
}

// Where the run would stop at once, nothing but the drives is looked at:
// relative paths would mean nothing.
TEST(CtlCheck, AWorkingDirectoryOnNoDrive) {
  // The program starts in the tree around drive C's root, which belongs to no mapped drive, and is
  // given a relative path that therefore leads nowhere.
  CheckBoard board;
  RunResult run = run_program(TALMAILCTL_BINARY, {"check", "-f", "json", "talmail.cfg"},
                              board.top.root(), board.env);
  EXPECT_EQ(run.exit_code, 1);
  Json json = Json::parse(run.out);
  // Two findings, the drive and the working directory, and nothing after them. Asserted rather
  // than expected, because the lines below take the second one by its index.
  ASSERT_EQ(json["findings"].size(), 2u);
  EXPECT_EQ(json["findings"][1]["item"], "working directory");
  EXPECT_EQ(json["findings"][1]["host_path"], board.top.root());
  EXPECT_EQ(json["findings"][1]["verdict"], "problem");
}

// Wrong arguments end with 2, which a script can tell from the 1 of a board with problems. The
// message goes to the error output and the standard output stays empty, so nothing there can be
// mistaken for a result.
TEST(CtlCheck, Usage) {
  CheckBoard board;
  struct UsageCase {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const UsageCase cases[] = {
      {{"check"}, 2, "talmailctl: CONFIGFILE or --config FILE is required\n"},
      {{"check", "a.cfg", "--config", "b.conf"}, 2, "talmailctl: configfile excludes --config\n"},
      {{"check", "--config"}, 2, "talmailctl: --config: 1 required FILE missing\n"},
      {{"check", "-f", "xml", "c:\\talmail.cfg"},
       2,
       "talmailctl: --format: xml not in {text,json}\n"},
      {{"check", "a.cfg", "b.cfg"},
       2,
       "talmailctl: The following argument was not expected: b.cfg\n"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.args.size());
    RunResult run = run_program(TALMAILCTL_BINARY, c.args, board.tree.root(), board.env);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace

namespace {

// With TALMAIL_DRIVE_C unset, C: is the host root: the board's paths are
// not there, and the drive is named first, with the host path tried, and
// what fails behind it points to it; report names it too.
TEST(CtlCheck, AnUnmappedBoardDriveIsNamedFirst) {
  CheckBoard board;
  board.env.erase("TALMAIL_DRIVE_C");
  // C: now is the root of the machine that runs the test, so the path has to be one that does not
  // exist there either.
  board.env["WAFFLE"] = "c:\\talmail-nosuch\\static";
  RunResult run = board.check({"--quiet"});
  EXPECT_EQ(run.exit_code, 1);
  // Only the first line is compared, for the order is the point: the cause comes first, and what
  // fails because of it follows below with "fix drive C: first" in place of a fix of its own.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            "problem drive C: the host root, since TALMAIL_DRIVE_C is not set, and WAFFLE's "
            "static file is not at /talmail-nosuch/static: the board's drive is not mapped: set "
            "TALMAIL_DRIVE_C to the host directory that is the board's C:");
  EXPECT_NE(run.out.find("problem WAFFLE c:\\talmail-nosuch\\static: the static file cannot be "
                         "opened: No such file or directory: fix drive C: first\n"),
            std::string::npos)
      << run.out;
  // report gets a path on the same drive, and its message has to carry the same advice, since "No
  // such file or directory" alone would not lead anyone to the missing variable.
  RunResult report = run_program(TALMAILCTL_BINARY, {"report", "c:\\talmail-nosuch\\mailadm"},
                                 board.tree.root(), board.env);
  EXPECT_EQ(report.exit_code, 1);
  EXPECT_EQ(report.err,
            "talmailctl: c:\\talmail-nosuch\\mailadm: No such file or directory; looked for at "
            "/talmail-nosuch/mailadm: C: is the host root, since TALMAIL_DRIVE_C is not set: set "
            "TALMAIL_DRIVE_C to the host directory that is the board's C:\n");
}

// A relative site list below a directory that is missing shows where it was
// looked for; a relative mail log that cannot be reached is taken from the
// working directory, and the fix says so.
TEST(CtlCheck, RelativePathsShowWhereTheyLead) {
  CheckBoard board;
  board.tree.write("talmail.cfg", "nosuch\\sites\r\nlogs\\mailadm\r\nwhole\r\n");
  Json json = Json::parse(board.check().out);
  EXPECT_EQ(json["problems"],
            Json({board.placed("site list nosuch\\sites: cannot be opened: No such file or "
                               "directory; no site is scanned: correct line 1 of the "
                               "configuration file (a relative path is taken from the spool "
                               "directory)"),
                  "mail log logs\\mailadm: its directory cannot be reached: No such file or "
                  "directory: line 2 of the configuration file names a relative path, taken "
                  "from the working directory C:\\: write the mail log's full DOS path there, "
                  "e.g. c:\\waffle\\admin\\mailadm"}));
  for (const Json& finding : json["findings"]) {
    if (finding["item"] == "site list") {
      // The directory "nosuch" does not exist, so this path cannot come from the file system: the
      // check has to work it out and show it all the same.
      EXPECT_EQ(finding["host_path"], board.tree.path("spool/nosuch/sites"));
    }
  }
}

}  // namespace

namespace {

// The findings of one item, each as "verdict value: found".
std::vector<std::string> findings_of(const Json& json, const std::string& item) {
  // A null value becomes an empty string, which leaves a blank before the colon: "problem : which
  // jobs ...", as the test of the counted jobs expects.
  std::vector<std::string> found;
  for (const Json& finding : json["findings"]) {
    if (finding["item"] != item) continue;
    std::string value = finding["value"].is_null() ? "" : finding["value"].get<std::string>();
    found.push_back(finding["verdict"].get<std::string>() + " " + value + ": " +
                    finding["found"].get<std::string>());
  }
  return found;
}

// The smallest complete job of a Taylor spool: the execute file in X. names its data file, in D.,
// with the F line and the recipient with the C line. A free function, so that the layout cases can
// use it as their make() directly.
void taylor_job(CheckBoard& board) {
  board.tree.write("spool/hubnode/X./X.hubnodeN0001",
                   "U root hubnode\nF D.hubnodeN0001\nC rmail anna\n");
  board.tree.write("spool/hubnode/D./D.hubnodeN0001", "From: karl@hub\n\nhi\n");
}

}  // namespace

// The layout is named when TALMAIL_SPOOL_LAYOUT is set, and a site
// directory laid out as the other layout keeps its jobs is a warning: the
// run would find none of them and say nothing.
TEST(CtlCheck, TheSpoolLayout) {
  // The lists of findings are limited to one item each, while problems and warnings are complete.
  // In a layout that fits, the list for "site directory" is empty: that item appears only when
  // something is wrong with it.
  struct LayoutCase {
    const char* what;
    const char* layout;  // nullptr: unset
    std::function<void(CheckBoard&)> make;
    std::vector<std::string> layout_findings;
    std::vector<std::string> site_findings;  // of item "site directory"
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
  };
  const std::string taylor_found =
      "from TALMAIL_SPOOL_LAYOUT: a Taylor UUCP spool, jobs in X./ and data files in D./ below "
      "each system's directory";
  const LayoutCase cases[] = {
      {"unset, the board's own",
       nullptr,
       [](CheckBoard& b) { b.add_mail("hubnode", 1, "anna", "karl@hub", 40); },
       {},
       {},
       {},
       {}},
      {"board, named",
       "board",
       [](CheckBoard& b) { b.add_mail("hubnode", 1, "anna", "karl@hub", 40); },
       {"ok board: from TALMAIL_SPOOL_LAYOUT: the board's own layout, *.X and *.D in each site "
        "directory"},
       {},
       {},
       {}},
      {"taylor", "taylor", taylor_job, {"ok taylor: " + taylor_found}, {}, {}, {}},
      {"a value that names none",
       "dos",
       [](CheckBoard&) {},
       {"problem dos: from TALMAIL_SPOOL_LAYOUT, names no spool layout: the run stops before it "
        "reads anything"},
       {},
       {"spool layout dos: from TALMAIL_SPOOL_LAYOUT, names no spool layout: the run stops before "
        "it reads anything: leave TALMAIL_SPOOL_LAYOUT unset, or set it to board (the board's own "
        "layout) or taylor (a Taylor UUCP spool)"},
       {}},
      {"a Taylor spool read in the board's layout",
       nullptr,
       taylor_job,
       {},
       {"warning hubnode: holds an X. and a D. directory, as a Taylor UUCP spool keeps its jobs: "
        "the run in the board's layout finds none of them"},
       {},
       {"site directory hubnode: holds an X. and a D. directory, as a Taylor UUCP spool keeps its "
        "jobs: the run in the board's layout finds none of them: set "
        "TALMAIL_SPOOL_LAYOUT=taylor for a Taylor UUCP spool"}},
      {"a board's site directory read in the taylor layout",
       "taylor",
       [](CheckBoard& b) { b.add_mail("hubnode", 1, "anna", "karl@hub", 40); },
       {"ok taylor: " + taylor_found},
       {"warning hubnode: holds *.X files, as the board's own layout keeps its jobs: the run in "
        "the taylor layout finds none of them"},
       {},
       {"site directory hubnode: holds *.X files, as the board's own layout keeps its jobs: the "
        "run in the taylor layout finds none of them: leave TALMAIL_SPOOL_LAYOUT unset for the "
        "board's layout"}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    CheckBoard board;
    // A null pointer leaves the variable out of the environment, which is the one case in which no
    // "spool layout" finding is expected; "board" means the same layout, but is reported.
    if (c.layout != nullptr) board.env["TALMAIL_SPOOL_LAYOUT"] = c.layout;
    c.make(board);
    auto before = board.top.snapshot();
    RunResult run = board.check();
    // A directory in the other layout is a warning, so the check still ends with 0; only the value
    // that names no layout ends with 1.
    EXPECT_EQ(run.exit_code, c.problems.empty() ? 0 : 1) << run.out;
    Json json = Json::parse(run.out);
    EXPECT_EQ(findings_of(json, "spool layout"), c.layout_findings);
    EXPECT_EQ(findings_of(json, "site directory"), c.site_findings);
    EXPECT_EQ(json["problems"], Json(c.problems));
    EXPECT_EQ(json["warnings"], Json(c.warnings));
    EXPECT_EQ(board.top.snapshot(), before);
  }
}

// Taylor UUCP keeps its files mode 0600, owner uucp: a run as another user
// cannot read them, and uuxqt, run after it, delivers their mail uncounted.
// A problem, since that mail is lost to the count.
TEST(CtlCheck, AJobFileTheRunCannotReadInTheTaylorLayout) {
  CheckBoard board;
  board.env["TALMAIL_SPOOL_LAYOUT"] = "taylor";
  taylor_job(board);
  // The first of two ways to fail: this job needs no data file, but its execute file will be
  // closed to the user.
  board.tree.write("spool/hubnode/X./X.hubnodeN0002", "C rmail mo\n");
  // The second way: the execute file can be read, and the data file it names cannot. The finding
  // then is on the data file, but has to name the waiting job, X.hubnodeN0003.
  board.tree.write("spool/hubnode/X./X.hubnodeN0003", "F D.hubnodeB0003\nC rmail bo\n");
  board.tree.write("spool/hubnode/D./D.hubnodeB0003", "From: a@b\n\nhi\n");
  // Everything is opened to all users first, so that the two files closed below are the only ones
  // in the way. The top directory is set by itself, because the iterator does not yield the
  // directory it starts from.
  fs::permissions(board.top.root(), fs::perms(0755));
  for (const auto& entry : fs::recursive_directory_iterator(board.top.root()))
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
  fs::permissions(board.tree.path("spool/hubnode/X./X.hubnodeN0002"), fs::perms(0600));
  fs::permissions(board.tree.path("spool/hubnode/D./D.hubnodeB0003"), fs::perms(0600));
  // A copy the other user can run wherever the build tree lies.
  std::string binary = board.top.path("talmailctl");
  fs::copy_file(TALMAILCTL_BINARY, binary);
  fs::permissions(binary, fs::perms(0755));
  // Declared outside the block, so that the result outlives the switch of user and the rest of the
  // test runs as the original user again.
  RunResult run;
  {
    UnprivilegedUser nobody;
    // Switching needs root, so under an ordinary user the test is skipped, not failed. This is
    // also why the expected texts can say "owned by root:root".
    if (!nobody.switched()) GTEST_SKIP() << "no other user to switch to";
    run = board.check({"-f", "json"}, binary);
  }
  Json json = Json::parse(run.out);
  EXPECT_EQ(findings_of(json, "execute file"),
            (std::vector<std::string>{
                "problem hubnode/X./X.hubnodeN0002: cannot be read (owned by root:root, mode "
                "0600): Permission denied: the run reports \"Coud not open >X.hubnodeN0002<\" "
                "and does not count it, and uuxqt delivers its mail uncounted"}));
  EXPECT_EQ(findings_of(json, "data file"),
            (std::vector<std::string>{
                "problem hubnode/D./D.hubnodeB0003: cannot be read (owned by root:root, mode "
                "0600): Permission denied: the run leaves the mail of X.hubnodeN0003 waiting "
                "and does not count it, and uuxqt delivers it uncounted"}));
  int named = 0;
  for (const Json& problem : json["problems"]) {
    // The comparison binds tighter than the assignment, so each problem adds 1 if it names this
    // fix and 0 if not. Two are expected, one for each closed file; problems with another fix do
    // not disturb the count.
    named += problem.get<std::string>().find(
                 "run as the `uucp` user, or give that user (or its group) read access to " +
                 board.tree.path("spool/hubnode/")) != std::string::npos;
  }
  EXPECT_EQ(named, 2) << run.out;
  EXPECT_EQ(run.exit_code, 1);
}

// A counted jobs' database that the run would refuse is a problem with its
// fix, and the queue leaves out what the run leaves out.
TEST(CtlCheck, TheCountedJobsDatabaseInTheTaylorLayout) {
  CheckBoard board;
  board.env["TALMAIL_SPOOL_LAYOUT"] = "taylor";
  taylor_job(board);
  // Asks anew each time, so that the calls before and after the run can be compared. at() throws
  // if the output has no "jobs", where operator[] would add a null of size 0, which would look
  // like an empty queue.
  auto queued = [&board] {
    RunResult queue = run_program(TALMAILCTL_BINARY, {"queue", "-f", "json", "c:\\talmail.cfg"},
                                  board.tree.path(board.start), board.env);
    Json jobs = Json::parse(queue.out).at("jobs");
    return jobs.size();
  };
  EXPECT_EQ(queued(), 1u);
  // The 1 is no sign of a failure: the queue is empty right after it and the check finds no
  // problem. TALMAIL_EXIT is not set here, as it is in the test of the work lists.
  ASSERT_EQ(board.run().exit_code, 1);
  EXPECT_EQ(queued(), 0u);
  EXPECT_EQ(board.check().exit_code, 0);

  for (const char* name : {"talmail.db", "talmail.db-wal", "talmail.db-shm"}) {
    // SQLite may have removed its two side files when the run closed the database, so each is
    // looked for first. One that is left has to go, or it would lie beside a database it does not
    // belong to.
    if (board.tree.exists(std::string("waffle/admin/") + name))
      board.tree.remove(std::string("waffle/admin/") + name);
  }
  // Bytes without the header of an SQLite database, so the file exists and can be read but is
  // none.
  board.tree.write("waffle/admin/talmail.db", std::string(4096, 'x'));
  RunResult run = board.check();
  Json json = Json::parse(run.out);
  std::vector<std::string> found = findings_of(json, "counted jobs");
  ASSERT_EQ(found.size(), 1u) << run.out;
  // Only the start is compared: it names the item's meaning and the database's host path, and the
  // reason behind it is left open.
  EXPECT_TRUE(
      found[0].starts_with("problem : which jobs earlier runs counted cannot be read: "
                           "counted jobs " +
                           board.tree.path("waffle/admin/talmail.db")))
      << found[0];
  EXPECT_NE(run.out.find("restore " + board.tree.path("waffle/admin/talmail.db") +
                         " from a backup taken since the last run"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.exit_code, 1);
}
