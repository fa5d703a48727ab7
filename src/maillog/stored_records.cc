#include "maillog/stored_records.h"

#include <bit>
#include <cstdint>

#include "maillog/byte_masks.h"
#include "platform/text_file.h"

namespace talmail {
namespace {

constexpr std::size_t kChunk = bytes::kMaskBytes;

// Bit i stands for byte i of a chunk.
struct Marks {
  uint64_t line_ends = 0;
  uint64_t crs = 0;
  uint64_t tos = 0;  // where "To:" begins
  uint64_t as = 0;   // where an "A" stands, as an Amount line begins
};

uint64_t below(std::size_t bit) {
  return bit >= kChunk ? ~uint64_t{0} : (uint64_t{1} << bit) - 1;
}

uint64_t lowest_bit(uint64_t bits) {
  return bits & (~bits + 1);
}

std::size_t highest(uint64_t bits) {
  return kChunk - 1 - static_cast<std::size_t>(std::countl_zero(bits));
}

// What every kept line holds.
constexpr std::string_view kRecordMark = "To:";
// A "To:" that begins in the last two bytes of a chunk ends in the next.
constexpr std::size_t kLookAhead = kRecordMark.size() - 1;

// The marks of the 64 bytes at `at`, with kLookAhead more readable behind
// them.
template <typename Lanes>
Marks marks_of_chunk(const char* at) {
  Marks marks;
  marks.line_ends = Lanes::equal(at, '\n');
  marks.crs = Lanes::equal(at, '\r');
  marks.as = Lanes::equal(at, 'A');
  marks.tos = Lanes::starts(at, kRecordMark);
  return marks;
}

// The marks of the last bytes, fewer than a chunk and its look-ahead: of a
// copy, the bytes behind them none.  Once a scan, a byte at a time, out of
// the way of the loop.
[[gnu::noinline]] Marks marks_of_last(std::string_view last) {
  char chunk[kChunk + kLookAhead] = {};
  last.copy(chunk, sizeof chunk);
  return marks_of_chunk<bytes::PlainLanes>(chunk);
}

template <typename Lanes>
Marks marks_at(std::string_view stored, std::size_t base) {
  std::string_view from = stored.substr(base);
  if (from.size() >= kChunk + kLookAhead) return marks_of_chunk<Lanes>(from.data());
  return marks_of_last(from);
}

// The scan's state between chunks: that of the line it is in, which began
// at `start`.
struct Scan {
  std::size_t start = 0;
  bool holds_to = false;
  bool spoilt = false;      // a stray CR, or it begins with "A"
  bool line_behind = true;  // the previous chunk ended with an LF
  bool cr_behind = false;   // ... with a CR
};

// The lines are judged a chunk at a time: every condition is a mask of the
// chunk's bytes, and only a chunk with a line that fails one is looked at
// line by line.  A line that begins with "A" is left to the line reader,
// which tells an Amount line from a record.
template <typename Lanes>
std::size_t scan_lines(std::string_view stored) {
  Scan scan;
  for (std::size_t base = 0; base < stored.size(); base += kChunk) {
    std::size_t count = std::min(kChunk, stored.size() - base);
    Marks marks = marks_at<Lanes>(stored, base);
    uint64_t inside = below(count);
    uint64_t ends = marks.line_ends;
    // Every CR stands right before an LF and every LF right behind a CR
    // exactly when the CRs, one byte on, are the LFs.
    uint64_t stray = ((marks.crs << 1) | uint64_t{scan.cr_behind}) ^ ends;
    uint64_t starts = (ends << 1) | uint64_t{scan.line_behind};
    uint64_t spoiling = (stray | (starts & marks.as)) & inside;
    // A carry set off by each "To:" runs up to the LF behind it: the LFs
    // it reaches end lines that hold one.  What carries out of the chunk
    // is that of the line that goes on.
    uint64_t sum = 0;
    bool carried = __builtin_add_overflow(~ends, marks.tos, &sum);
    carried = __builtin_add_overflow(sum, uint64_t{scan.holds_to}, &sum) || carried;
    uint64_t bad = ends & ~sum;
    // The line that a spoiling byte stands in ends at the next LF.
    if (spoiling != 0) bad |= lowest_bit(ends & ~(lowest_bit(spoiling) - 1));
    uint64_t first_end = lowest_bit(ends);
    std::size_t first_length =
        base + static_cast<std::size_t>(std::countr_zero(first_end)) - scan.start;
    if (scan.spoilt || first_length > dos::File::kLongestLine + 1) bad |= first_end;
    if (bad != 0) {
      uint64_t in_front = ends & (lowest_bit(bad) - 1);
      return in_front != 0 ? base + highest(in_front) + 1 : scan.start;
    }
    uint64_t tail = inside;
    if (ends != 0) {
      scan.start = base + highest(ends) + 1;
      scan.spoilt = false;
      tail &= ~below(highest(ends) + 1);
    }
    scan.spoilt = scan.spoilt || (spoiling & tail) != 0;
    scan.holds_to = carried;
    scan.line_behind = (ends >> (kChunk - 1)) != 0;
    scan.cr_behind = (marks.crs >> (kChunk - 1)) != 0;
  }
  return scan.start;
}

#if defined(__x86_64__)
[[gnu::target("avx2"), gnu::flatten]] std::size_t scan_lines_avx2(std::string_view stored) {
  return scan_lines<bytes::Avx2Lanes>(stored);
}
#endif

}  // namespace

std::size_t stored_record_lines(std::string_view stored, bytes::LaneSet lanes) {
#if defined(__x86_64__)
  if (lanes == bytes::LaneSet::kAvx2) return scan_lines_avx2(stored);
  if (lanes == bytes::LaneSet::kSse2) return scan_lines<bytes::Sse2Lanes>(stored);
#endif
  return scan_lines<bytes::PlainLanes>(stored);
}

std::size_t stored_record_lines(std::string_view stored) {
  return stored_record_lines(stored, bytes::best_lane_set());
}

}  // namespace talmail
