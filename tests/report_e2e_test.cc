// talmailctl as a sysop runs it: its command line and exit codes, the lock
// beside the log, an interrupted rewrite, the output file, and logs of every
// kind of damage.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/drives.h"
#include "platform/lock.h"
#include "support/report_support.h"
#include "support/run_fixture.h"

using namespace testing_support;

namespace {

using Json = nlohmann::json;
using namespace std::string_literals;

constexpr const char* kLogPath = "waffle/admin/mailadm";
// The same file as kLogPath, spelled as a DOS path. It leads there only while drive C: stands for
// the root of the tree, which ctl() arranges for the program it starts.
constexpr const char* kDosLog = "c:\\waffle\\admin\\mailadm";

// Many expected values below are worked out from this log. It holds three records and one block.
// anna's 10 bytes stand before the block and her 7 after it, so she has 2 messages, 17 bytes, a
// block total of 10 and 7 pending. bert's 5 are all in the block. A change here changes the CSV
// and JSON expectations of several tests.
const std::string kLog = crlf(record_text("anna", 10) + record_text("bert", 5, "x", "farmnet") +
                              block_text({{"anna", 10}, {"bert", 5}}) + record_text("anna", 7));

// Each test gets a fixture object of its own and so a fresh tree, already holding kLog. A test
// that needs another log writes over it before its first run.
class Ctl : public ::testing::Test {
 protected:
  Ctl() { tree_.write(kLogPath, kLog); }

  // Runs the real binary as a child process, with the root of the tree as drive C:. env is a copy,
  // and emplace leaves a TALMAIL_DRIVE_C that the caller set as it is.
  RunResult ctl(std::vector<std::string> args, std::map<std::string, std::string> env = {}) const {
    env.emplace("TALMAIL_DRIVE_C", tree_.root());
    return run_program(TALMAILCTL_BINARY, args, tree_.root(), env);
  }
  std::string log() const { return tree_.path(kLogPath); }
  // For runs that must succeed. The check is an EXPECT because ASSERT macros return without a
  // value and cannot stand in a function that returns one. After a failed run the parse still goes
  // ahead, and output that is no JSON then throws, which also fails the test.
  Json json_of(const RunResult& run) const {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return Json::parse(run.out);
  }

