// The little of SQLite that the counted jobs need, as owned handles: a
// connection and its prepared statements, each closed by its destructor, and
// every failure a dos::Status that names the database and SQLite's reason.
// Values are only ever bound, never written into a statement's text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace talmail {

// What an SQLite result code means to the callers that tell failures apart
// (EBUSY: locked past the wait; EBADMSG: not a sound database; ...).
int error_number_of_sqlite(int result);

class SqliteStatement {
 public:
  SqliteStatement() = default;
  // Binds the parameters from 1 on; the statement must stay unfinished.
  SqliteStatement& bind(int index, int64_t value);
  SqliteStatement& bind_text(int index, std::string_view text);
  // Bytes, compared as bytes: names from the spool are not text of any
  // known character set.
  SqliteStatement& bind_blob(int index, std::string_view bytes);
  SqliteStatement& bind_null(int index);
  // True while a row is there to read; false at the end.  A failure ends
  // the steps and is kept in `failure()`.
  bool step();
  // Steps to the end; the failure, if one came.
  dos::Status run();
  // Ready to be bound and run again.
  void reset();
  const dos::Status& failure() const { return failure_; }

  int64_t integer(int column) const;
  // A text or blob column's bytes, valid until the next step.
  std::string_view bytes(int column) const;
  bool is_null(int column) const;

 private:
  friend class SqliteDatabase;
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  SqliteStatement(sqlite3_stmt* statement, std::string path)
      : statement_(statement), path_(std::move(path)) {}
  void bound(int result);

  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
  std::string path_;
  dos::Status failure_;
};

class SqliteDatabase {
 public:
  enum class Access { kReadWrite, kReadOnly };
  SqliteDatabase() = default;
  // Opens the database file `host_path` (made when missing and kReadWrite),
  // waiting up to `busy_milliseconds` for a holder of its locks.
  static dos::StatusOr<SqliteDatabase> open(const std::string& host_path, Access access,
                                            int busy_milliseconds);
  // Prepared once; the failure names the database.
  dos::StatusOr<SqliteStatement> prepare(std::string_view sql);
  // Statements without parameters or rows, one after another.
  dos::Status execute(std::string_view sql);
  const std::string& path() const { return path_; }

  // The failure of `result`, as the database tells it, while `doing`.
  dos::Status failure(int result, std::string_view doing) const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
  };
  std::unique_ptr<sqlite3, Closer> db_;
  std::string path_;
};

// BEGIN IMMEDIATE on construction; ROLLBACK unless commit() succeeded.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDatabase& db) : db_(db), begun_(db.execute("BEGIN IMMEDIATE")) {}
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  ~SqliteTransaction();
  // Why it could not begin; ok when it did.
  const dos::Status& begun() const { return begun_; }
  // Durable on return (the database syncs in full), or the failure.
  dos::Status commit();

 private:
  SqliteDatabase& db_;
  dos::Status begun_;
  bool committed_ = false;
};

}  // namespace talmail
