/*
 * Joins a log's name and two days into an archive's file name, unchecked, and takes such a name
 * apart again by position: the suffix comes off first, then the rest must be the log's name plus a
 * tail of fixed width.
 */
#include "maillog/archive_name.h"

#include "platform/ascii_case.h"

namespace talmail {
namespace {

constexpr std::size_t kDayLength = 10;  // YYYY-MM-DD

// Digits where the day has them and dashes between; whether it is a real
// day is the reader's to tell.
bool looks_like_day(std::string_view text) {
  if (text.size() != kDayLength) return false;
  for (std::size_t k = 0; k < kDayLength; ++k) {
    bool dash = k == 4 || k == 7;
    if (dash ? text[k] != '-' : (text[k] < '0' || text[k] > '9')) return false;
  }
  return true;
}

}  // namespace

std::string archive_name(std::string_view log_name, std::string_view first, std::string_view last,
                         bool gzip) {
  std::string name(log_name);
  name.append("-").append(first).append("-").append(last);
  if (gzip) name.append(kGzipSuffix);
  return name;
}

std::optional<ArchiveName> read_archive_name(std::string_view log_name, std::string_view name) {
  ArchiveName read;
  // The length is tested first so that the subtraction cannot wrap below zero.
  if (name.size() > kGzipSuffix.size() &&
      dos::upper_case(name.substr(name.size() - kGzipSuffix.size())) ==
          dos::upper_case(kGzipSuffix)) {
    read.gzip = true;
    name.remove_suffix(kGzipSuffix.size());
  }
  constexpr std::size_t kDays = 2 * (1 + kDayLength);  // "-YYYY-MM-DD-YYYY-MM-DD"
  // An exact length keeps the indexes below in range and lets the log's own name contain dashes;
  // for "mailadm" it is 7 + 22 = 29.
  if (name.size() != log_name.size() + kDays) return std::nullopt;
  if (dos::upper_case(name.substr(0, log_name.size())) != dos::upper_case(log_name)) {
    return std::nullopt;
  }
  std::string_view days = name.substr(log_name.size());
  // Dashes stand at 0 and 11 of the tail, the days at 1 to 10 and 12 to 21.
  if (days[0] != '-' || days[1 + kDayLength] != '-') return std::nullopt;
  read.first = days.substr(1, kDayLength);
  read.last = days.substr(2 + kDayLength);
  if (!looks_like_day(read.first) || !looks_like_day(read.last)) return std::nullopt;
  return read;
}

}  // namespace talmail
