// The radix sort of bin magnitudes against std::sort with greater-than, which
// the hole filler's codec detector relied on: the same sequence, bit for bit,
// or a refusal that leaves the values as they were.
#include "dsp/repair/magnitude_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace kalvora {
namespace {

std::vector<uint32_t> bits_of(const std::vector<float>& values) {
  std::vector<uint32_t> bits;
  for (float v : values) bits.push_back(std::bit_cast<uint32_t>(v));
  return bits;
}

struct SortCase {
  const char* name;
  std::vector<float> values;
};

std::vector<float> spectrum_like(uint32_t seed, int32_t count) {
  // Magnitudes of a 16-bit frame: from exact zeros to millions, with repeats.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> exponent(-3.0f, 7.0f);
  std::vector<float> values(count);
  for (float& v : values) v = std::pow(10.0f, exponent(generator));
  for (int32_t i = 0; i < count; i += 7) values[i] = values[(i * 3) % count];
  for (int32_t i = 5; i < count; i += 41) values[i] = 0.0f;
  return values;
}

// Values within a few per cent of each other, in random order: they share
// their top bits, so the sort must order them by the low ones.
std::vector<float> crowded(uint32_t seed, int32_t count, float low, float high) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> value(low, high);
  std::vector<float> values(count);
  for (float& v : values) v = value(generator);
  return values;
}

std::vector<SortCase> sort_cases() {
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = std::numeric_limits<float>::denorm_min();
  return {
      {"Spectrum", spectrum_like(1, 513)},
      {"AnotherSpectrum", spectrum_like(2, 513)},
      {"AllEqual", std::vector<float>(513, 3.5f)},
      {"AllZero", std::vector<float>(513, 0.0f)},
      // Keys that share some bytes and differ in others.
      {"CloseValues", {1.0f, std::nextafter(1.0f, 2.0f), 1.0f, std::nextafter(1.0f, 0.0f), 1.5f, 1.25f}},
      {"Extremes", {tiny, inf, 0.0f, std::numeric_limits<float>::max(), 1e-38f, 2.0f * tiny, inf}},
      {"One", {42.0f}},
      {"None", {}},
      {"AllCrowded", crowded(3, 513, 1000.0f, 1010.0f)},
      // Runs of some thirty keys sharing their top two bytes, and of a few.
      {"CrowdedRuns", crowded(6, 513, 1000.0f, 1100.0f)},
      {"ShortRuns", crowded(7, 513, 1000.0f, 2000.0f)},
      // A few more than the small buckets' limit, among spread values.
      {"SomeCrowded", [] {
         std::vector<float> values = spectrum_like(4, 400);
         for (const float v : crowded(5, 20, 2.0f, 2.1f)) values.push_back(v);
         return values;
       }()},
  };
}

TEST(MagnitudeSort, GivesTheComparisonSortsSequence) {
  for (const SortCase& tc : sort_cases()) {
    SCOPED_TRACE(tc.name);
    std::vector<float> expected = tc.values;
    std::sort(expected.begin(), expected.end(), [](float a, float b) { return a > b; });
    std::vector<float> sorted = tc.values;
    std::vector<uint32_t> keys(2 * sorted.size());
    ASSERT_TRUE(sort_magnitudes_descending(sorted.data(), static_cast<int32_t>(sorted.size()), keys.data(),
                                           keys.data() + sorted.size()));
    EXPECT_EQ(bits_of(sorted), bits_of(expected));
  }
}

// NaN and signed values do not order by their bits: the sort refuses them and
// leaves the values for the comparison sort.
TEST(MagnitudeSort, RefusesValuesWhoseBitsMisorder) {
  const std::vector<float> refused[] = {
      {1.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f},
      {1.0f, -0.0f, 2.0f},
      {3.0f, 1.0f, -2.0f},
  };
  for (const std::vector<float>& values : refused) {
    std::vector<float> copy = values;
    std::vector<uint32_t> keys(2 * copy.size());
    EXPECT_FALSE(sort_magnitudes_descending(copy.data(), static_cast<int32_t>(copy.size()), keys.data(),
                                            keys.data() + copy.size()));
    EXPECT_EQ(bits_of(copy), bits_of(values));
  }
}

}  // namespace
}  // namespace kalvora
