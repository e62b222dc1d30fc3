#include "dsp/agc/bass_protection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "agc_rig.h"
#include "platform/fft.h"
#include "settings/dynamics_group_settings.h"
#include "stage/scratch_pool.h"

namespace kalvora {
namespace {

using test::LevelRig;

double protection_bin_amplitude(const std::vector<float>& pairs, int32_t n, int32_t k) {
  double re = 0.0, im = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    re += pairs[2 * i] * std::cos(2.0 * std::numbers::pi * k * i / n);
    im += pairs[2 * i] * std::sin(2.0 * std::numbers::pi * k * i / n);
  }
  return 2.0 * std::hypot(re, im) / n;
}

// 43 Hz bass and 2 kHz highs at n = 2048, 44.1 kHz.
std::vector<float> protection_signal(double bass, double highs) {
  constexpr int32_t n = 2048;
  std::vector<float> pairs(2 * n);
  for (int32_t i = 0; i < n; ++i)
    pairs[2 * i] = pairs[2 * i + 1] = static_cast<float>(bass * std::sin(2 * std::numbers::pi * 2 * i / n) +
                                                         highs * std::sin(2 * std::numbers::pi * 93 * i / n));
  return pairs;
}

class BassProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_fft_tables();
    workspace = make_stage_workspace(true);
  }
  void TearDown() override { free_stage_workspace(workspace); }

  // Output 43 Hz amplitude over input, and the 2 kHz one.
  std::pair<double, double> run(BassProtectionSettings& s, float drive_offset, double bass) {
    LevelRig rig(2048, 0, 44100.0f);
    rig.context.scratch_pool = pool;
    auto stage = std::make_unique<BassProtection>(workspace, nullptr, &s);
    stage->drive_offset = drive_offset;
    std::vector<float> in = protection_signal(bass, 3000.0);
    const std::vector<float> kept = in;
    std::vector<float> out(in.size());
    stage->process(&rig.context, nullptr, in.data(), out.data());
    for (float v : out) EXPECT_TRUE(std::isfinite(v));
    return {protection_bin_amplitude(out, 2048, 2) / bass, protection_bin_amplitude(out, 2048, 93) / 3000.0};
  }
  StageWorkspace workspace;
  // With a pool the spectral bass filter runs (its defaults pass the block).
  ScratchPool* pool = nullptr;
};

// Clip level 10 % is a ceiling of 3276.8 over the drive. Quiet bass passes;
// loud bass is held near the ceiling (a rounded square wave, fundamental up
// to 4/pi of it), halved by a drive of 2; clip level 0 removes the bass.
// The highs always pass. Two steps give the same picture.
TEST_F(BassProtectionTest, LowBandIsHeldAtTheCeilingOverTheDrive) {
  const double d = 3276.8;
  struct Case {
    uint8_t two_steps;
    float clip;
    float drive_offset;
    double bass;
    double lo, hi;  // range of the bass ratio
  };
  const Case cases[] = {
      {0, 10.0f, 0.0f, 500.0, 0.999, 1.001},
      {1, 10.0f, 0.0f, 500.0, 0.999, 1.001},
      {0, 10.0f, 0.0f, 16000.0, 0.9 * d / 16000.0, 1.3 * d / 16000.0},
      {1, 10.0f, 0.0f, 16000.0, 0.9 * d / 16000.0, 1.3 * d / 16000.0},
      {0, 10.0f, 1.0f, 16000.0, 0.45 * d / 16000.0, 0.65 * d / 16000.0},
      {0, 0.0f, 0.0f, 5000.0, 0.0, 0.001},
  };
  auto scratch = std::make_unique<ScratchPool>();
  for (ScratchPool* p : {static_cast<ScratchPool*>(nullptr), scratch.get()}) {
    pool = p;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << int(c.two_steps) << " " << c.clip << " " << c.drive_offset << " " << c.bass
                                      << (p ? " pool" : ""));
      BassProtectionSettings s;
      s.two_steps = c.two_steps;
      s.clip_level = c.clip;
      s.deep_bass_boost = 0.0f;
      const auto [bass, highs] = run(s, c.drive_offset, c.bass);
      EXPECT_GE(bass, c.lo);
      EXPECT_LE(bass, c.hi);
      EXPECT_NEAR(highs, 1.0, 1e-3);
      if (p) {
        p->release_all();
      }
    }
  }
}

// Deep bass boost 100 %: the sine curve's slope at zero is pi/2. The deep
// split fades from 0 to 125 Hz, so at 43 Hz the share g = (125 - 43) / 125
// is reshaped: quiet bass rises to (1 - g) + g pi/2; loud bass keeps the
// reshaped share within the ceiling.
TEST_F(BassProtectionTest, DeepBassBoostRaisesQuietDeepBass) {
  BassProtectionSettings s;
  s.clip_level = 10.0f;
  s.deep_bass_boost = 100.0f;
  const double g = (125.0 - 2.0 * 44100.0 / 2048.0) / 125.0;
  const auto [quiet, highs] = run(s, 0.0f, 200.0);
  EXPECT_NEAR(quiet, (1.0 - g) + g * std::numbers::pi / 2, 0.01);
  EXPECT_NEAR(highs, 1.0, 1e-3);
  const auto [loud, loud_highs] = run(s, 0.0f, 16000.0);
  EXPECT_LE(loud * 16000.0, (1.0 + (1.0 - g)) * 4.0 / std::numbers::pi * 3276.8);
  EXPECT_NEAR(loud_highs, 1.0, 1e-3);
}

// The deep-bass gain estimate: the curve's slope at a ten-thousandth of the
// ceiling, 1 + 1.4 (slope - 1); the drive does not enter it.
TEST_F(BassProtectionTest, LevelFactor) {
  struct Case {
    float clip;
    float deep;
    double expected;
  };
  const Case cases[] = {
      {140.0f, 0.0f, 1.0},
      {0.0f, 100.0f, 1.0},
      {140.0f, 100.0f, 1.0 + 1.4 * (std::numbers::pi / 2 - 1.0)},
      // q = sqrt(0.25) = 0.5: slope (pi/4) / sin(pi/4).
      {100.0f, 25.0f, 1.0 + 1.4 * ((std::numbers::pi / 4) / std::sin(std::numbers::pi / 4) - 1.0)},
  };
  for (const Case& c : cases) {
    BassProtectionSettings s;
    s.clip_level = c.clip;
    s.deep_bass_boost = c.deep;
    BassProtection stage(workspace, nullptr, &s);
    EXPECT_NEAR(stage.level_factor(), c.expected, 1e-3) << c.clip << " " << c.deep;
    stage.drive_offset = 1.0f;
    EXPECT_NEAR(stage.level_factor(), c.expected, 1e-3);
  }
}

}  // namespace
}  // namespace kalvora
