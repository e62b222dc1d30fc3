// Stable float sort behind the repair stages' percentile picks.

#include "dsp/common/sort_floats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace kalvora {
namespace {

TEST(SortFloats, ShortCountsChangeNothing) {
  // The count is signed, and a negative one must act as an empty range rather than turn into a
  // huge size.
  for (const int32_t count : {-3, 0, 1}) {
    std::vector<float> values = {3.0f, 1.0f, 2.0f};
    std::vector<float> scratch = {9.0f, 9.0f, 9.0f};
    sort_floats(values.data(), scratch.data(), count);
    EXPECT_EQ(values, (std::vector<float>{3.0f, 1.0f, 2.0f})) << count;
    EXPECT_EQ(scratch, (std::vector<float>{9.0f, 9.0f, 9.0f})) << count;
  }
}

TEST(SortFloats, SortsAscendingAndKeepsEqualValuesInOrder) {
  std::vector<float> values(1024), scratch(1024);
  for (int32_t i = 0; i < 1024; ++i) values[i] = static_cast<float>(1024 - i);
  sort_floats(values.data(), scratch.data(), 1024);
  for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(values[i], static_cast<float>(i + 1)) << i;

  // 0 and -0 compare equal; a stable sort keeps their sign order.
  std::vector<float> zeros = {0.0f, -0.0f, -1.0f, 0.0f, -0.0f};
  sort_floats(zeros.data(), scratch.data(), 5);
  // Minus one comes first, then the zeros in the order they had: +, -, +, -.
  const uint32_t signs[] = {0xbf800000u, 0u, 0x80000000u, 0u, 0x80000000u};
  // Compared as bits, since == takes 0 and -0 for the same value.
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(std::bit_cast<uint32_t>(zeros[i]), signs[i]) << i;
}

// Every ordered comparison with a NaN is false, so no sorted order is defined for this input; the
// test asks only that the seven values come back, in whatever order.
TEST(SortFloats, NanNeverLosesAValue) {
  std::vector<float> values = {5.0f, std::nanf(""), 1.0f, 4.0f, std::nanf(""), 2.0f, 3.0f};
  std::vector<float> scratch(values.size());
  sort_floats(values.data(), scratch.data(), static_cast<int32_t>(values.size()));
  std::vector<float> numbers;
  int32_t nans = 0;
  for (const float v : values) {
    if (std::isnan(v)) {
      ++nans;
    } else {
      numbers.push_back(v);
    }
  }
  EXPECT_EQ(nans, 2);
  // std::sort needs a strict weak ordering, which NaNs break, so they are counted apart and only
  // the numbers are sorted.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, 5.0f}));
}

}  // namespace
}  // namespace kalvora
