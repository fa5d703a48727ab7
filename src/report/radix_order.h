// Orders many rows by a 64-bit key in a few passes over them: a report has
// tens of thousands of senders, and a sort that compares them spends most
// of its time on branches it cannot foresee.
#pragma once

#include <cstdint>
#include <vector>

namespace talmail::report {

// A row's key and where the row stands.
struct KeyedRow {
  uint64_t key;
  uint32_t row;
};

// Puts `rows` in ascending order of key; rows of the same key stay in the
// order they came in.  Takes as much memory again for the time it runs.
void radix_order(std::vector<KeyedRow>& rows);

// The key that orders signed values largest first.
inline uint64_t largest_first(int64_t value) {
  return ~(static_cast<uint64_t>(value) ^ (uint64_t{1} << 63));
}

}  // namespace talmail::report
