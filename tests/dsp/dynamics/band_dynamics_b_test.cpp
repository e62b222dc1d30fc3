// Band processor B as a stand-alone stage, block by block.

#include "dsp/dynamics/band_dynamics_b.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "band_stage_rig.h"
#include "settings/compressor_settings.h"

namespace kalvora {
namespace {

// The second single-band compressor's records with their defaults.
struct KindBRecords {
  CompressorSettings core;
  CompressorDetectorSettings detector{kCompressorKindSingleband2, false};
  CompressorEnvelopeSettings envelope;
  KindBRecords() {
    detector.core = &core;
    envelope.core = &core;
    detector.reset_defaults();
    envelope.reset_defaults();
  }
};

struct KindBRun {
  KindBRecords records;
  test::BandStageRig rig{11};
  BandDynamicsB stage{rig.workspaces, &records.envelope};
  uint8_t direction = 0;

  double run_sine(double amplitude, int blocks) { return rig.run_sine(stage, &direction, amplitude, blocks); }
};

TEST(BandDynamicsBStage, LoudAndQuietInputsConvergeInLevel) {
  KindBRun loud;
  KindBRun quiet;
  const double in_difference = test::level_db(60000.0) - test::level_db(15000.0);
  const double loud_out = loud.run_sine(60000.0, 40);
  const double quiet_out = quiet.run_sine(15000.0, 40);
  ASSERT_TRUE(std::isfinite(loud_out) && std::isfinite(quiet_out));
  EXPECT_NEAR(test::level_db(quiet_out), test::level_db(15000.0 / std::sqrt(2.0)), 1.0);
  EXPECT_LT(test::level_db(loud_out) - test::level_db(quiet_out), in_difference - 4.0);
}

TEST(BandDynamicsBStage, RatioOneWithoutLimitLeavesTheLevel) {
  KindBRun run;
  run.records.core.ratio = 1.0f;
  run.records.core.limit_level = 3000000.0f;
  for (int k = 0; k < 6; ++k) {
    run.rig.load_block(k, 2, [](int64_t t, int c) { return test::sine_at(20000.0, 300.0 * (c + 1), t, 44100.0f); });
    const std::vector<float> before = run.rig.planes;
    run.stage.process(run.rig.context.get(), run.rig.planes.data(), 2, &run.direction);
    for (size_t i = 0; i < 2 * kPlaneStride; ++i) ASSERT_NEAR(run.rig.planes[i], before[i], 1e-3f) << i;
  }
}

TEST(BandDynamicsBStage, EachBlockReturnsItsBuffersAndTurnsTheDirectionOnce) {
  KindBRun run;
  run.run_sine(30000.0, 1);
  EXPECT_EQ(run.rig.pool->claimed_count(), 0);
  EXPECT_EQ(run.direction, 1);
  run.run_sine(30000.0, 1);
  EXPECT_EQ(run.direction, 0);
}

TEST(BandDynamicsBStage, ABlockLongerThanTheGainArraysPassesUnchanged) {
  KindBRun run;
  run.rig.context->fft_order = 13;
  run.rig.context->block_length = 8192;
  for (size_t i = 0; i < run.rig.planes.size(); ++i) run.rig.planes[i] = 50000.0f * std::sin(0.01f * i);
  const std::vector<float> before = run.rig.planes;
  run.stage.process(run.rig.context.get(), run.rig.planes.data(), 2, &run.direction);
  EXPECT_EQ(run.rig.planes, before);
  EXPECT_EQ(run.rig.pool->claimed_count(), 0);
}

TEST(BandDynamicsBStage, ClearStateEmptiesTheGainHistograms) {
  KindBRun run;
  run.run_sine(60000.0, 3);
  EXPECT_EQ(run.stage.output_channel(1).gain_histogram_total, 3u);
  run.stage.clear_state();
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(run.stage.output_channel(c).gain_histogram_total, 0u);
    for (uint64_t count : run.stage.output_channel(c).gain_histogram) EXPECT_EQ(count, 0u);
  }
}

}  // namespace
}  // namespace kalvora
