#include "dsp/output/meter_history.h"

#include <gtest/gtest.h>

#include <memory>

#include "dsp/output/output_peak_limiter.h"

namespace kalvora {
namespace {

TEST(MeterHistory, BlendGainModes) {
  EXPECT_FLOAT_EQ(MeterHistory::blend_gain(1, 0.5f, 0.5f), 0.75f);
  EXPECT_FLOAT_EQ(MeterHistory::blend_gain(2, 0.5f, 0.5f), 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(MeterHistory::blend_gain(0, 0.5f, 1.5f), 1.0f);
}

// 2048 samples at twofold oversampling are 1024 at the processing rate: a
// reading every second block. Each reading takes the output limiter's meters
// and sets them back.
TEST(MeterHistory, ReadsEvery2048SamplesAndResetsTheLimiterMeters) {
  auto history = std::make_unique<MeterHistory>();
  auto limiter = std::make_unique<OutputPeakLimiter>(StageWorkspace{}, nullptr);
  history->oversampling = 2.0f;
  history->rate = 44100.0f;
  const HistoryRing& ring = history->ring(MeterHistory::kOutputLimiterRing);
  for (int block = 1; block <= 4; ++block) {
    limiter->peak_meter = 16383.5f * static_cast<float>(block);
    limiter->min_gain_meter = 0.5f;
    history->update(2048, nullptr, limiter.get(), 1.0f);
    EXPECT_EQ(ring.index, block / 2) << block;
    if (block % 2 == 0) {
      EXPECT_NEAR(ring.a[block / 2 - 1], 0.5f * static_cast<float>(block), 1e-4f);
      EXPECT_FLOAT_EQ(ring.c[block / 2 - 1], 0.5f);
      EXPECT_FLOAT_EQ(ring.interval, 2048.0f / 44100.0f);
      EXPECT_EQ(limiter->peak_meter, 0.0f);
      EXPECT_EQ(limiter->min_gain_meter, 1.0f);
    }
  }
}

TEST(MeterHistory, RingsWrapAndAnIntervalNeedsARate) {
  auto history = std::make_unique<MeterHistory>();
  history->rate = 0.0f;
  for (int i = 0; i < HistoryRing::kEntries; ++i) history->update(2048, nullptr, nullptr, 1.0f);
  const HistoryRing& ring = history->ring(MeterHistory::kPowerRing);
  EXPECT_EQ(ring.index, 0);
  EXPECT_EQ(ring.interval, -1.0f);
  EXPECT_EQ(history->updated, 1);
}

TEST(MeterHistory, CpuLoadRingsTakeTheThreeTimersShares) {
  auto history = std::make_unique<MeterHistory>();
  history->rate = 44100.0f;
  history->cpu_load = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  history->update(2048, nullptr, nullptr, 1.0f);
  for (int k = 0; k < 3; ++k) {
    const HistoryRing& ring = history->ring(MeterHistory::kCpuLoadRings + k);
    EXPECT_FLOAT_EQ(ring.a[0], 0.1f + 0.2f * static_cast<float>(k));
    EXPECT_FLOAT_EQ(ring.b[0], 0.2f + 0.2f * static_cast<float>(k));
  }
}

}  // namespace
}  // namespace kalvora
