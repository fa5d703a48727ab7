#include "platform/memory.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include <fstream>

namespace dos {
namespace {

// What the process has mapped: the first figure of /proc/self/statm, in
// pages.
std::optional<int64_t> address_space_used() {
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0;
  if (!(statm >> pages)) return std::nullopt;
  return pages * ::sysconf(_SC_PAGESIZE);
}

}  // namespace

void grow_heaps_in_steps(int64_t bytes) {
#if defined(M_TOP_PAD)
  ::mallopt(M_TOP_PAD, static_cast<int>(std::clamp<int64_t>(bytes, 0, INT_MAX)));
#else
  (void)bytes;
#endif
}

std::optional<int64_t> address_space_left() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  std::optional<int64_t> used = address_space_used();
  if (!used) return std::nullopt;
  int64_t most = static_cast<int64_t>(limit.rlim_cur);
  return most > *used ? most - *used : 0;
}

}  // namespace dos
