// FM rows through the engine on loud music: the level a row drives into the
// final clipper decides how hard it clips. Driven too hard, the clipper
// flattens the music (crest factor 4 to 5 dB, a tenth of all samples at or
// above -1 dBFS, -2 to -4 LUFS, where the other FM rows give -14 to -5).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio_engine.h"
#include "params/parameter_registry.h"
#include "platform/fft.h"
#include "platform/float_modes.h"
#include "platform/random.h"
#include "presets/preset_manager.h"
#include "support/ebur128_reference.h"
#include "support/signals.h"

namespace kalvora {
namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 6.0;
// The first seconds carry the engine's start-up and the AGC's settling.
constexpr double kSettleSeconds = 2.0;

struct Levels {
  double crest_db;
  double hot_share;  // samples at or above -1 dBFS
  double loudness;   // LUFS; 0 without the reference meter
};

// The row whose title contains `title` in the category at `category`,
// applied as -p applies it; the input runs serially through the engine on a
// thread of its own (flush to zero, as the front end's processing thread)
// and comes back with the engine's delay dropped.
std::vector<float> process_with_row(const std::vector<float>& input, bool us_category, const std::string& title) {
  init_fft_tables();
  std::vector<float> output;
  std::thread runner([&] {
    enable_flush_to_zero();
    auto engine = std::make_unique<AudioEngine>();
    engine->apply_processor_count("1");
    auto registry = std::make_unique<ParameterRegistry>(*engine);
    auto presets = std::make_unique<PresetManager>();
    const int32_t category = us_category ? presets->fm_us_index : presets->fm_europe_index;
    ASSERT_GE(category, 0);
    const std::vector<PresetEntry>& entries = presets->categories[static_cast<size_t>(category)].entries;
    const auto row = std::find_if(entries.begin(), entries.end(),
                                  [&](const PresetEntry& e) { return e.title.find(title) != std::string::npos; });
    ASSERT_NE(row, entries.end()) << title;
    presets->apply_preset_by_index(*registry, *engine, category, static_cast<int32_t>(row - entries.begin()));
    random_seed(1);
    output.reserve(input.size());
    size_t delay = 0;
    for (size_t word = 0; output.size() < input.size(); ++word) {
      float value = word < input.size() ? input[word] : 0.0f;
      engine->process_sample(value, static_cast<float>(kRate), word % 2048 == 0, static_cast<int32_t>(word % 2));
      if (word == 0) delay = static_cast<size_t>(engine->reported_delay);
      if (word >= delay) output.push_back(value);
    }
  });
  runner.join();
  return output;
}

Levels levels_after_settling(const std::vector<float>& stereo) {
  const auto first = static_cast<size_t>(2 * kSettleSeconds * kRate);
  const std::vector<float> tail(stereo.begin() + static_cast<std::ptrdiff_t>(first), stereo.end());
  double energy = 0.0;
  double peak = 0.0;
  size_t hot = 0;
  const double hot_level = 32768.0 * std::pow(10.0, -1.0 / 20.0);
  for (const float x : tail) {
    const double v = std::fabs(static_cast<double>(x));
    energy += v * v;
    peak = std::max(peak, v);
    if (v >= hot_level) ++hot;
  }
  const double rms = std::sqrt(energy / static_cast<double>(tail.size()));
  Levels levels{20.0 * std::log10(peak / std::max(rms, 1e-9)), static_cast<double>(hot) / tail.size(), 0.0};
#ifdef KALVORA_HAVE_EBUR128
  levels.loudness = test::reference_loudness(tail, kRate);
#endif
  return levels;
}

// Loud music as 16-bit words: the music-like signal raised 9 dB and clipped
// at full scale, as a loudly mastered record.
std::vector<float> loud_music() {
  std::vector<float> music = test::scaled(test::music_like(kSeconds, kRate, 3), std::pow(10.0, 9.0 / 20.0));
  return test::to_float(test::to_pcm16(music));
}

// Rows whose bodies once drove the final clipper far harder than the other
// FM rows: Varize FM through Multiband Compressor 3's output level beside its
// +26.3 dB drive, Vendrick FM through that stage's band thresholds. Both
// rows of a body run the same values; the 50 us row stands for them.
class FmRowLevels : public testing::TestWithParam<const char*> {};

TEST_P(FmRowLevels, KeepTheMusicOutOfHeavyClipping) {
  const std::vector<float> input = loud_music();
  const Levels in = levels_after_settling(input);
  ASSERT_GT(in.crest_db, 8.0);
  const Levels out = levels_after_settling(process_with_row(input, false, GetParam()));
  // A processed FM row keeps a crest of 6.5 dB and more and clips a few
  // samples in a hundred at most (the loudest, Omini FM, 7.4 dB and 3.6 %).
  EXPECT_GT(out.crest_db, 6.5);
  EXPECT_LT(out.hot_share, 0.05);
#ifdef KALVORA_HAVE_EBUR128
  EXPECT_LT(out.loudness, -5.0);
  EXPECT_GT(out.loudness, -16.0);
#endif
}

INSTANTIATE_TEST_SUITE_P(Rows, FmRowLevels, testing::Values("Pelmar - Varize FM (50", "Vendrick FM (50"));

}  // namespace
}  // namespace kalvora
