/*
 * Collects jobs and their log records in memory, then writes them out in one store. add() keeps
 * each job's record text beside the records themselves, in the same order, so that store_jobs()
 * can work out where each job will lie in the log before anything is appended. A failure sets
 * failed_ or log_.broken, and later stores then drop their batch unwritten.
 */
#include "run/counted_batch.h"

#include <utility>

#include "board/file_names.h"
#include "platform/text_file.h"

namespace talmail {

void CountedBatch::add(std::string_view name, const dos::FileStamp& stamp,
                       std::vector<Record> records) {
  PendingJob job{std::string(name), stamp, 0, ""};
  for (Record& record : records) {
    // The stored form, not the bare line: its size decides the offsets of the jobs behind this
    // one.
    job.records += dos::stored_form(record.line);
    records_.push_back(std::move(record));
  }
  bytes_ += job.records.size() + name.size();
  jobs_.push_back(std::move(job));
}

void CountedBatch::fail(const dos::Status& failed, std::string_view doing) {
  failed_ = true;
  reporter_.fail(
      "Sorry, could not " + std::string(doing) + " in >" + counted_.path() +
          "<: " + failed.reason() + ", nothing more is counted in this run.\n",
      {"RUN: Cannot " + std::string(doing) + " in the counted jobs <", counted_.path(), ">."});
}

bool CountedBatch::log_line_ended() {
  std::optional<bool> ended = log_.stream.ends_with_line_end();
  // An empty optional, an end that could not be read, counts as failure; a line end is written
  // only where one is missing.
  if (ended && (*ended || (log_.stream.write("\n") && log_.stream.flush()))) return true;
  log_.broken = true;
  reporter_.report("Sorry, could not write to output logfile >" + log_.path + "<.\n\n",
                   "ERROR: Cannot write to output logfile....");
  return false;
}

std::vector<CountedBatch::Mail> CountedBatch::store() {
  std::size_t stored = 0;
  // After a failure nothing is stored, yet the batch is still emptied below.
  if (!jobs_.empty() && !failed_ && !log_.broken) stored = store_jobs();
  std::vector<Mail> mails;
  for (std::size_t i = 0; i < stored; ++i)
    mails.push_back(std::move(records_[i].mail));
  jobs_.clear();
  records_.clear();
  bytes_ = 0;
  return mails;
}

std::size_t CountedBatch::store_jobs() {
  if (!log_line_ended()) return 0;
  // Measured after log_line_ended(), which may have lengthened the log by a line end.
  int64_t offset = log_.stream.length();
  if (offset < 0) {
    log_.broken = true;
    reporter_.report("Sorry, could not write to output logfile >" + log_.path + "<.\n\n",
                     "ERROR: Cannot write to output logfile....");
    return 0;
  }
  for (PendingJob& job : jobs_) {
    // With a log of 500 bytes and jobs of 120 and 80, the offsets are 500 and 620.
    job.offset = offset;
    offset += static_cast<int64_t>(job.records.size());
  }
  dos::Status noted = counted_.note_pending(jobs_);
  if (!noted.ok()) {
    fail(noted, "note the jobs about to be counted");
    return 0;
  }
  std::size_t appended = 0;
  while (appended < records_.size() && append_record(log_, reporter_, records_[appended].line))
    ++appended;
  // A pending job whose record is not in the log is forgotten by the next
  // run; one whose record is, counted.
  if (appended == records_.size() && !log_.stream.sync()) {
    log_.broken = true;
    reporter_.report("Sorry, could not store output logfile >" + log_.path +
                         "< on disk: " + log_.stream.write_status().reason() + ".\n\n",
                     "ERROR: Cannot write to output logfile....");
  }
  // The jobs stay pending here, but the mails already appended are still returned.
  if (log_.broken) return appended;
  dos::Status counted = counted_.mark_counted(jobs_);
  if (!counted.ok()) fail(counted, "note the jobs counted");
  return appended;
}

}  // namespace talmail
