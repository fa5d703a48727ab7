// How a user's month stands against the quota: under it, near it (at the
// warning level or above) or over it (beyond it).
#pragma once

#include <cstdint>
#include <optional>

#include <vector>

#include "billing/rates.h"
#include "report/report.h"

namespace talmail::billing {

enum class QuotaState { kUnder, kNear, kOver };

// The worse of the bytes' and the messages' states; under when the quota
// sets neither.
QuotaState quota_state(const Quota& quota, int64_t bytes, int64_t messages);

// The share of `limit` that `used` is, in whole percent rounded down; none
// for a limit of 0 (any use is over it).
std::optional<int64_t> percent_of(int64_t used, int64_t limit);

// The users of `month`, a report of one month's records, who came near
// their quota or went over it, by name.
std::vector<report::QuotaUse> quota_uses(const Rates& rates, const report::Report& month);

}  // namespace talmail::billing
