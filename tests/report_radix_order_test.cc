// The order of the report's large tables of names: keys in a few passes,
// checked against a sort that compares them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "report/radix_order.h"
#include "support/report_support.h"

using talmail::report::KeyedRow;
using talmail::report::largest_first;
using talmail::report::radix_order;

namespace {

std::vector<uint32_t> rows_of(const std::vector<KeyedRow>& keyed) {
  std::vector<uint32_t> rows;
  for (const KeyedRow& k : keyed)
    rows.push_back(k.row);
  return rows;
}

// The rows of `keys` as a stable comparing sort orders them.
std::vector<uint32_t> compared(const std::vector<uint64_t>& keys) {
  std::vector<uint32_t> rows(keys.size());
  for (uint32_t k = 0; k < rows.size(); ++k)
    rows[k] = k;
  std::stable_sort(rows.begin(), rows.end(),
                   [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  return rows;
}

std::vector<uint32_t> radix(const std::vector<uint64_t>& keys) {
  std::vector<KeyedRow> keyed;
  for (uint32_t k = 0; k < keys.size(); ++k)
    keyed.push_back({keys[k], k});
  radix_order(keyed);
  return rows_of(keyed);
}

TEST(ReportRadixOrder, OrdersAsAComparingSort) {
  std::mt19937_64 random(7);
  std::vector<std::vector<uint64_t>> cases = {
      {},
      {5},
      {3, 3, 3, 3},                                          // every digit shared: no pass
      {1ull << 63, 0, ~0ull, 1ull << 62, (1ull << 63) + 1},  // only the top digit differs
      {2048, 1, 2047, 2049, 0, 4096},                        // digits across a pass's edge
  };
  std::vector<uint64_t> many, few_values, high_bits;
  for (int k = 0; k < 5000; ++k) {
    many.push_back(random());
    few_values.push_back(random() % 7);  // long runs of equal keys keep their order
    high_bits.push_back(random() << 44);
  }
  cases.push_back(many);
  cases.push_back(few_values);
  cases.push_back(high_bits);
  for (const std::vector<uint64_t>& keys : cases)
    EXPECT_EQ(radix(keys), compared(keys)) << keys.size() << " keys";
}

TEST(ReportRadixOrder, LargestFirstOrdersSignedValuesDownwards) {
  std::vector<int64_t> values = {
      0, -1, 1, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), 42, -42};
  std::vector<int64_t> by_key = values;
  std::sort(by_key.begin(), by_key.end(),
            [](int64_t a, int64_t b) { return largest_first(a) < largest_first(b); });
  std::vector<int64_t> downwards = values;
  std::sort(downwards.begin(), downwards.end(), std::greater<>());
  EXPECT_EQ(by_key, downwards);
}

// Senders and recipients by bytes, largest first, and by name where the
// bytes are the same.
TEST(ReportRadixOrder, NamesByBytesThenByName) {
  std::mt19937 random(11);
  std::string log;
  for (int line = 0; line < 4000; ++line) {
    std::string sender = "p" + std::to_string(random() % 700) + "@far.uucp";
    std::string to = random() % 2 ? "anna" : "r" + std::to_string(random() % 300) + "@else.org";
    log += "02-Mar-1996 07:45 Site: oakhub, To: " + to + ", From: " + sender +
           ", Len: " + std::to_string(random() % 4 * 100) + "\n";
  }
  talmail::report::Report report = testing_support::report_of(log);
  for (const auto* names : {&report.senders, &report.recipients}) {
    ASSERT_GT(names->size(), 100u);
    for (std::size_t k = 1; k < names->size(); ++k) {
      const auto& a = (*names)[k - 1];
      const auto& b = (*names)[k];
      EXPECT_TRUE(a.tally.bytes > b.tally.bytes ||
                  (a.tally.bytes == b.tally.bytes && a.name < b.name))
          << a.name << " " << a.tally.bytes << " before " << b.name << " " << b.tally.bytes;
    }
  }
}

}  // namespace
