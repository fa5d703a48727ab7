// An exclusive advisory lock on a file, released when the process ends.
#pragma once

#include <string>
#include <string_view>

namespace dos {

enum class LockResult { kLocked, kBusy, kFailed };

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Creates `path` when missing and locks it without waiting.
  LockResult acquire(std::string_view path);

  // A short text kept in the lock file for the next run, on disk when the
  // call returns; false when it could not be stored.
  bool write_note(std::string_view text);
  std::string read_note() const;

 private:
  int fd_ = -1;
};

}  // namespace dos
