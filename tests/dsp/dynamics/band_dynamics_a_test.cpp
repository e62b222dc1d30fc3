// Band processor A as a stand-alone stage, block by block.

#include "dsp/dynamics/band_dynamics_a.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "band_stage_rig.h"
#include "settings/compressor_settings.h"

namespace kalvora {
namespace {

// The records of the second single-band compressor, with their defaults:
// peak detection, threshold 16384, ratio 6, feedback 1.
struct KindARecords {
  CompressorSettings core;
  CompressorDetectorSettings detector{kCompressorKindSingleband2, false};
  KindARecords() {
    detector.core = &core;
    detector.reset_defaults();
  }
};

struct KindARun {
  KindARecords records;
  test::BandStageRig rig{11};
  BandDynamicsA stage{rig.workspaces[0], &records.detector};
  uint8_t toggle = 0;

  double run_sine(double amplitude, int blocks) { return rig.run_sine(stage, &toggle, amplitude, blocks); }
};

TEST(BandDynamicsAStage, LoudAndQuietInputsConvergeInLevel) {
  KindARun loud;
  KindARun quiet;
  const double in_difference = test::level_db(60000.0) - test::level_db(15000.0);
  const double loud_out = loud.run_sine(60000.0, 40);
  const double quiet_out = quiet.run_sine(15000.0, 40);
  ASSERT_TRUE(std::isfinite(loud_out) && std::isfinite(quiet_out));
  // The quiet sine stays below the threshold of 16384 and passes.
  EXPECT_NEAR(test::level_db(quiet_out), test::level_db(15000.0 / std::sqrt(2.0)), 0.5);
  EXPECT_LT(test::level_db(loud_out) - test::level_db(quiet_out), in_difference - 4.0);
  // Feedback 1 detects the output: with s = 1 - 1/6 the output's excess over
  // the threshold is the input's divided by 1 + s (in dB).
  const double input_excess = test::level_db(60000.0 / 16384.0);
  const double output_excess = test::level_db(loud_out * std::sqrt(2.0) / 16384.0);
  EXPECT_NEAR(output_excess, input_excess / (1.0 + 5.0 / 6.0), 1.0);
}

TEST(BandDynamicsAStage, RatioOneLeavesTheSignalBitForBit) {
  KindARun run;
  run.records.core.ratio = 1.0f;
  for (int k = 0; k < 6; ++k) {
    run.rig.load_block(k, 2, [](int64_t t, int c) { return test::sine_at(20000.0, 300.0 * (c + 1), t, 44100.0f); });
    const std::vector<float> before = run.rig.planes;
    run.stage.process(run.rig.context.get(), run.rig.planes.data(), 2, &run.toggle);
    ASSERT_EQ(run.rig.planes, before) << "block " << k;
  }
}

TEST(BandDynamicsAStage, EachBlockReturnsItsBuffersAndTurnsTheToggleTwice) {
  KindARun run;
  run.run_sine(30000.0, 1);
  EXPECT_EQ(run.rig.pool->claimed_count(), 0);
  EXPECT_EQ(run.toggle, 0);  // loops one and two each invert it
  run.records.detector.block_detector = 1;  // three loops
  run.run_sine(30000.0, 1);
  EXPECT_EQ(run.rig.pool->claimed_count(), 0);
  EXPECT_EQ(run.toggle, 1);
}

TEST(BandDynamicsAStage, ABlockLongerThanTheTracksPassesUnchanged) {
  KindARun run;
  run.rig.context->fft_order = 13;
  run.rig.context->block_length = 8192;
  for (size_t i = 0; i < run.rig.planes.size(); ++i) run.rig.planes[i] = 50000.0f * std::sin(0.01f * i);
  const std::vector<float> before = run.rig.planes;
  run.stage.process(run.rig.context.get(), run.rig.planes.data(), 2, &run.toggle);
  EXPECT_EQ(run.rig.planes, before);
  EXPECT_EQ(run.rig.pool->claimed_count(), 0);
}

TEST(BandDynamicsAStage, ClearStateEmptiesTheGainHistograms) {
  KindARun run;
  run.run_sine(60000.0, 3);
  EXPECT_EQ(run.stage.kernel_channel(0).gain_histogram_total, 3u);
  run.stage.clear_state();
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(run.stage.kernel_channel(c).gain_histogram_total, 0u);
    for (uint64_t count : run.stage.kernel_channel(c).gain_histogram) EXPECT_EQ(count, 0u);
  }
}

// A reset after loud blocks leaves the stage as a fresh one: the same blocks
// then come out bit for bit alike, with either detector.
TEST(BandDynamicsAStage, ResetAfterUseMatchesAFreshStage) {
  for (uint8_t block_detector : {uint8_t{0}, uint8_t{1}}) {
    KindARun used;
    KindARun fresh;
    used.records.detector.block_detector = block_detector;
    fresh.records.detector.block_detector = block_detector;
    used.run_sine(60000.0, 5);
    used.stage.reset();
    used.toggle = 0;
    for (int k = 0; k < 4; ++k) {
      auto signal = [](int64_t t, int c) { return test::sine_at(40000.0, 2500.0 + 300.0 * c, t, 44100.0f); };
      used.rig.load_block(k, 2, signal);
      fresh.rig.load_block(k, 2, signal);
      used.stage.process(used.rig.context.get(), used.rig.planes.data(), 2, &used.toggle);
      fresh.stage.process(fresh.rig.context.get(), fresh.rig.planes.data(), 2, &fresh.toggle);
      ASSERT_EQ(used.rig.planes, fresh.rig.planes) << "detector " << int{block_detector} << ", block " << k;
    }
  }
}

TEST(BandDynamicsAStage, LevelCorrectionAndOutputGainFollowTheDensity) {
  KindARun run;
  run.records.core.density = 2.0f;
  run.records.core.ratio = 4.0f;
  run.records.core.feedback = 0.0f;
  run.run_sine(1000.0, 1);
  // Feedback 0: e = 1/ratio, so the correction is 2^-0.25 and the output
  // gain 2 x 2^-0.25.
  EXPECT_NEAR(run.stage.level_correction, std::pow(2.0, -0.25), 1e-6);
  EXPECT_NEAR(run.stage.band_output_gain, 2.0 * std::pow(2.0, -0.25), 1e-6);
}

}  // namespace
}  // namespace kalvora
