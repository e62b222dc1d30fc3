// Band processor B as a stand-alone stage, block by block.

#include "dsp/dynamics/band_dynamics_b.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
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
  // Both records point at the struct's own core, so an edit to records.core reaches the detector
  // and the envelope alike. A copied KindBRecords would still point at the core it was copied
  // from.
  KindBRecords() {
    detector.core = &core;
    envelope.core = &core;
    detector.reset_defaults();
    envelope.reset_defaults();
  }
};

struct KindBRun {
  // Members initialise in this order: the stage takes pointers into records and rig, so it must be
  // declared after both, and it is destroyed before them.
  KindBRecords records;
  test::BandStageRig rig{11};
  BandDynamicsB stage{rig.workspaces, &records.envelope};
  uint8_t direction = 0;

  double run_sine(double amplitude, int blocks) { return rig.run_sine(stage, &direction, amplitude, blocks); }
};

// Bands whose smoothing radii alternate, smoothed in one call, give each
// channel the bits of smoothing it alone: groups of the same radius form
// across bands that are not neighbours.
TEST(BandDynamicsBStage, SmoothingTogetherEqualsEachChannelAlone) {
  constexpr int kBands = 5;
  constexpr int kChannels = 2;
  test::BandStageRig rig{11};
  KindBRecords records[kBands];
  std::vector<std::unique_ptr<BandDynamicsB>> bands;
  for (int b = 0; b < kBands; ++b) {
    // Bands 0, 2 and 4 get 200 and bands 1 and 3 get 70, so no two neighbours share a radius.
    records[b].envelope.lowpass_filter_frequency = b % 2 == 0 ? 200.0f : 70.0f;
    records[b].core.threshold = 1500.0f + 400.0f * static_cast<float>(b);
    bands.push_back(std::make_unique<BandDynamicsB>(rig.workspaces, &records[b].envelope));
  }
  rig.load_block(0, kChannels, [](int64_t t, int c) {
    return test::sine_at(25000.0, 90.0 * (c + 1), t, 44100.0f) + test::sine_at(6000.0, 2300.0 + 700.0 * c, t, 44100.0f);
  });
  BandDynamicsB* members[kBands * kChannels];
  int32_t channels[kBands * kChannels];
  for (int b = 0; b < kBands; ++b) {
    BandDynamicsB& band = *bands[b];
    ASSERT_TRUE(band.prepare_block(rig.context.get()));
    for (int c = 0; c < kChannels; ++c) {
      // Each band works on its own copy, so all five start from the same signal.
      std::copy(plane(rig.planes.data(), c), plane(rig.planes.data(), c) + rig.length(),
                plane(band.input_planes(), c));
      band.prepare_weighted_signal(band.input_planes(), band.normalized_planes(), c, band.fft_work_buffer());
      band.compute_band_gains(band.normalized_planes(), c, nullptr, 0, rig.length(), 1.0f);
      // The lists are flat, one entry per band and channel: band 3, channel 1 lands at 3 x 2 + 1 =
      // 7.
      members[b * kChannels + c] = &band;
      channels[b * kChannels + c] = c;
    }
  }
  BandDynamicsB::smooth_gains_together(members, channels, kBands * kChannels);
  // Copied out now, because the second pass writes its results to the same smoothed gains.
  std::vector<float> together;
  for (int b = 0; b < kBands; ++b) {
    for (int c = 0; c < kChannels; ++c) {
      const float* g = bands[b]->smoothed_gains(c);
      together.insert(together.end(), g, g + rig.length());
    }
  }
  std::vector<float> alone;
  for (int b = 0; b < kBands; ++b) {
    for (int c = 0; c < kChannels; ++c) {
      bands[b]->smooth_channel_gains(c);
      const float* g = bands[b]->smoothed_gains(c);
      alone.insert(alone.end(), g, g + rig.length());
    }
  }
  ASSERT_EQ(together.size(), alone.size());
  // A comparison of bits, with no tolerance: even 0.0 against -0.0 would fail.
  EXPECT_EQ(std::memcmp(together.data(), alone.data(), sizeof(float) * alone.size()), 0);
  int reduced = 0;
  // With all gains at 1 both passes would agree trivially, so at least one must show real
  // reduction.
  for (float g : alone) reduced += g < 0.99f ? 1 : 0;
  EXPECT_GT(reduced, 0) << "the test signal must reach the thresholds";
  // Buffers go back in the reverse order of the prepare_block calls, band 4 first.
  for (int b = kBands - 1; b >= 0; --b) bands[b]->release_block_buffers();
}

