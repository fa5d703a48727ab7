// Dates of the report: the date stamps of the log ("%d-%b-%Y %H:%M", local
// time) as minutes, days and months of the calendar they are written in, and
// their ISO 8601 forms.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace talmail::report {

// Counted from 1970-01-01 00:00 of the stamps' own calendar, not from UTC.
using Minute = int64_t;
using Day = int32_t;
using Month = int32_t;  // year * 12 + month - 1

// None when `stamp` is no date stamp of a real day, 17 characters long.
std::optional<Minute> parse_stamp(std::string_view stamp);
// "YYYY-MM-DD" and "YYYY-MM"; none when `text` is not exactly that.
std::optional<Day> parse_iso_day(std::string_view text);
std::optional<Month> parse_iso_month(std::string_view text);

Day day_of(Minute minute);
Month month_of(Day day);
Day first_day(Month month);
Day last_day(Month month);
Day day_from(int year, int month, int day);

std::string iso_minute(Minute minute);  // 1994-03-05T09:12
std::string iso_day(Day day);           // 1994-03-05
std::string iso_month(Month month);     // 1994-03

// A record's date stamp as the report counts it: its minute, and the day
// and the hour of the day it falls in; `dated` false when it is none.
// Plain fields, no optional: one read back whole right after it was
// written in parts stalls the processor, once for every record.
struct Stamp {
  bool dated = false;
  Minute at = 0;
  Day day = 0;
  int hour = 0;
  bool operator==(const Stamp&) const = default;
};
Stamp stamp_of(std::optional<Minute> minute);

// The records of one day share the date in front of the stamp's blank: it
// is parsed once for the lines that carry it, and the time behind the blank
// is read on its own.  A stamp that cannot be read so is parsed whole, once
// for the run of lines that carry it.
class StampReader {
 public:
  Stamp read(std::string_view stamp) {
    Stamp quick = same_day(stamp);
    return quick.dated ? quick : stamp_of(read_slowly(stamp));
  }

 private:
  // The stamp of a line of the last day that was a real one, its time
  // "HH:MM" in digits within the day; none for any other stamp.  Nearly
  // every record is one, and a call for each would cost more than this.
  Stamp same_day(std::string_view stamp) const {
    constexpr std::size_t kDate = 11;  // "05-Mar-1994"
    if (!quick_ || stamp.size() != 17 || stamp[kDate] != ' ' || stamp[14] != ':' ||
        std::memcmp(stamp.data(), quick_date_, kDate) != 0) {
      return {};
    }
    auto digit = [&stamp](std::size_t at) { return static_cast<unsigned>(stamp[at] - '0'); };
    unsigned h1 = digit(12), h2 = digit(13), m1 = digit(15), m2 = digit(16);
    if (h1 > 9 || h2 > 9 || m1 > 9 || m2 > 9) return {};
    unsigned hour = h1 * 10 + h2, minute = m1 * 10 + m2;
    if (hour > 23 || minute > 59) return {};
    Day day = quick_day_;
    return {true, static_cast<Minute>(day) * 24 * 60 + hour * 60 + minute, day,
            static_cast<int>(hour)};
  }
  std::optional<Minute> read_slowly(std::string_view stamp);
  // A stamp read as its date and its time apart; none when they do not
  // each parse on their own, and the stamp is to be read whole.
  std::optional<std::optional<Minute>> read_apart(std::string_view stamp);

  std::string last_;
  std::optional<Minute> value_;
  bool known_ = false;
  std::string last_date_;
  bool date_known_ = false;
  // The last date: none when it does not parse on its own, else its day
  // (none when it is no real day).
  std::optional<std::optional<Day>> date_;
  // The same when it is a real day, for same_day().
  bool quick_ = false;
  char quick_date_[11] = {};
  Day quick_day_ = 0;
};

}  // namespace talmail::report
