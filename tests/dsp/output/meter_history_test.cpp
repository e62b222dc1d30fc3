#include "dsp/output/meter_history.h"

#include <gtest/gtest.h>

#include <memory>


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
  float peak_meter = 0.0f, min_gain_meter = 1.0f;
  MeterSources sources;
  sources.limiter_peak = &peak_meter;
  sources.limiter_min_gain = &min_gain_meter;
  history->oversampling = 2.0f;
  history->rate = 44100.0f;
  const HistoryRing& ring = history->ring(MeterHistory::kOutputLimiterRing);
  for (int block = 1; block <= 4; ++block) {
    peak_meter = 16383.5f * static_cast<float>(block);
    min_gain_meter = 0.5f;
    history->update(2048, sources, 1.0f);
    EXPECT_EQ(ring.index, block / 2) << block;
    if (block % 2 == 0) {
      EXPECT_NEAR(ring.a[block / 2 - 1], 0.5f * static_cast<float>(block), 1e-4f);
      EXPECT_FLOAT_EQ(ring.c[block / 2 - 1], 0.5f);
      EXPECT_FLOAT_EQ(ring.interval, 2048.0f / 44100.0f);
      EXPECT_EQ(peak_meter, 0.0f);
      EXPECT_EQ(min_gain_meter, 1.0f);
    }
  }
}

TEST(MeterHistory, RingsWrapAndAnIntervalNeedsARate) {
  auto history = std::make_unique<MeterHistory>();
  history->rate = 0.0f;
  for (int i = 0; i < HistoryRing::kEntries; ++i) history->update(2048, MeterSources{}, 1.0f);
  const HistoryRing& ring = history->ring(MeterHistory::kPowerRing);
  EXPECT_EQ(ring.index, 0);
  EXPECT_EQ(ring.interval, -1.0f);
  EXPECT_EQ(history->updated, 1);
}

TEST(MeterHistory, CpuLoadRingsTakeTheThreeTimersShares) {
  auto history = std::make_unique<MeterHistory>();
  history->rate = 44100.0f;
  history->cpu_load = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  history->update(2048, MeterSources{}, 1.0f);
  for (int k = 0; k < 3; ++k) {
    const HistoryRing& ring = history->ring(MeterHistory::kCpuLoadRings + k);
    EXPECT_FLOAT_EQ(ring.a[0], 0.1f + 0.2f * static_cast<float>(k));
    EXPECT_FLOAT_EQ(ring.b[0], 0.2f + 0.2f * static_cast<float>(k));
  }
}

// Each stage group: its meter values land in its rings, the meters it owns
// are set back, and a missing stage leaves its rings cleared.
TEST(MeterHistory, StageMetersReachTheirRingsAndAreSetBack) {
  auto history = std::make_unique<MeterHistory>();
  history->rate = 44100.0f;
  float clip_peaks[MeterSources::kBandPeaks];
  uint8_t clip_resets[MeterSources::kBandPeaks] = {};
  for (int i = 0; i < MeterSources::kBandPeaks; ++i) clip_peaks[i] = 0.01f * static_cast<float>(i);
  float boost_in[2] = {0.5f, 0.25f}, boost_out[2] = {0.75f, 0.125f};
  uint8_t boost_restart = 0;
  // Processor 1: share 1/4 on channel 0, a missing bass level on channel 1
  // (no entry); processor 2 absent.
  float bass[2] = {3.0f, 0.0f}, added[2] = {1.0f, 2.0f};
  MeterSources sources;
  sources.band_clip_peaks = clip_peaks;
  sources.band_clip_resets = clip_resets;
  sources.gate_present = 1;
  for (int i = 0; i < MeterSources::kGateGains; ++i) sources.gate_gains[i] = 1.0f - 0.05f * static_cast<float>(i);
  sources.gate_gains[13] = 10000.0f;  // a gate that has not run yet
  sources.boost_level_in = boost_in;
  sources.boost_level_out = boost_out;
  sources.boost_restart = &boost_restart;
  sources.bass_level[0] = bass;
  sources.added_level[0] = added;
  history->update(2048, sources, 1.0f);

  for (int i = 0; i < MeterSources::kBandPeaks; ++i) {
    const HistoryRing& ring = history->ring(MeterHistory::kBandPeakRings + i);
    EXPECT_EQ(ring.index, 1);
    EXPECT_FLOAT_EQ(ring.a[0], 0.01f * static_cast<float>(i));
    EXPECT_EQ(clip_resets[i], 1);
  }
  for (int i = 0; i < 13; ++i) {
    EXPECT_NEAR(history->ring(MeterHistory::kGateRings + i).a[0], 0.05f * static_cast<float>(i), 1e-6f);
  }
  EXPECT_EQ(history->ring(MeterHistory::kGateRings + 13).a[0], 0.0f);
  for (int ch = 0; ch < 2; ++ch) {
    const HistoryRing& ring = history->ring(MeterHistory::kBassBoostRings + ch);
    EXPECT_EQ(ring.a[0], boost_in[ch]);
    EXPECT_EQ(ring.b[0], boost_out[ch]);
  }
  EXPECT_EQ(boost_restart, 1);
  EXPECT_FLOAT_EQ(history->ring(MeterHistory::kTrueBassRings).a[0], 0.25f);
  EXPECT_EQ(history->ring(MeterHistory::kTrueBassRings).index, 1);
  EXPECT_EQ(history->ring(MeterHistory::kTrueBassRings + 1).index, 0);
  EXPECT_EQ(history->ring(MeterHistory::kTrueBassRings + 2).index, 0);
  for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(bass[ch] + added[ch], 0.0f);

  // Stages absent: their rings keep the cleared state.
  auto empty = std::make_unique<MeterHistory>();
  empty->update(2048, MeterSources{}, 1.0f);
  for (int ring : {MeterHistory::kBandPeakRings, MeterHistory::kGateRings, MeterHistory::kBassBoostRings,
                   MeterHistory::kTrueBassRings, MeterHistory::kOutputLimiterRing}) {
    EXPECT_EQ(empty->ring(ring).index, 0) << ring;
  }
}

}  // namespace
}  // namespace kalvora
