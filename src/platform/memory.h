// How much memory the process may still take.
#pragma once

#include <cstdint>
#include <optional>

namespace dos {

// The bytes of address space left below the process's limit (ulimit -v):
// the limit less what the process has mapped already.  None when there is
// no limit, or the system does not tell.
std::optional<int64_t> address_space_left();

// Lets every heap of the C library grow by `bytes` at least whenever it
// grows.  Threads that each grow a heap of their own in small steps wait
// for one another in the kernel, which makes the changes of a process's
// address space one at a time; only what is touched is ever in memory.
// Where the C library has no such setting this changes nothing, and
// nothing but speed depends on it.
void grow_heaps_in_steps(int64_t bytes);

}  // namespace dos
