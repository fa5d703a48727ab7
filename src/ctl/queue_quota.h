// Which waiting mail would take a local user over the quota, for queue and
// check: the user's records of the log's last month (never the clock's),
// then the spool's mails in the order of the next run's records.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "billing/rates.h"
#include "ctl/command.h"
#include "ctl/queue_listing.h"
#include "report/report.h"

namespace talmail::ctl {

// The waiting mail `row` of a listing, with which `user` goes over.
struct QuotaCrossing {
  std::size_t row;
  std::string user;
  report::Tally used;  // the month's, this mail included
};

struct QueueQuota {
  report::Month month;
  std::vector<std::string> over_already;  // before any waiting mail
  std::vector<QuotaCrossing> crossings;
};

// Of the log at `log_host` (a host path) and the waiting mails of `rows`;
// none in `quota` when no record of the log has a date.
std::optional<Failure> queue_quota(const billing::Rates& rates, const std::string& log_host,
                                   const std::vector<QueueRow>& rows,
                                   std::optional<QueueQuota>& quota);

// "oakhub X0101.X takes anna over the quota of 1996-03: 3,100 bytes, 4
// messages".
std::string crossing_text(const QueueQuota& quota, const QuotaCrossing& crossing,
                          const QueueRow& row);

}  // namespace talmail::ctl
