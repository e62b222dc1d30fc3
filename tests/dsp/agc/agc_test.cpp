#include "dsp/agc/agc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "agc_rig.h"
#include "platform/fft.h"
#include "settings/pre_compressor_settings.h"
#include "support/signals.h"

namespace kalvora {
namespace {

using test::LevelRig;

constexpr int32_t kAgcFrames = 2048;
constexpr int kAgcRate = 44100;

double agc_rms(const float* pairs, int32_t floats) {
  double sum = 0.0;
  for (int32_t i = 0; i < floats; ++i) sum += double(pairs[i]) * pairs[i];
  return std::sqrt(sum / floats);
}

class AgcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_fft_tables();
    workspace = make_stage_workspace(true);
    settings.reset_defaults();
    settings.enabled = 1;
    settings.maximum_volume = 8000.0f;
    // Fast enough to settle within a few seconds of test signal.
    settings.attack_speed[1] = settings.attack_speed[2] = 0.0002f;
    settings.decay_speed[1] = settings.decay_speed[2] = 0.002f;
  }
  void TearDown() override { free_stage_workspace(workspace); }

  // Runs `seconds` of music-like signal at `gain_db` through the AGC in
  // non-overlapping blocks; returns the output rms of the last second.
  double settled_rms(double gain_db, double seconds, int bands, uint32_t seed = 3) {
    settings.number_of_agc_bands = bands;
    LevelRig rig(kAgcFrames, 0, float(kAgcRate));
    auto agc = std::make_unique<Agc>(workspace, nullptr, &settings);
    const std::vector<float> input = test::scaled(test::music_like(seconds, kAgcRate, seed), std::pow(10.0, gain_db / 20.0));
    const int32_t blocks = static_cast<int32_t>(input.size() / (2 * kAgcFrames));
    std::vector<float> block(2 * kAgcFrames), out(2 * kAgcFrames);
    double tail = 0.0;
    int32_t tail_blocks = 0;
    for (int32_t b = 0; b < blocks; ++b) {
      for (int32_t i = 0; i < 2 * kAgcFrames; ++i) block[i] = 32768.0f * input[2 * kAgcFrames * b + i];
      agc->process(&rig.context, nullptr, block.data(), block.data(), out.data());
      for (float v : out) EXPECT_TRUE(std::isfinite(v));
      if (b >= blocks - kAgcRate / kAgcFrames) {
        const double r = agc_rms(out.data(), 2 * kAgcFrames);
        tail += r * r;
        ++tail_blocks;
      }
      last_peak_gain = std::max(agc->core_peak_gain[0], agc->core_peak_gain[1]);
    }
    return std::sqrt(tail / std::max(tail_blocks, 1));
  }

  StageWorkspace workspace{};
  PreCompressorSettings settings;
  float last_peak_gain = 0.0f;
};

// Inputs 14 dB apart come out within a few dB of each other, for one, two
// and three bands; the output is finite and the peak gain reported.
TEST_F(AgcTest, BringsQuietAndLoudInputTowardTheSameLevel) {
  for (int bands : {1, 2, 3}) {
    SCOPED_TRACE(bands);
    const double quiet = settled_rms(-20.0, 6.0, bands);
    const double loud = settled_rms(-6.0, 6.0, bands);
    const double spread_db = 20.0 * std::log10(loud / quiet);
    EXPECT_LT(std::fabs(spread_db), 4.0) << quiet << " " << loud;
    EXPECT_GT(last_peak_gain, 0.0f);
  }
}

// A 14 dB step in a steady input: upwards the gain falls at the attack rate
// ("Decay speed"), downwards it rises at the slower release rate ("Attack
// speed", ten times slower here), so the gain settles far sooner after a
// step up than after a step down. Returns the seconds from the step until the
// band-1 gain stays within 1 dB of where it ends.
double agc_settling_seconds(PreCompressorSettings& settings, const StageWorkspace& workspace, double before_db,
                            double after_db) {
  settings.number_of_agc_bands = 1;
  LevelRig rig(kAgcFrames, 0, float(kAgcRate));
  auto agc = std::make_unique<Agc>(workspace, nullptr, &settings);
  const double seconds = 3.0;
  const std::vector<float> first = test::stereo_noise(before_db, seconds, kAgcRate, 11);
  const std::vector<float> second = test::stereo_noise(after_db, seconds, kAgcRate, 12);
  const int32_t blocks_each = static_cast<int32_t>(first.size() / (2 * kAgcFrames));
  std::vector<float> block(2 * kAgcFrames), out(2 * kAgcFrames);
  std::vector<double> gain_db;
  for (int32_t b = 0; b < 2 * blocks_each; ++b) {
    const std::vector<float>& source = b < blocks_each ? first : second;
    const size_t start = 2 * kAgcFrames * static_cast<size_t>(b % blocks_each);
    for (int32_t i = 0; i < 2 * kAgcFrames; ++i) block[i] = 32768.0f * source[start + i];
    agc->process(&rig.context, nullptr, block.data(), block.data(), out.data());
    if (b >= blocks_each - 1) gain_db.push_back(20.0 * std::log10(agc->band_core[0]->gain[0]));
  }
  const double final_db = gain_db.back();
  EXPECT_GT(std::fabs(final_db - gain_db.front()), 10.0) << "the step must move the gain";
  gain_db.erase(gain_db.begin());
  size_t settled = gain_db.size();
  while (settled > 0 && std::fabs(gain_db[settled - 1] - final_db) < 1.0) --settled;
  return static_cast<double>(settled) * kAgcFrames / kAgcRate;
}

