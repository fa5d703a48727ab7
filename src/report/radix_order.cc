#include "report/radix_order.h"

#include <array>
#include <cstddef>

namespace talmail::report {
namespace {

// Eleven bits a pass: six passes cover the key, their counts stay in the
// nearest cache.
constexpr unsigned kDigitBits = 11;
constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
constexpr uint64_t kDigitMask = kDigits - 1;

}  // namespace

void radix_order(std::vector<KeyedRow>& rows) {
  std::vector<KeyedRow> moved(rows.size());
  for (unsigned shift = 0; shift < 64; shift += kDigitBits) {
    std::array<std::size_t, kDigits> count{};
    for (const KeyedRow& r : rows)
      ++count[(r.key >> shift) & kDigitMask];
    // A digit that all keys share leaves the order as it is.
    if (!rows.empty() && count[(rows.front().key >> shift) & kDigitMask] == rows.size()) continue;
    std::size_t start = 0;
    for (std::size_t& c : count) {
      std::size_t n = c;
      c = start;
      start += n;
    }
    for (const KeyedRow& r : rows)
      moved[count[(r.key >> shift) & kDigitMask]++] = r;
    rows.swap(moved);
  }
}

}  // namespace talmail::report
