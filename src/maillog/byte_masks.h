// The byte masks that the readers of the mail log look at the stored bytes
// through: bit k of a mask stands for byte k.  Each set of lanes gives the
// same masks; the plain one a byte at a time, the others as many bytes at
// once as the processor compares.  This header is the one place that says
// which sets a build has: the plain one everywhere, SSE2 and AVX2 on
// x86-64 (AVX2 only where the processor has it, asked at run time).
//
// A set of lanes `L` gives:
//   L::equal(at, c)             64 bytes: those that are `c`
//   L::equal_or_control(at, c)  64 bytes: those that are `c` or below a blank
//   L::starts(at, mark)         64 bytes: those where `mark` begins, the
//                               bytes of a mark begun in them readable
//   L::equal16(at, c)           16 bytes: those that are `c`
//   L::digits16(at)             16 bytes: the digits
//   L::letters16(at)            16 bytes: the letters of either case
//   L::same16(at, pattern)      16 bytes: those that are the byte of `pattern`
//                                         at the same place
// Every byte a mask stands for must be readable; none behind them is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace talmail::bytes {

// The sets, for code that picks one at run time.
enum class LaneSet { kPlain, kSse2, kAvx2 };

inline constexpr std::size_t kMaskBytes = 64;

inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
inline bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_control(char c) {
  return static_cast<unsigned char>(c) < 0x20;
}

// A byte at a time: where no other set is built, and what the others must
// give.
struct PlainLanes {
  template <std::size_t kCount, typename Test>
  static uint64_t mask(const char* at, Test test) {
    uint64_t bits = 0;
    for (std::size_t k = 0; k < kCount; ++k)
      bits |= uint64_t{test(at[k], k)} << k;
    return bits;
  }
  static uint64_t equal(const char* at, char c) {
    return mask<kMaskBytes>(at, [c](char b, std::size_t) { return b == c; });
  }
  static uint64_t equal_or_control(const char* at, char c) {
    return mask<kMaskBytes>(at, [c](char b, std::size_t) { return b == c || is_control(b); });
  }
  static uint64_t starts(const char* at, std::string_view mark) {
    return mask<kMaskBytes>(at, [at, mark](char, std::size_t k) {
      return std::string_view(at + k, mark.size()) == mark;
    });
  }
  static uint32_t equal16(const char* at, char c) {
    return static_cast<uint32_t>(mask<16>(at, [c](char b, std::size_t) { return b == c; }));
  }
  static uint32_t digits16(const char* at) {
    return static_cast<uint32_t>(mask<16>(at, [](char b, std::size_t) { return is_digit(b); }));
  }
  static uint32_t letters16(const char* at) {
    return static_cast<uint32_t>(mask<16>(at, [](char b, std::size_t) { return is_letter(b); }));
  }
  static uint32_t same16(const char* at, const char* pattern) {
    return static_cast<uint32_t>(
        mask<16>(at, [pattern](char b, std::size_t k) { return b == pattern[k]; }));
  }
};

#if defined(__x86_64__)

