// The records of a spool whose counted jobs a database remembers, appended a
// batch at a time: the batch's jobs are noted pending, their records
// appended and synced, and the jobs counted, each record line noted with
// its mail's arrival (see counted/job_database.h).
// A sync per batch rather than per job keeps a large spool as quick to count
// as the board's, and a batch of bounded size keeps the memory bounded
// whatever the spool holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "counted/job_database.h"
#include "diag/reporter.h"
#include "maillog/record.h"
#include "platform/file_stamp.h"

namespace talmail {

class CountedBatch {
 public:
  static constexpr std::size_t kMostJobs = 4096;
  static constexpr std::size_t kMostBytes = 1024 * 1024;

  // Keeps references to all three for its life.
  CountedBatch(JobDatabase& counted, MailLog& log, Reporter& reporter)
      : counted_(counted), log_(log), reporter_(reporter) {}

  // What the console says of a record once it is stored.
  struct Mail {
    std::string site;
    std::string touser;
    std::string from;
    int64_t length = 0;
  };

  struct Record {
    std::string line;  // as the log takes it
    Mail mail;
  };

  // The job `name` of the site listed last, of stamp `stamp`, with its
  // records (one for each recipient), counted together.
  void add(std::string_view name, const dos::FileStamp& stamp, std::vector<Record> records);
  // Whether the batch should be stored before more is added.
  bool full() const { return jobs_.size() >= kMostJobs || bytes_ >= kMostBytes; }
  // Stores the jobs added since the last store, and empties the batch: each
  // is counted unless failed().  The mails whose records were appended, in
  // their order.
  std::vector<Mail> store();
  // A step of a store failed (told already): the run counts nothing more.
  bool failed() const { return failed_; }

 private:
  // How many records were appended.
  std::size_t store_jobs();
  // The log's end as the records will find it: behind a line end.
  bool log_line_ended();
  void fail(const dos::Status& failed, std::string_view doing);

  JobDatabase& counted_;
  MailLog& log_;
  Reporter& reporter_;
  std::vector<PendingJob> jobs_;
  std::vector<Record> records_;
  std::size_t bytes_ = 0;
  bool failed_ = false;
};

}  // namespace talmail
