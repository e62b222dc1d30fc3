// PNR: recording, profile analysis and subtraction against the profile.

#include "dsp/repair/pnr_denoiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "repair_rig.h"
#include "settings/pnr_settings.h"

namespace kalvora {
namespace {

using test::RepairRig;

// Blocks of 512 samples without overlap; the stage takes them as they are.
struct PnrBench {
  PnrBench() : rig(9, 0), settings(std::make_unique<PnrSettings>()) {
    stage = std::make_unique<PnrDenoiser>(&rig.workspace, settings.get());
  }
  void feed(const std::vector<float>& mono, int32_t block, int32_t channels = 2) {
    for (int32_t c = 0; c < channels; ++c) {
      for (int32_t j = 0; j < 512; ++j) rig.planes[c * kPlaneStride + j] = mono[block * 512 + j];
    }
    stage->process(&rig.context, spectrum.data(), rig.planes.data(), channels, 0);
  }
  RepairRig rig;
  std::unique_ptr<PnrSettings> settings;
  std::unique_ptr<PnrDenoiser> stage;
  std::vector<float> spectrum = std::vector<float>(4096 + 8);
};

// Hum on bin 8 of the 512-point blocks (about 689 Hz) plus white noise.
std::vector<float> pnr_hum_noise(int32_t blocks, uint32_t seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> dist(0.0f, 100.0f);
  std::vector<float> out(static_cast<size_t>(blocks) * 512);
  for (size_t t = 0; t < out.size(); ++t) {
    out[t] = 1500.0f * static_cast<float>(std::sin(2 * std::numbers::pi * 8.0 * t / 512.0)) + dist(gen);
  }
  return out;
}

TEST(PnrDenoiser, NothingIsSubtractedBeforeAProfileExists) {
  PnrBench b;
  const std::vector<float> x = pnr_hum_noise(1, 1);
  b.feed(x, 0);
  for (int32_t j = 0; j < 512; ++j) ASSERT_NEAR(b.rig.planes[j], x[j], 1e-2f) << j;
  EXPECT_EQ(b.settings->profile_loaded[0], 0);
}

TEST(PnrDenoiser, RecordingStopsAt1023FramesAndRestartsOnGeometryChange) {
  PnrBench b;
  const std::vector<float> x = pnr_hum_noise(1, 2);
  b.settings->collect_data = 1;
  for (int32_t i = 0; i < 5; ++i) b.feed(x, 0);
  EXPECT_EQ(b.stage->collected_frames(), 5);
  // One channel instead of two: the recording starts again.
  b.feed(x, 0, 1);
  EXPECT_EQ(b.stage->collected_frames(), 1);
  for (int32_t i = 0; i < 1100; ++i) b.feed(x, 0, 1);
  EXPECT_EQ(b.stage->collected_frames(), 1023);
  EXPECT_EQ(b.settings->collect_data, 0);
  EXPECT_EQ(b.settings->profile_loaded[0], 1);
  // Identical frames: minimum and mean are the frame, the spread 0.
  const PnrNoiseProfile& p = b.settings->profiles[0];
  EXPECT_EQ(p.block_size, 512);
  EXPECT_EQ(p.channels, 1);
  EXPECT_NEAR(p.average[0][8], p.minimum[0][8], 1e-4f * p.minimum[0][8]);
  EXPECT_NEAR(p.sigma[0][8], 0.0f, 1e-3f * p.average[0][8]);
}

// Trimming fractions outside 0..1 or NaN never move a position off the list;
// too few frames leave an invalidated profile.
TEST(PnrDenoiser, AnalysisTrimmingStaysInsideTheRecording) {
  struct TrimCase {
    float low, high;
    bool valid;
  };
  const TrimCase cases[] = {
      {0.0f, 0.0f, true}, {-3.0f, 0.1f, true}, {0.1f, -4.0f, true}, {7.0f, 0.0f, false}, {std::nanf(""), 0.1f, true},
      {0.1f, std::nanf(""), false},
  };
  const std::vector<float> x = pnr_hum_noise(3, 3);
  for (const TrimCase& tc : cases) {
    SCOPED_TRACE(tc.low);
    PnrBench b;
    b.settings->ignore_lowest = tc.low;
    b.settings->ignore_highest = tc.high;
    b.settings->collect_data = 1;
    for (int32_t i = 0; i < 3; ++i) b.feed(x, i);
    b.settings->collect_data = 0;
    b.feed(x, 0);
    EXPECT_EQ(b.stage->analysed_frames(), 3);
    EXPECT_EQ(b.settings->profiles[0].block_size, tc.valid ? 512 : 0);
  }
}

// A loaded profile that does not fit the running geometry is never applied,
// and the next block does not analyse it away.
TEST(PnrDenoiser, LoadedProfileOfAnotherGeometryIsKeptButNotApplied) {
  PnrBench b;
  PnrNoiseProfile& p = b.settings->profiles[0];
  p.block_size = 1024;
  p.overlap = 0;
  p.channels = 2;
  for (int32_t k = 0; k < 513; ++k) p.minimum[0][k] = p.average[0][k] = 1e6f;
  std::fill(std::begin(b.settings->profile_loaded), std::end(b.settings->profile_loaded), 1);
  const std::vector<float> x = pnr_hum_noise(1, 4);
  b.feed(x, 0);
  for (int32_t j = 0; j < 512; ++j) ASSERT_EQ(b.rig.planes[j], x[j]) << j;
  EXPECT_EQ(p.block_size, 1024);
  EXPECT_EQ(b.settings->profile_loaded[0], 1);
  EXPECT_EQ(b.settings->profile_loaded[1], 0);
}

// After recording hum and noise, the hum line goes, the noise drops, and a
// loud tone well above the profile keeps its level.
TEST(PnrDenoiser, RemovesRecordedHumAndNoiseAndKeepsATone) {
  PnrBench b;
  const std::vector<float> noise = pnr_hum_noise(80, 5);
  b.settings->collect_data = 1;
  for (int32_t i = 0; i < 60; ++i) b.feed(noise, i);
  b.settings->collect_data = 0;

  double tone_dot = 0.0, tone_norm = 0.0, residual = 0.0, disturbance = 0.0, hum_dot = 0.0;
  for (int32_t i = 60; i < 80; ++i) {
    std::vector<float> mixed(noise.begin() + i * 512, noise.begin() + (i + 1) * 512);
    std::vector<float> tone(512);
    for (int32_t j = 0; j < 512; ++j) {
      tone[j] = 8000.0f * static_cast<float>(std::sin(2 * std::numbers::pi * 40.0 * j / 512.0));
      mixed[j] += tone[j];
    }
    std::vector<float> block(80 * 512, 0.0f);
    std::copy(mixed.begin(), mixed.end(), block.begin());
    b.feed(block, 0);
    for (int32_t j = 0; j < 512; ++j) {
      const double out = b.rig.planes[j];
      tone_dot += out * tone[j];
      tone_norm += static_cast<double>(tone[j]) * tone[j];
      const double d = mixed[j] - tone[j];
      residual += (out - tone[j]) * (out - tone[j]);
      disturbance += d * d;
      hum_dot += out * std::sin(2 * std::numbers::pi * 8.0 * j / 512.0);
    }
  }
  EXPECT_NEAR(tone_dot / tone_norm, 1.0, 0.02);
  EXPECT_LT(residual, 0.25 * disturbance);
  // Hum amplitude left: 2 x projection / count, against 1500 in.
  EXPECT_LT(std::fabs(2.0 * hum_dot / (20 * 512)), 0.05 * 1500.0);
}

}  // namespace
}  // namespace kalvora
