// Advisory locks (flock) on a file or a directory, released when the holder
// goes or the process ends.  Move-only, as the descriptor that holds it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "platform/unique_fd.h"

namespace dos {

// kBusy: an exclusive holder has it (another run); kReadersOnly: only
// shared holders (readers) had it, still after the wait; kRefused: the
// lock file is no plain file of one name, see refusal().
enum class LockResult { kLocked, kBusy, kReadersOnly, kRefused, kMissing, kFailed };

class FileLock {
 public:
  // Creates `path` when missing and locks it exclusively: at once when
  // another exclusive holder has it, else waiting up to
  // `reader_wait_seconds` for its shared holders to let go.  Only a plain
  // file with one name is used, and a link is never followed: whatever the
  // note writes must land in the lock file and nowhere else.  Whether it was
  // created is `created()`: its name is then durable only once its
  // directory is synced.
  LockResult acquire(std::string_view path, int reader_wait_seconds);
  // Locks the directory `path` itself exclusively without waiting; nothing is
  // created in it.
  LockResult acquire_directory(std::string_view path);
  // A shared lock on the existing file `path`, opened for reading only and
  // never created (kMissing when it is not there), waiting up to
  // `wait_seconds` while an exclusive holder has it (kBusy after that).
  LockResult acquire_shared(std::string_view path, int wait_seconds);
  // The same for a host path, taken as it stands.
  LockResult acquire_shared_host(const std::string& host_path, int wait_seconds);
  bool created() const { return created_; }
  // Whether a lock is held now.
  bool held() const { return fd_.valid(); }
  // Why the last acquire() was kRefused: "a symbolic link", ...
  const std::string& refusal() const { return refusal_; }
  // The call that failed when the last acquire() was kMissing or kFailed.
  const Status& failure() const { return failure_; }

  // A short text kept in the lock file for the next run, on disk when the
  // call returns, or the failure that kept it from being stored.
  Status write_note(std::string_view text);
  // Adds `text` behind the note, on disk when the call returns, or the
  // failure that kept it from being stored.
  Status append_note(std::string_view text);
  // The note as stored (empty when there is none), or why it could not be
  // read.
  StatusOr<std::string> read_note() const;

 private:
  // kMissing or kFailed for a descriptor that could not be opened.
  LockResult take(UniqueFd fd, std::string_view path, int operation, int wait_seconds);
  LockResult take_exclusive(UniqueFd fd, std::string_view path, int reader_wait_seconds);
  LockResult refuse(std::string why);
  // Keep the failure that errno tells of; kFailed, or kMissing for ENOENT.
  LockResult fail(std::string_view doing, std::string_view path);
  LockResult fail_unless_missing(std::string_view doing, std::string_view path);
  UniqueFd fd_;
  bool created_ = false;
  std::string refusal_;
  Status failure_;
};

}  // namespace dos