  TempTree tree_;
};

struct UsageCase {
  std::vector<std::string> args;
  int exit_code;
  // Looked for anywhere in standard output, so help texts can grow without a change here. An empty
  // text matches any output, and such a row says nothing about standard output.
  std::string out_holds;
  std::string err;  // the whole error output
};

TEST_F(Ctl, CommandLine) {
  const std::string log = this->log();
  const UsageCase cases[] = {
      {{"--version"}, 0, "talmailctl 1.41\n", ""},
      {{"--help"}, 0, "report", ""},
      {{"help"}, 0, "Usage: talmailctl [OPTIONS]", ""},
      {{"help", "report"}, 0, "Usage: talmailctl report [OPTIONS] [maillog...]", ""},
      {{"report", "--help"}, 0, "Usage: talmailctl report [OPTIONS] [maillog...]", ""},
      {{}, 2, "", "talmailctl: a command is needed; see talmailctl --help\n"},
      {{"help", "nope"}, 2, "", "talmailctl: help: no such command: nope\n"},
      {{"nope"}, 2, "", "talmailctl: The following argument was not expected: nope\n"},
      {{"report"}, 2, "", "talmailctl: report: give either the mail log or --config FILE\n"},
      {{"report", log, "-c", "c:\\talmail.cfg"}, 2, "", "talmailctl: maillog excludes --config\n"},
      {{"report", "--since", "2024-13-01", log},
       2,
       "",
       "talmailctl: --since: not a date YYYY-MM-DD: 2024-13-01\n"},
      {{"report", "--until", "2024-2-1", log},
       2,
       "",
       "talmailctl: --until: not a date YYYY-MM-DD: 2024-2-1\n"},
      {{"report", "--date", "tomorrow", log},
       2,
       "",
       "talmailctl: --date: not today, yesterday, this-month, last-month, YYYY-MM or YYYY: "
       "tomorrow\n"},
      {{"report", "--since", "2024-01-01", "--date", "today", log},
       2,
       "",
       "talmailctl: --since excludes --date\n"},
      {{"report", "--since", "2024-02-02", "--until", "2024-02-01", log},
       2,
       "",
       "talmailctl: report: --since 2024-02-02 is after --until 2024-02-01\n"},
      {{"report", "-f", "csv", log}, 0, "user,messages,bytes,", ""},
      {{"reprot", log},
       2,
       "",
       "talmailctl: The following arguments were not expected: " + log +
           " reprot; did you mean report?\n"},
      {{"report", "--sotr", "name", log},
       2,
       "",
       "talmailctl: The following argument was not expected: --sotr; did you mean --sort?\n"},
      {{"queue", "--colr=never", "x.cfg"},
       2,
       "",
       "talmailctl: The following argument was not expected: --colr=never; did you mean "
       "--color?\n"},
      {{"chek", "x.cfg"},
       2,
       "",
       "talmailctl: The following arguments were not expected: x.cfg chek; did you mean check?\n"},
      {{"report", "--sort", "size", log},
       2,
       "",
       "talmailctl: --sort: size not in {bytes,messages,name,first,last}\n"},
      {{"check", "--color", "yes", "x.cfg"},
       2,
       "",
       "talmailctl: --color: yes not in {auto,always,never}\n"},
      {{"report", "-f", "xml", log},
       2,
       "",
       "talmailctl: --format: xml not in {text,csv,json,html}\n"},
      {{"report", "--hours", "run", log},
       2,
       "",
       "talmailctl: --hours: run not in {stamp,arrival}\n"},
      {{"report", "--charset", "NO-SUCH-SET", log},
       2,
       "",
       "talmailctl: report: --charset: no conversion from NO-SUCH-SET\n"},
      {{"report", "--top", "-1", log},
       2,
       "",
       "talmailctl: --top: not a whole number of 0 or more: -1\n"},
      {{"report", "--bogus", log},
       2,
       "",
       "talmailctl: The following argument was not expected: --bogus\n"},
  };
  for (const UsageCase& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args)
      shown += arg + " ";
    SCOPED_TRACE(shown);
    RunResult run = ctl(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_NE(run.out.find(c.out_holds), std::string::npos) << run.out;
    EXPECT_EQ(run.err, c.err);
  }
}

// The page names the board of the configuration it was asked for, by the
// static file's node; a log given by its path could be any board's.
TEST_F(Ctl, HtmlNamesTheBoard) {
  // The second line of the configuration names the mail log. Its capitals differ from the name on
  // disk, and the DOS path must still find the file.
  tree_.write("talmail.cfg", crlf("sites\nc:\\WAFFLE\\admin\\MAILADM\nbody\n"));
  tree_.write("waffle/static", "node: elmbox\nwaffle: c:\\waffle\n");
  // WAFFLE leads to the static file and so to the node name. TALMAILCTL_TODAY fixes the date the
  // page carries, which would otherwise change from day to day.
  std::map<std::string, std::string> env = {{"WAFFLE", "c:\\waffle\\static"},
                                            {"TALMAILCTL_TODAY", "1994-03-06"}};
  std::string page = ctl({"report", "-f", "html", "-c", "c:\\talmail.cfg"}, env).out;
  EXPECT_NE(page.find("<p class=\"board\">elmbox</p>"), std::string::npos);
  EXPECT_NE(page.find("Made <time datetime=\"1994-03-06\">"), std::string::npos);
  // The environment is the same as before, so the board could be looked up here too. It is left
  // out because the log came by path and not through a configuration.
  page = ctl({"report", "-f", "html", kDosLog}, env).out;
  EXPECT_EQ(page.find("class=\"board\""), std::string::npos);
}

TEST_F(Ctl, DosPathConfigAndOutputFile) {
  tree_.write("talmail.cfg", crlf("sites\nc:\\WAFFLE\\admin\\MAILADM\nbody\n"));
  // Three ways to the same log: its DOS path, a configuration named by DOS path, and one named by
  // host path. The users must come out the same from each.
  RunResult by_dos = ctl({"report", "-f", "json", kDosLog});
  RunResult by_config = ctl({"report", "-f", "json", "--config", "c:\\talmail.cfg"});
  RunResult by_host_config = ctl({"report", "-f", "json", "-c", tree_.path("talmail.cfg")});
  Json json = json_of(by_dos);
  EXPECT_EQ(json["log"], kDosLog);
  EXPECT_EQ(json["overview"]["records"], 3);
  // The log is reported in the spelling that named it, here the capitals of the configuration and
  // not the name on disk.
  EXPECT_EQ(json_of(by_config)["log"], "c:\\WAFFLE\\admin\\MAILADM");
  EXPECT_EQ(json_of(by_config)["users"], json["users"]);
  EXPECT_EQ(json_of(by_host_config)["users"], json["users"]);

  RunResult written = ctl({"report", "-f", "csv", "-b", "user", "-o", "c:\\users.csv", kDosLog});
  EXPECT_EQ(written.exit_code, 0) << written.err;
  EXPECT_EQ(written.out, "");
  // For anna, 10 + 7 gives 17 bytes, and 17 less the block total of 10 leaves 7 pending. bert's 5
  // - 5 leaves 0. Lines end in CR LF, and the file is compared byte for byte.
  EXPECT_EQ(tree_.read("users.csv"),
            "user,messages,bytes,ferr,first,last,block_total,pending,carried\r\n"
            "anna,2,17,0,1994-03-05T09:12,1994-03-05T09:12,10,7,0\r\n"
            "bert,1,5,0,1994-03-05T09:12,1994-03-05T09:12,5,0,0\r\n");
  // The full listing also shows that writing the report left no temporary file beside users.csv.
  EXPECT_EQ(tree_.list(""), (std::vector<std::string>{"talmail.cfg", "users.csv", "waffle"}));

  // A colon as the second character makes a DOS path, whatever stands
  // before it, as for the run: this one lies on no drive, not in the file
  // of that name in the working directory.
  tree_.write("1:mailadm", kLog);
  RunResult no_drive = ctl({"report", "1:mailadm"});
  EXPECT_EQ(no_drive.exit_code, 1);
  EXPECT_EQ(no_drive.err,
            "talmailctl: 1:mailadm: No such file or directory; 1: names no drive: write the path "
            "with a drive letter from A: to Z:\n");
  tree_.remove("1:mailadm");

  // The directories on the way to the output do not exist. The error names the output path, not
  // the log, and the exit code is 1 because the command line itself was in order.
  std::string nowhere = tree_.path("no/such/dir/out.txt");
  RunResult unwritable = ctl({"report", "-o", nowhere, log()});
  EXPECT_EQ(unwritable.exit_code, 1);
  EXPECT_EQ(unwritable.err, "talmailctl: " + nowhere + ": No such file or directory\n");
  RunResult no_config = ctl({"report", "-c", "c:\\none.cfg"});
  EXPECT_EQ(no_config.exit_code, 1);
  EXPECT_EQ(no_config.err, "talmailctl: c:\\none.cfg: No such file or directory\n");
  tree_.write("empty.cfg", "");
  // An existing but empty configuration has no second line. That is an error of its own, told
  // apart from the missing file above.
  RunResult empty_config = ctl({"report", "-c", tree_.path("empty.cfg")});
  EXPECT_EQ(empty_config.exit_code, 1);
  EXPECT_EQ(empty_config.err,
            "talmailctl: " + tree_.path("empty.cfg") + ": its second line names no mail log\n");
}

struct PeriodCase {
  std::vector<std::string> args;
  // Kept as Json so that nullptr can stand for an open end, which the report writes as null.
  Json since;
  Json until;
  int64_t records;
};

TEST_F(Ctl, DateFiltersCountFromAFixedToday) {
  // The records stand on both sides of midnight before a leap day and of the turn of a month, and
  // the January one comes last, so a filter cannot rely on the log being in date order.
  tree_.write(kLogPath, crlf("28-Feb-2024 23:59 Site: a, To: anna, From: x, Len: 1\n"
                             "29-Feb-2024 00:00 Site: a, To: anna, From: x, Len: 2\n"
                             "01-Mar-2024 10:00 Site: a, To: bert, From: x, Len: 4\n"
                             "31-Jan-2024 10:00 Site: a, To: bert, From: x, Len: 8\n"));
  // Both ends of a period belong to it. With today as 2024-03-01, last-month runs from 2024-02-01
  // to 2024-02-29 and takes the records of the 28th and 29th. --until 2024-02-28 still takes the
  // one at 23:59 that day, and the January one makes 2.
  const PeriodCase cases[] = {
      {{"--date", "today"}, "2024-03-01", "2024-03-01", 1},
      {{"--date", "yesterday"}, "2024-02-29", "2024-02-29", 1},
      {{"--date", "this-month"}, "2024-03-01", "2024-03-31", 1},
      {{"--date", "last-month"}, "2024-02-01", "2024-02-29", 2},
      {{"--date", "2024-01"}, "2024-01-01", "2024-01-31", 1},
      {{"--since", "2024-02-29"}, "2024-02-29", nullptr, 2},
      {{"--until", "2024-02-28"}, nullptr, "2024-02-28", 2},
      {{}, nullptr, nullptr, 4},
  };
  for (const PeriodCase& c : cases) {
    // The row without a filter has no args[1], so it needs a name of its own.
    SCOPED_TRACE(c.args.empty() ? "none" : c.args[1]);
    std::vector<std::string> args = {"report", "-f", "json", log()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Json json = json_of(ctl(args, {{"TALMAILCTL_TODAY", "2024-03-01"}}));
    EXPECT_EQ(json["since"], c.since);
    EXPECT_EQ(json["until"], c.until);
    EXPECT_EQ(json["overview"]["records"], c.records);
  }
  // A bad date in the environment counts as a usage error, exit code 2, just like a bad date on
  // the command line.
  RunResult bad_today = ctl({"report", "-d", "today", log()}, {{"TALMAILCTL_TODAY", "soon"}});
  EXPECT_EQ(bad_today.exit_code, 2);
  EXPECT_EQ(bad_today.err, "talmailctl: TALMAILCTL_TODAY: not a date YYYY-MM-DD\n");
}

// A run holds the lock beside the log exclusively; another process (this
// one) stands in for it.
TEST_F(Ctl, WaitsForARunningRewrite) {
  // The locks below are taken in this process, so C: must lead to the tree here as well. ctl()
  // sets that up for the child only.
  DriveScope drives(tree_.root(), tree_.root());
  dos::FileLock run;
  // An ASSERT, because without this lock the run below would not be busy and its checks would mean
  // nothing.
  ASSERT_EQ(run.acquire("c:\\waffle\\admin\\talmail.lck", 0), dos::LockResult::kLocked);
  // With --wait 0 the report gives up at once, which keeps the test fast and puts the 0 s into the
  // message.
  RunResult busy = ctl({"report", "--wait", "0", kDosLog});
  EXPECT_EQ(busy.exit_code, 1);
  EXPECT_EQ(busy.out, "");
  EXPECT_EQ(busy.err, std::string("talmailctl: ") + kDosLog + ": busy: a talmail run still holds " +
                          tree_.path("waffle/admin/talmail.lck") + " after 0 s\n");

  // Assigning an empty lock lets go of the exclusive one. This must come before the shared lock is
  // asked for, since the two cannot be held together.
  run = dos::FileLock();
  dos::FileLock other_report;
  // The name in capitals must reach the same lock file. A report shares the lock with other
  // reports, so this one does not keep the next from reading.
  ASSERT_EQ(other_report.acquire_shared("c:\\waffle\\admin\\TALMAIL.LCK", 0),
            dos::LockResult::kLocked);
  RunResult beside_a_reader = ctl({"report", "--wait", "0", "-f", "json", kDosLog});
  EXPECT_EQ(json_of(beside_a_reader)["overview"]["records"], 3);
  EXPECT_EQ(beside_a_reader.err, "");
}

TEST_F(Ctl, ReadsWhatAnInterruptedRewriteLeft) {
  // The rewrite had written one record of the new log when it stopped.
  tree_.write(kLogPath, crlf(record_text("anna", 10)));
  tree_.leave_trace("waffle/admin/TMPMADM.MRX", kLog, "mailadm");
  RunResult run = ctl({"report", "-f", "json", kDosLog});
  Json json = json_of(run);
  EXPECT_EQ(json["overview"]["records"], 3);
  EXPECT_EQ(json["users"][0]["pending"], 7);
  EXPECT_EQ(run.err, std::string("talmailctl: ") + kDosLog + ": an interrupted rewrite left " +
                         tree_.path("waffle/admin/TMPMADM.MRX") +
                         "; reporting on it, the log that the next talmail run restores\n");
  // Nothing moved: restoring is the next run's work.
  EXPECT_EQ(tree_.list("waffle/admin"),
            (std::vector<std::string>{"TMPMADM.MRX", "mailadm", "talmail.lck"}));

  // The note gives the trace as mailadm's: another log beside it, or a note
  // of another file, reads the log itself.
  tree_.write("waffle/admin/otherlog", crlf(record_text("bert", 1)));
  RunResult other_log = ctl({"report", "-f", "json", "c:\\waffle\\admin\\otherlog"});
  EXPECT_EQ(json_of(other_log)["overview"]["records"], 1);
  EXPECT_EQ(other_log.err, "");
  tree_.remove("waffle/admin/otherlog");
  tree_.write_lock_file("waffle/admin/talmail.lck", "1 mailadm");
  RunResult foreign = ctl({"report", "-f", "json", kDosLog});
  EXPECT_EQ(json_of(foreign)["overview"]["records"], 1);
  EXPECT_EQ(foreign.err, "");

  // A directory of that name is no trace of a rewrite.
  ::unlink(tree_.path("waffle/admin/TMPMADM.MRX").c_str());
  tree_.mkdir("waffle/admin/tmpmadm.mrx");
  RunResult beside_directory = ctl({"report", "-f", "json", kDosLog});
  EXPECT_EQ(json_of(beside_directory)["overview"]["records"], 1);
  EXPECT_EQ(beside_directory.err, "");
}

// What stands at the path of the log when the report opens it.
enum class Shape { kBytes, kMissing, kDirectory, kFifo };

// A row describes either a failure, by exit_code and reason, or a success, by records and
// unparsed. The defaults of 0 let a failing row stop after its reason.
struct BadLog {
  const char* what;
  Shape shape;
  std::string bytes;
  int exit_code;
  std::string reason;  // the error output: "talmailctl: <log>: <reason>"
  int64_t records = 0;
  int64_t unparsed = 0;
};

// Builds a row for a log that is damaged but still gives a report: exit code 0 and no reason.
BadLog bytes(const char* what, std::string content, int64_t records, int64_t unparsed) {
  return {what, Shape::kBytes, std::move(content), 0, "", records, unparsed};
}

// 3 << 20 is 3,145,728 characters. It must stay above kBadLogs, because objects of one source file
// are initialized in the order of their definitions and the table copies this text.
const std::string kMegabytes(3 << 20, 'x');

// An empty log is a report of 0 records, but content without a single record line is an error. Of
// the megabyte lines, two are records and the bare one is unparsed. A CR alone ends no line, so
// bert's text belongs to anna's line and 1 record counts. Ctrl-Z does not end the reading: bert's
// record behind it makes 3. Numbers beyond 64 bits still leave their lines records. The s suffix
// keeps the NUL bytes, where a plain literal would end at the first.
const BadLog kBadLogs[] = {
    {"missing", Shape::kMissing, "", 1, "No such file or directory"},
    {"a directory", Shape::kDirectory, "", 1, "Is a directory"},
    {"a FIFO", Shape::kFifo, "", 1, "not a plain file"},
    bytes("empty", "", 0, 0),
    {"binary junk", Shape::kBytes, "\xde\xad\xbe\xef\x7f\xff\x1b[31m\x07\r\n\x01\x02\xfe\n", 1,
     "no record lines: is this a mail log?"},
    bytes("NUL bytes",
          crlf("05-Mar-1994 09:12 Site: h\0b, To: an\0na, From: x, Len: 5\n"s +
               block_text({{"anna", 1}})),
          1, 0),
    bytes("megabyte lines",
          crlf("05-Mar-1994 09:12 Site: h, To: anna, From: " + kMegabytes + ", Len: 9\n" +
               kMegabytes + "\n" + record_text(kMegabytes, 4)),
          2, 1),
    bytes("CR without LF",
          "05-Mar-1994 09:12 Site: h, To: anna, From: x, Len: 5\r" + record_text("bert", 7) + "\r",
          1, 0),
    bytes("Ctrl-Z in the middle",
          crlf(record_text("anna", 5) + "\x1a" + block_text({{"anna", 5}}) +
               record_text("anna", 6) + "\x1a\n" + record_text("bert", 2)),
          3, 2),
    bytes("fields holding the markers",
          crlf(record_text("anna", 5, "x, Len: 99999") + record_text("Total: a", 3, "Sum: 7") +
               record_text("bert", 4, "Amount:________", "Total:") +
               record_text("c\"d", 2, "<script>&'", ", To: eve,") +
               record_text("\x81\xe9t\xff", 1, "\x80\x9a")),
          5, 0),
    bytes("Total and Amount lines of no block",
          crlf("Total:   To: anna, Sum: 50\nAmount:\nTotal:   To: anna, Sum: 3\nTotal: x\n" +
               record_text("anna", 1) + "Amount:________junk\n"),
          1, 0),
    bytes("numbers at the 64-bit limits",
          crlf(record_text("anna", 9223372036854775807) + record_text("anna", 5) +
               "05-Mar-1994 09:12 Site: h, To: bert, From: x, Len: -99999999999999999999\n"),
          3, 0),
};

// A log without the counted jobs beside it (the board's layout keeps none)
// has its hours by stamp all the same, and says so; one beside it that
// cannot be read fails the report.
TEST_F(Ctl, HoursByArrivalWithoutTheirDatabase) {
  const std::vector<std::string> by_arrival = {"report", "-f", "json", "--hours", "arrival", log()};
  RunResult run = ctl(by_arrival);
  EXPECT_EQ(run.err, "talmailctl: " + log() +
                         ": no talmail.db beside it, where the runs of a Linux node keep when "
                         "each mail arrived: every record's hour is its stamp's\n");
  Json json = json_of(run);
  EXPECT_EQ(json["hours_by"], "arrival");
  EXPECT_EQ(json["hours_by_arrival"], 0);
  EXPECT_EQ(json["hours"], json_of(ctl({"report", "-f", "json", log()}))["hours"]);

  tree_.write("waffle/admin/talmail.db", std::string(8192, 'x'));
  run = ctl(by_arrival);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.out.empty()) << run.out;
  EXPECT_TRUE(run.err.starts_with("talmailctl: counted jobs " +
                                  tree_.path("waffle/admin/talmail.db") + ": "))
      << run.err;
}

TEST_F(Ctl, BadLogs) {
  for (const BadLog& c : kBadLogs) {
    SCOPED_TRACE(c.what);
    // A tree for each row, because a directory or FIFO left at mailadm by one row would stand in
    // the way of the next.
    TempTree tree;
    std::string path = tree.path("mailadm");
    switch (c.shape) {
      case Shape::kBytes:
        tree.write("mailadm", c.bytes);
        break;
      case Shape::kMissing:
        break;
      case Shape::kDirectory:
        tree.mkdir("mailadm");
        break;
      case Shape::kFifo:
        // Nobody opens the other end. A plain blocking open for reading would wait here forever,
        // so the report has to turn the FIFO down without that.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    }
    // Called without ctl(), because the host path needs no drive mapping.
    RunResult run = run_program(TALMAILCTL_BINARY, {"report", "-f", "json", path}, tree.root(), {});
    EXPECT_EQ(run.exit_code, c.exit_code);
    if (c.exit_code != 0) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "talmailctl: " + path + ": " + c.reason + "\n");
      // A refused log has no JSON to parse, so the checks below are for readable logs only.
      continue;
    }
    EXPECT_EQ(run.err, "");
    Json json = Json::parse(run.out);
    EXPECT_EQ(json["overview"]["records"], c.records);
    EXPECT_EQ(json["overview"]["unparsed_lines"], c.unparsed);
    // Every output format copes with it.
    for (const char* format : {"text", "html"}) {
      RunResult shown =
          run_program(TALMAILCTL_BINARY, {"report", "-f", format, path}, tree.root(), {});
      EXPECT_EQ(shown.exit_code, 0) << format;
    }
    // The same bytes go two ways: the totals that follow from the report must equal those of the
    // rewrite, for damaged logs too. If the two read a line differently, this is where it shows.
    EXPECT_EQ(next_totals(report_of(c.bytes)), rewrite_totals(c.bytes));
  }
}

}  // namespace

