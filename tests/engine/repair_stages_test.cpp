// The repair stages switched on in the whole engine: the output stays
// finite, as long as the input and in step with the pass-through output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "engine/audio_engine.h"
#include "platform/fft.h"
#include "platform/random.h"
#include "settings/pnr_settings.h"
#include "support/signals.h"

namespace kalvora {
namespace {

std::vector<float> run_repair_engine(const std::vector<float>& input, const std::function<void(SettingsBlock&)>& on) {
  init_fft_tables();
  auto engine = std::make_unique<AudioEngine>();
  if (on) on(engine->settings);
  random_seed(1);
  std::vector<float> output(input.size());
  for (size_t word = 0; word < input.size(); ++word) {
    float value = input[word];
    engine->process_sample(value, 44100.0f, word % 2048 == 0, static_cast<int32_t>(word % 2));
    output[word] = value;
  }
  return output;
}

// Lag in pairs, within center +- span, at which b matches a best.
int repair_best_lag(const std::vector<float>& a, const std::vector<float>& b, int center, int span) {
  int best = 0;
  double best_value = -1e300;
  const int pairs = static_cast<int>(a.size() / 2);
  for (int lag = center - span; lag <= center + span; ++lag) {
    double sum = 0.0;
    for (int j = span; j < pairs - center - span; ++j) sum += static_cast<double>(a[2 * j]) * b[2 * (j + lag)];
    if (sum > best_value) {
      best_value = sum;
      best = lag;
    }
  }
  return best;
}

struct RepairCase {
  const char* name;
  std::function<void(SettingsBlock&)> switch_on;
  int lag;  // pairs the stage itself delays by; -1: not compared
};

TEST(RepairStagesInEngine, OutputFiniteAndAlignedWithPassThrough) {
  const std::vector<float> input = test::music_like(1.0, 44100);
  const std::vector<float> reference = run_repair_engine(input, nullptr);
  const RepairCase cases[] = {
      {"noise gate", [](SettingsBlock& s) { s.noise_gates[0].enabled = 1; }, 0},
      {"noise gate difference",
       [](SettingsBlock& s) {
         s.noise_gates[0].enabled = 1;
         s.noise_gates[0].difference = 1;
       },
       -1},
      {"FM hiss", [](SettingsBlock& s) { s.fm_hiss.enabled = 1; }, 0},
      {"dequantizer", [](SettingsBlock& s) { s.dequantizer.enabled = 1; }, 0},
      {"PNR recording",
       [](SettingsBlock& s) {
         s.pnr.enabled = 1;
         s.pnr.collect_data = 1;
       },
       0},
      // The front end takes the delossifier's delay off the written output.
      {"delossifier", [](SettingsBlock& s) { s.delossifier.enabled = 1; }, 2880},
      {"declipper", [](SettingsBlock& s) { s.declipper.enabled = 1; }, 0},
      {"hole filler alone",
       [](SettingsBlock& s) {
         s.delossifier.enabled = 1;
         s.delossifier.pre_ringing_killer = 0;
         s.spectral_hole_filler.top_part_if_likely = 0;
         s.spectral_hole_filler.top_part = 1;
       },
       0},
      {"absolute highs exciter", [](SettingsBlock& s) { s.vuriviza_vuzer.enabled = 1; }, 0},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> output = run_repair_engine(input, c.switch_on);
    ASSERT_EQ(output.size(), input.size());
    bool any_sound = false;
    for (const float x : output) {
      ASSERT_TRUE(std::isfinite(x));
      any_sound = any_sound || x != 0.0f;
    }
    EXPECT_TRUE(any_sound);
    if (c.lag >= 0) {
      EXPECT_EQ(repair_best_lag(reference, output, c.lag, 48), c.lag);
    }
  }
}

// Clipped programme through the declipper: finite, in step with the same
// input without it, and changed where the peaks were cut.
TEST(RepairStagesInEngine, DeclipperOnClippedInput) {
  std::vector<float> input = test::music_like(1.0, 44100);
  float peak = 0.0f;
  for (const float x : input) peak = std::max(peak, std::fabs(x));
  for (float& x : input) x = std::clamp(x, -0.6f * peak, 0.6f * peak);
  const std::vector<float> reference = run_repair_engine(input, nullptr);
  const std::vector<float> output = run_repair_engine(input, [](SettingsBlock& s) { s.declipper.enabled = 1; });
  ASSERT_EQ(output.size(), input.size());
  double difference = 0.0;
  for (size_t i = 0; i < output.size(); ++i) {
    ASSERT_TRUE(std::isfinite(output[i]));
    difference += std::fabs(output[i] - reference[i]);
  }
  EXPECT_GT(difference, 0.0);
  EXPECT_EQ(repair_best_lag(reference, output, 0, 48), 0);
}

}  // namespace
}  // namespace kalvora
