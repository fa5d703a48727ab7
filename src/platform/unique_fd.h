// The one owner of a file descriptor: move-only, closed exactly once.
#pragma once

#include <cerrno>
#include <utility>

namespace dos {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  // A descriptor let go of on the way out of a failure keeps that failure's
  // errno for the caller to report.
  ~UniqueFd() {
    int error = errno;
    close();
    errno = error;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // False when the system reported a failure: for a written file, that what
  // was written may not have been stored.
  bool close();

 private:
  int fd_ = -1;
};

}  // namespace dos