// Sixteen bytes at a time: every x86-64 processor has them.
struct Sse2Lanes {
  static __m128i load(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }
  static uint32_t bits(__m128i hits) { return static_cast<uint32_t>(_mm_movemask_epi8(hits)); }
  // The bytes at most `most` above `from`, as bytes of all ones.
  static __m128i in_range(__m128i bytes, char from, char most) {
    __m128i above = _mm_sub_epi8(bytes, _mm_set1_epi8(from));
    return _mm_cmpeq_epi8(_mm_min_epu8(above, _mm_set1_epi8(most)), above);
  }
  static __m128i equal_or_control(__m128i bytes, char c) {
    // A control character is at most 0x1f: below the blank.
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1f)), bytes);
    return _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)), control);
  }
  template <typename Test>
  static uint64_t mask64(const char* at, Test test) {
    uint64_t mask = 0;
    for (std::size_t k = 0; k < kMaskBytes / 16; ++k)
      mask |= uint64_t{bits(test(load(at + 16 * k)))} << (16 * k);
    return mask;
  }
  static uint64_t equal(const char* at, char c) {
    return mask64(at, [c](__m128i b) { return _mm_cmpeq_epi8(b, _mm_set1_epi8(c)); });
  }
  static uint64_t equal_or_control(const char* at, char c) {
    return mask64(at, [c](__m128i b) { return equal_or_control(b, c); });
  }
  static uint64_t starts(const char* at, std::string_view mark) {
    uint64_t mask = 0;
    for (std::size_t k = 0; k < kMaskBytes / 16; ++k) {
      __m128i hits = _mm_set1_epi8(-1);
      for (std::size_t i = 0; i < mark.size(); ++i)
        hits = _mm_and_si128(hits, _mm_cmpeq_epi8(load(at + 16 * k + i), _mm_set1_epi8(mark[i])));
      mask |= uint64_t{bits(hits)} << (16 * k);
    }
    return mask;
  }
  static uint32_t equal16(const char* at, char c) {
    return bits(_mm_cmpeq_epi8(load(at), _mm_set1_epi8(c)));
  }
  static uint32_t digits16(const char* at) { return bits(in_range(load(at), '0', 9)); }
  // Either case: a letter with 0x20 added is a small one.
  static uint32_t letters16(const char* at) {
    return bits(in_range(_mm_or_si128(load(at), _mm_set1_epi8(0x20)), 'a', 25));
  }
  static uint32_t same16(const char* at, const char* pattern) {
    return bits(_mm_cmpeq_epi8(load(at), load(pattern)));
  }
};

// Thirty-two bytes at a time for the masks of 64.  Its functions are
// compiled for AVX2 alone: they are called from a function compiled for it
// too, which inlines them (gnu::flatten), and only where has_avx2().
struct Avx2Lanes : Sse2Lanes {
  [[gnu::target("avx2")]] static __m256i load32(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  [[gnu::target("avx2")]] static uint64_t bits32(__m256i hits) {
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hits))};
  }
  [[gnu::target("avx2")]] static uint64_t equal(const char* at, char c) {
    __m256i wanted = _mm256_set1_epi8(c);
    return bits32(_mm256_cmpeq_epi8(load32(at), wanted)) |
           bits32(_mm256_cmpeq_epi8(load32(at + 32), wanted)) << 32;
  }
  [[gnu::target("avx2")]] static __m256i equal_or_control32(__m256i bytes, char c) {
    __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, _mm256_set1_epi8(0x1f)), bytes);
    return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c)), control);
  }
  [[gnu::target("avx2")]] static uint64_t equal_or_control(const char* at, char c) {
    return bits32(equal_or_control32(load32(at), c)) |
           bits32(equal_or_control32(load32(at + 32), c)) << 32;
  }
  [[gnu::target("avx2")]] static uint64_t starts32(const char* at, std::string_view mark) {
    __m256i hits = _mm256_set1_epi8(-1);
    for (std::size_t i = 0; i < mark.size(); ++i)
      hits = _mm256_and_si256(hits, _mm256_cmpeq_epi8(load32(at + i), _mm256_set1_epi8(mark[i])));
    return bits32(hits);
  }
  [[gnu::target("avx2")]] static uint64_t starts(const char* at, std::string_view mark) {
    return starts32(at, mark) | starts32(at + 32, mark) << 32;
  }
};

inline bool has_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

// The lanes that every processor of the build has, for code that is
// inlined where it is called.
using FixedLanes = Sse2Lanes;

inline LaneSet best_lane_set() {
  return has_avx2() ? LaneSet::kAvx2 : LaneSet::kSse2;
}

#else

inline bool has_avx2() {
  return false;
}

using FixedLanes = PlainLanes;

inline LaneSet best_lane_set() {
  return LaneSet::kPlain;
}

#endif

// Every set this processor runs, the plain one first: the fast ones must
// give what it gives.
inline std::vector<LaneSet> lane_sets_here() {
  std::vector<LaneSet> sets{LaneSet::kPlain};
  if (best_lane_set() != LaneSet::kPlain) sets.push_back(LaneSet::kSse2);
  if (has_avx2()) sets.push_back(LaneSet::kAvx2);
  return sets;
}

}  // namespace talmail::bytes
