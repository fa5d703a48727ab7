/*
 * Turns calls on SQLite's C interface into owned handles and dos::Status failures. A connection is
 * opened first, then prepares statements, which are bound, stepped and reset for the next use. A
 * statement keeps its first failure, from a bind or a step, and refuses further steps until reset,
 * so a chain of binds needs a single check at the end. A transaction runs its BEGIN, COMMIT and
 * ROLLBACK through execute() on the connection it refers to, which must outlive it.
 */
#include "counted/sqlite_handle.h"

#include <utility>

namespace talmail {

// The low byte holds the primary code, the bits above it the extended detail: SQLITE_BUSY_SNAPSHOT
// is 517, 5 + 2 * 256, and 517 & 0xff gives 5, SQLITE_BUSY, hence EBUSY.
int error_number_of_sqlite(int result) {
  switch (result & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return EBUSY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return EBADMSG;
    case SQLITE_FULL:
      return ENOSPC;
    case SQLITE_READONLY:
      return EROFS;
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return EACCES;
    case SQLITE_NOMEM:
      return ENOMEM;
    case SQLITE_CANTOPEN:
      return ENOENT;
    default:
      return EIO;
  }
}

dos::Status SqliteDatabase::failure(int result, std::string_view doing) const {
  // Without a connection there is no message to ask for, so the text then comes from the bare
  // result code.
  std::string reason = db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(result);
  int error = error_number_of_sqlite(result);
  // Where a system call failed beneath, its error number says more.
  if (db_ && ((result & 0xff) == SQLITE_IOERR || (result & 0xff) == SQLITE_CANTOPEN)) {
    int system = sqlite3_system_errno(db_.get());
    if (system != 0) {
      error = system;
      reason += " (" + dos::Status(system, "", "").reason() + ")";
    }
  }
  return dos::Status::with_reason(error, std::move(reason), doing, path_);
}

dos::StatusOr<SqliteDatabase> SqliteDatabase::open(const std::string& host_path, Access access,
                                                   int busy_milliseconds) {
  SqliteDatabase db;
  db.path_ = host_path;
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW |
              (access == Access::kReadWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                            : SQLITE_OPEN_READONLY);
  sqlite3* handle = nullptr;
  int result = sqlite3_open_v2(host_path.c_str(), &handle, flags, nullptr);
  // Owned before the result is looked at: SQLite usually hands out a handle even when opening
  // fails, which must be closed and still holds the message that failure() reads.
  db.db_.reset(handle);
  if (result != SQLITE_OK) return db.failure(result, "opening the database");
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, busy_milliseconds);
  return db;
}

dos::StatusOr<SqliteStatement> SqliteDatabase::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  int result = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                                  SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (result != SQLITE_OK) {
    sqlite3_finalize(statement);
    return failure(result, "reading the database");
  }
  return SqliteStatement(statement, path_);
}

dos::Status SqliteDatabase::execute(std::string_view sql) {
  // sqlite3_exec takes no length, so the view is copied into a string that ends in a NUL.
  int result = sqlite3_exec(db_.get(), std::string(sql).c_str(), nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) return failure(result, "writing the database");
  return dos::Status();
}

void SqliteStatement::bound(int result) {
  // The first failure stays; later binds in the chain cannot hide it.
  if (result != SQLITE_OK && failure_.ok()) {
    failure_ = dos::Status::with_reason(error_number_of_sqlite(result), sqlite3_errstr(result),
                                        "binding a value for", path_);
  }
}

SqliteStatement& SqliteStatement::bind(int index, int64_t value) {
  bound(sqlite3_bind_int64(statement_.get(), index, value));
  return *this;
}

SqliteStatement& SqliteStatement::bind_text(int index, std::string_view text) {
  bound(sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8));
  return *this;
}

SqliteStatement& SqliteStatement::bind_blob(int index, std::string_view bytes) {
  // An empty view may hold no pointer; SQLite takes a null one for NULL.
  static constexpr char kNothing = 0;
  bound(sqlite3_bind_blob64(statement_.get(), index, bytes.empty() ? &kNothing : bytes.data(),
                            bytes.size(), SQLITE_TRANSIENT));
  return *this;
}

SqliteStatement& SqliteStatement::bind_null(int index) {
  bound(sqlite3_bind_null(statement_.get(), index));
  return *this;
}

// False means the end or a failure alike, so a caller that loops over rows must ask failure()
// afterwards.
bool SqliteStatement::step() {
  if (!failure_.ok()) return false;
  int result = sqlite3_step(statement_.get());
  if (result == SQLITE_ROW) return true;
  if (result != SQLITE_DONE) {
    sqlite3* db = sqlite3_db_handle(statement_.get());
    failure_ =
        dos::Status::with_reason(error_number_of_sqlite(result), sqlite3_errmsg(db), "using", path_);
  }
  return false;
}

dos::Status SqliteStatement::run() {
  while (step()) {
  }
  // Copied before reset(), which clears it.
  dos::Status ran = failure_;
  reset();
  return ran;
}

void SqliteStatement::reset() {
  // sqlite3_reset repeats the error of the last step, already kept by step(), so its result is
  // dropped. It leaves the bindings in place, hence the separate clearing.
  sqlite3_reset(statement_.get());
  sqlite3_clear_bindings(statement_.get());
  failure_ = dos::Status();
}

int64_t SqliteStatement::integer(int column) const {
  return sqlite3_column_int64(statement_.get(), column);
}

std::string_view SqliteStatement::bytes(int column) const {
  const void* data = sqlite3_column_blob(statement_.get(), column);
  int size = sqlite3_column_bytes(statement_.get(), column);
  // NULL and a zero-length blob both come out empty here; is_null() tells them apart.
  if (data == nullptr) return {};
  return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

bool SqliteStatement::is_null(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

SqliteTransaction::~SqliteTransaction() {
  // Also reached after a COMMIT that failed, which can leave the transaction open.
  if (begun_.ok() && !committed_) (void)db_.execute("ROLLBACK");
}

dos::Status SqliteTransaction::commit() {
  if (!begun_.ok()) return begun_;
  dos::Status done = db_.execute("COMMIT");
  committed_ = done.ok();
  return done;
}

}  // namespace talmail