TEST_F(AgcTest, GainFallsAtTheAttackRateAndRisesAtTheSlowerRelease) {
  const double up = agc_settling_seconds(settings, workspace, -24.0, -10.0);
  const double down = agc_settling_seconds(settings, workspace, -10.0, -24.0);
  EXPECT_LT(up, 0.1) << up << " " << down;
  EXPECT_GT(down, 3.0 * up) << up << " " << down;
}

// Below the gating level the release slows in proportion to the level, so
// over a stretch of near silence after loud music the gain rises far less
// than it does without a gate.
TEST_F(AgcTest, GateSlowsTheGainRiseOnNearSilence) {
  settings.number_of_agc_bands = 1;
  settings.gating_before_pre_amp = 0;
  auto gain_rise = [&](float gating_level) {
    settings.gating_level = gating_level;
    LevelRig rig(kAgcFrames, 0, float(kAgcRate));
    auto agc = std::make_unique<Agc>(workspace, nullptr, &settings);
    const std::vector<float> loud = test::scaled(test::music_like(3.0, kAgcRate, 5), std::pow(10.0, -3.0 / 20.0));
    std::vector<float> block(2 * kAgcFrames), out(2 * kAgcFrames);
    for (size_t b = 0; b + 2 * kAgcFrames <= loud.size(); b += 2 * kAgcFrames) {
      for (int32_t i = 0; i < 2 * kAgcFrames; ++i) block[i] = 32768.0f * loud[b + i];
      agc->process(&rig.context, nullptr, block.data(), block.data(), out.data());
    }
    const float after_loud = agc->band_core[0]->gain[0];
    for (int32_t i = 0; i < kAgcFrames; ++i)
      block[2 * i] = block[2 * i + 1] = 20.0f * static_cast<float>(std::sin(2 * std::numbers::pi * 21 * i / kAgcFrames));
    for (int b = 0; b < 2 * kAgcRate / kAgcFrames; ++b) {
      agc->process(&rig.context, nullptr, block.data(), block.data(), out.data());
      for (float v : out) EXPECT_TRUE(std::isfinite(v));
    }
    return agc->band_core[0]->gain[0] / after_loud;
  };
  const float gated = gain_rise(2000.0f);
  const float open = gain_rise(0.0f);
  EXPECT_GE(gated, 1.0f);
  EXPECT_GT(open, 2.0f);
  EXPECT_LT(gated - 1.0f, 0.25f * (open - 1.0f)) << gated << " " << open;
}

