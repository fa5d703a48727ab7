// A record line as TALMAIL writes it, recognised in the bytes of the log
// as they are stored, line end included, in one forward pass:
//   "05-Mar-1994 09:12 Site: <site>, To: <user>, From: <sender>, Len: <n>"
// then LF or CR LF.  The date stamp is two digits, a dash, three letters, a
// dash, four digits, a blank and "HH:MM" in digits; the site holds no ","
// and no "T", the user no ",", the sender none either, and the length is
// digits only, 18 at most.  Such a line has no mark of the reading rules
// anywhere but where this shape puts it, so its parts are the ones the
// rules give.  Every other line is left to them: it is the general reader's,
// and takes the slower way.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "maillog/log_line.h"
#include "platform/text_file.h"

namespace talmail::report {

namespace written {

constexpr std::size_t kStamp = 17;
constexpr std::size_t kSite = kStamp + 7;  // behind " Site: "
constexpr int kMostDigits = 18;            // below the 64-bit limit

inline bool digit(char c) {
  return c >= '0' && c <= '9';
}
inline bool letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool stamp_shaped(const char* at) {
  return digit(at[0]) && digit(at[1]) && at[2] == '-' && letter(at[3]) && letter(at[4]) &&
         letter(at[5]) && at[6] == '-' && digit(at[7]) && digit(at[8]) && digit(at[9]) &&
         digit(at[10]) && at[11] == ' ' && digit(at[12]) && digit(at[13]) && at[14] == ':' &&
         digit(at[15]) && digit(at[16]);
}

template <bool kStopAtT>
inline bool stop_byte(char c) {
  return c == ',' || c == '\n' || c == '\r' || (kStopAtT && c == 'T');
}

// Where the first "," (or "T" too), LF or CR stands in [from, size) of
// `at`; `size` when none.  Sixteen bytes at a time, compared at once: the
// fields are a few dozen bytes each, and a library call for each would
// cost more than the search.
template <bool kStopAtT>
inline std::size_t next_stop(const char* at, std::size_t from, std::size_t size) {
  if constexpr (std::endian::native == std::endian::little) {
    using Bytes = char __attribute__((vector_size(16)));
    for (; from + sizeof(Bytes) <= size; from += sizeof(Bytes)) {
      Bytes bytes;
      std::memcpy(&bytes, at + from, sizeof bytes);
      Bytes hits = (bytes == ',') | (bytes == '\n') | (bytes == '\r');
      if constexpr (kStopAtT) hits |= bytes == 'T';
      uint64_t low, high;
      std::memcpy(&low, &hits, sizeof low);
      std::memcpy(&high, reinterpret_cast<const char*>(&hits) + sizeof low, sizeof high);
      if (low != 0) return from + static_cast<std::size_t>(std::countr_zero(low)) / 8;
      if (high != 0) return from + 8 + static_cast<std::size_t>(std::countr_zero(high)) / 8;
    }
  }
  for (; from < size; ++from) {
    if (stop_byte<kStopAtT>(at[from])) return from;
  }
  return size;
}

inline bool mark_at(const char* at, std::size_t from, std::size_t size, std::string_view mark) {
  return size - from >= mark.size() && std::memcmp(at + from, mark.data(), mark.size()) == 0;
}

}  // namespace written

// The length of the line at the start of `rest`, its line end included,
// when it is a record line as TALMAIL writes it, with `parts` its parts;
// 0 for any other line, for one longer than the line reader holds, and
// for a line whose end is not in `rest`.
inline std::size_t written_line(std::string_view rest, RecordParts& parts) {
  using namespace written;
  const char* at = rest.data();
  std::size_t size = rest.size();
  if (size < kSite || !stamp_shaped(at) || !mark_at(at, kStamp, size, " Site: ")) return 0;
  std::size_t to = next_stop<true>(at, kSite, size);
  if (!mark_at(at, to, size, ", To: ")) return 0;
  std::size_t user = to + 6;
  std::size_t from = next_stop<false>(at, user, size);
  if (!mark_at(at, from, size, ", From: ")) return 0;
  std::size_t sender = from + 8;
  std::size_t len = next_stop<false>(at, sender, size);
  if (!mark_at(at, len, size, ", Len: ")) return 0;
  std::size_t number = len + 7;
  int64_t amount = 0;
  std::size_t end = number;
  for (; end < size && digit(at[end]); ++end) {
    if (end - number == kMostDigits) return 0;
    amount = amount * 10 + (at[end] - '0');
  }
  if (end == number || end >= size) return 0;
  if (end > dos::File::kLongestLine) return 0;
  if (at[end] == '\r') ++end;
  if (end >= size || at[end] != '\n') return 0;
  std::string_view name(at + user, from - user);
  // Trailing blanks are no part of the user's name, but its first character is.
  while (name.size() > 1 && name.back() == ' ')
    name.remove_suffix(1);
  parts.stamp = std::string_view(at, kStamp);
  parts.site = std::string_view(at + kSite, to - kSite);
  parts.user = name;
  parts.sender = std::string_view(at + sender, len - sender);
  parts.amount = amount;
  parts.named = true;
  return end + 1;
}

}  // namespace talmail::report