TEST(BandDynamicsBStage, LoudAndQuietInputsConvergeInLevel) {
  KindBRun loud;
  KindBRun quiet;
  // The amplitudes differ by a factor of 4, about 12 dB, so the outputs below must end less than
  // about 8 dB apart.
  const double in_difference = test::level_db(60000.0) - test::level_db(15000.0);
  const double loud_out = loud.run_sine(60000.0, 40);
  const double quiet_out = quiet.run_sine(15000.0, 40);
  ASSERT_TRUE(std::isfinite(loud_out) && std::isfinite(quiet_out));
  // The run's result is compared as an RMS value: a sine of peak 15000 has 15000 / sqrt(2), about
  // 10607.
  EXPECT_NEAR(test::level_db(quiet_out), test::level_db(15000.0 / std::sqrt(2.0)), 1.0);
  EXPECT_LT(test::level_db(loud_out) - test::level_db(quiet_out), in_difference - 4.0);
}

TEST(BandDynamicsBStage, RatioOneWithoutLimitLeavesTheLevel) {
  KindBRun run;
  run.records.core.ratio = 1.0f;
  // Ratio 1 alone does not rule out the limiter. This level lies above the 2,000,000 from which
  // the gain loop's switch tests expect the limit to be off.
  run.records.core.limit_level = 3000000.0f;
  for (int k = 0; k < 6; ++k) {
    run.rig.load_block(k, 2, [](int64_t t, int c) { return test::sine_at(20000.0, 300.0 * (c + 1), t, 44100.0f); });
    const std::vector<float> before = run.rig.planes;
    run.stage.process(run.rig.context.get(), run.rig.planes.data(), 2, &run.direction);
    // Above 16384 neighbouring floats lie about 0.002 apart, so there this tolerance accepts only
    // the identical value; smaller samples may differ by a rounding.
    for (size_t i = 0; i < 2 * kPlaneStride; ++i) ASSERT_NEAR(run.rig.planes[i], before[i], 1e-3f) << i;
  }
}

TEST(BandDynamicsBStage, EachBlockReturnsItsBuffersAndTurnsTheDirectionOnce) {
  KindBRun run;
  run.run_sine(30000.0, 1);
  EXPECT_EQ(run.rig.pool->claimed_count(), 0);
  // One inversion per block, 0 to 1 and back to 0, where processor A's toggle turns once per loop.
  EXPECT_EQ(run.direction, 1);
  run.run_sine(30000.0, 1);
  EXPECT_EQ(run.direction, 0);
}

TEST(BandDynamicsBStage, ABlockLongerThanTheGainArraysPassesUnchanged) {
  KindBRun run;
  // The order and the length must agree: 2^13 = 8192.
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
  // Each processed block adds one entry, hence 3 after three blocks.
  EXPECT_EQ(run.stage.output_channel(1).gain_histogram_total, 3u);
  run.stage.clear_state();
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(run.stage.output_channel(c).gain_histogram_total, 0u);
    // The bins are checked as well as the total, since resetting the total alone would leave old
    // counts behind.
    for (uint64_t count : run.stage.output_channel(c).gain_histogram) EXPECT_EQ(count, 0u);
  }
}

}  // namespace
}  // namespace kalvora
