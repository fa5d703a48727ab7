// The rates file of statement and of the quotas that report, queue and
// check hold the users to: --rates FILE, or the one a node's configuration
// file names.
#pragma once

#include <optional>
#include <string>

#include "billing/rates.h"
#include "board/node_config.h"
#include "ctl/command.h"
#include "report/report.h"

namespace talmail::ctl {

// The rates file `given` (a DOS or a host path), or when none is given the
// node's; none in `rates` when neither names one.  The failure names the
// file, the line and the key at fault.
std::optional<Failure> read_rates_file(const std::string& given, const NodeConfig* node,
                                       std::optional<billing::Rates>& rates);

// The month that the quotas are held to: the report's "this month", the
// last of the log or of its filter's dates, never the clock's; none when
// no record has a date.
std::optional<report::Month> quota_month(const report::Report& report);

// The records of `range` in the log `log` and the archives beside it,
// counted as the report counts them (in parts at once), as a report; what the reader should know of
// what it read is left to one more read of the same log to say.
std::optional<Failure> count_range(const std::string& log, int wait_seconds,
                                   const report::DateRange& range, report::Report& counted);
// The same for the records of `month`.
std::optional<Failure> count_month(const std::string& log, int wait_seconds, report::Month month,
                                   report::Report& counted);

// The users near or over their quota in `month`, counted over the log
// `log` whatever the report's filters: into the report's alerts.
std::optional<Failure> add_quotas(const billing::Rates& rates, const std::string& log,
                                  int wait_seconds, report::Month month, report::Report& result);

}  // namespace talmail::ctl
