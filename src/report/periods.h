// The named periods of --date, counted from today's date.
#pragma once

#include <optional>
#include <string_view>

#include "report/report.h"

namespace talmail::report {

// "today", "yesterday", "this-month", "last-month", "YYYY-MM" or "YYYY";
// none for another word.
std::optional<DateRange> named_period(std::string_view when, Day today);

// Today by the local clock.  TALMAILCTL_TODAY=YYYY-MM-DD in the environment
// stands in for the clock, so that tests can fix the day; none when it holds
// no such date.
std::optional<Day> report_today();
// Now by the local clock, to the minute; none when TALMAILCTL_TODAY stands
// in for the clock, as a fixed day has no time of its own.
std::optional<Minute> report_now();

}  // namespace talmail::report
