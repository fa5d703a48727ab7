// What a period's mail costs a user under a board's prices.  Every amount
// is in minor units, exact; a charge beyond 64 bits is refused, never
// wrapped or cut.
#pragma once

#include <cstdint>
#include <optional>

#include "billing/rates.h"

namespace talmail::billing {

// The bytes' price at `per_kb` (thousandths of a minor unit per 1,024
// bytes), rounded to a minor unit as `rounding` says (nearest: halves up);
// none when it does not fit in 64 bits.
std::optional<int64_t> bytes_price(int64_t bytes, int64_t per_kb, Rounding rounding);

// A period's charge, met mail by mail in the order of the log.  A FERR
// record (a mail that could not be measured) is listed but costs nothing.
// The free allowance is used up by the first bytes of the period; with
// rounding per mail each mail's bytes are priced on their own, with
// rounding per period the period's bytes once at its end, and its mails
// carry only the price per message.
class PeriodCharge {
 public:
  explicit PeriodCharge(const Prices& prices) : prices_(prices) {}

  // The charge of the next mail of the period; none when a sum leaves 64
  // bits, after which the period has no charge either.
  std::optional<int64_t> add_mail(int64_t bytes, bool ferr);

  struct Total {
    int64_t bytes_charge = 0;
    int64_t messages_charge = 0;
    int64_t minimum_added = 0;  // what brings the period up to the minimum
    int64_t charge = 0;         // the three together
  };
  // The period's charge, once its mails are all added; none when it does
  // not fit in 64 bits.  A period without a measured mail costs nothing.
  std::optional<Total> total() const;

 private:
  // The bytes of a mail that the allowance leaves to be charged.
  int64_t chargeable(int64_t bytes);

  Prices prices_;
  int64_t allowance_used_ = 0;
  int64_t chargeable_bytes_ = 0;  // of the period, for rounding per period
  int64_t mails_ = 0;             // that were measured
  Total sum_;
  bool overflowed_ = false;
};

}  // namespace talmail::billing
