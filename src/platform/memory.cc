/*
 * Sets the C library's heap thresholds and works out the address space still free under the
 * process's limit. The two are independent and keep no state here.
 */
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

void tune_heaps_for_threads(int64_t step, int64_t largest, int64_t kept) {
  // mallopt takes an int, so a setting of 3 GiB becomes INT_MAX, not a wrapped negative number.
  auto setting = [](int64_t bytes) {
    return static_cast<int>(std::clamp<int64_t>(bytes, 0, INT_MAX));
  };
#if defined(M_TOP_PAD) && defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  ::mallopt(M_TOP_PAD, setting(step));
  ::mallopt(M_MMAP_THRESHOLD, setting(largest));
  ::mallopt(M_TRIM_THRESHOLD, setting(kept));
#else
  (void)setting;
  (void)step;
  (void)largest;
  (void)kept;
#endif
}

std::optional<int64_t> address_space_left() {
  struct rlimit limit {};
  // The soft limit is the one the kernel enforces.
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  std::optional<int64_t> used = address_space_used();
  if (!used) return std::nullopt;
  int64_t most = static_cast<int64_t>(limit.rlim_cur);
  // A limit lowered below what is already mapped gives 0: with 100 MiB allowed and 120 MiB mapped,
  // nothing is left.
  return most > *used ? most - *used : 0;
}

}  // namespace dos
