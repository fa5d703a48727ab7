#include "common/amounts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct SumCase {
  int64_t sum;
  int64_t amount;
  int64_t added;       // add_amounts(sum, amount)
  int64_t subtracted;  // subtract_amounts(sum, amount)
};

const SumCase kSums[] = {
    {0, 0, 0, 0},
    {1200, 34, 1234, 1166},
    {-5, 3, -2, -8},
    // One short of each limit still adds up exactly.
    {kMax - 1, 1, kMax, kMax - 2},
    {kMin + 1, -1, kMin, kMin + 2},
    // Past a limit the sum stops there instead of wrapping to the other end.
    {kMax, 1, kMax, kMax - 1},
    {kMax, kMax, kMax, 0},
    {kMin, -1, kMin, kMin + 1},
    {kMin, kMin, kMin, 0},
    {kMax, -1, kMax - 1, kMax},
    {kMin, 1, kMin + 1, kMin},
    {kMax, kMin, -1, kMax},
    {kMin, kMax, -1, kMin},
    {-1, kMin, kMin, kMax},
    {0, kMin, kMin, kMax},
};

TEST(Amounts, AddAndSubtractStopAtTheLimits) {
  for (const SumCase& c : kSums) {
    SCOPED_TRACE(testing::Message() << c.sum << " and " << c.amount);
    EXPECT_EQ(c.added, talmail::add_amounts(c.sum, c.amount));
    EXPECT_EQ(c.subtracted, talmail::subtract_amounts(c.sum, c.amount));
  }
}

}  // namespace
