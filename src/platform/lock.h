// Advisory locks (flock) on a file or a directory, released when the holder
// goes or the process ends.  Move-only, as the descriptor that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/lock_holders.h"
#include "platform/status.h"
#include "platform/unique_fd.h"

namespace dos {

// kBusy: an exclusive holder has it (another run); kReadersOnly: only
// shared holders (readers) had it, still after the wait; kRefused: the
// lock file is no plain file of one name, see refusal().
enum class LockResult { kLocked, kBusy, kReadersOnly, kRefused, kMissing, kFailed };

class FileLock {
 public:
  // The longest note that is read (what a note may hold: board/lock_note.h).
  // A larger lock file holds no note, and reading it whole would take
  // memory that a run does not have.
  static constexpr int64_t kLongestNote = 1024 * 1024;

  // Creates `path` when missing (as create_state_file() makes it) and locks it
  // exclusively: at once when another exclusive holder has it, else waiting
  // up to `reader_wait_seconds` for its shared holders to let go.  Only a
  // plain file with one name is used, and a link is never followed:
  // whatever the note writes must land in the lock file and nowhere else.
  // Whether it was created is `created()`: its name is then durable only
  // once its directory is synced.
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
  // Lets the lock go, and the file with it.
  void release() { fd_ = UniqueFd(); }
  // Lets others hold the file locked exclusively shared as well, the lock
  // and its descriptor (and so its note) kept: one that asks for it
  // exclusively then waits for this holder as for a reader.  The change is
  // no single step: where another took the lock in between, it is held no
  // more, and the failure says so.
  Status share();
  // Who held the file when the last acquire gave up (kBusy, kReadersOnly);
  // none when /proc/locks could not tell.
  const std::optional<std::vector<LockHolder>>& holders() const { return holders_; }
  // While the lock is held: the other processes that hold it still after
  // waiting up to `wait_milliseconds` for them to let go (none left: empty);
  // none when /proc/locks cannot tell.
  std::optional<std::vector<LockHolder>> other_holders(int wait_milliseconds) const;
  // Gives the lock file held the group of the file `path`, when that is
  // there and the system lets this process (a member of that group, or
  // root); else the group stays the one it was made with.  The failure of
  // anything else.
  Status take_group_of(std::string_view path);
  // Why the last acquire() was kRefused: "a symbolic link", ...
  const std::string& refusal() const { return refusal_; }
  // The call that failed when the last acquire() was kMissing or kFailed.
  const Status& failure() const { return failure_; }

  // The bytes kept in the lock file for the next run, in place of the ones
  // before, on disk when the call returns, or the failure that kept them
  // from being stored.
  Status write_note(std::string_view text);
  // The note as stored (empty when there is none), or why it could not be
  // read: a lock file longer than kLongestNote is not read at all.
  StatusOr<std::string> read_note() const;
  // The failure that read_note() gives a lock file longer than kLongestNote
  // (EFBIG, naming its host path, its size and the limit), or that of
  // looking at it; ok when the note can be read.
  Status note_fits() const;

 private:
  // kMissing or kFailed for a descriptor that could not be opened.
  LockResult take(UniqueFd fd, std::string_view path, int operation, int wait_seconds);
  LockResult take_exclusive(UniqueFd fd, std::string_view path, int reader_wait_seconds);
  LockResult refuse(std::string why);
  // Keep the failure that errno tells of; kFailed, or kMissing for ENOENT.
  LockResult fail(std::string_view doing, std::string_view path);
  LockResult fail_unless_missing(std::string_view doing, std::string_view path);
  // Clears what the last acquire left, for one of the file `host_path`.
  void start(std::string host_path);
  // kBusy or kReadersOnly, with who holds `fd` now.
  LockResult given_up(LockResult result, const UniqueFd& fd);
  UniqueFd fd_;
  std::string host_path_;  // of the file last acquired, for the note's failures
  std::optional<std::vector<LockHolder>> holders_;
  bool created_ = false;
  std::string refusal_;
  Status failure_;
};

}  // namespace dos
