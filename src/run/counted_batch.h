// The records of a spool whose counted jobs a database remembers, appended a
// batch at a time: the batch's jobs are noted pending, their records
// appended and synced, and the jobs counted (see counted/job_database.h).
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

  // The job `name` of the site listed last, of stamp `stamp`, with its record
  // `record` and the console line that tells of it once it is stored.  The
  // batch is stored when full.
  void add(std::string_view name, const dos::FileStamp& stamp, std::string record,
           std::string echo);
  // Stores the jobs added since the last store; each is counted once this
  // returns unless failed().
  void store();
  // A step of a store failed (told already): the run counts nothing more.
  bool failed() const { return failed_; }

 private:
  void store_jobs();
  // The log's end as the records will find it: behind a line end.
  bool log_line_ended();
  void fail(const dos::Status& failed, std::string_view doing);

  JobDatabase& counted_;
  MailLog& log_;
  Reporter& reporter_;
  std::vector<PendingJob> jobs_;
  std::vector<std::string> records_;
  std::vector<std::string> echoes_;
  std::size_t bytes_ = 0;
  bool failed_ = false;
};

}  // namespace talmail
