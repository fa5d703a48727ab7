// Sums of byte counts and totals.  A log may hold any number, and a sum
// that wrapped would turn a large total negative: every sum stops at the
// 64-bit limits instead and stays there.
#pragma once

#include <cstdint>
#include <limits>

namespace talmail {

// Inline: a report adds several amounts for every record of the log.
inline int64_t add_amounts(int64_t sum, int64_t amount) {
  int64_t result;
  if (!__builtin_add_overflow(sum, amount, &result)) return result;
  return amount > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
int64_t subtract_amounts(int64_t sum, int64_t amount);

}  // namespace talmail
