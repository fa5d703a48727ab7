// Advisory locks (flock) on a file or a directory, released when the holder
// goes or the process ends.  Move-only, as the descriptor that holds it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace dos {

enum class LockResult { kLocked, kBusy, kMissing, kFailed };

class FileLock {
 public:
  // Creates `path` when missing and locks it exclusively without waiting.
  // Whether it was created is `created()`: its name is then durable only
  // once its directory is synced.
  LockResult acquire(std::string_view path);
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

  // A short text kept in the lock file for the next run, on disk when the
  // call returns; false when it could not be stored.
  bool write_note(std::string_view text);
  // The note as stored (empty when there is none); none when it could not
  // be read, errno set.
  std::optional<std::string> read_note() const;

 private:
  // kMissing or kFailed for a descriptor that could not be opened.
  LockResult take(UniqueFd fd, int operation, int wait_seconds);
  UniqueFd fd_;
  bool created_ = false;
};

}  // namespace dos
