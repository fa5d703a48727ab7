/*
 * Works out which rows of a queue listing would push a local user over the quota. The log is
 * counted twice: once whole, only to learn its last month, then for that month alone. The rows are
 * then added one by one to the users' tallies of the month, and crossing_text words each crossing
 * found.
 */
#include "ctl/queue_quota.h"

#include <map>

#include "billing/quota.h"
#include "common/amounts.h"
#include "ctl/rates_file.h"
#include "report/tables.h"

namespace talmail::ctl {

// `quota` is assigned only at the very end, so a failure, or a log without a month, leaves it as
// the caller passed it.
std::optional<Failure> queue_quota(const billing::Rates& rates, const std::string& log_host,
                                   const std::vector<QueueRow>& rows,
                                   std::optional<QueueQuota>& quota) {
  report::Report whole;
  if (auto failed = count_range(log_host, 0, {}, whole)) return failed;
  std::optional<report::Month> month = quota_month(whole);
  if (!month) return std::nullopt;
  report::Report month_report;
  if (auto failed = count_month(log_host, 0, *month, month_report)) return failed;
  QueueQuota found{*month, {}, {}};
  std::map<std::string, report::Tally, std::less<>> used;
  for (const report::UserRow& row : month_report.users) {
    used[row.user] = row.tally;
    if (billing::quota_state(rates.terms_of(row.user).quota, row.tally.bytes, row.tally.messages) ==
        billing::QuotaState::kOver) {
      found.over_already.push_back(row.user);
    }
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const QueueRow& row = rows[k];
    if (!row.logged() || !row.local) continue;
    const billing::Quota& limit = rates.terms_of(row.recipient).quota;
    // A user without records in the month starts here from an empty tally.
    report::Tally& tally = used[row.recipient];
    bool was_over =
        billing::quota_state(limit, tally.bytes, tally.messages) == billing::QuotaState::kOver;
    ++tally.messages;
    tally.bytes = add_amounts(tally.bytes, row.length);
    // Only the row that tips the user over is kept. With a quota of 3,000 bytes and 2,900 used, a
    // row of 200 is a crossing at 3,100; a later row of 500 is none, as was_over is then true.
    if (!was_over &&
        billing::quota_state(limit, tally.bytes, tally.messages) == billing::QuotaState::kOver) {
      found.crossings.push_back({k, row.recipient, tally});
    }
  }
  quota = std::move(found);
  return std::nullopt;
}

// `row` has to be the listing's row at index crossing.row; nothing here checks that the two belong
// together.
std::string crossing_text(const QueueQuota& quota, const QuotaCrossing& crossing,
                          const QueueRow& row) {
  return row.site + " " + row.execute_file + " takes " + crossing.user + " over the quota of " +
         report::iso_month(quota.month) + ": " + report::thousands(crossing.used.bytes) +
         " bytes, " + report::thousands(crossing.used.messages) + " messages";
}

}  // namespace talmail::ctl
