// Leaves the process no free file handle while it lives, so that the next
// open fails with EMFILE.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace testing_support {

class NoFreeHandle {
 public:
  NoFreeHandle() {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    // Handles are handed out lowest first: every one below the next is taken.
    int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(next);
    rlimit limit = old_;
    limit.rlim_cur = static_cast<rlim_t>(next);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  ~NoFreeHandle() { ::setrlimit(RLIMIT_NOFILE, &old_); }
  NoFreeHandle(const NoFreeHandle&) = delete;
  NoFreeHandle& operator=(const NoFreeHandle&) = delete;

 private:
  rlimit old_{};
};

}  // namespace testing_support
