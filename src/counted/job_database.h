// The jobs that runs have counted in a spool into which nothing may be
// written, kept in a database beside the mail log until the jobs have left
// the spool.  A job is known by what it is, never by how a site list spells
// its site: the identity of its site directory, the exact bytes of its
// execute file's name, and the stamp of that file (see file_stamp.h).
//
// A run notes its jobs a batch at a time, in this order, each step durable
// before the next begins:
//   1. the batch's jobs are "pending", each with the offset in the mail log
//      at which its records go and their bytes as stored;
//   2. the records are appended to the log and the log is synced;
//   3. the batch's jobs are "counted", and each record line they logged is
//      noted with its mail's arrival, in the same transaction.
// A run stopped anywhere in between leaves pending jobs, which the next run
// settles from the log itself before its walk: a job whose records stand
// in the log where it was noted is counted, its arrivals noted then, any
// other is forgotten, so that its mail is counted again.  A job's row goes
// only once a complete listing of its directory no longer has that very
// file.
//
// The arrivals are kept for the report's hours alone: the log's date stamp
// is the run's time, while a node's execute file was written when the mail
// came.  One row a record line, its text as the log holds it, for as long
// as the database lives.  Nothing that counts reads them, so the steps
// above stay as safe as they were: a record whose row is missing (a
// database restored from an older backup) only takes its stamp's hour.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "counted/sqlite_handle.h"
#include "platform/file_stamp.h"
#include "platform/status.h"
#include "platform/text_file.h"
#include "spool/counted_jobs.h"

namespace talmail {

// A job whose records are about to be appended to the log.
struct PendingJob {
  std::string name;  // of the execute file, exactly as the host keeps it
  dos::FileStamp stamp;
  int64_t offset = 0;   // where its records begin in the log, as stored
  std::string records;  // their bytes as stored, each line ending in CR LF
};

class JobDatabase : public CountedJobs {
 public:
  enum class Access {
    kRun,   // made when missing; rows noted and dropped
    kLook,  // read only: what the next run would take
    // Read only, for the arrivals: the log's name is taken in any letter
    // case, as a reader given the log's path finds the database beside it.
    kArrivals,
  };
  // How long a run or a look waits for the other's hold on the database.
  static constexpr int kBusyMilliseconds = 5000;

  // The database at `host_path`, which belongs to the mail log named
  // `log_name` (a database beside it that belongs to another log is a
  // failure, as is one that is not sound).  A run's is made when missing,
  // with the mode of TALMAIL's state files.
  static dos::StatusOr<JobDatabase> open(const std::string& host_path, std::string_view log_name,
                                         Access access);

  // Settles what a stopped run left pending against `log`, the mail log as
  // it stands before this run's walk, its torn record cut: how many were
  // found counted, or the failure (nothing is then changed).
  dos::StatusOr<int64_t> settle_pending(dos::File& log);

  dos::StatusOr<std::vector<bool>> site_listed(std::string_view site,
                                               const std::vector<ListedJob>& jobs,
                                               bool complete) override;

  // Step 1 for `jobs` of the site listed last.
  dos::Status note_pending(const std::vector<PendingJob>& jobs);
  // Step 3 for every pending job, which are those of `jobs`, the batch
  // noted last, with the arrivals of their record lines: all in one
  // transaction.
  dos::Status mark_counted(const std::vector<PendingJob>& jobs);

  // Every arrival noted, to `take(record, arrival_ns)`: a record line's text
  // as the log holds it, without its line end, and the modification time of
  // its job's execute file in nanoseconds since the epoch.  The failure
  // when they could not all be read.
  dos::Status each_arrival(const std::function<void(std::string_view, int64_t)>& take);

  // How many jobs counted by earlier runs the listings met waiting, each
  // once.
  int64_t met() const { return met_; }
  const std::string& path() const { return db_.path(); }

 private:
  JobDatabase(SqliteDatabase db, Access access) : db_(std::move(db)), access_(access) {}
  dos::Status prepare_schema(std::string_view log_name);
  dos::Status prepare_statements();
  dos::Status forget_departed(std::string_view site, const std::vector<std::string>& names);
  // One row for each line of `records`, as stored.
  dos::Status note_arrivals(std::string_view records, int64_t arrival_ns);

  SqliteDatabase db_;
  Access access_;
  std::string site_;  // listed last
  std::set<std::string, std::less<>> listed_sites_;
  int64_t met_ = 0;
  SqliteStatement site_rows_;
  SqliteStatement note_;
  SqliteStatement forget_;
  SqliteStatement count_pending_;
  SqliteStatement arrive_;
};

}  // namespace talmail
