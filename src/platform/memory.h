// How much memory the process may still take.
#pragma once

#include <cstdint>
#include <optional>

namespace dos {

// The bytes of address space left below the process's limit (ulimit -v):
// the limit less what the process has mapped already.  None when there is
// no limit, or the system does not tell.
std::optional<int64_t> address_space_left();

// Sets, for the rest of the process (so a main sets it, first), how the C
// library's heaps serve threads that each fill tables of their own at once:
// the main heap grows by `step` bytes at least whenever it grows, blocks of
// up to `largest` bytes come from the heaps, not from mappings of their
// own, and up to `kept` bytes that are freed at the top of a heap stay
// there instead of going back to the system.  Each change to the address
// space (a heap grown or given back, a block mapped or unmapped) makes the
// threads wait for one another in the kernel, and each return of memory
// interrupts the processors that run the others.  Only what is touched is
// ever in memory.  Where the C library has no such settings this changes
// nothing, and nothing but speed depends on it.  It cannot be put back:
// setting it ends the C library's own adjustment of the thresholds.
void tune_heaps_for_threads(int64_t step, int64_t largest, int64_t kept);

}  // namespace dos
