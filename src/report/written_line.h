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
//
// Nearly every line of a log has this shape, so the pass is laid out for
// the processor: where the line's commas and line end stand is found for a
// window of bytes at once, and the length is read eight digits at a time,
// so that fields of every length take the same steps and nothing waits on
// a guess that went wrong.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "maillog/log_line.h"

namespace talmail::report {

namespace written {

constexpr std::size_t kStamp = 17;
constexpr std::size_t kSite = kStamp + 7;  // behind " Site: "
constexpr std::size_t kMostDigits = 18;    // below the 64-bit limit
// The commas and the line end are looked for in a window of this many
// bytes from the end of the stamp's first 16; a longer line is the general
// reader's.  Eight bytes more must be stored behind them, for the marks
// that follow a comma near the window's end.
constexpr std::size_t kWindowStart = 16;
constexpr std::size_t kWindow = 128;
constexpr std::size_t kLongest = kWindowStart + kWindow;
constexpr std::size_t kStored = kLongest + 8;
// "T"s are looked for in the window's first quarter: a site that reaches
// past it leaves the line to the general reader.
constexpr std::size_t kTeeWindow = 64;

// Bit k for byte k of the window.
struct Bits {
  uint64_t low = 0;   // bytes 0 to 63
  uint64_t high = 0;  // bytes 64 to 127

  // The lowest bit set, kWindow when none.
  unsigned lowest() const {
    unsigned in_low = static_cast<unsigned>(std::countr_zero(low));
    unsigned in_high = 64 + static_cast<unsigned>(std::countr_zero(high));
    return low != 0 ? in_low : in_high;
  }
  Bits without_lowest() const { return {low & (low - 1), low != 0 ? high : high & (high - 1)}; }
};

inline bool digit(char c) {
  return c >= '0' && c <= '9';
}
inline bool letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// A field ends at a comma; a control character ends the fast way, for the
// line end to be checked and anything else to go to the general reader.
inline bool stop(char c) {
  return c == ',' || static_cast<unsigned char>(c) < 0x20;
}

// Where the 16 bytes at `at` hold a stop and a "T", one byte at a time:
// what stops16() gives where there is no SSE2.
inline void stops16_bytewise(const char* at, uint32_t& stops, uint32_t& tees) {
  stops = 0;
  tees = 0;
  for (unsigned k = 0; k < 16; ++k) {
    stops |= static_cast<uint32_t>(stop(at[k])) << k;
    tees |= static_cast<uint32_t>(at[k] == 'T') << k;
  }
}

// Whether the 16 bytes at `at` are the first of a date stamp, "05-Mar-1994
// 09:1", one byte at a time: what stamp_start() gives where there is no SSE2.
inline bool stamp_start_bytewise(const char* at) {
  return digit(at[0]) && digit(at[1]) && at[2] == '-' && letter(at[3]) && letter(at[4]) &&
         letter(at[5]) && at[6] == '-' && digit(at[7]) && digit(at[8]) && digit(at[9]) &&
         digit(at[10]) && at[11] == ' ' && digit(at[12]) && digit(at[13]) && at[14] == ':' &&
         digit(at[15]);
}

#if defined(__SSE2__)
inline uint32_t byte_bits(__m128i hits) {
  return static_cast<uint32_t>(_mm_movemask_epi8(hits));
}
// The bytes of `bytes` that are at most `most` above `from`, as bytes of all ones.
inline __m128i in_range(__m128i bytes, char from, char most) {
  __m128i above = _mm_sub_epi8(bytes, _mm_set1_epi8(from));
  return _mm_cmpeq_epi8(_mm_min_epu8(above, _mm_set1_epi8(most)), above);
}
#endif

inline void stops16(const char* at, uint32_t& stops, uint32_t& tees) {
#if defined(__SSE2__)
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  // A control character is at most 0x1f: below the blank.
  __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1f)), bytes);
  stops = byte_bits(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')), control));
  tees = byte_bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('T')));
#else
  stops16_bytewise(at, stops, tees);
#endif
}

inline bool stamp_start(const char* at) {
#if defined(__SSE2__)
  constexpr uint32_t kDigits = 0b1011'0111'1000'0011;
  constexpr uint32_t kLetters = 0b0000'0000'0011'1000;
  constexpr uint32_t kMarks = 0b0100'1000'0100'0100;
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  uint32_t digits = byte_bits(in_range(bytes, '0', 9));
  // Either case: a letter with 0x20 added is a small one.
  uint32_t letters = byte_bits(in_range(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 25));
  uint32_t marks = byte_bits(
      _mm_cmpeq_epi8(bytes, _mm_setr_epi8(0, 0, '-', 0, 0, 0, '-', 0, 0, 0, 0, ' ', 0, 0, ':', 0)));
  return (digits & kDigits) == kDigits && (letters & kLetters) == kLetters &&
         (marks & kMarks) == kMarks;
#else
  return stamp_start_bytewise(at);
#endif
}

