/*
 * Prices mail in 128-bit integers and adds it up in 64-bit sums. Each mail first draws on the free
 * allowance; what is left is either priced at once or gathered and priced a single time by
 * total(). A sum that overflows sets a flag, and from then on both add_mail() and total() return
 * none.
 */
#include "billing/charge.h"

#include <algorithm>
#include <limits>

namespace talmail::billing {
namespace {

// Products of two 64-bit amounts, exact.
__extension__ using Wide = __int128;

// The builtin stores the wrapped result even when it reports overflow, so `sum` means nothing once
// this returns false.
bool add_to(int64_t& sum, int64_t amount) {
  return !__builtin_add_overflow(sum, amount, &sum);
}

}  // namespace

std::optional<int64_t> bytes_price(int64_t bytes, int64_t per_kb, Rounding rounding) {
  constexpr Wide kDivisor = static_cast<Wide>(kKilobyte) * kPerKbScale;
  Wide exact = static_cast<Wide>(bytes) * per_kb;
  // 1,024 bytes at a per_kb of 50 give 51,200 against a divisor of 1,024,000: rounded up that is
  // 1, to the nearest 0.
  Wide rounded = rounding == Rounding::kUp ? (exact + kDivisor - 1) / kDivisor
                                           : (exact + kDivisor / 2) / kDivisor;
  if (rounded > std::numeric_limits<int64_t>::max()) return std::nullopt;
  return static_cast<int64_t>(rounded);
}

int64_t PeriodCharge::chargeable(int64_t bytes) {
  int64_t free_left = prices_.free_bytes - allowance_used_;
  // With 1,000 free bytes, mails of 600 and 700 are freed 600 and 400, so 300 bytes of the second
  // are charged.
  int64_t freed = std::clamp<int64_t>(bytes, 0, free_left);
  allowance_used_ += freed;
  return bytes - freed;
}

std::optional<int64_t> PeriodCharge::add_mail(int64_t bytes, bool ferr) {
  if (overflowed_) return std::nullopt;
  if (ferr) return 0;
  ++mails_;
  int64_t charged = chargeable(std::max<int64_t>(bytes, 0));
  int64_t charge = prices_.per_message;
  bool fits = add_to(sum_.messages_charge, prices_.per_message);
  if (prices_.round_each == RoundEach::kMail) {
    std::optional<int64_t> price = bytes_price(charged, prices_.per_kb, prices_.rounding);
    fits = fits && price && add_to(sum_.bytes_charge, *price) && add_to(charge, *price);
  } else {
    fits = fits && add_to(chargeable_bytes_, charged);
  }
  overflowed_ = !fits;
  if (overflowed_) return std::nullopt;
  return charge;
}

std::optional<PeriodCharge::Total> PeriodCharge::total() const {
  if (overflowed_) return std::nullopt;
  Total total = sum_;
  if (mails_ == 0) return Total{};
  if (prices_.round_each == RoundEach::kPeriod) {
    std::optional<int64_t> price = bytes_price(chargeable_bytes_, prices_.per_kb, prices_.rounding);
    if (!price) return std::nullopt;
    total.bytes_charge = *price;
  }
  total.charge = total.bytes_charge;
  if (!add_to(total.charge, total.messages_charge)) return std::nullopt;
  // A minimum of 500 over a charge of 320 adds 180; a charge above the minimum adds 0.
  total.minimum_added = std::max<int64_t>(prices_.minimum - total.charge, 0);
  total.charge += total.minimum_added;
  return total;
}

}  // namespace talmail::billing
