// Record lines as TALMAIL writes them (record_line() in record.h), read in
// the bytes of the log as they are stored, line end included, one line
// after another in one forward pass:
//   "05-Mar-1994 09:12 Site: <site>, To: <user>, From: <sender>, Len: <n>"
// then LF or CR LF.  The date stamp is two digits, a dash, three letters, a
// dash, four digits, a blank and "HH:MM" in digits; the site holds no ","
// and no "T", the user no ",", the sender none either, and the length is
// digits only, 18 at most.  Such a line has no mark of the reading rules
// (log_line.h) anywhere but where this shape puts it, so its parts are the
// ones the rules give.  Every other line is left to them: it takes the
// slower way.
//
// Nearly every line of a log has this shape, so the pass is laid out for
// the processor: the commas and line ends ("stops") of a line are found
// for 64 bytes at a time, and the length is read eight digits at a time,
// so that fields of every length take the same steps, and no branch
// depends on where a field ends.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "maillog/byte_masks.h"
#include "maillog/log_line.h"

namespace talmail {

namespace written {

constexpr std::size_t kStamp = kStampLength;
constexpr std::size_t kSite = kStamp + kSiteMark.size();
constexpr std::size_t kMostDigits = 18;  // below the 64-bit limit
// A longer line, its line end included, is the general reader's.
constexpr std::size_t kLongest = 144;
// Stops are found for a group of this many bytes at a time, two groups
// from behind " Site: " on, which hold the end of a longest line and the
// byte behind it: so many bytes must be stored from a line's start for the
// line to be read here.
constexpr std::size_t kGroup = bytes::kMaskBytes;
constexpr std::size_t kStored = kSite + 2 * kGroup;
static_assert(kStored >= kLongest + 1);

// Whether the 16 bytes at `at` are the first of a date stamp, "05-Mar-1994
// 09:1".
template <typename Lanes>
bool stamp_start(const char* at) {
  constexpr uint32_t kDigits = 0b1011'0111'1000'0011;
  constexpr uint32_t kLetters = 0b0000'0000'0011'1000;
  constexpr uint32_t kMarks = 0b0100'1000'0100'0100;
  static constexpr char kMarkBytes[16] = {0, 0, '-', 0, 0, 0, '-', 0, 0, 0, 0, ' ', 0, 0, ':', 0};
  return (Lanes::digits16(at) & kDigits) == kDigits &&
         (Lanes::letters16(at) & kLetters) == kLetters &&
         (Lanes::same16(at, kMarkBytes) & kMarks) == kMarks;
}

// Whether the `size` bytes at `at` hold a "T"; 16 bytes are read at a
// time, so up to 15 more must be stored behind them.
template <typename Lanes>
bool holds_tee(const char* at, std::size_t size) {
  for (std::size_t k = 0; k < size; k += 16) {
    uint32_t tees = Lanes::equal16(at + k, 'T');
    if (size - k < 16) tees &= (uint32_t{1} << (size - k)) - 1;
    if (tees != 0) return true;
  }
  return false;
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
    if (!bytes::is_digit(*at)) return -1;
    value = value * 10 + (*at - '0');
  }
  return value;
}

}  // namespace written

// The record lines as TALMAIL writes them that stand one after another in
// stored bytes, read from the first on, through the masks of `Lanes`.
template <typename Lanes>
class WrittenLinesOf {
 public:
  // `stored`: the bytes stored from a line's start on, which must stay
  // where they are while lines are read; lines are read while they start
  // among its first `room` bytes.
  WrittenLinesOf(std::string_view stored, std::size_t room)
      : at_(stored.data()), size_(stored.size()), room_(std::min(room, stored.size())) {}

  // Reads the line at position() into `parts`, and moves behind it: its
  // length with its line end.  0 when it is no record line as TALMAIL
  // writes it, when it is longer than written::kLongest, when it starts at
  // or behind `room`, or when fewer than written::kStored bytes are stored
  // from its start; position() then stays at its start, and every later
  // call gives 0 too.  The parts are views of the stored bytes, and
  // written::kStored of them stand from the line's start on: at least
  // eight stand from the start of each part.
  std::size_t next(RecordParts& parts) {
    std::size_t length = read(parts);
    if (length == 0) {
      room_ = 0;
    } else {
      line_ += length;
    }
    return length;
  }
  // Where the next line starts: the bytes read so far.
  std::size_t position() const { return line_; }

 private:
  std::size_t read(RecordParts& parts) {
    using namespace written;
    if (line_ >= room_ || size_ - line_ < kStored) return 0;
    const char* at = at_ + line_;
    if (!stamp_start<Lanes>(at) || !bytes::is_digit(at[16]) || !mark_at(at + kStamp, kSiteMark)) {
      return 0;
    }
    // The stamp and " Site: " hold no stop; the line's first four are the
    // commas in front of To, From and Len and the line end.
    Stops stops(at + kSite);
    std::size_t to = kSite + stops.next();
    std::size_t from = kSite + stops.next();
    std::size_t len = kSite + stops.next();
    std::size_t end = kSite + stops.next();
    if (end >= kLongest || !mark_at(at + to, kToMark) || !mark_at(at + from, kFromMark) ||
        !mark_at(at + len, kLenMark) || holds_tee<Lanes>(at + kSite, to - kSite)) {
      return 0;
    }
    std::size_t number = len + kLenMark.size();
    int64_t amount = number <= end ? digits_before(at + end, end - number) : -1;
    if (amount < 0) return 0;
    std::size_t length = end + 1;
    if (at[end] == '\r' && at[end + 1] == '\n') {
      ++length;
    } else if (at[end] != '\n') {
      return 0;
    }
    std::size_t user = to + kToMark.size();
    std::size_t sender = from + kFromMark.size();
    parts.stamp = std::string_view(at, kStamp);
    parts.site = std::string_view(at + kSite, to - kSite);
    parts.user = trimmed_user(std::string_view(at + user, from - user));
    parts.sender = std::string_view(at + sender, len - sender);
    parts.amount = amount;
    parts.named = true;
    return length;
  }

  // The stops of the two groups from `at` on, taken one by one from the
  // first, without a branch that depends on where they stand.
  class Stops {
   public:
    explicit Stops(const char* at)
        : front_(Lanes::equal_or_control(at, ',')),
          back_(Lanes::equal_or_control(at + written::kGroup, ',')) {}
    // Where the next stop stands, counted from `at`; 2 * kGroup when none
    // is left.
    std::size_t next() {
      bool in_front = front_ != 0;
      std::size_t at = in_front ? static_cast<std::size_t>(std::countr_zero(front_))
                                : written::kGroup + std::countr_zero(back_);
      back_ = in_front ? back_ : back_ & (back_ - 1);
      front_ &= front_ - 1;
      return at;
    }

   private:
    uint64_t front_;
    uint64_t back_;
  };

  const char* at_;
  std::size_t size_;
  std::size_t room_;
  std::size_t line_ = 0;
};

// The reader that code inlined where it is called uses.
using WrittenLines = WrittenLinesOf<bytes::FixedLanes>;

}  // namespace talmail
