/*
 * Grades use against a quota, bytes and messages each on their own, and keeps the worse grade.
 * quota_uses() runs this over a month's rows and lists only users who are near or over.
 */
#include "billing/quota.h"

#include <algorithm>

namespace talmail::billing {
namespace {

// Products of two 64-bit amounts, exact.
__extension__ using Wide = __int128;

QuotaState state_of(std::optional<int64_t> limit, int64_t used, int64_t warn_percent) {
  if (!limit) return QuotaState::kUnder;
  // With a limit of 1,000 and a warning at 80 percent, 799 is under, 800 to 1,000 are near and
  // 1,001 is over.
  if (used > *limit) return QuotaState::kOver;
  // In 128 bits: a quota near the 64-bit limit times 100 is beyond it.
  bool near = static_cast<Wide>(used) * 100 >= static_cast<Wide>(*limit) * warn_percent;
  // At a limit of 0 the comparison holds even for no use, so `used > 0` keeps an idle user under.
  return near && used > 0 ? QuotaState::kNear : QuotaState::kUnder;
}

}  // namespace

QuotaState quota_state(const Quota& quota, int64_t bytes, int64_t messages) {
  // std::max works on the enumerators' order, which must stay from mildest to worst.
  return std::max(state_of(quota.bytes, bytes, quota.warn_percent),
                  state_of(quota.messages, messages, quota.warn_percent));
}

std::optional<int64_t> percent_of(int64_t used, int64_t limit) {
  if (limit <= 0) return std::nullopt;
  return static_cast<int64_t>(static_cast<Wide>(used) * 100 / limit);
}

std::vector<report::QuotaUse> quota_uses(const Rates& rates, const report::Report& month) {
  std::vector<report::QuotaUse> uses;
  for (const report::UserRow& row : month.users) {
    QuotaState state =
        quota_state(rates.terms_of(row.user).quota, row.tally.bytes, row.tally.messages);
    if (state != QuotaState::kUnder)
      uses.push_back({row.user, row.tally, state == QuotaState::kOver});
  }
  std::sort(uses.begin(), uses.end(),
            [](const report::QuotaUse& a, const report::QuotaUse& b) { return a.user < b.user; });
  return uses;
}

}  // namespace talmail::billing
