#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/drives.h"
#include "platform/host_dir.h"

namespace dos {

FileLock::FileLock(FileLock&& other) noexcept {
  *this = std::move(other);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

LockResult FileLock::acquire(std::string_view path) {
  HostPath target;
  if (!resolve(path, Resolve::kMayCreate, target)) return LockResult::kFailed;
  int fd = ::open(target.host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return LockResult::kFailed;
  forget_listing(parent_of(target.host));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return error == EWOULDBLOCK ? LockResult::kBusy : LockResult::kFailed;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return LockResult::kLocked;
}

bool FileLock::write_note(std::string_view text) {
  if (fd_ < 0) return false;
  return ::ftruncate(fd_, 0) == 0 &&
         ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
         ::fdatasync(fd_) == 0;
}

std::string FileLock::read_note() const {
  constexpr std::size_t kNoteRoom = 256;
  std::string note(kNoteRoom, '\0');
  ssize_t got = fd_ < 0 ? -1 : ::pread(fd_, note.data(), note.size(), 0);
  note.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return note;
}

}  // namespace dos
