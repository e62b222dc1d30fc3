// The advanced clipper switched on through the settings, end to end: as the
// full clipper (extra loudness) and as the final clip's quick pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio_engine.h"
#include "settings/fm_transmitter_settings.h"
#include "support/engine_driver.h"
#include "support/signals.h"

namespace kalvora {
namespace {

// Each setup with the level its output is clipped at (over full scale), how
// far over that level it may leave a peak, and the least loudness gain it
// gives hot music.
struct ClipperSetup {
  const char* name;
  bool extra_loudness;
  bool final_limiter;
  bool hard_limit;
  float level;
  float overshoot;
  float least_gain;
};

void PrintTo(const ClipperSetup& s, std::ostream* out) { *out << s.name; }

std::unique_ptr<AudioEngine> engine_with(const ClipperSetup& s) {
  auto engine = std::make_unique<AudioEngine>();
  engine->engine_settings.extra_loudness_enabled = s.extra_loudness ? 1 : 0;
  // The full clipper is driven 6 dB, as "Extra loudness" does in use.
  engine->engine_settings.extra_loudness = s.extra_loudness ? 1.0f : 0.0f;
  engine->settings.final_limiter.enabled = s.final_limiter ? 1 : 0;
  engine->settings.hard_limit_output = s.hard_limit ? 1 : 0;
  return engine;
}

class ClipperEngineTest : public ::testing::TestWithParam<ClipperSetup> {};

// Music mastered hot, its peaks in the 16-bit ceiling, as a file gives it.
TEST_P(ClipperEngineTest, HotMusicIsHeldAtTheCeiling) {
  const ClipperSetup& s = GetParam();
  auto engine = engine_with(s);
  const int rate = 44100;
  const std::vector<float> input = test::to_float(test::to_pcm16(test::scaled(test::music_like(1.5, rate), 1.5)));
  const int frames = static_cast<int>(input.size() / 2);
  const std::vector<float> out =
      test::run_frames(*engine, rate, 0, frames, [&](int t, int c) { return input[2 * t + c]; });
  ASSERT_EQ(out.size(), input.size());
  const size_t delay = static_cast<size_t>(engine->reported_delay);
  float peak = 0.0f;
  double in_energy = 0.0, out_energy = 0.0;
  for (size_t w = 0; w < out.size(); ++w) {
    ASSERT_TRUE(std::isfinite(out[w])) << w;
    if (w < delay) continue;
    peak = std::max(peak, std::fabs(out[w]));
    out_energy += static_cast<double>(out[w]) * out[w];
    in_energy += static_cast<double>(input[w - delay]) * input[w - delay];
  }
  EXPECT_LE(peak, s.overshoot * s.level * 32768.0f);
  EXPECT_GT(peak, 0.95f * s.level * 32768.0f) << "held at the level, not far below it";
  EXPECT_GT(std::sqrt(out_energy / in_energy), s.least_gain);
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

// The full clipper alone overshoots by what its last spectral step gives
// back (the limiter after it takes that); with "Hard limit output" the
// output limiter holds full scale. The final clip's quick pass clips at 0.98
// and, light by design, leaves up to 2 % over it. Driven 6 dB, the full
// clipper makes the music at least 3 dB louder; the quick pass leaves the
// loudness within 1 dB.
INSTANTIATE_TEST_SUITE_P(Setups, ClipperEngineTest,
                         ::testing::Values(ClipperSetup{"full_clipper", true, false, false, 1.0f, 1.2f, 1.41f},
                                           ClipperSetup{"full_clipper_hard_limit", true, false, true, 1.0f, 1.0f, 1.41f},
                                           ClipperSetup{"final_clip_quick_pass", false, true, false, 0.98f, 1.02f,
                                                        0.89f}),
                         [](const auto& info) { return std::string(info.param.name); });

// FM with the SM.1268 mask forced on without composite clipping: the full
// clipper's stereo limit pass holds the side of anti-phase stereo at what
// the multiplex allows with no mid, 0.3608 of full scale at gain 1, over the
// mask's output level 0.91 that stands in for the multiplex gain. The filters
// after the clipper leave a few per cent either way.
TEST(ClipperEngine, ForcedMaskHoldsAntiPhaseStereoAtTheSideAllowance) {
  const int rate = 44100;
  auto anti_phase = [&](int t, int c) {
    const float v = std::round(32767.0f * std::sin(6.2831853f * 1000.0f * static_cast<float>(t) / rate));
    return c == 0 ? v : -v;
  };
  for (const bool mask : {false, true}) {
    auto engine = std::make_unique<AudioEngine>();
    FmTransmitterSettings& fm = engine->settings.fm_transmitter;
    fm.enabled = 1;
    fm.sm1268_mask = mask ? 1 : 0;
    fm.sm1268_mask_without_composite = mask ? 1 : 0;
    engine->engine_settings.extra_loudness_enabled = 1;
    const std::vector<float> out = test::run_frames(*engine, static_cast<float>(rate), 0, rate, anti_phase);
    float side = 0.0f;
    for (size_t w = static_cast<size_t>(engine->reported_delay); w + 1 < out.size(); w += 2) {
      side = std::max(side, 0.5f * std::fabs(out[w] - out[w + 1]));
    }
    const float allowance = 0.3608f / fm.sm1268_mask_output_level;
    if (mask) {
      EXPECT_LT(side, 1.05f * allowance * 32768.0f);
      EXPECT_GT(side, 0.95f * allowance * 32768.0f);
    } else {
      EXPECT_GT(side, 0.99f * 32768.0f) << "without the mask the side passes";
    }
  }
}

}  // namespace
}  // namespace kalvora
