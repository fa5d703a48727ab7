#include "maillog/stored_records.h"

#include <bit>
#include <cstdint>

#include "maillog/log_line.h"
#include "platform/text_file.h"

#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace talmail {
namespace {

constexpr std::size_t kChunk = 64;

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

// The first `count` bytes of `bytes`: a "To:" that the end of `bytes` cuts
// is none.
Marks marks_of_bytes(std::string_view bytes, std::size_t count) {
  Marks marks;
  for (std::size_t i = 0; i < count; ++i) {
    uint64_t bit = uint64_t{1} << i;
    if (bytes[i] == '\n') marks.line_ends |= bit;
    if (bytes[i] == '\r') marks.crs |= bit;
    if (bytes[i] == 'A') marks.as |= bit;
    if (bytes.substr(i, 3) == "To:") marks.tos |= bit;
  }
  return marks;
}

// A "To:" that begins in the last two bytes of a chunk ends in the next.
constexpr std::size_t kLookAhead = 2;

#ifdef __x86_64__
__m128i equal_bytes(const char* bytes, char wanted) {
  return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
                        _mm_set1_epi8(wanted));
}

uint64_t bits_of(__m128i matches, std::size_t part) {
  return uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(matches))} << (16 * part);
}

// 64 bytes, with kLookAhead more readable behind them.
Marks marks_of_chunk(const char* bytes) {
  Marks marks;
  for (std::size_t part = 0; part < kChunk / 16; ++part) {
    const char* at = bytes + 16 * part;
    __m128i tee = equal_bytes(at, 'T');
    marks.line_ends |= bits_of(equal_bytes(at, '\n'), part);
    marks.crs |= bits_of(equal_bytes(at, '\r'), part);
    marks.as |= bits_of(equal_bytes(at, 'A'), part);
    __m128i to =
        _mm_and_si128(_mm_and_si128(tee, equal_bytes(at + 1, 'o')), equal_bytes(at + 2, ':'));
    marks.tos |= bits_of(to, part);
  }
  return marks;
}

[[gnu::target("avx2")]] inline __m256i equal_32_bytes(const char* bytes, char wanted) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)),
                           _mm256_set1_epi8(wanted));
}

[[gnu::target("avx2")]] inline uint64_t bits_of_32(__m256i matches, std::size_t part) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(matches))} << (32 * part);
}

// The same with 32 bytes at a time, where the processor has them.
[[gnu::target("avx2")]] Marks marks_of_chunk_avx2(const char* bytes) {
  Marks marks;
  for (std::size_t part = 0; part < kChunk / 32; ++part) {
    const char* at = bytes + 32 * part;
    marks.line_ends |= bits_of_32(equal_32_bytes(at, '\n'), part);
    marks.crs |= bits_of_32(equal_32_bytes(at, '\r'), part);
    marks.as |= bits_of_32(equal_32_bytes(at, 'A'), part);
    __m256i to =
        _mm256_and_si256(_mm256_and_si256(equal_32_bytes(at, 'T'), equal_32_bytes(at + 1, 'o')),
                         equal_32_bytes(at + 2, ':'));
    marks.tos |= bits_of_32(to, part);
  }
  return marks;
}
#else
Marks marks_of_chunk(const char* bytes) {
  return marks_of_bytes(std::string_view(bytes, kChunk + kLookAhead), kChunk);
}
#endif

template <Marks (*kMarksOfChunk)(const char*)>
Marks marks_at(std::string_view stored, std::size_t base) {
  std::string_view from = stored.substr(base);
  if (from.size() >= kChunk + kLookAhead) return kMarksOfChunk(from.data());
  return marks_of_bytes(from, std::min(kChunk, from.size()));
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
template <Marks (*kMarksOfChunk)(const char*)>
std::size_t scan_lines(std::string_view stored) {
  Scan scan;
  for (std::size_t base = 0; base < stored.size(); base += kChunk) {
    std::size_t count = std::min(kChunk, stored.size() - base);
    Marks marks = marks_at<kMarksOfChunk>(stored, base);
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

#ifdef __x86_64__
[[gnu::target("avx2"), gnu::flatten]] std::size_t scan_lines_avx2(std::string_view stored) {
  return scan_lines<marks_of_chunk_avx2>(stored);
}
#endif

}  // namespace

std::size_t stored_record_lines(std::string_view stored) {
#ifdef __x86_64__
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return scan_lines_avx2(stored);
#endif
  return scan_lines<marks_of_chunk>(stored);
}

}  // namespace talmail
