/*
 * Checks how the registry derives band frequencies from a band count, and how further items are
 * derived from those frequencies. Each test builds its own fixture registry. All but the
 * construction test then set counts or values by hand, call update_crossover_frequencies with a
 * mix of its four flags, and read current and default values back. The construction test needs no
 * call, because building the registry already lays out the frequencies.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fixture_registry.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"

namespace kalvora {
namespace {

using testing::FixtureRegistry;

std::vector<float> values(const ParameterRegistry& r, int32_t first_id) {
  std::vector<float> v;
  // The result of find_float is used unchecked, so all nine ids from first_id on must be float
  // items, including those above the band count.
  for (int32_t b = 0; b < 9; ++b) v.push_back(r.find_float(first_id + b)->current_value());
  return v;
}

std::vector<float> defaults(const ParameterRegistry& r, int32_t first_id) {
  std::vector<float> v;
  for (int32_t b = 0; b < 9; ++b) v.push_back(r.find_float(first_id + b)->default_value());
  return v;
}

TEST(Crossover, ConstructionLaysOutTheBuiltInFrequencies) {
  FixtureRegistry fixture;
  const ParameterRegistry& r = *fixture;
  // "Multiband Compressor 3" at 5 bands; above the count, steps of (24000 - 15000) / 5.
  EXPECT_EQ(values(r, 833), (std::vector<float>{40, 210, 860, 3600, 15000, 16800, 18600, 20400, 22200}));
  const double ratio = std::pow(15000.0 / 50.0, 0.25);
  // The expected values follow 2 + 1000 x ratio / frequency, capped at 40. With ratio 4.162, 40 Hz
  // gives about 106 and so 40, while 15000 Hz gives 2.277.
  EXPECT_FLOAT_EQ(r.find_float(2661)->current_value(), 40.0f);
  EXPECT_NEAR(r.find_float(2665)->current_value(), 2.0 + 1000.0 * ratio / 15000.0, 1e-5);
  EXPECT_FLOAT_EQ(r.find_float(2507)->current_value(), 0.0025f);
  EXPECT_FLOAT_EQ(r.find_float(2511)->current_value(), 0.04f);
  // Limiter items above the band count keep their own defaults.
  EXPECT_FLOAT_EQ(r.find_float(2512)->current_value(), 0.01f);
  EXPECT_EQ(r.find_float(833)->last_loaded(), 40.0f);

  EXPECT_EQ(values(r, 2204), (std::vector<float>{26, 59, 131, 296, 677, 1575, 3471, 7388, 14765}));
  EXPECT_EQ(values(r, 3207), (std::vector<float>{40, 100, 210, 420, 850, 1750, 3600, 7350, 15000}));
}

// One band is a special case: the steps are a fixed 1000 Hz, where the usual (24000 - 40) / 9
// would give about 2662.
TEST(Crossover, OneBandContinuesFromFortyHertz) {
  FixtureRegistry fixture;
  ParameterRegistry& r = *fixture;
  r.find_int(829)->set_value(1);
  r.update_crossover_frequencies(true, false, false, false);
  EXPECT_EQ(values(r, 833), (std::vector<float>{40, 1040, 2040, 3040, 4040, 5040, 6040, 7040, 8040}));
}

TEST(Crossover, AfterALoadOnlyTheDefaultsFollow) {
  FixtureRegistry fixture;
  ParameterRegistry& r = *fixture;
  r.find_int(829)->set_value(3);
  const float loaded[] = {100, 1000, 10000};
  for (int b = 0; b < 3; ++b) r.find_float(833 + b)->set_value(loaded[b]);
  const std::vector<float> before = values(r, 833);
  r.update_crossover_frequencies(false, false, false, false);
  EXPECT_EQ(values(r, 833), before);
  // Defaults: the loaded bands, then steps of (24000 - 10000) / 7 from the top band.
  EXPECT_EQ(defaults(r, 833), (std::vector<float>{100, 1000, 10000, 12000, 14000, 16000, 18000, 20000, 22000}));
  EXPECT_FLOAT_EQ(r.find_float(2661)->default_value(), std::min(2.0 + 1000.0 * 10.0 / 100.0, 40.0));
  EXPECT_FLOAT_EQ(r.find_float(2663)->default_value(), 2.0f + 1000.0f * 10.0f / 10000.0f);
}

// The third flag protects only the frequency's current value. Its default still moves to 40, and
// item 2661 is reset from 5 to 40.
TEST(Crossover, KeepingFrequencyValuesStillResetsTheDependentItems) {
  FixtureRegistry fixture;
  ParameterRegistry& r = *fixture;
  r.find_float(833)->set_value(55.0f);
  r.find_float(2661)->set_value(5.0f);
  r.update_crossover_frequencies(true, false, true, false);
  EXPECT_EQ(r.find_float(833)->current_value(), 55.0f);
  EXPECT_EQ(r.find_float(833)->default_value(), 40.0f);
  EXPECT_EQ(r.find_float(2661)->current_value(), 40.0f);
}

// The 1.0 values are marks: had the update touched the other sections, they would be gone.
TEST(Crossover, OnlyTheChosenSectionChanges) {
  FixtureRegistry fixture;
  ParameterRegistry& r = *fixture;
  r.find_int(3193)->set_value(2);
  r.find_float(833)->set_value(1.0f);
  r.find_float(2621)->set_value(1.0f);
  r.update_crossover_frequencies(true, false, false, true);
  EXPECT_EQ(values(r, 3207)[1], 15000.0f);
  EXPECT_EQ(r.find_float(833)->current_value(), 1.0f);
  EXPECT_EQ(r.find_float(2621)->current_value(), 1.0f);
}

}  // namespace
}  // namespace kalvora
