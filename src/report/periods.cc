#include "report/periods.h"

#include <algorithm>

#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/host_time.h"

namespace talmail::report {
namespace {

DateRange whole_month(Month month) {
  return {first_day(month), last_day(month)};
}

// "YYYY": four digits, a year of the stamps' calendar.
std::optional<DateRange> whole_year(std::string_view when) {
  if (when.size() != 4 || when.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::optional<Month> january = parse_iso_month(std::string(when) + "-01");
  if (!january) return std::nullopt;
  // January plus 11 is December: "2023" gives 2023-01-01 to 2023-12-31.
  return DateRange{first_day(*january), last_day(*january + 11)};
}

}  // namespace

bool DateRange::same_name(std::string_view a, std::string_view b) {
  // With both ends given, std::equal finds names of different lengths unequal, so a prefix does
  // not match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return dos::lower_case(x) == dos::lower_case(y); });
}

std::optional<DateRange> named_period(std::string_view when, Day today) {
  if (when == "today") return DateRange{today, today};
  if (when == "yesterday") return DateRange{today - 1, today - 1};
  if (when == "this-month") return whole_month(month_of(today));
  if (when == "last-month") return whole_month(month_of(today) - 1);
  if (std::optional<Month> month = parse_iso_month(when)) return whole_month(*month);
  return whole_year(when);
}

std::optional<Day> report_today() {
  if (std::optional<std::string> fixed = dos::getenv("TALMAILCTL_TODAY")) {
    // A set variable that does not parse gives none; the clock is not asked instead.
    return parse_iso_day(*fixed);
  }
  dos::CivilTime now = dos::local_now();
  return day_from(now.year, now.month, now.day);
}

std::optional<Minute> report_now() {
  // Being set is enough here, whatever the value.
  if (dos::getenv("TALMAILCTL_TODAY")) return std::nullopt;
  dos::CivilTime now = dos::local_now();
  // Minutes run on from day to day: 13:05 adds 785 to the day's number times 1440.
  return Minute{day_from(now.year, now.month, now.day)} * 24 * 60 + now.hour * 60 + now.minute;
}

}  // namespace talmail::report
