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

}  // namespace dos
