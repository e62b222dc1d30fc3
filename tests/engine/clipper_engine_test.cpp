// The advanced clipper switched on through the settings, end to end: as the
// full clipper (extra loudness) and as the final clip's quick pass.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio_engine.h"
#include "support/engine_driver.h"
#include "support/signals.h"

namespace kalvora {
namespace {

struct ClipperSetup {
  const char* name;
  bool extra_loudness;
  bool final_limiter;
};

void PrintTo(const ClipperSetup& s, std::ostream* out) { *out << s.name; }

std::unique_ptr<AudioEngine> engine_with(const ClipperSetup& s) {
  auto engine = std::make_unique<AudioEngine>();
  engine->engine_settings.extra_loudness_enabled = s.extra_loudness ? 1 : 0;
  engine->settings.final_limiter.enabled = s.final_limiter ? 1 : 0;
  return engine;
}

class ClipperEngineTest : public ::testing::TestWithParam<ClipperSetup> {};

TEST_P(ClipperEngineTest, LoudMusicComesOutFiniteWithTheInputsLength) {
  auto engine = engine_with(GetParam());
  const int rate = 44100;
  const std::vector<float> input = test::scaled(test::music_like(1.5, rate), 4.0);
  const int frames = static_cast<int>(input.size() / 2);
  const std::vector<float> out =
      test::run_frames(*engine, rate, 0, frames, [&](int t, int c) { return input[2 * t + c]; });
  ASSERT_EQ(out.size(), input.size());
  double energy = 0.0;
  for (float v : out) {
    ASSERT_TRUE(std::isfinite(v));
    energy += double(v) * v;
  }
  EXPECT_GT(energy, 0.0);
}

// A quiet tone passes the clipper untouched, so the output is the input
// delayed by the engine's latency of 4096 frames.
TEST_P(ClipperEngineTest, QuietToneKeepsItsSampleAlignment) {
  auto engine = engine_with(GetParam());
  auto tone = [](int t, int c) { return 0.5f * test::test_tone(t, c, 44100.0f); };
  const std::vector<float> out = test::run_frames(*engine, 44100.0f, 0, 16384, tone);
  double cross = 0.0, out_energy = 0.0, in_energy = 0.0;
  for (int w = 8192 + 4096; w < 32768; ++w) {
    const int s = w - 8192;
    const double x = tone(s / 2, s % 2);
    cross += x * out[w];
    out_energy += double(out[w]) * out[w];
    in_energy += x * x;
  }
  EXPECT_GT(cross / std::sqrt(out_energy * in_energy), 0.9999);
}

INSTANTIATE_TEST_SUITE_P(Setups, ClipperEngineTest,
                         ::testing::Values(ClipperSetup{"full_clipper", true, false},
                                           ClipperSetup{"final_clip_quick_pass", false, true}));

}  // namespace
}  // namespace kalvora
