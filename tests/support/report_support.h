// Reports of a mail log made in the test process, and the totals that the
// rewrite itself makes of the same log, to hold the two against each other.
// Header-only, like the other fixtures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "common/amounts.h"
#include "diag/reporter.h"
#include "maillog/log_line.h"
#include "maillog/rewrite.h"
#include "platform/drives.h"
#include "platform/lock.h"
#include "report/log_source.h"
#include "report/log_tally.h"
#include "support/captured_output.h"
#include "support/temp_tree.h"

namespace testing_support {

using UserTotals = std::map<std::string, int64_t>;

// The report of a log stored as `bytes`, read as talmailctl reads it, its
// hours by `arrivals` where they are given.
inline talmail::report::Report report_of(const std::string& bytes,
                                         talmail::report::DateRange range = {},
                                         const talmail::report::ArrivalHours* arrivals = nullptr) {
  TempTree tree;
  tree.write("mailadm", bytes);
  talmail::report::LogTally tally(range, arrivals);
  talmail::report::LogRead read = talmail::report::read_log(tree.path("mailadm"), 0, tally);
  if (!read.read) throw std::runtime_error(read.error);
  return tally.finish(tree.path("mailadm"), 0);
}

// What the next rewrite makes each user's total, by the report; only the
// totals that are not 0, since a user whose total is 0 may or may not get a
// Total line (a FERR record does, a record in front of the block does not).
inline UserTotals next_totals(const talmail::report::Report& report) {
  UserTotals totals;
  for (const auto& user : report.users) {
    int64_t total = talmail::add_amounts(user.block_total.value_or(0), user.pending.value_or(0));
    if (total != 0) totals[user.user] = total;
  }
  return totals;
}

// The Total lines of the new block that the rewrite writes for `bytes`,
// those with a sum of 0 left out.
inline UserTotals rewrite_totals(const std::string& bytes) {
  TempTree tree;
  tree.write("mailadm", bytes);
  DriveScope drives(tree.root(), tree.root());
  talmail::Reporter reporter;
  reporter.set_errlogfile("c:\\errlog");
  // A rewrite runs with the run's lock on the log held.
  dos::FileLock loglock;
  if (loglock.acquire("c:\\talmail.lck", 0) != dos::LockResult::kLocked) {
    throw std::runtime_error("the lock beside the log could not be taken");
  }
  CapturedStdout captured;
  bool finished = talmail::eval_amountfile("mailadm", loglock, reporter);
  captured.text();
  if (!finished) throw std::runtime_error("the rewrite failed");
  std::string written = tree.read("mailadm");
  std::size_t block = written.rfind("\r\nAmount:");
  UserTotals totals;
  std::size_t at = written.find("\r\n", block + 2) + 2;
  while (at < written.size()) {
    std::size_t end = written.find("\r\n", at);
    std::string line = written.substr(at, end - at);
    std::string user;
    int64_t sum = 0;
    if (talmail::is_total_line(line) && talmail::get_amount_line(line, user, sum) && sum != 0) {
      totals[user] = sum;
    }
    at = end + 2;
  }
  return totals;
}

}  // namespace testing_support
