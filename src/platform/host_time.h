// Dates as the board's clock shows them: the local calendar, read from text
// by the system's own parser and taken from the system clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dos {

// A date and time of day in local time, as written; months count from 1.
struct CivilTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
};

// Reads `text` by the strptime(3) pattern `format` (English month names);
// false unless the pattern takes the whole text.  Whether the date is a day
// of the calendar is the caller's to check: the parser lets 31 February by.
bool parse_time(std::string_view text, const char* format, CivilTime& time);

// The local date and time now.
CivilTime local_now();

// The local hour of the day, 0 to 23, of the moment `ns` nanoseconds after
// the epoch (a file's modification time); none when the system cannot
// place it.
std::optional<int> local_hour(int64_t ns);

}  // namespace dos
