#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dsp/output/bs412_output_power.h"
#include "dsp/output/power_meter_60s.h"
#include "stage/setup_failure.h"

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

TEST(Bs412OutputPower, HistoryLengthIsOneMinuteOf256SampleBlocks) {
  EXPECT_EQ(Bs412OutputPower::history_length(44100.0f), 10336);
  EXPECT_EQ(Bs412OutputPower::history_length(48000.0f), 11250);
  EXPECT_EQ(Bs412OutputPower::history_length(1.0f), 0);
  EXPECT_EQ(Bs412OutputPower::history_length(std::numeric_limits<float>::quiet_NaN()), 0);
}

// Power of the multiplex a pair would make: (L + R)/2 squared plus the
// difference at -3 dB; not-a-number counts as silence on its own channel.
TEST(Bs412OutputPower, PairPowerPerBlock) {
  struct Case {
    float left, right;
    int64_t block_energy;
  };
  const Case cases[] = {{1000.0f, 1000.0f, 256LL * 1000000},
                        {1000.0f, -1000.0f, 256LL * 500000},
                        {std::numeric_limits<float>::quiet_NaN(), 1000.0f, 256LL * 375000},
                        {5e8f, 1000.0f, 256LL * 375000},
                        {40000.0f, 32767.0f, 256LL * 32767 * 32767}};
  for (const Case& c : cases) {
    Bs412OutputPower power;
    power.rate = 44100.0f;
    for (int i = 0; i < 256; ++i) power.feed_output_pair(c.left, c.right);
    EXPECT_EQ(power.output_length, 10336);
    EXPECT_NEAR(static_cast<double>(power.output_total), static_cast<double>(c.block_energy),
                1e-6 * static_cast<double>(c.block_energy))
        << c.left << " " << c.right;
  }
}

// The running total covers exactly the entries of the last minute.
TEST(Bs412OutputPower, TotalCoversTheLastMinute) {
  Bs412OutputPower power;
  power.rate = 2560.0f / 60.0f;  // ten blocks a minute
  float peaks[2] = {};
  power.output_peak_meter = peaks;
  power.output_peak_index = 1;
  for (int block = 1; block <= 13; ++block)
    for (int i = 0; i < 256; ++i) power.feed_output_sample(static_cast<float>(block));
  EXPECT_EQ(power.output_length, 10);
  int64_t expected = 0;
  for (int block = 4; block <= 13; ++block) expected += 256LL * block * block;
  EXPECT_EQ(power.output_total, expected);
  EXPECT_FLOAT_EQ(peaks[1], 13.0f / 32768.0f);
  EXPECT_NEAR(power.output_energy, 256.0 * 819.0, 1.0);  // sum of squares 1..13
}

std::string last_failure;
void record_failure(const char* message) { last_failure = message; }

TEST(Bs412OutputPower, ARateWithoutAMinuteOfHistoryIsRefused) {
  const SetupFailureHandler previous = set_setup_failure_handler(record_failure);
  last_failure.clear();
  Bs412OutputPower power;
  power.rate = 2.0f;
  for (int i = 0; i < 256; ++i) power.feed_output_sample(100.0f);
  set_setup_failure_handler(previous);
  EXPECT_EQ(last_failure, "Sample rate too low for the 60-second BS.412 power history.");
  EXPECT_EQ(power.output_total, 0);
}

}  // namespace
}  // namespace kalvora
