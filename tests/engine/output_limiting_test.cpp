// The output limiting switched on through the settings: a music-like signal
// through the whole engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio_engine.h"
#include "support/ebur128_reference.h"
#include "support/engine_driver.h"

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

TEST(EngineOutputLimiting, LoudMusicTruePeakStaysUnderFullScale) {
  KALVORA_REQUIRE_EBUR128();
  for (bool final_clip : {false, true}) {
    auto engine = limited_engine(final_clip);
    const int frames = 60000;
    const std::vector<float> out =
        test::run_frames(*engine, kRate, 0, frames, [](int t, int c) { return music(t, c, 52000.0); });
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    const std::vector<float> settled(out.begin() + 2 * kLatencyFrames, out.end());
    const double peak = test::reference_true_peak(settled, static_cast<unsigned>(kRate));
    // With the final limiter on, the output limiter runs short windows (see
    // its tests): up to 0.15 dB between samples.
    EXPECT_LE(peak, final_clip ? 1.015 : 1.002) << final_clip;
    EXPECT_GT(peak, 0.8) << final_clip;
  }
}

}  // namespace
}  // namespace kalvora
