// How many processors the process may run on.
#pragma once

#include <cstdint>

namespace dos {

// The processors the process may run on: those of its affinity mask (taskset,
// cpusets), which may be fewer than the machine has; 1 at least.
int64_t processors_available();

}  // namespace dos
