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
#include <numbers>
#include <ostream>
#include <vector>

#include "engine/audio_engine.h"
#include "support/declipper_rows.h"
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
  test::set_fat_bastard_declipper(engine.settings.declipper, on);
}

std::vector<float> run_row_declipper(const std::vector<float>& input, bool on, int32_t latency_order = 0,
                                     float rate = kRate) {
  return test::run_configured_engine_at(
      rate, input, [on, latency_order](AudioEngine& engine) { configure_row_declipper(engine, on, latency_order); },
      [](AudioEngine&) {});
}

// The largest |a - b| over the words.
float largest_difference(const std::vector<float>& a, const std::vector<float>& b) {
  float largest = 0.0f;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
  return largest;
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
  EXPECT_LE(largest_difference(with, without), 1.0f);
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

// Tones whose period is a whole number of samples, as line-up tones are:
// every period repeats the same words, so the top word recurs once or twice
// a period and piles up in one histogram bin like a cut. Before, such a tone
// at 4410 Hz lost up to 12541 of a word's value, at 2205 Hz and at 3 kHz
// (48 kHz) up to 2465. Cut flat, the same tones get their peaks back.
struct WholePeriodTone {
  const char* name;
  float rate;
  double hz;
  double phase;
};

void PrintTo(const WholePeriodTone& c, std::ostream* out) { *out << c.name; }

std::vector<float> whole_period_tone(const WholePeriodTone& c, double amplitude, double seconds) {
  const auto frames = static_cast<size_t>(seconds * c.rate);
  std::vector<float> words(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / c.rate;
    words[2 * i] = words[2 * i + 1] =
        static_cast<float>(std::round(amplitude * std::sin(2.0 * std::numbers::pi * c.hz * t + c.phase)));
  }
  return words;
}

// RMS of (a - b) over the words after the first half second.
double settled_rms_difference(const std::vector<float>& a, const std::vector<float>& b, float rate) {
  double sum = 0.0;
  size_t count = 0;
  for (size_t i = static_cast<size_t>(rate); i < a.size(); ++i) {
    sum += std::pow(a[i] - b[i], 2);
    ++count;
  }
  return std::sqrt(sum / static_cast<double>(std::max<size_t>(count, 1)));
}

class DeclipperWholePeriodTone : public ::testing::TestWithParam<WholePeriodTone> {};

TEST_P(DeclipperWholePeriodTone, UnclippedLeavesAsItCameAndCutGetsItsPeaksBack) {
  const WholePeriodTone& c = GetParam();
  constexpr double kSecondsHere = 1.5;
  // At -10 dBFS and near full scale.
  for (const double amplitude : {10362.0, 25000.0}) {
    SCOPED_TRACE(amplitude);
    const std::vector<float> tone = whole_period_tone(c, amplitude, kSecondsHere);
    const std::vector<float> with = run_row_declipper(tone, true, 0, c.rate);
    const std::vector<float> without = run_row_declipper(tone, false, 0, c.rate);
    ASSERT_EQ(with.size(), without.size());
    EXPECT_LE(largest_difference(with, without), 2.0f);
  }
  // The loud tone cut at 20000, four fifths of its peak: several samples in
  // a row hold the cut value each half period.
  const std::vector<float> tone = whole_period_tone(c, 25000.0, kSecondsHere);
  std::vector<float> cut = tone;
  for (float& w : cut) w = std::clamp(w, -20000.0f, 20000.0f);
  const std::vector<float> ideal = run_row_declipper(tone, false, 0, c.rate);
  const double left_cut = settled_rms_difference(run_row_declipper(cut, false, 0, c.rate), ideal, c.rate);
  const double repaired = settled_rms_difference(run_row_declipper(cut, true, 0, c.rate), ideal, c.rate);
  EXPECT_GT(left_cut, 1000.0);
  EXPECT_LT(repaired, 0.01 * left_cut);
}

const std::vector<WholePeriodTone> kWholePeriodTones = {
    {"f2205_at_44k1", 44100.0f, 2205.0, 0.0}, {"f3000_at_48k", 48000.0f, 3000.0, 0.0},
    {"f1000_at_48k", 48000.0f, 1000.0, 0.0},  {"f1000_at_32k", 32000.0f, 1000.0, 0.37},
    {"f441_at_44k1", 44100.0f, 441.0, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Tones, DeclipperWholePeriodTone,
                         ::testing::ValuesIn(test::sanitized_sample(kWholePeriodTones, 2)),
                         [](const ::testing::TestParamInfo<WholePeriodTone>& info) { return info.param.name; });

// At 4410 Hz a period is ten samples and its top two: cut at four fifths of
// its peak it holds no more at the cut than it holds at its own top uncut,
// so only the unclipped case is asked of it.
TEST(DeclipperWholePeriodTone, TenSamplePeriodLeavesAsItCame) {
  for (const double phase : {0.0, 0.37}) {
    SCOPED_TRACE(phase);
    const std::vector<float> tone = whole_period_tone({"f4410", 44100.0f, 4410.0, phase}, 25000.0, 1.5);
    const std::vector<float> with = run_row_declipper(tone, true);
    const std::vector<float> without = run_row_declipper(tone, false);
    ASSERT_EQ(with.size(), without.size());
    EXPECT_LE(largest_difference(with, without), 2.0f);
  }
}

}  // namespace
}  // namespace kalvora::declipper_flutter_test
