// A process apart from the test's that holds a lock on a file, as another
// user's `flock -s talmail.lck sleep 3600` does, until it is killed when
// the holder goes out of scope (also when the test fails).  Header-only,
// like the other fixtures.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace testing_support {

class LockHoldingChild {
 public:
  // The command name that /proc shows for the child.
  static constexpr const char* kCommand = "lockholder";

  // Holds the file or directory at `host_path` with flock `operation`
  // (LOCK_SH or LOCK_EX) once the constructor returns, when holding().
  LockHoldingChild(const std::string& host_path, int operation) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // What the test holds open stays the test's: a lock of its own that
      // the child kept would outlive the test's letting go of it.
      auto word = static_cast<unsigned>(ready[1]);
      ::close_range(3, word - 1, 0);
      ::close_range(word + 1, ~0U, 0);
      ::prctl(PR_SET_NAME, kCommand);
      int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::flock(fd, operation | LOCK_NB) != 0) ::_exit(1);
      if (::write(ready[1], "1", 1) != 1) ::_exit(1);
      for (;;)
        ::pause();
    }
    ::close(ready[1]);
    char said = 0;
    // The child's word, or the end of the pipe when it could not lock.
    holding_ = pid_ > 0 && ::read(ready[0], &said, 1) == 1;
    ::close(ready[0]);
  }
  ~LockHoldingChild() { end(); }
  LockHoldingChild(const LockHoldingChild&) = delete;
  LockHoldingChild& operator=(const LockHoldingChild&) = delete;

  bool holding() const { return holding_; }
  pid_t pid() const { return pid_; }
  // "pid 1234 (lockholder)", as the messages name it.
  std::string named() const { return "pid " + std::to_string(pid_) + " (" + kCommand + ")"; }

  // Kills the child and waits for it: its lock is gone when this returns.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    holding_ = false;
  }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace testing_support