// The stops of the window at `at`, and its first "T"s.
inline void window_bits(const char* at, Bits& stops, uint64_t& tees) {
  for (unsigned k = 0; k < kWindow / 16; ++k) {
    uint32_t s, t;
    stops16(at + 16 * k, s, t);
    (k < 4 ? stops.low : stops.high) |= static_cast<uint64_t>(s) << (16 * (k % 4));
    if (16 * k < kTeeWindow) tees |= static_cast<uint64_t>(t) << (16 * k);
  }
}

inline bool mark_at(const char* at, std::string_view mark) {
  return std::memcmp(at, mark.data(), mark.size()) == 0;
}

// The number that the `count` bytes in front of `end` write in decimal,
// -1 when one of them is no digit.  Up to eight of them are read as one
// word (at least eight bytes stand in front of `end`).
inline int64_t digits_before(const char* end, std::size_t count) {
  if (count == 0 || count > kMostDigits) return -1;
  if (std::endian::native == std::endian::little && count <= 8) {
    constexpr uint64_t kZeros = 0x3030303030303030ull;
    uint64_t word;
    std::memcpy(&word, end - 8, sizeof word);
    // The bytes in front of the number read as zeros in front of it.
    uint64_t number = ~uint64_t{0} << (8 * (8 - count));
    word = (word & number) | (kZeros & ~number);
    if (((word & 0xF0F0F0F0F0F0F0F0ull) |
         (((word + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) !=
        0x3333333333333333ull) {
      return -1;
    }
    // Pairs, then fours, then all eight, each step one multiplication.
    word -= kZeros;
    word = word * 10 + (word >> 8);
    word = ((word & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
            ((word >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >>
           32;
    return static_cast<int64_t>(word);
  }
  int64_t value = 0;
  for (const char* at = end - count; at < end; ++at) {
    if (!digit(*at)) return -1;
    value = value * 10 + (*at - '0');
  }
  return value;
}

}  // namespace written

// The length of the line at the start of `rest`, its line end included,
// when it is a record line as TALMAIL writes it, with `parts` its parts;
// 0 for any other line, for one longer than written::kLongest, and for a
// line with fewer than written::kStored bytes stored from its start.
inline std::size_t written_line(std::string_view rest, RecordParts& parts) {
  using namespace written;
  const char* at = rest.data();
  if (rest.size() < kStored || !stamp_start(at) || !digit(at[16]) ||
      !mark_at(at + kStamp, " Site: ")) {
    return 0;
  }
  Bits stops;
  uint64_t tees = 0;
  window_bits(at + kWindowStart, stops, tees);
  // The stamp and " Site: " hold no stop; the line's first four are the
  // commas in front of To, From and Len and the line end.
  unsigned to = kWindowStart + stops.lowest();
  stops = stops.without_lowest();
  unsigned from = kWindowStart + stops.lowest();
  stops = stops.without_lowest();
  unsigned len = kWindowStart + stops.lowest();
  unsigned end = kWindowStart + stops.without_lowest().lowest();
  if (end >= kLongest || !mark_at(at + to, ", To: ") || !mark_at(at + from, ", From: ") ||
      !mark_at(at + len, ", Len: ")) {
    return 0;
  }
  // No "T" in the site: the first one is that of "To".
  if (tees == 0 || kWindowStart + std::countr_zero(tees) != to + 2) return 0;
  unsigned number = len + 7;
  int64_t amount = number <= end ? digits_before(at + end, end - number) : -1;
  if (amount < 0) return 0;
  std::size_t length = end + 1;
  if (at[end] == '\r' && at[end + 1] == '\n') {
    ++length;
  } else if (at[end] != '\n') {
    return 0;
  }
  std::string_view name(at + to + 6, from - to - 6);
  // Trailing blanks are no part of the user's name, but its first character is.
  while (name.size() > 1 && name.back() == ' ')
    name.remove_suffix(1);
  parts.stamp = std::string_view(at, kStamp);
  parts.site = std::string_view(at + kSite, to - kSite);
  parts.user = name;
  parts.sender = std::string_view(at + from + 8, len - from - 8);
  parts.amount = amount;
  parts.named = true;
  return length;
}

}  // namespace talmail::report
