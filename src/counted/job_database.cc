/*
 * Keeps in an SQLite database which jobs of each site have been counted, so that a job met again
 * is recognised by its name and file stamp. A job is first stored as pending by note_pending, with
 * its records and their offset in the mail log, and mark_counted later turns pending rows into
 * counted ones. Rows still pending from a stopped run are decided by settle_pending, which looks
 * for their records in the log. site_listed compares a directory listing with the stored rows and
 * sets the site that note_pending writes under. Access::kRun is what allows open to create or
 * claim a database and site_listed to delete rows.
 */
#include "counted/job_database.h"

#include <utility>

#include "platform/ascii_case.h"
#include "platform/file_ops.h"

namespace talmail {
namespace {

// What this TALMAIL writes; a later one may write more, which this one would
// misread.
constexpr int64_t kSchemaVersion = 1;

// Names are blobs, which SQLite compares byte by byte; site_listed relies on that order matching
// std::string's. The partial index holds pending rows alone, so finding them does not mean reading
// the counted ones.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS owner(log TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS jobs("
    " site TEXT NOT NULL,"
    " name BLOB NOT NULL,"
    " inode INTEGER NOT NULL, size INTEGER NOT NULL, modified_ns INTEGER NOT NULL,"
    " state TEXT NOT NULL CHECK (state IN ('pending', 'counted')),"
    " log_offset INTEGER, records BLOB,"
    " PRIMARY KEY (site, name)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS pending_jobs ON jobs(state) WHERE state = 'pending';"
    "CREATE TABLE IF NOT EXISTS arrivals(record BLOB NOT NULL, arrival_ns INTEGER NOT NULL);";

constexpr std::string_view kOpening = "opening the database";
constexpr std::string_view kLineEnd = "\r\n";

dos::Status unsound(std::string reason, const std::string& path) {
  return dos::Status::with_reason(EBADMSG, std::move(reason), kOpening, path);
}

// The value of a pragma that answers with one row.
dos::StatusOr<std::string> pragma(SqliteDatabase& db, std::string_view sql) {
  dos::StatusOr<SqliteStatement> statement = db.prepare(sql);
  if (!statement.ok()) return statement.status();
  SqliteStatement& query = statement.value();
  std::string value;
  // The value is copied out before the statement goes away. step() returns false both without a
  // row and on an error, so failure() tells the two apart; no row gives an empty string.
  if (query.step()) value = std::string(query.bytes(0));
  if (!query.failure().ok()) return query.failure();
  return value;
}

dos::StatusOr<int64_t> user_version(SqliteDatabase& db) {
  dos::StatusOr<std::string> version = pragma(db, "PRAGMA user_version");
  if (!version.ok()) return version.status();
  // A new database answers 0, which is below kSchemaVersion and makes prepare_schema create the
  // tables.
  return static_cast<int64_t>(std::stoll(version->empty() ? "0" : *version));
}

}  // namespace

dos::StatusOr<JobDatabase> JobDatabase::open(const std::string& host_path,
                                             std::string_view log_name, Access access) {
  if (access == Access::kRun) {
    // Made here, so that it gets the mode of the state files, which SQLite's
    // journal files take over from it.
    dos::Status made = dos::create_state_file(host_path);
    if (!made.ok()) return made;
  }
  dos::StatusOr<SqliteDatabase> db =
      SqliteDatabase::open(host_path,
                           access == Access::kRun ? SqliteDatabase::Access::kReadWrite
                                                  : SqliteDatabase::Access::kReadOnly,
                           kBusyMilliseconds);
  if (!db.ok()) return db.status();
  JobDatabase jobs(std::move(db.value()), access);
  // The schema comes first because SQLite refuses to prepare a statement on a table that does not
  // exist. For the same reason, opening a database without tables fails unless the access is kRun.
  dos::Status ready = jobs.prepare_schema(log_name);
  if (ready.ok()) ready = jobs.prepare_statements();
  if (!ready.ok()) return ready;
  return jobs;
}

dos::Status JobDatabase::prepare_schema(std::string_view log_name) {
  if (access_ == Access::kRun) {
    dos::StatusOr<std::string> mode = pragma(db_, "PRAGMA journal_mode = WAL");
    if (!mode.ok()) return mode.status();
    if (mode.value() != "wal") return unsound("cannot keep a write-ahead log", db_.path());
    // In WAL mode a lower setting may lose the latest commits on a power failure; FULL syncs the
    // log at each commit.
    dos::Status full = db_.execute("PRAGMA synchronous = FULL");
    if (!full.ok()) return full;
  }
  dos::StatusOr<int64_t> version = user_version(db_);
  if (!version.ok()) return version.status();
  if (*version > kSchemaVersion) {
    return unsound("written by a later TALMAIL (version " + std::to_string(*version) + ")",
                   db_.path());
  }
  if (access_ == Access::kRun && *version < kSchemaVersion) {
    // Tables and version number are committed together: a creation that is interrupted leaves
    // version 0, and the next run starts it again.
    SqliteTransaction made(db_);
    if (!made.begun().ok()) return made.begun();
    dos::Status schema = db_.execute(kSchema);
    if (!schema.ok()) return schema;
    schema = db_.execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    if (!schema.ok()) return schema;
    schema = made.commit();
    if (!schema.ok()) return schema;
  }
  if (access_ == Access::kRun) {
    // The table that tells counted jobs from new ones, checked whole before
    // a run relies on it; the arrivals only inform a report.
    dos::StatusOr<std::string> check = pragma(db_, "PRAGMA quick_check(jobs)");
    if (!check.ok()) return check.status();
    if (check.value() != "ok") return unsound("damaged: " + check.value(), db_.path());
  }
  dos::StatusOr<SqliteStatement> owner = db_.prepare("SELECT log FROM owner");
  if (!owner.ok()) return owner.status();
  SqliteStatement& query = owner.value();
  if (query.step()) {
    std::string owned(query.bytes(0));
    // For kArrivals the log name is compared without regard to case; any other access needs the
    // exact name.
    bool owner = access_ == Access::kArrivals ? dos::upper_case(owned) == dos::upper_case(log_name)
                                              : owned == log_name;
    if (!owner) {
      return unsound(
          "it belongs to the mail log >" + owned + "<, not to >" + std::string(log_name) + "<",
          db_.path());
    }
    return dos::Status();
  }
  // Without this check a failed read would look like a database without an owner, and the run
  // would go on to claim it.
  if (!query.failure().ok()) return query.failure();
  // A database that has no owner yet is accepted as it is by readers; a run enters its own log
  // name below.
  if (access_ != Access::kRun) return dos::Status();
  dos::StatusOr<SqliteStatement> own = db_.prepare("INSERT INTO owner(log) VALUES (?1)");
  if (!own.ok()) return own.status();
  return own.value().bind_text(1, log_name).run();
}

dos::Status JobDatabase::prepare_statements() {
  // Pairs each member statement with its SQL. They are prepared once here, then bound and run
  // again by the other methods.
  struct Wanted {
    SqliteStatement& statement;
    std::string_view sql;
  };
  Wanted wanted[] = {
      {site_rows_,
       "SELECT name, inode, size, modified_ns, state FROM jobs WHERE site = ?1 ORDER BY name"},
      {note_,
       "INSERT OR REPLACE INTO jobs(site, name, inode, size, modified_ns, state, log_offset, "
       "records) VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6, ?7)"},
      {forget_, "DELETE FROM jobs WHERE site = ?1 AND name = ?2"},
      {count_pending_,
       "UPDATE jobs SET state = 'counted', log_offset = NULL, records = NULL "
       "WHERE state = 'pending'"},
      {arrive_, "INSERT INTO arrivals(record, arrival_ns) VALUES (?1, ?2)"},
  };
  for (Wanted& each : wanted) {
    dos::StatusOr<SqliteStatement> prepared = db_.prepare(each.sql);
    if (!prepared.ok()) return prepared.status();
    each.statement = std::move(prepared.value());
  }
  return dos::Status();
}

// Tells for each entry of `jobs` whether it is already counted. `jobs` must be sorted by name in
// byte order, or the single pass misses matches. `complete` says that the listing holds the whole
// directory; otherwise a row without a match may belong to a job that was not listed, and it is
// kept.
dos::StatusOr<std::vector<bool>> JobDatabase::site_listed(std::string_view site,
                                                          const std::vector<ListedJob>& jobs,
                                                          bool complete) {
  site_ = std::string(site);
  // A directory that the site list names twice holds its jobs once.
  bool first_listing = listed_sites_.insert(site_).second;
  std::vector<bool> counted(jobs.size(), false);
  std::vector<std::string> departed;
  site_rows_.reset();
  site_rows_.bind_text(1, site);
  // Both in byte order of the names: one pass over each.
  std::size_t at = 0;
  // Example: with rows a and c and jobs b and c, row a finds b, which is no match, and departs if
  // the listing is complete. Row c skips b, whose entry stays false as a new job, and matches c.
  while (site_rows_.step()) {
    std::string_view name = site_rows_.bytes(0);
    dos::FileStamp stamp{site_rows_.integer(1), site_rows_.integer(2), site_rows_.integer(3)};
    while (at < jobs.size() && jobs[at].name < name)
      ++at;
    bool listed = at < jobs.size() && jobs[at].name == name;
    // A file that could not be looked at is not taken for a new one.
    bool same = listed && (!jobs[at].stamp || *jobs[at].stamp == stamp);
    // A row that matches but is still pending falls through both branches: its job is reported as
    // not counted and the row stays.
    if (same && site_rows_.bytes(4) == "counted") {
      counted[at] = true;
      met_ += first_listing;
    } else if (!same && complete) {
      // This also takes a name that is listed with another stamp: a different file now bears it,
      // so the old row goes and the job counts as new. The name is copied because the view ends
      // with the next step().
      departed.emplace_back(name);
    }
  }
  dos::Status read = site_rows_.failure();
  site_rows_.reset();
  if (!read.ok()) return read;
  // The rows are deleted after the query over them has been read to its end and reset, not while
  // it is still stepping through the table.
  if (access_ == Access::kRun && !departed.empty()) {
    dos::Status forgotten = forget_departed(site, departed);
    if (!forgotten.ok()) return forgotten;
  }
  return counted;
}

dos::Status JobDatabase::forget_departed(std::string_view site,
                                         const std::vector<std::string>& names) {
  // One transaction for the whole list costs one synced commit instead of one per name.
  SqliteTransaction forgetting(db_);
  if (!forgetting.begun().ok()) return forgetting.begun();
  for (const std::string& name : names) {
    dos::Status gone = forget_.bind_text(1, site).bind_blob(2, name).run();
    if (!gone.ok()) return gone;
  }
  return forgetting.commit();
}

// Stores the jobs under site_, so site_listed must have been called for their site before. The
// offset and records are what settle_pending later compares with the log. A row with the same site
// and name is replaced, and the jobs are committed together.
dos::Status JobDatabase::note_pending(const std::vector<PendingJob>& jobs) {
  SqliteTransaction noting(db_);
  if (!noting.begun().ok()) return noting.begun();
  for (const PendingJob& job : jobs) {
    dos::Status noted = note_.bind_text(1, site_)
                            .bind_blob(2, job.name)
                            .bind(3, job.stamp.inode)
                            .bind(4, job.stamp.size)
                            .bind(5, job.stamp.modified_ns)
                            .bind(6, job.offset)
                            .bind_blob(7, job.records)
                            .run();
    if (!noted.ok()) return noted;
  }
  return noting.commit();
}

// Stores one row per record, without its CR LF: "a\r\nb\r\n" gives the rows a and b. A last record
// without a line end is taken too. It opens no transaction; mark_counted and settle_pending call
// it inside theirs.
dos::Status JobDatabase::note_arrivals(std::string_view records, int64_t arrival_ns) {
  while (!records.empty()) {
    std::size_t end = records.find(kLineEnd);
    std::string_view line = records.substr(0, end);
    dos::Status noted = arrive_.bind_blob(1, line).bind(2, arrival_ns).run();
    if (!noted.ok()) return noted;
    records.remove_prefix(end == std::string_view::npos ? records.size() : end + kLineEnd.size());
  }
  return dos::Status();
}

dos::Status JobDatabase::mark_counted(const std::vector<PendingJob>& jobs) {
  SqliteTransaction counting(db_);
  if (!counting.begun().ok()) return counting.begun();
  // This turns every pending row of every site to counted, whether or not it is in `jobs`; `jobs`
  // supplies the arrivals alone. Both are committed together, so a job does not become counted
  // without its arrivals.
  dos::Status counted = count_pending_.run();
  for (auto job = jobs.begin(); counted.ok() && job != jobs.end(); ++job)
    counted = note_arrivals(job->records, job->stamp.modified_ns);
  if (!counted.ok()) return counted;
  return counting.commit();
}

// Hands over the rows in no promised order, as the query has no ORDER BY. The record is a view
// into the current row: `take` must copy what it wants to keep.
dos::Status JobDatabase::each_arrival(const std::function<void(std::string_view, int64_t)>& take) {
  dos::StatusOr<SqliteStatement> rows = db_.prepare("SELECT record, arrival_ns FROM arrivals");
  if (!rows.ok()) return rows.status();
  SqliteStatement& query = rows.value();
  while (query.step())
    take(query.bytes(0), query.integer(1));
  return query.failure();
}

// Decides each pending job by the log itself: if its records stand at the noted offset, the job
// becomes counted and its arrivals are stored; if not, its row is deleted and site_listed will
// report the job as not counted. Returns how many were found counted.
dos::StatusOr<int64_t> JobDatabase::settle_pending(dos::File& log) {
  struct Settled {
    std::string site;
    std::string name;
    bool counted = false;
    std::string records;  // of a job counted
    int64_t arrival_ns = 0;
  };
  std::vector<Settled> pending;
  {
    // The rows are gathered in a block of their own, so that this query is finished before the
    // same table is changed below.
    dos::StatusOr<SqliteStatement> rows = db_.prepare(
        "SELECT site, name, log_offset, records, modified_ns FROM jobs WHERE state = 'pending'");
    if (!rows.ok()) return rows.status();
    SqliteStatement& query = rows.value();
    while (query.step()) {
      int64_t offset = query.integer(2);
      std::string_view records = query.bytes(3);
      // The records stand there only as whole lines: behind a line end.
      int64_t from = offset > 0 ? offset - 1 : 0;
      // One byte more is read when the offset is above 0. For offset 100 and 40 bytes of records,
      // 41 bytes are read from 99: the first must be a line feed, the other 40 must equal the
      // records. At offset 0 there is no byte in front to check.
      dos::StatusOr<std::string> stored = log.stored_at(from, records.size() + (offset > 0));
      // A failed read ends the call before anything is changed, since it does not show whether the
      // records are there.
      if (!stored.ok()) return stored.status();
      std::string_view found = *stored;
      bool behind_line_end = offset == 0 || found.starts_with('\n');
      if (offset > 0 && !found.empty()) found.remove_prefix(1);
      // Fewer bytes than noted compare unequal, so records that were appended in part do not make
      // a job counted. A negative offset is never a match.
      bool counted = offset >= 0 && behind_line_end && found == records;
      pending.push_back({std::string(query.bytes(0)), std::string(query.bytes(1)), counted,
                         counted ? std::string(records) : std::string(), query.integer(4)});
    }
    if (!query.failure().ok()) return query.failure();
  }
  if (pending.empty()) return 0;
  // What the stopped run appended may not be on disk yet: it must be before
  // its jobs count as counted.
  if (!log.sync()) {
    return dos::Status(log.write_status().error(), "syncing the mail log for", db_.path());
  }
  // Addresses one job by site and name; count_pending_ would also turn the jobs whose records are
  // not in the log.
  dos::StatusOr<SqliteStatement> count = db_.prepare(
      "UPDATE jobs SET state = 'counted', log_offset = NULL, records = NULL "
      "WHERE site = ?1 AND name = ?2");
  if (!count.ok()) return count.status();
  SqliteTransaction settling(db_);
  if (!settling.begun().ok()) return settling.begun();
  int64_t counted = 0;
  for (const Settled& job : pending) {
    SqliteStatement& step = job.counted ? count.value() : forget_;
    dos::Status settled = step.bind_text(1, job.site).bind_blob(2, job.name).run();
    if (settled.ok() && job.counted) settled = note_arrivals(job.records, job.arrival_ns);
    if (!settled.ok()) return settled;
    counted += job.counted;
  }
  // The number is returned only once the commit has succeeded; until then no job is settled.
  dos::Status committed = settling.commit();
  if (!committed.ok()) return committed;
  return counted;
}

}  // namespace talmail