// The input step: with both halves off the block passes (or, as a
// difference, vanishes); with the bass half on, quiet bass under loud mids
// gets an extra gain between 1 and its maximum, rising by at most the rise
// limit per pair; gating before the pre-amp scales the gate by the input
// gain.
TEST_F(AgcTest, InputStepAddsBoundedExtraBass) {
  LevelRig rig(kAgcFrames, 0, float(kAgcRate));
  std::vector<float> in(2 * kAgcFrames), out(2 * kAgcFrames);
  for (int32_t i = 0; i < kAgcFrames; ++i)
    in[2 * i] = in[2 * i + 1] = static_cast<float>(1500.0 * std::sin(2 * std::numbers::pi * 2 * i / kAgcFrames) +
                                                   12000.0 * std::sin(2 * std::numbers::pi * 46 * i / kAgcFrames));
  {
    auto agc = std::make_unique<Agc>(workspace, nullptr, &settings);
    agc->process_input(&rig.context, nullptr, in.data(), in.data(), out.data());
    for (int32_t i = 0; i < 2 * kAgcFrames; ++i) ASSERT_EQ(out[i], in[i]);
    EXPECT_EQ(agc->bass_peak_gain[0], 0.0f);
    settings.new_style_bass_agc_difference = 1;
    agc->process_input(&rig.context, nullptr, in.data(), in.data(), out.data());
    for (float v : out) ASSERT_EQ(v, 0.0f);
    settings.new_style_bass_agc_difference = 0;
  }
  settings.new_style_bass_agc = 1;
  settings.maximum_extra_bass = 2.0f;
  settings.extra_bass_offset = 0.0f;
  auto agc = std::make_unique<Agc>(workspace, nullptr, &settings);
  const float rise = 1.0f + settings.attack_speed[1] * settings.bass_release_speed_increase;
  for (int b = 0; b < 40; ++b) {
    const float before = agc->bass_gain[0];
    agc->process_input(&rig.context, nullptr, in.data(), in.data(), out.data());
    for (int ch = 0; ch < 2; ++ch) {
      ASSERT_GE(agc->bass_peak_gain[ch], 1.0f);
      ASSERT_LE(agc->bass_peak_gain[ch], 2.0f);
    }
    ASSERT_LE(agc->bass_gain[0], before * std::pow(rise, float(kAgcFrames)) * 1.0001f);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
  }
  EXPECT_GT(agc->bass_gain[0], 1.05f);
  // The extra bass lands on the bass: 43 Hz grows, 990 Hz stays.
  double re2 = 0.0, im2 = 0.0, re46 = 0.0, im46 = 0.0;
  for (int32_t i = 0; i < kAgcFrames; ++i) {
    re2 += out[2 * i] * std::cos(2 * std::numbers::pi * 2 * i / kAgcFrames);
    im2 += out[2 * i] * std::sin(2 * std::numbers::pi * 2 * i / kAgcFrames);
    re46 += out[2 * i] * std::cos(2 * std::numbers::pi * 46 * i / kAgcFrames);
    im46 += out[2 * i] * std::sin(2 * std::numbers::pi * 46 * i / kAgcFrames);
  }
  EXPECT_GT(2.0 * std::hypot(re2, im2) / kAgcFrames, 1.05 * 1500.0);
  EXPECT_NEAR(2.0 * std::hypot(re46, im46) / kAgcFrames, 12000.0, 120.0);
}

// The chain's clean copy takes the pre compressor's gain where each chunk of
// the block had it. On a steady tone whose gain still moves, in blocks of
// 4096 advancing by 2048: the copy's gain is never under the gain the audio
// got and stays close to it, where the block-wide peak stood over it by
// the whole block's move.
TEST_F(AgcTest, CleanCopyGainFollowsTheAppliedGainOverTheBlock) {
  constexpr int32_t kFrames = 4096;
  constexpr int32_t kStep = kFrames / 2;
  settings.number_of_agc_bands = 1;
  LevelRig rig(kFrames, kFrames - kStep, float(kAgcRate));
  auto agc = std::make_unique<Agc>(workspace, nullptr, &settings);
  agc->set_startup_gain(0.3f);
  const int32_t blocks = 24;
  std::vector<float> tone(2 * static_cast<size_t>(kStep * blocks + kFrames));
  for (size_t t = 0; t < tone.size() / 2; ++t)
    tone[2 * t] = tone[2 * t + 1] =
        3000.0f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(t) / kAgcRate));
  std::vector<float> out(2 * kFrames), copy(kFrames);
  double copy_over = 0.0, peak_over = 0.0;
  for (int32_t b = 0; b < blocks; ++b) {
    const float* in = tone.data() + 2 * static_cast<size_t>(kStep) * b;
    agc->process(&rig.context, nullptr, in, in, out.data());
    std::fill(copy.begin(), copy.end(), 1.0f);
    agc->scale_by_core_peak_gain(copy.data(), kFrames);
    const float peak = std::max(agc->core_peak_gain[0], agc->core_peak_gain[1]);
    ASSERT_GT(peak, 0.0f);
    for (int32_t i = 0; i < kFrames; ++i) {
      ASSERT_LE(copy[i], peak * (1.0f + 1e-6f)) << "block " << b << " sample " << i;
      // The applied gain, read where the tone is well away from zero,
      // once the core has left its start.
      if (b < 2 || std::fabs(in[2 * i]) < 1000.0f) continue;
      const double applied = out[2 * i] / in[2 * i];
      ASSERT_GE(copy[i], applied * (1.0 - 1e-4)) << "block " << b << " sample " << i;
      copy_over = std::max(copy_over, copy[i] / applied - 1.0);
      peak_over = std::max(peak_over, peak / applied - 1.0);
    }
  }
  EXPECT_GT(peak_over, 0.005) << "the gain must still be moving";
  EXPECT_LT(copy_over, 0.25 * peak_over);
}

// The start-up gain reaches every core and the extra gains return to 1.
TEST_F(AgcTest, StartupGainReachesEveryCoreAndResetsTheExtraGains) {
  auto agc = std::make_unique<Agc>(workspace, nullptr, &settings);
  agc->bass_gain[1] = 1.7f;
  agc->set_startup_gain(0.004f);
  for (auto& core : agc->band_core) EXPECT_EQ(core->gain[1], 0.004f);
  for (auto& core : agc->input_core) EXPECT_EQ(core->fast_gain[0], 0.004f);
  EXPECT_EQ(agc->bass_gain[1], 1.0f);
}

}  // namespace
}  // namespace kalvora