namespace {

// -o never takes the place of a file that a run reads or writes, nor goes
// into the spool, by whatever path it is given: the log (by any name that
// leads to it), the files beside it, the static file, the error log, the
// configuration and its site list (found from the spool directory, as the
// run finds it), and any file below the spool directory,
// in a Taylor UUCP's X./ and D./ as in the board's own site directories.
// Nothing is written then; a file elsewhere is.
struct OutputCase {
  const char* name;
  std::string start;         // the working directory, relative to the tree
  std::string output;        // as given
  std::string kept;          // the file that keeps its bytes (or stays missing); empty: written
  std::string err;           // the whole error output
  bool log_by_path = false;  // the log given by its path, not by the configuration
};

TEST_F(Ctl, OutputGoesNowhereARunReadsOrWrites) {
  tree_.write("waffle/static", "spool: c:\\spool\nwaffle: c:\\waffle\n");
  tree_.write("waffle/admin/talmail", "an entry\n");
  tree_.write("waffle/admin/talmail.lck", "a note");
  tree_.write("talmail.cfg", crlf("..\\sites\nc:\\waffle\\admin\\mailadm\nbody\n"));
  tree_.write("sites", "hubnode\nfarmnet\n");
  tree_.write("spool/hubnode/X./X.hubnodeN0001", "C rmail anna\n");
  tree_.write("spool/hubnode/D./D.hubnodeN0001", "From karl\n\nhello\n");
  tree_.write("spool/farmnet/x0001.x", crlf("F D.B0001\nC rmail anna\n"));
  ASSERT_EQ(::symlink("mailadm", tree_.path("waffle/admin/link").c_str()), 0);
  ASSERT_EQ(::link(log().c_str(), tree_.path("hardlink").c_str()), 0);
  ASSERT_EQ(::symlink("spool/hubnode/D./D.hubnodeN0001", tree_.path("latest").c_str()), 0);
  ASSERT_EQ(::symlink("spool/farmnet", tree_.path("outbox").c_str()), 0);
  TempTree elsewhere;
  const std::string spool = "the spool directory c:\\SPOOL (" + tree_.path("spool") + ")";
  auto replaces = [this](const std::string& output, const std::string& what,
                         const std::string& file) {
    return "talmailctl: " + output + ": refused: it is " + what + " " + tree_.path(file) +
           ", which the report would replace\n";
  };
  auto in_spool = [this, &spool](const std::string& output, const std::string& place) {
    return "talmailctl: " + output + " (" + tree_.path(place) + "): refused: it lies in " + spool +
           ", where the report would take the place of a job or be taken for one\n";
  };
  const OutputCase cases[] = {
      {"TheLog", "", log(), kLogPath, replaces(log(), "the mail log", kLogPath)},
      {"ALinkToIt", "", tree_.path("waffle/admin/link"), kLogPath,
       replaces(tree_.path("waffle/admin/link"), "the mail log", kLogPath)},
      {"AHardLink", "", tree_.path("hardlink"), kLogPath,
       replaces(tree_.path("hardlink"), "the mail log", kLogPath)},
      {"ThroughDots", "", tree_.path("waffle/../waffle/admin/mailadm"), kLogPath,
       replaces(tree_.path("waffle/../waffle/admin/mailadm"), "the mail log", kLogPath)},
      {"TheLockFile", "", tree_.path("waffle/admin/TALMAIL.LCK"), "waffle/admin/talmail.lck",
       replaces(tree_.path("waffle/admin/TALMAIL.LCK"), "the file talmail.lck beside the mail log",
                "waffle/admin/talmail.lck")},
      {"TheTemporaryFile", "", tree_.path("waffle/admin/tmpmadm.mrx"), "waffle/admin/tmpmadm.mrx",
       replaces(tree_.path("waffle/admin/tmpmadm.mrx"), "the file tmpmadm.mrx beside the mail log",
                "waffle/admin/tmpmadm.mrx")},
      {"TheCountedJobs", "waffle/admin", "talmail.db", "waffle/admin/talmail.db",
       replaces("talmail.db", "the file talmail.db beside the mail log", "waffle/admin/talmail.db"),
       true},
      {"TheLogGivenByItsPath", "waffle/admin", "mailadm", kLogPath,
       replaces("mailadm", "the mail log", kLogPath), true},
      {"TheErrorLog", "", tree_.path("waffle/admin/talmail"), "waffle/admin/talmail",
       replaces(tree_.path("waffle/admin/talmail"), "the error log", "waffle/admin/talmail")},
      {"TheStaticFile", "", tree_.path("waffle/static"), "waffle/static",
       replaces(tree_.path("waffle/static"), "the Waffle static file", "waffle/static")},
      {"TheConfiguration", "", tree_.path("talmail.cfg"), "talmail.cfg",
       replaces(tree_.path("talmail.cfg"), "the configuration file", "talmail.cfg")},
      {"TheSiteList", "", tree_.path("sites"), "sites",
       replaces(tree_.path("sites"), "the site list", "sites")},
      {"ATaylorExecuteFileUpTheTree", "waffle/admin", "../../spool/hubnode/X./X.hubnodeN0001",
       "spool/hubnode/X./X.hubnodeN0001",
       in_spool("../../spool/hubnode/X./X.hubnodeN0001", "spool/hubnode/X./X.hubnodeN0001")},
      {"ATaylorDataFile", "", "c:\\spool\\hubnode\\D.\\D.hubnodeN0001",
       "spool/hubnode/D./D.hubnodeN0001",
       in_spool("c:\\spool\\hubnode\\D.\\D.hubnodeN0001", "spool/hubnode/D./D.hubnodeN0001")},
      {"ABoardSiteFile", "", tree_.path("spool/farmnet/x0001.x"), "spool/farmnet/x0001.x",
       "talmailctl: " + tree_.path("spool/farmnet/x0001.x") + ": refused: it lies in " + spool +
           ", where the report would take the place of a job or be taken for one\n"},
      {"ALinkIntoTheSpool", "", "latest", "spool/hubnode/D./D.hubnodeN0001",
       in_spool("latest", "spool/hubnode/D./D.hubnodeN0001")},
      {"ANewNameThroughALinkedDirectory", "", "outbox/report.txt", "spool/farmnet/report.txt",
       in_spool("outbox/report.txt", "spool/farmnet/report.txt")},
      {"BesideTheLog", "", tree_.path("waffle/admin/report.txt"), "", ""},
      {"AFreshFileElsewhere", "", elsewhere.path("report.txt"), "", ""},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t slash = c.kept.rfind('/');
    std::string kept_directory = slash == std::string::npos ? "" : c.kept.substr(0, slash);
    std::vector<std::string> before = tree_.list(kept_directory);
    bool was_there = !c.kept.empty() && tree_.exists(c.kept);
    std::string content = was_there ? tree_.read(c.kept) : "";
    std::vector<std::string> args = {"report", "-o", c.output, "-c", "c:\\talmail.cfg"};
    if (c.log_by_path) args = {"report", "-o", c.output, log()};
    RunResult run =
        run_program(TALMAILCTL_BINARY, args, tree_.path(c.start),
                    {{"TALMAIL_DRIVE_C", tree_.root()}, {"WAFFLE", "c:\\waffle\\static"}});
    EXPECT_EQ(run.err, c.err);
    if (c.kept.empty()) {
      EXPECT_EQ(run.exit_code, 0);
      std::string written = c.output.starts_with('/') ? c.output : tree_.path(c.output);
      EXPECT_TRUE(std::ifstream(written).good());
      continue;
    }
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(tree_.list(kept_directory), before);
    EXPECT_EQ(tree_.exists(c.kept), was_there);
    if (was_there) {
      EXPECT_EQ(tree_.read(c.kept), content);
    }
    EXPECT_EQ(tree_.read(kLogPath), kLog);
  }
}

// -o into a pipe or through a link writes where they lead: a plain file put
// in their place would take a FIFO (or a device such as /dev/null) away.
TEST_F(Ctl, OutputIntoAPipeOrThroughALinkKeepsThem) {
  std::string fifo = tree_.path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open at both ends, the pipe takes a small report without a reader
  // waiting for it.
  int held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  RunResult into_pipe = ctl({"report", "-f", "json", "-o", fifo, log()});
  EXPECT_EQ(into_pipe.exit_code, 0) << into_pipe.err;
  // One read has to take the whole report, so it must fit into 64 KiB. A report larger than the
  // pipe would also leave the child waiting, as nothing is read before it ends.
  std::string piped(1 << 16, '\0');
  // With O_NONBLOCK an empty pipe gives -1 instead of waiting. The resize below turns that into an
  // empty text, so a report that never arrived fails the comparison and does not hang the test.
  ssize_t got = ::read(held, piped.data(), piped.size());
  ::close(held);
  piped.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  struct stat info {};
  // lstat looks at the name itself. stat would follow a link, and the check of latest below could
  // then never see one.
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(piped, ctl({"report", "-f", "json", log()}).out);

  tree_.write("reports/last.json", "old");
  ASSERT_EQ(::symlink("reports/last.json", tree_.path("latest").c_str()), 0);
  RunResult through_link = ctl({"report", "-f", "json", "-o", tree_.path("latest"), log()});
  EXPECT_EQ(through_link.exit_code, 0) << through_link.err;
  ASSERT_EQ(::lstat(tree_.path("latest").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  // The old content must be gone from the file the link leads to, which shows that the report went
  // through the link.
  EXPECT_EQ(tree_.read("reports/last.json"), ctl({"report", "-f", "json", log()}).out);
}

// A report that the standard output cannot take whole fails and says so,
// whether it is written as it is made (JSON) or once made (text).
TEST_F(Ctl, FullStandardOutputFails) {
  for (std::string format : {"json", "text"}) {
    RunResult full = run_program(
        "/bin/sh",
        {"-c", std::string(TALMAILCTL_BINARY) + " report -f " + format + " \"$0\" > /dev/full",
         log()},
        tree_.root(), {{"TALMAIL_DRIVE_C", tree_.root()}});
    EXPECT_EQ(full.exit_code, 1) << format;
    EXPECT_EQ(full.err, "talmailctl: standard output: No space left on device\n") << format;
  }
}

// Text from a remote site that a spreadsheet would take for a formula is
// kept text in CSV with a leading '; JSON has it raw, and numbers of our
// own (a carried total below 0) stay numbers.
TEST_F(Ctl, CsvCellsStartNoFormula) {
  // The four names begin with the four characters that start a formula: =, -, + and @. The first
  // has a block total but no record, and -anna has a record but no total.
  tree_.write(kLogPath,
              crlf(block_text({{"=HYPERLINK(2)", -5}}) + record_text("-anna", 3, "+x", "@site")));
  RunResult users = ctl({"report", "-f", "csv", "-b", "user", log()});
  RunResult senders = ctl({"report", "-f", "csv", "-b", "sender", log()});
  RunResult sites = ctl({"report", "-f", "csv", "-b", "site", log()});
  RunResult json = ctl({"report", "-f", "json", log()});
  // No block lists -anna, so her block_total is empty and all 3 bytes are pending. The other user
  // has no messages and so no dates, and the -5 that no record accounts for is carried. Both -5
  // cells stay without the quote.
  EXPECT_EQ(users.out,
            "user,messages,bytes,ferr,first,last,block_total,pending,carried\r\n"
            "'-anna,1,3,0,1994-03-05T09:12,1994-03-05T09:12,,3,0\r\n"
            "'=HYPERLINK(2),0,0,0,,,-5,0,-5\r\n");
  EXPECT_EQ(senders.out, "sender,messages,bytes\r\n'+x,1,3\r\n");
  EXPECT_EQ(sites.out, "site,messages,bytes,local_messages,local_bytes\r\n'@site,1,3,1,3\r\n");
  EXPECT_EQ(json_of(json)["users"][1]["user"], "=HYPERLINK(2)");
}

// Under a limit of address space the log is counted in fewer parts, or in
// one, and a limit too low even for one part is said in one line: never an
// abort.  A line of 1 GiB (sparse) is never held whole.
TEST_F(Ctl, StaysWithinAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  // GTEST_SKIP returns from the test, so nothing below runs in such a build.
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit";
#endif
  std::string head = crlf(record_text("anna", 10));
  tree_.write(kLogPath, head);
  // Lengthens the file by 1,073,741,824 zero bytes as a hole, which takes next to no disk space.
  // They make one huge line after anna's record.
  ASSERT_EQ(::truncate(log().c_str(), static_cast<off_t>(head.size() + (int64_t{1} << 30))), 0);
  // Appending keeps what is there, where a plain output stream would empty the file. The newline
  // ends the huge line before bert's record. The stream is a temporary, so it is flushed and
  // closed before the first run.
  std::ofstream(log(), std::ios::app | std::ios::binary) << crlf("\n" + record_text("bert", 5));
  auto under_limit = [&](int kib) {
    // The shell sets the limit, in KiB, and exec then replaces it with the program, which inherits
    // the limit. The binary arrives as $0 and its arguments as "$@", so a path with spaces stays
    // whole.
    return run_program("/bin/bash",
                       {"-c", "ulimit -v " + std::to_string(kib) + "; exec \"$0\" \"$@\"",
                        TALMAILCTL_BINARY, "report", "--charset", "none", "-f", "json", log()},
                       tree_.root(), {});
  };
  // 300000 KiB is about 293 MiB, well below the 1 GiB line, so this run can succeed only if that
  // line is never in memory as a whole.
  RunResult roomy = under_limit(300000);
  ASSERT_EQ(roomy.exit_code, 0) << roomy.err;
  EXPECT_EQ(Json::parse(roomy.out)["overview"]["records"], 2);
  // Below the least limit under which the program starts at all (its
  // libraries load and its runtime can raise an error), no input matters.
  auto starts = [&](int kib) {
    return run_program("/bin/bash",
                       {"-c", "ulimit -v " + std::to_string(kib) + "; exec \"$0\" --version",
                        TALMAILCTL_BINARY},
                       tree_.root(), {})
               .exit_code == 0;
  };
  // Rising from there, each run ends with a report or with one line that
  // names the log and the reason, until the limit lets the reading begin
  // but leaves no room for a stream that holds a longest line.
  const std::string named = "talmailctl: " + log() + ": ";
  bool refused = false;
  // From 4 MiB to 64 MiB in steps of 512 KiB, at most 121 limits. The loop stops at the first
  // refusal for lack of memory.
  for (int kib = 4096; kib <= 65536 && !refused; kib += 512) {
    if (!starts(kib)) continue;
    RunResult run = under_limit(kib);
    SCOPED_TRACE(kib);
    // A limit may already be enough for a report. It must then be complete, with both records, and
    // the search goes on.
    if (run.exit_code == 0) {
      EXPECT_EQ(Json::parse(run.out)["overview"]["records"], 2);
      continue;
    }
    // A program ended by a signal, as by an abort, gives another exit code and stops the test
    // here.
    ASSERT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(run.err.starts_with(named)) << run.err;
    // The first newline is also the last character: exactly one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    refused = run.err == named + "not enough memory to count it, even in one part\n";
  }
  // Without this the loop could pass by never meeting the refusal, for instance if each limit
  // tried either kept the program from starting or was enough for a report.
  EXPECT_TRUE(refused);
}

}  // namespace
