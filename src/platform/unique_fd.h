// The one owner of a file descriptor: move-only, closed exactly once.
#pragma once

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
  // A failure met before the descriptor lets go is reported by the Status
  // made where it happened, not by errno, which the close may change.
  ~UniqueFd() { close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // False when the system reported a failure: for a written file, that what
  // was written may not have been stored.
  bool close();

 private:
  int fd_ = -1;
};

}  // namespace dos
