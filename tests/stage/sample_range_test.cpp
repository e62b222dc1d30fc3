// The stage-boundary guard: NaN, infinities and magnitudes at or beyond
// 4e8 are counted and silenced wherever they sit in a plane, at its start,
// in its middle or in the tail a wide vector step leaves over; every other
// sample keeps its bits.

#include "stage/sample_range.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace kalvora {
namespace {

TEST(SampleRange, CountsAndSilencesWhatLeavesTheRangeAnywhereInAPlane) {
  const float outside[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), 4.0e8f, -4.0e8f, 1.0e30f};
  const float inside[] = {0.0f, -0.0f, 32767.0f, -32768.0f, 3.99e8f, -3.99e8f, 1.0e-40f};
  for (const int32_t length : {1, 7, 8, 9, 31, 33, 4099}) {
    SCOPED_TRACE(length);
    std::vector<float> plane(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) plane[i] = inside[i % 7] * (i % 3 == 0 ? 1.0f : 0.5f);
    // Out-of-range samples at the start, at the end and every 5th in between.
    int32_t placed = 0;
    for (int32_t i = 0; i < length; ++i) {
      if (i == 0 || i == length - 1 || i % 5 == 2) {
        plane[i] = outside[placed % 6];
        ++placed;
      }
    }
    const std::vector<float> before = plane;
    EXPECT_EQ(count_outside_sample_range(plane.data(), length), placed);
    EXPECT_EQ(silence_outside_sample_range(plane.data(), length), placed);
    for (int32_t i = 0; i < length; ++i) {
      const bool was_outside = i == 0 || i == length - 1 || i % 5 == 2;
      const float expected = was_outside ? 0.0f : before[i];
      EXPECT_EQ(std::bit_cast<uint32_t>(plane[i]), std::bit_cast<uint32_t>(expected)) << i;
    }
    EXPECT_EQ(count_outside_sample_range(plane.data(), length), 0);
  }
}

// A place's own bound: magnitudes at or beyond it count, and NaN, at every
// vector width's tail.
TEST(SampleRange, CountsWhatLeavesALowerBound) {
  for (const int32_t length : {1, 8, 9, 33}) {
    SCOPED_TRACE(length);
    std::vector<float> plane(static_cast<size_t>(length), 65535.9f);
    plane.back() = -65536.0f;
    if (length > 1) plane[length / 2] = std::numeric_limits<float>::quiet_NaN();
    const int32_t expected = length > 1 ? 2 : 1;
    EXPECT_EQ(count_outside_level(plane.data(), length, 65536.0f), expected);
    EXPECT_EQ(count_planes_outside_level(plane.data(), 0, 3, length, 65536.0f), 3 * expected);
    silence_planes(plane.data(), 0, 1, length);
    EXPECT_EQ(count_outside_level(plane.data(), length, 1.0e-30f), 0);
  }
}

}  // namespace
}  // namespace kalvora
