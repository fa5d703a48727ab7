/*
 * Reads the rates and counts the log for the quota checks. count_range does the reading;
 * count_month narrows it to one month, and add_quotas uses that to fill in a report's quotas. An
 * empty return means success, and the output arguments are assigned only then.
 */
#include "ctl/rates_file.h"

#include "billing/quota.h"
#include "ctl/path_look.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "report/log_source.h"
#include "report/log_tally.h"

namespace talmail::ctl {

// `given` wins over the node's file, and `node` may be null. Naming no file at all is a success
// that leaves `rates` untouched, so callers must test it before use.
std::optional<Failure> read_rates_file(const std::string& given, const NodeConfig* node,
                                       std::optional<billing::Rates>& rates) {
  std::string named = given.empty() && node ? node->rates : given;
  if (named.empty()) return std::nullopt;
  dos::StatusOr<std::string> host = dos::host_path_of_dos_or_host(named);
  if (!host.ok()) {
    return Failure{kFailed, named + ": " + host.status().reason() + drive_hint(named)};
  }
  dos::StatusOr<billing::Rates> read = billing::read_rates(*host);
  if (!read.ok()) return Failure{kFailed, read.status().text()};
  rates = *read;
  return std::nullopt;
}

std::optional<report::Month> quota_month(const report::Report& report) {
  if (!report.month_compare) return std::nullopt;
  return report.month_compare->month;
}

std::optional<Failure> count_range(const std::string& log, int wait_seconds,
                                   const report::DateRange& range, report::Report& counted) {
  report::LogChain chain(range);
  report::LogRead read = report::read_chain({log}, true, wait_seconds, chain);
  if (!read.read) return Failure{kFailed, read.error + drive_hint(log)};
  counted = chain.finish(log, 0);
  return std::nullopt;
}

std::optional<Failure> count_month(const std::string& log, int wait_seconds, report::Month month,
                                   report::Report& counted) {
  // For 1996-03 the range runs from 1996-03-01 to 1996-03-31. Its users and sites stay empty,
  // which is what frees the quotas from the report's filters.
  report::DateRange range;
  range.since = report::first_day(month);
  range.until = report::last_day(month);
  return count_range(log, wait_seconds, range, counted);
}

// The month is counted into a report of its own; `result` gains only quota_month and quotas, and
// its tables stay as they were.
std::optional<Failure> add_quotas(const billing::Rates& rates, const std::string& log,
                                  int wait_seconds, report::Month month, report::Report& result) {
  report::Report counted;
  if (auto failed = count_month(log, wait_seconds, month, counted)) return failed;
  result.quota_month = month;
  result.quotas = billing::quota_uses(rates, counted);
  return std::nullopt;
}

}  // namespace talmail::ctl
