// Who holds a lock on a file, as /proc/locks tells: for the messages that
// name what keeps a run out.  Any process that can open a file can lock it,
// so the holder may be no talmail program at all.  A look-up that fails
// says nothing, and stops nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dos {

struct LockHolder {
  // 0 when /proc/locks names no process: one of another pid namespace, or
  // one that has ended while a child it handed the file to holds on.
  int64_t pid = 0;
  std::string command;  // its name, from /proc/PID/comm; empty when unreadable
};

// The processes other than this one that hold a lock (flock or POSIX) on
// the file open as `fd`, each once, in the order /proc/locks lists them;
// those still waiting for one are none.  None when /proc/locks, or the
// file itself, cannot be looked at.
std::optional<std::vector<LockHolder>> lock_holders(int fd);

// "pid 1234 (flock)", several apart by ", ".
std::string holders_text(const std::vector<LockHolder>& holders);

}  // namespace dos
