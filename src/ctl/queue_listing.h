// What talmailctl queue lists: every job of the spool as the next run takes
// it, with the record that the run will log for it, and the totals per site
// and per local user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spool/spool_view.h"

namespace talmail::ctl {

// What the next run makes of a job.
enum class JobState {
  kRecord,      // a record with the data file's sender and length
  kFerr,        // the data file cannot be read: a FERR record of length 0
  kWaiting,     // a mail whose data file is not there yet: no record
  kNone,        // a news or other job: no record
  kUnreadable,  // the execute file cannot be read: reported, no record
};

struct QueueRow {
  std::string site;
  std::string execute_file;
  ExecuteKind kind = ExecuteKind::kOther;
  JobState state = JobState::kNone;
  std::string recipient;  // of a mail job, as the record holds it
  bool local = false;     // a local user, totalled by the rewrite
  std::string fragment;   // of the data file's name the run looks for
  std::string data_file;  // the one it takes; empty when none
  std::string sender;     // as logged: "FERR" for a data file that cannot be read
  int64_t length = 0;     // as logged
  // How often a record of the same site, recipient, sender and length
  // stands in the log already, and the date stamp of the last one.
  int64_t logged_before = 0;
  std::string last_logged;
  bool logged() const { return state == JobState::kRecord || state == JobState::kFerr; }
};

struct SiteTotal {
  std::string site;
  int64_t jobs = 0;
  int64_t records = 0;
  int64_t bytes = 0;
  int64_t waiting = 0;
};

struct UserTotal {
  std::string user;
  int64_t records = 0;
  int64_t bytes = 0;
};

struct QueueListing {
  std::vector<QueueRow> rows;    // in the order of the run's records
  std::vector<SiteTotal> sites;  // in the order they are first met
  std::vector<UserTotal> users;  // local users, in the order they are first met
  // Why the run would not count all there is: one line each, naming the
  // site or file and the reason.
  std::vector<std::string> problems;
};

QueueListing list_queue(const SpoolView& view);

const char* kind_word(ExecuteKind kind);
const char* state_word(JobState state);

}  // namespace talmail::ctl
