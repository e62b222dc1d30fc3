#include <gtest/gtest.h>

#include <cmath>

#include "dsp/output/power_meter_60s.h"

namespace kalvora {
namespace {

TEST(PowerMeter60s, FullScaleReadsItsLevelAgainstTheReference) {
  PowerMeter60s meter;
  meter.rate = 44100.0f;
  float fill = -1.0f;
  for (int block = 1; block <= 3; ++block) {
    for (int i = 0; i < 1024; ++i) meter.add_sample(40000.0f);  // clamped to 32767
    EXPECT_EQ(meter.length, 2584);
    EXPECT_NEAR(meter.read(&fill), 32767.0 / 5869.854, 1e-3);
    EXPECT_FLOAT_EQ(fill, block / 2584.0f);
  }
}

TEST(PowerMeter60s, OnlyTheLastSampleOfABlockCompletesIt) {
  PowerMeter60s meter;
  meter.rate = 48000.0f;
  for (int i = 0; i < 1023; ++i) meter.add_sample(1000.0f);
  EXPECT_EQ(meter.filled, 0);
  EXPECT_EQ(meter.total, 0);
  meter.add_sample(1000.0f);
  EXPECT_EQ(meter.filled, 1);
  EXPECT_EQ(meter.total, 1024000000);
  meter.reset();
  EXPECT_EQ(meter.total, 0);
  EXPECT_EQ(meter.length, 0);
}

// Less than half a block in a minute (the rate before the first refresh):
// the reading follows the last block alone.
TEST(PowerMeter60s, WithoutAMinuteTheLastBlockIsTheReading) {
  PowerMeter60s meter;
  for (float level : {1000.0f, 2000.0f}) {
    for (int i = 0; i < 1024; ++i) meter.add_sample(level);
    EXPECT_NEAR(meter.read(nullptr), level * 0.000170362f, 1e-4f);
  }
}

}  // namespace
}  // namespace kalvora
