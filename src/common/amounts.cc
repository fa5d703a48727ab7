/*
 * Subtracts one 64-bit amount from another and stops at the limit when the difference would not
 * fit.
 */
#include "common/amounts.h"

#include <limits>

namespace talmail {

int64_t subtract_amounts(int64_t sum, int64_t amount) {
  int64_t result;
  if (!__builtin_sub_overflow(sum, amount, &result)) return result;
  // Taking away a negative amount can only overflow upwards, a positive one only downwards.
  return amount < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace talmail
