// The BS.412 limit through the engine: a BS.412 row of the FM Europe
// presets, whose output goes to an outside stereo encoder, keeps the
// 60-second multiplex power of what will go on air (the output pre-emphasised
// again, M^2 + S^2 / 2 with the difference on its subcarrier) within the
// target the settings give, in every 60-second window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio_engine.h"
#include "params/parameter_registry.h"
#include "platform/fft.h"
#include "platform/float_modes.h"
#include "platform/random.h"
#include "presets/preset_manager.h"
#include "support/reference_fft.h"
#include "support/sanitized_build.h"

namespace kalvora {
namespace {

// The row's FM low-pass (15.5 kHz) fits below half of 32 kHz, which keeps
// the long run short.
constexpr int kRowRate = 32000;
constexpr double kRowSeconds = 70.0;
// 0 dBr: the RMS of a sine whose peak is 19/75 of full scale.
constexpr double kReferenceRms = 5869.854;
constexpr double kPreemphasisSeconds = 50e-6;
constexpr char kRow[] = "Radium FM (Kesto mod) (BS412)";

// Loud, bright and wide: white noise on both channels, partly shared, with
// peaks near full scale and a slow swell that gives the limiter something
// to follow.
std::vector<float> loud_bright_stereo(double seconds, int rate) {
  std::mt19937 generator(5);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> out(2 * static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < out.size() / 2; ++i) {
    const double t = static_cast<double>(i) / rate;
    const float level = static_cast<float>(9000.0 * (1.0 + 0.3 * std::sin(2.0 * std::numbers::pi * t / 7.0)));
    const float shared = uniform(generator);
    out[2 * i] = level * (shared + 0.6f * uniform(generator));
    out[2 * i + 1] = level * (shared + 0.6f * uniform(generator));
  }
  return out;
}

// The catalogue row whose title contains `title` applied as -p applies it,
// then `adjust` on the live settings; the input runs through the engine on a
// thread of its own (flush to zero, as the front end's processing thread)
// and comes back with the engine's delay dropped.
template <class Adjust>
std::vector<float> process_with_row(const std::vector<float>& input, Adjust&& adjust) {
  init_fft_tables();
  std::vector<float> output;
  std::thread runner([&] {
    enable_flush_to_zero();
    auto engine = std::make_unique<AudioEngine>();
    auto registry = std::make_unique<ParameterRegistry>(*engine);
    auto presets = std::make_unique<PresetManager>();
    const int32_t category = presets->fm_europe_index;
    ASSERT_GE(category, 0);
    const std::vector<PresetEntry>& entries = presets->categories[static_cast<size_t>(category)].entries;
    const auto row = std::find_if(entries.begin(), entries.end(),
                                  [](const PresetEntry& e) { return e.title.find(kRow) != std::string::npos; });
    ASSERT_NE(row, entries.end());
    presets->apply_preset_by_index(*registry, *engine, category, static_cast<int32_t>(row - entries.begin()));
    registry->read_parameters_from_engine(*engine);
    adjust(*engine);
    random_seed(1);
    output.reserve(input.size());
    size_t delay = 0;
    for (size_t word = 0; output.size() < input.size(); ++word) {
      float value = word < input.size() ? input[word] : 0.0f;
      engine->process_sample(value, static_cast<float>(kRowRate), word % 2048 == 0, static_cast<int32_t>(word % 2));
      if (word == 0) delay = static_cast<size_t>(engine->reported_delay);
      if (word >= delay) output.push_back(value);
    }
  });
  runner.join();
  return output;
}

// Mean multiplex power of each whole second of the output, pre-emphasised
// by 50 us as the outside encoder does: (1 + (2 pi f tau)^2) on every bin of
// the second's spectrum.
std::vector<double> power_per_second(const std::vector<float>& stereo, int rate) {
  const size_t frames = static_cast<size_t>(rate);
  size_t n = 1;
  while (n < frames) n <<= 1;
  std::vector<double> powers;
  std::vector<std::complex<double>> spectrum(n);
  for (size_t start = 0; start + frames <= stereo.size() / 2; start += frames) {
    // Mid in the real part, side in the imaginary part.
    std::fill(spectrum.begin(), spectrum.end(), 0.0);
    for (size_t i = 0; i < frames; ++i) {
      const double l = stereo[2 * (start + i)], r = stereo[2 * (start + i) + 1];
      spectrum[i] = {0.5 * (l + r), 0.5 * (l - r)};
    }
    test::complex_fft(spectrum, false);
    double energy = 0.0;
    for (size_t k = 0; k < n; ++k) {
      const std::complex<double> z = spectrum[k], w = std::conj(spectrum[(n - k) % n]);
      const std::complex<double> mid = 0.5 * (z + w), side = std::complex<double>(0.0, -0.5) * (z - w);
      const double f = static_cast<double>(std::min(k, n - k)) * rate / static_cast<double>(n);
      const double emphasis = 1.0 + std::pow(2.0 * std::numbers::pi * f * kPreemphasisSeconds, 2.0);
      energy += emphasis * (std::norm(mid) + 0.5 * std::norm(side));
    }
    powers.push_back(energy / static_cast<double>(n) / static_cast<double>(frames));
  }
  return powers;
}

// The highest 60-second mean of the per-second powers, in dB against 0 dBr.
double loudest_minute_dbr(const std::vector<double>& per_second) {
  double loudest = 0.0;
  for (size_t first = 0; first + 60 <= per_second.size(); ++first) {
    double sum = 0.0;
    for (size_t s = first; s < first + 60; ++s) sum += per_second[s];
    loudest = std::max(loudest, sum / 60.0);
  }
  return 10.0 * std::log10(loudest / (kReferenceRms * kReferenceRms));
}

// At the row's target and 3 dB under it: the loudest minute sits at the
// target, not over it by more than 0.1 dB and not far under it. The two
// cases run as separate tests, so the suite can run them side by side.
class Bs412Limit : public ::testing::TestWithParam<float> {};

TEST_P(Bs412Limit, LoudestMinuteStaysWithinTheTargetLevel) {
  const float lowered_by_db = GetParam();
  float target_db = 0.0f;
  const std::vector<float> output = process_with_row(loud_bright_stereo(kRowSeconds, kRowRate), [&](AudioEngine& e) {
    e.settings.bs412.target_max_level_db -= lowered_by_db;  // "Target maximum level (dB)"
    target_db = e.settings.bs412.target_max_level_db;
  });
  const double loudest = loudest_minute_dbr(power_per_second(output, kRowRate));
  EXPECT_LE(loudest, target_db + 0.1);
  EXPECT_GT(loudest, target_db - 1.0) << "limited, not silenced";
}

// Over a minute of audio each: a sanitized build takes the row's own target.
INSTANTIATE_TEST_SUITE_P(Targets, Bs412Limit, ::testing::ValuesIn(test::sanitized_sample(std::vector<float>{0.0f, 3.0f}, 2)),
                         [](const ::testing::TestParamInfo<float>& info) {
                           return info.param == 0.0f ? std::string("row_target") : std::string("three_db_lower");
                         });

}  // namespace
}  // namespace kalvora
