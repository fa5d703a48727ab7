// talmailctl's readers of the mail log beside a run: each holds the lock
// file shared only while it chooses the file to read and notes its length,
// and reads the log once it has let go, so that no reader keeps a run
// waiting while it reads, however long the log.  Seen in the system calls
// that strace records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/run_fixture.h"

using namespace testing_support;

namespace {

// What the trace of one reader shows of the lock file and the log.
struct LockAndReads {
  int64_t locks_taken = 0;  // shared locks had on the lock file
  int64_t log_reads = 0;
  int64_t log_reads_under_lock = 0;  // while a shared lock was held
};

// Reads the lines that `strace -f -y` wrote of flock, close, read and
// pread64; the log is the file whose host path ends in `log`.
LockAndReads lock_and_reads(const std::string& trace_path, const std::string& log) {
  static const std::regex kCall(R"(^\d+\s+(flock|close|read|pread64)\((\d+)<([^>]*)>(.*)$)");
  std::ifstream trace(trace_path);
  LockAndReads seen;
  std::set<std::string> held;  // the descriptors that hold a lock now
  std::string line;
  while (std::getline(trace, line)) {
    std::smatch call;
    if (!std::regex_match(line, call, kCall)) continue;
    const std::string name = call[1];
    const std::string fd = call[2];
    const std::string path = call[3];
    const std::string rest = call[4];
    if (path.ends_with("/talmail.lck")) {
      if (name == "flock" && rest.find("LOCK_SH") != std::string::npos &&
          rest.find("= -1") == std::string::npos) {
        ++seen.locks_taken;
        held.insert(fd);
      }
      if (name == "close" || (name == "flock" && rest.find("LOCK_UN") != std::string::npos)) {
        held.erase(fd);
      }
    } else if (path.ends_with(log) && (name == "read" || name == "pread64")) {
      ++seen.log_reads;
      if (!held.empty()) ++seen.log_reads_under_lock;
    }
  }
  return seen;
}

struct ReaderCase {
  const char* what;
  std::vector<std::string> args;  // behind the program's name
};

const ReaderCase kReaders[] = {
    {"report", {"report", "-f", "json", "c:\\waffle\\admin\\mailadm"}},
    {"check", {"check", "-f", "json", "c:\\talmail.cfg"}},
    {"queue", {"queue", "-f", "json", "c:\\talmail.cfg"}},
};

TEST(ReadersE2E, EachReaderLetsGoOfTheLockBeforeItReadsTheLog) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  Board board;
  board.set_sites({"hubnode"});
  // A mail that the log holds already, so that queue looks for it there.
  board.add_mail("hubnode", 1, "anna", "hub!karl", 100);
  std::string log;
  for (int i = 0; i < 5000; ++i)
    log += record_text(i % 2 ? "anna" : "bert", 100);
  board.tree.write(Board::kMailLog, crlf(log));
  board.tree.write_lock_file("waffle/admin/talmail.lck", "");
  std::string trace = board.top.path("trace");
  // A sanitizer build's leak check cannot run under ptrace.
  std::map<std::string, std::string> env = board.env;
  env["ASAN_OPTIONS"] = "detect_leaks=0:halt_on_error=1";
  for (const ReaderCase& c : kReaders) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {
        "-f", "-qq", "-y", "-o", trace, "-e", "trace=flock,close,read,pread64", TALMAILCTL_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult traced = run_program("/usr/bin/strace", args, board.tree.root(), env);
    EXPECT_EQ(traced.err, "");
    LockAndReads seen = lock_and_reads(trace, "/waffle/admin/mailadm");
    EXPECT_GE(seen.locks_taken, 1);
    EXPECT_GE(seen.log_reads, 1);
    EXPECT_EQ(seen.log_reads_under_lock, 0);
  }
}

}  // namespace
