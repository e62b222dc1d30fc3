// The output limiting switched on through the settings: a music-like signal
// through the whole engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio_engine.h"
#include "support/engine_driver.h"
#include "support/true_peak.h"

namespace kalvora {
namespace {

constexpr float kRate = 44100.0f;
constexpr int kLatencyFrames = 4096;

float music(int t, int c, double level) {
  const double s = t / static_cast<double>(kRate);
  const double burst = std::exp(-std::fmod(s * 3.1 + 0.2 * c, 1.0) * 9.0);
  return static_cast<float>(level * (0.4 * std::sin(2 * M_PI * 62.0 * s + c) + 0.3 * std::sin(2 * M_PI * 441.0 * s) +
                                     0.5 * burst * std::sin(2 * M_PI * (9100.0 + 300.0 * c) * s)));
}

std::unique_ptr<AudioEngine> limited_engine(bool final_clip) {
  auto engine = std::make_unique<AudioEngine>();
  engine->settings.hard_limit_output = 1;
  engine->engine_settings.oversample_limiters = 1;
  if (final_clip) {
    engine->settings.final_limiter.enabled = 1;
    engine->settings.final_limiter.pre_limiter_enabled = 1;
  }
  return engine;
}

// Below the ceiling the limiting changes nothing but the fade-in: the output
// is the input, as long and one latency later.
TEST(EngineOutputLimiting, QuietMusicKeepsLengthAndAlignment) {
  auto engine = limited_engine(false);
  const int frames = 40000;
  auto input = [](int t, int c) { return std::round(music(t, c, 12000.0)); };
  const std::vector<float> out = test::run_frames(*engine, kRate, 0, frames, input);
  ASSERT_EQ(out.size(), 2u * frames);
  for (float v : out) ASSERT_TRUE(std::isfinite(v));
  // The gain ceiling fades the start in over 4000 samples; after that the
  // output is the input.
  for (int t = kLatencyFrames + 8000; t < frames; ++t)
    for (int c = 0; c < 2; ++c) ASSERT_NEAR(out[2 * t + c], input(t - kLatencyFrames, c), 2.0f) << t;
}

// Music at 1.6 times full scale, clipped to 16-bit words as a loud file
// carries it (the clipping adds its own harmonics up to 20 kHz).
float loud_words(int t, int c) {
  return std::clamp(std::round(music(t, c, 1.6 * 32767.0 / 1.2)), -32768.0f, 32767.0f);
}

// The limiter measures each block 4x upsampled and holds those points under
// 32767 / 1.0013 (0.9987 of full scale). A peak between two 4x points passes
// by up to 1 - cos(pi f / 4 fs) of a component at f: 1.4 % of the 9.4 kHz
// bursts, which carry half the level, so 0.7 %; the gain applied sample by
// sample adds less than 0.1 %, and the meter reads within 0.15 %. Hence 1.01
// with and without the final limiter (whose short windows let the gain fall
// within 64 samples). The loudness reference's own 4x meter reads this
// output up to 1.3 % higher, so it cannot hold so close a bound.
TEST(EngineOutputLimiting, LoudMusicTruePeakStaysUnderFullScale) {
  const int frames = 40000;
  auto run = [&](bool limited, bool final_clip) {
    auto engine = limited_engine(final_clip);
    engine->settings.hard_limit_output = limited ? 1 : 0;
    const std::vector<float> out = test::run_frames(*engine, kRate, 0, frames, loud_words);
    return std::vector<float>(out.begin() + 2 * kLatencyFrames, out.end());
  };
  ASSERT_GT(test::interpolated_true_peak(run(false, false)), 1.05) << "the limiter has peaks to hold";
  for (bool final_clip : {false, true}) {
    SCOPED_TRACE(final_clip ? "final limiter on" : "final limiter off");
    const std::vector<float> out = run(true, final_clip);
    double sample_peak = 0.0;
    for (float v : out) {
      ASSERT_TRUE(std::isfinite(v));
      sample_peak = std::max(sample_peak, std::fabs(static_cast<double>(v)) / 32768.0);
    }
    EXPECT_LE(test::interpolated_true_peak(out), 1.01);
    EXPECT_GT(sample_peak, 0.97) << "held at the ceiling, not below it";
  }
}

}  // namespace
}  // namespace kalvora
