#include "report/stamp.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "platform/host_time.h"

namespace talmail::report {
namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr Minute kMinutesPerDay = 24 * 60;
constexpr std::size_t kStampLength = 17;  // "05-Mar-1994 09:12"

std::optional<Day> day_of_parts(const dos::CivilTime& time) {
  year_month_day date{std::chrono::year(time.year), std::chrono::month(time.month),
                      std::chrono::day(time.day)};
  if (!date.ok()) return std::nullopt;
  return static_cast<Day>(sys_days(date).time_since_epoch().count());
}

year_month_day date_of(Day day) {
  return year_month_day(sys_days(std::chrono::days(day)));
}

// `value` in decimal, zeros in front up to `width` characters with the
// sign, as printf's "%0*d" writes it: reports hold thousands of dates, and
// printf is slow for them.
void append_number(std::string& text, int64_t value, int width) {
  char digits[24];
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  if (value < 0) {
    text += '-';
    --width;
  }
  text.append(static_cast<std::size_t>(std::max<int64_t>(0, width - (end - digits))), '0');
  text.append(digits, end);
}

// The number that the `count` decimal digits of `text` from `at` on write;
// -1 when one of them is no digit.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t k = at; k < at + count; ++k) {
    if (text[k] < '0' || text[k] > '9') return -1;
    value = value * 10 + (text[k] - '0');
  }
  return value;
}

// The minutes of the day of "HH:MM" as TALMAIL writes it, two digits each
// and within the day: what the parser makes of it, without the parser.
// None for any other form, which the parser then reads.
std::optional<int> written_clock(std::string_view clock) {
  if (clock.size() != 5 || clock[2] != ':') return std::nullopt;
  int hour = digits_at(clock, 0, 2);
  int minute = digits_at(clock, 3, 2);
  if (hour < 0 || minute < 0 || hour > 23 || minute > 59) return std::nullopt;
  return hour * 60 + minute;
}

// The date of "05-Mar-1994" as TALMAIL writes it: two digits of a day, a
// month's English abbreviation as it is written ("Mar"), four digits.
// What the parser makes of it, without the parser, which tries one month
// name after another.  None for any other form, which the parser then reads.
std::optional<dos::CivilTime> written_date(std::string_view date) {
  constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (date.size() != 11 || date[2] != '-' || date[6] != '-') return std::nullopt;
  int day = digits_at(date, 0, 2);
  int year = digits_at(date, 7, 4);
  std::size_t month = kMonths.find(date.substr(3, 3));
  if (day < 1 || day > 31 || year < 0 || month == std::string_view::npos || month % 3 != 0) {
    return std::nullopt;
  }
  return dos::CivilTime{year, static_cast<int>(month / 3) + 1, day, 0, 0};
}

std::optional<int> clock_minutes(std::string_view clock) {
  if (std::optional<int> written = written_clock(clock)) return written;
  dos::CivilTime time;
  if (!dos::parse_time(clock, "%H:%M", time)) return std::nullopt;
  return time.hour * 60 + time.minute;
}

}  // namespace

std::optional<Minute> parse_stamp(std::string_view stamp) {
  dos::CivilTime time;
  if (stamp.size() != kStampLength || !dos::parse_time(stamp, "%d-%b-%Y %H:%M", time))
    return std::nullopt;
  std::optional<Day> day = day_of_parts(time);
  if (!day) return std::nullopt;
  return *day * kMinutesPerDay + time.hour * 60 + time.minute;
}

std::optional<Day> parse_iso_day(std::string_view text) {
  dos::CivilTime time;
  if (text.size() != 10 || !dos::parse_time(text, "%Y-%m-%d", time)) return std::nullopt;
  return day_of_parts(time);
}

std::optional<Month> parse_iso_month(std::string_view text) {
  dos::CivilTime time;
  if (text.size() != 7 || !dos::parse_time(text, "%Y-%m", time)) return std::nullopt;
  if (time.month < 1 || time.month > 12) return std::nullopt;
  return time.year * 12 + time.month - 1;
}

Day day_of(Minute minute) {
  Minute day = minute / kMinutesPerDay;
  if (minute % kMinutesPerDay < 0) --day;
  return static_cast<Day>(day);
}

Stamp stamp_of(std::optional<Minute> minute) {
  if (!minute) return {};
  Day day = day_of(*minute);
  Minute in_day = *minute - static_cast<Minute>(day) * kMinutesPerDay;
  return {true, *minute, day, static_cast<int>(in_day / 60)};
}

Month month_of(Day day) {
  year_month_day date = date_of(day);
  return static_cast<int>(date.year()) * 12 + static_cast<int>(unsigned(date.month())) - 1;
}

Day day_from(int year, int month, int day) {
  return day_of_parts({year, month, day, 0, 0}).value_or(0);
}

Day first_day(Month month) {
  return day_from(month / 12, month % 12 + 1, 1);
}

Day last_day(Month month) {
  return first_day(month + 1) - 1;
}

std::string iso_minute(Minute minute) {
  Minute in_day = minute - static_cast<Minute>(day_of(minute)) * kMinutesPerDay;
  std::string text = iso_day(day_of(minute));
  text += 'T';
  append_number(text, in_day / 60, 2);
  text += ':';
  append_number(text, in_day % 60, 2);
  return text;
}

std::string iso_day(Day day) {
  year_month_day date = date_of(day);
  std::string text;
  append_number(text, static_cast<int>(date.year()), 4);
  text += '-';
  append_number(text, unsigned(date.month()), 2);
  text += '-';
  append_number(text, unsigned(date.day()), 2);
  return text;
}

std::string iso_month(Month month) {
  std::string text;
  append_number(text, month / 12, 4);
  text += '-';
  append_number(text, month % 12 + 1, 2);
  return text;
}

std::optional<Minute> StampReader::read_slowly(std::string_view stamp) {
  if (std::optional<std::optional<Minute>> apart = read_apart(stamp)) return *apart;
  if (known_ && stamp == last_) return value_;
  last_.assign(stamp);
  value_ = parse_stamp(stamp);
  known_ = true;
  return value_;
}

// The parser reads a stamp from left to right, field by field: where its
// date before the blank and its time behind it parse each on its own, every
// field ends where it ends in the whole stamp, and they give what the whole
// gives.  The date, which the month name makes slow to read, repeats.
std::optional<std::optional<Minute>> StampReader::read_apart(std::string_view stamp) {
  constexpr std::size_t kBlank = 11;  // "05-Mar-1994 09:12"
  if (stamp.size() != kStampLength || stamp[kBlank] != ' ') return std::nullopt;
  std::string_view date = stamp.substr(0, kBlank);
  if (!date_known_ || date != last_date_) {
    last_date_.assign(date);
    date_known_ = true;
    dos::CivilTime time;
    date_.reset();
    if (std::optional<dos::CivilTime> written = written_date(date)) {
      date_ = day_of_parts(*written);
    } else if (dos::parse_time(date, "%d-%b-%Y", time)) {
      date_ = day_of_parts(time);
    }
    quick_ = date_ && *date_;
    if (quick_) {
      date.copy(quick_date_, sizeof quick_date_);
      quick_day_ = **date_;
    }
  }
  if (!date_) return std::nullopt;
  std::optional<int> clock = clock_minutes(stamp.substr(kBlank + 1));
  if (!clock) return std::nullopt;
  if (!*date_) return std::optional<Minute>();
  return **date_ * kMinutesPerDay + *clock;
}

}  // namespace talmail::report
