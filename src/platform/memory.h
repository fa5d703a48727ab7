// How much memory the process may still take.
#pragma once

#include <cstdint>
#include <optional>

namespace dos {

// The bytes of address space left below the process's limit (ulimit -v):
// the limit less what the process has mapped already.  None when there is
// no limit, or the system does not tell.
std::optional<int64_t> address_space_left();

}  // namespace dos
