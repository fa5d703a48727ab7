// Sums of byte counts and totals.  A log may hold any number, and a sum
// that wrapped would turn a large total negative: every sum stops at the
// 64-bit limits instead and stays there.
#pragma once

#include <cstdint>

namespace talmail {

int64_t add_amounts(int64_t sum, int64_t amount);
int64_t subtract_amounts(int64_t sum, int64_t amount);

}  // namespace talmail
