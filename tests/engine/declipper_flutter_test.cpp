// The declipper through the engine with a web row's settings: a steady tone
// that was never clipped leaves it as it came, so its level does not move at
// the block rate, while the same tone cut flat gets its peaks rebuilt above
// the cut. Before, every block marked the unclipped tone's top samples as
// clipped and rebuilt them by an amount that moved with where its peaks fell
// in the block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "engine/audio_engine.h"
#include "settings/declipper_settings.h"
#include "support/engine_driver.h"
#include "support/sanitized_build.h"
#include "support/steady_tones.h"

// Its own namespace: a unity build joins this file with others that have
// helpers of the same names.
namespace kalvora::declipper_flutter_test {
namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 2.0;

using test::SteadyTone;

// The declipper of "Fennick 54 - Fat Bastard", every other stage off.
void configure_row_declipper(AudioEngine& engine, bool on, int32_t latency_order) {
  if (latency_order != 0) engine.configuration.latency_order = latency_order;
  DeclipperSettings& d = engine.settings.declipper;
  d.enabled = on ? 1 : 0;
  d.analog_input = 1;
  d.maximum_restored_peak = 3.0f;
  d.definitely_clipped_below = 0.95f;
  d.not_clipped_below = 4090.0f;
  d.restored_not_below_clipped = 1;
  d.mp3_input = 0;
}

std::vector<float> run_row_declipper(const std::vector<float>& input, bool on, int32_t latency_order = 0) {
  return test::run_configured_engine(
      input, [on, latency_order](AudioEngine& engine) { configure_row_declipper(engine, on, latency_order); });
}

// The largest |word| once the chain has settled (after half a second).
float settled_peak(const std::vector<float>& words) {
  float peak = 0.0f;
  for (size_t i = kRate; i < words.size(); ++i) peak = std::max(peak, std::fabs(words[i]));
  return peak;
}

struct ToneCase {
  const char* name;
  SteadyTone tone;
  // 0: the default latency; 10: blocks of 1024 stepping by 512, whose few
  // peaks per frame once let a tone's top pass for a clip spike now and then.
  int32_t latency_order = 0;
};

void PrintTo(const ToneCase& c, std::ostream* out) { *out << c.name; }

class DeclipperSteadyTone : public ::testing::TestWithParam<ToneCase> {};

// Before, the harmonic tone's rebuilt peaks changed its words by up to 60
// and its partials by up to 0.2 % at the block rate.
TEST_P(DeclipperSteadyTone, UnclippedToneLeavesAsItCame) {
  const ToneCase& c = GetParam();
  const std::vector<float> input = test::steady_tone_words(c.tone, kSeconds, kRate);
  const std::vector<float> with = run_row_declipper(input, true, c.latency_order);
  const std::vector<float> without = run_row_declipper(input, false, c.latency_order);
  ASSERT_EQ(with.size(), without.size());
  float largest = 0.0f;
  for (size_t i = 0; i < with.size(); ++i) largest = std::max(largest, std::fabs(with[i] - without[i]));
  EXPECT_LE(largest, 1.0f);
  const double block_rate = c.latency_order != 0 ? kRate / std::ldexp(1.0, c.latency_order - 1) : kRate / 2048.0;
  EXPECT_LT(test::steady_tone_modulation(with, kRate, c.tone, block_rate), 0.003);
}

const std::vector<ToneCase> kToneCases = {
    {"h220", SteadyTone::kHarmonic220},
    {"sine_1k", SteadyTone::k1kHz},
    {"sine_2k", SteadyTone::k2kHz},
    {"h220_short_blocks", SteadyTone::kHarmonic220, 10},
};

INSTANTIATE_TEST_SUITE_P(Tones, DeclipperSteadyTone, ::testing::ValuesIn(test::sanitized_sample(kToneCases, 2)),
                         [](const ::testing::TestParamInfo<ToneCase>& info) { return info.param.name; });

// The harmonic tone twice as loud and cut flat at 7000, deeply and lightly:
// the declipper rebuilds the peaks above the cut, where without it they stay
// at the cut.
TEST(DeclipperClippedTone, FlattenedPeaksAreRebuiltAboveTheCut) {
  const std::vector<float> tone = test::steady_tone_words(SteadyTone::kHarmonic220, kSeconds, kRate);
  struct Cut {
    float gain;
    float level;
  };
  for (const Cut cut : {Cut{2.0f, 7000.0f}, Cut{1.12f, 5104.0f}}) {
    SCOPED_TRACE(cut.gain);
    std::vector<float> input = tone;
    for (float& x : input) x = std::clamp(std::round(cut.gain * x), -cut.level, cut.level);
    EXPECT_LE(settled_peak(run_row_declipper(input, false)), cut.level + 1.0f);
    EXPECT_GT(settled_peak(run_row_declipper(input, true)), 1.04f * cut.level);
  }
}

}  // namespace
}  // namespace kalvora::declipper_flutter_test
