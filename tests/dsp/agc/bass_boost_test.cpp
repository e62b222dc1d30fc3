#include "dsp/agc/bass_boost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "agc_rig.h"
#include "platform/fft.h"
#include "settings/dynamics_group_settings.h"

namespace kalvora {
namespace {

using test::LevelRig;

// Amplitude of the bin-centred frequency k / n of channel c.
double boost_bin_amplitude(const std::vector<float>& pairs, int32_t n, int32_t k, int c = 0) {
  double re = 0.0, im = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    re += pairs[2 * i + c] * std::cos(2.0 * std::numbers::pi * k * i / n);
    im += pairs[2 * i + c] * std::sin(2.0 * std::numbers::pi * k * i / n);
  }
  return 2.0 * std::hypot(re, im) / n;
}

// Bass on bin `bass`, highs on bin `highs`, both channels.
std::vector<float> bass_and_highs(int32_t n, int32_t bass, double bass_level, int32_t highs, double highs_level) {
  std::vector<float> pairs(2 * n);
  for (int32_t i = 0; i < n; ++i)
    pairs[2 * i] = pairs[2 * i + 1] =
        static_cast<float>(bass_level * std::sin(2 * std::numbers::pi * bass * i / n) +
                           highs_level * std::sin(2 * std::numbers::pi * highs * i / n));
  return pairs;
}

class BassBoostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_fft_tables();
    workspace = make_stage_workspace(true);
  }
  void TearDown() override { free_stage_workspace(workspace); }
  StageWorkspace workspace;
};

// Strength 0 hands the block back up to rounding (the drive's P x 1/P and,
// for short blocks, the window round trip are both 1); with "Difference" it
// gives silence. A drive of 0 counts as 0.01.
TEST_F(BassBoostTest, StrengthZeroIsTransparentAndItsDifferenceSilent) {
  struct Case {
    int32_t order;
    float drive;
    uint8_t preserve;
  };
  for (const Case c : {Case{11, 0.5f, 0}, Case{10, 0.0f, 1}, Case{9, 3.0f, 0}, Case{9, 0.5f, 1}}) {
    SCOPED_TRACE(c.order);
    const int32_t n = 1 << c.order;
    LevelRig rig(n, 0, 44100.0f);
    BassBoostSettings s;
    s.strength = 0.0f;
    s.drive = c.drive;
    s.preserve_louder_peaks = c.preserve;
    auto stage = std::make_unique<BassBoost>(workspace, nullptr, &s);
    stage->clip_level = 4000.0f;
    const std::vector<float> in = bass_and_highs(n, 2, 9000.0, n / 20, 3000.0);
    std::vector<float> out = in;
    stage->process(&rig.context, nullptr, out.data());
    for (int32_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(out[i], in[i], 0.02f) << i;
    s.difference = 1;
    stage->process(&rig.context, nullptr, out.data());
    for (float v : out) ASSERT_EQ(v, 0.0f);
  }
}

// The sine curve has slope pi/2 at zero: quiet bass comes back pi/2 louder;
// loud bass is held near the ceiling (a rounded square wave whose
// fundamental is at most 4/pi of it); the highs pass untouched. The meters
// read the bass level over the ceiling before and after shaping.
TEST_F(BassBoostTest, QuietBassIsRaisedLoudBassHeldAtTheCeiling) {
  const int32_t n = 2048;  // bin 2 = 43 Hz, bin 93 = 2 kHz
  LevelRig rig(n, 0, 44100.0f);
  struct Case {
    double bass;
    double expected_ratio;  // bass out / bass in
    double tolerance;
  };
  const float ceiling = 4000.0f;
  for (const Case c : {Case{200.0, std::numbers::pi / 2, 0.01}, Case{16000.0, 4.0 / std::numbers::pi * ceiling / 16000.0, 0.03}}) {
    SCOPED_TRACE(c.bass);
    BassBoostSettings s;
    s.strength = 1.0f;
    s.drive = 0.5f;  // P = 1
    s.preserve_louder_peaks = 0;
    // 43 Hz lies wholly in the low band, its harmonics up to 200 Hz pass.
    s.input_lowpass_start = 100.0f;
    s.input_lowpass_end = 200.0f;
    s.output_lowpass_start = 200.0f;
    s.output_lowpass_end = 300.0f;
    auto stage = std::make_unique<BassBoost>(workspace, nullptr, &s);
    stage->clip_level = ceiling;
    const std::vector<float> in = bass_and_highs(n, 2, c.bass, 93, 3000.0);
    std::vector<float> out = in;
    stage->process(&rig.context, nullptr, out.data());
    EXPECT_NEAR(boost_bin_amplitude(out, n, 2) / c.bass, c.expected_ratio, c.tolerance);
    EXPECT_NEAR(boost_bin_amplitude(out, n, 93), 3000.0, 1.0);
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_NEAR(stage->input_peak[ch], c.bass / ceiling, 0.01 * c.bass / ceiling);
      EXPECT_EQ(stage->input_recent[ch], stage->input_peak[ch]);
    }
    EXPECT_EQ(stage->meter_restart, 0);
    EXPECT_EQ(stage->input_fresh, 1);
    if (c.bass < ceiling) {
      EXPECT_NEAR(stage->output_peak[0], std::numbers::pi / 2 * c.bass / ceiling, 0.02);
    }
  }
}

// With "Preserve louder peaks" the bass above the ceiling stays in the block:
// only the part below it is reshaped, so loud bass keeps most of its level.
TEST_F(BassBoostTest, PreservedPeaksKeepLoudBass) {
  const int32_t n = 2048;
  LevelRig rig(n, 0, 44100.0f);
  BassBoostSettings s;
  s.strength = 1.0f;
  s.drive = 0.5f;
  s.preserve_louder_peaks = 1;
  auto stage = std::make_unique<BassBoost>(workspace, nullptr, &s);
  stage->clip_level = 4000.0f;
  const std::vector<float> in = bass_and_highs(n, 2, 16000.0, 93, 3000.0);
  std::vector<float> out = in;
  stage->process(&rig.context, nullptr, out.data());
  EXPECT_GT(boost_bin_amplitude(out, n, 2), 15000.0);
  for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace kalvora
