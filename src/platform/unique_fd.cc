/*
 * Closes the descriptor once and forgets it even on failure.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

namespace dos {

bool UniqueFd::close() {
  if (fd_ < 0) return true;
  bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return closed;
}

}  // namespace dos
