// Composite clipping switched on through the settings: the clipper's stereo
// stage clips left and right together as the FM multiplex inside the engine.
// At 192 kHz the output words carry that multiplex, held at full
// modulation. At 44.1 kHz composite clipping needs a computed FM signal,
// which puts the main path at 176.4 kHz; the output still carries the
// programme at the input rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/audio_engine.h"
#include "support/engine_driver.h"
#include "support/signals.h"
#include "support/stereo_decoder.h"

namespace kalvora {
namespace {

constexpr int kCompositeTestRate = 192000;
// The multiplex of a full-scale mono programme, (L + R) / 2 plus the pilot
// within it, reaches full scale: 100 % modulation in output words.
constexpr double kFullModulation = 32768.0;

std::unique_ptr<AudioEngine> fm_engine(bool composite_clipping, bool computed_fm_signal = false) {
  auto engine = std::make_unique<AudioEngine>();
  engine->configuration.calculate_fm_signal = computed_fm_signal ? 1 : 0;
  FmTransmitterSettings& fm = engine->settings.fm_transmitter;
  fm.enabled = 1;
  fm.stereo_encoder = 1;
  fm.composite_clipping = composite_clipping ? 1 : 0;
  engine->engine_settings.extra_loudness_enabled = 1;
  // Driven 6 dB into the clipper, as "Extra loudness" does in use.
  engine->engine_settings.extra_loudness = 1.0f;
  return engine;
}

// Music mastered hot, its peaks in the 16-bit ceiling, as a file gives it.
std::vector<float> hot_music(double seconds, int rate) {
  return test::to_float(test::to_pcm16(test::scaled(test::music_like(seconds, rate), 1.5)));
}

float output_peak(const std::vector<float>& out, size_t from = 0) {
  float peak = 0.0f;
  for (size_t i = from; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
  return peak;
}

std::vector<float> run_fm_engine(AudioEngine& engine, const std::vector<float>& input) {
  return test::run_frames(engine, static_cast<float>(kCompositeTestRate), 0, static_cast<int>(input.size() / 2),
                          [&](int t, int c) { return input[2 * t + c]; });
}

double correlation(const std::vector<double>& a, const std::vector<double>& b, size_t from) {
  double cross = 0.0, ea = 0.0, eb = 0.0;
  for (size_t i = from; i < std::min(a.size(), b.size()); ++i) {
    cross += a[i] * b[i];
    ea += a[i] * a[i];
    eb += b[i] * b[i];
  }
  return ea > 0.0 && eb > 0.0 ? cross / std::sqrt(ea * eb) : 0.0;
}

// Composite clipping holds the multiplex the output carries within a few
// per cent of full modulation (the iterations end with spectral steps, so
// not exactly), whichever sideband form it clips: both sidebands, the
// "Standard" filter type (whose passes take the whole block) and a filter
// type whose passes split the block over two threads.
TEST(CompositeClipEngine, HotMusicIsHeldNearFullModulation) {
  const std::vector<float> input = hot_music(0.5, kCompositeTestRate);
  struct Case {
    uint8_t single_sideband;
    int32_t type;
  };
  for (const Case c : {Case{0, 3}, Case{1, 1}, Case{1, 3}}) {
    SCOPED_TRACE(::testing::Message() << "single sideband " << int{c.single_sideband} << ", type " << c.type);
    auto engine = fm_engine(true);
    engine->settings.fm_transmitter.single_sideband = c.single_sideband;
    engine->settings.fm_transmitter.single_sideband_type = c.type;
    const std::vector<float> out = run_fm_engine(*engine, input);
    ASSERT_EQ(out.size(), input.size());
    EXPECT_EQ(engine->composite_clipper_active, 1) << "the settings must reach the composite clipper";
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    const float peak = output_peak(out);
    EXPECT_LE(peak, 1.07 * kFullModulation);
    EXPECT_GT(peak, 0.9 * kFullModulation) << "held at the ceiling, not far below it";
  }
}

// Amplitude at `hz` of the multiplex in channel 0 of the output words, past
// the start-up delay and a block of settling.
double multiplex_line(const std::vector<float>& out, double hz) {
  const std::vector<double> multiplex = test::channel_of(out, 0);
  const size_t begin = multiplex.size() / 2;
  return test::tone_amplitude(multiplex, kCompositeTestRate, hz, begin, multiplex.size());
}

// A stereo-difference tone (left and right in opposite phase) with
// "Composite clipping - Single Side Band mode": each filter type removes the
// upper sideband of the 38 kHz subcarrier and doubles the lower one, against
// the multiplex with both sidebands. "Optimal" and "Steep Optimal" keep both
// sidebands within 12.67 kHz of the carrier, so their tone lies above that.
TEST(CompositeClipEngine, SingleSidebandTypesRemoveTheUpperSideband) {
  struct Case {
    int32_t type;
    double tone_hz;
  };
  auto difference_tone = [](double hz) {
    std::vector<float> tone(2 * static_cast<size_t>(0.4 * kCompositeTestRate));
    for (size_t t = 0; t < tone.size() / 2; ++t) {
      const double x = 2000.0 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(t) / kCompositeTestRate);
      tone[2 * t] = static_cast<float>(x);
      tone[2 * t + 1] = static_cast<float>(-x);
    }
    return tone;
  };
  double reference_hz = 0.0;
  std::vector<float> input, reference;
  for (const Case c : {Case{1, 1000.0}, Case{2, 13500.0}, Case{3, 13500.0}}) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << ", " << c.tone_hz << " Hz");
    if (c.tone_hz != reference_hz) {
      reference_hz = c.tone_hz;
      input = difference_tone(c.tone_hz);
      auto both = fm_engine(true);
      reference = run_fm_engine(*both, input);
    }
    auto single = fm_engine(true);
    single->settings.fm_transmitter.single_sideband = 1;
    single->settings.fm_transmitter.single_sideband_type = c.type;
    const std::vector<float> out = run_fm_engine(*single, input);
    const double lower = multiplex_line(reference, 38000.0 - c.tone_hz);
    const double upper = multiplex_line(reference, 38000.0 + c.tone_hz);
    ASSERT_GT(lower, 100.0) << "the tone reaches the subcarrier";
    EXPECT_NEAR(upper, lower, 0.05 * lower);
    EXPECT_NEAR(multiplex_line(out, 38000.0 - c.tone_hz), 2.0 * lower, 0.1 * lower);
    EXPECT_LT(multiplex_line(out, 38000.0 + c.tone_hz), 0.1 * upper) << "at least 20 dB down";
  }
}

// A quiet tone passes the composite clipper untouched: decoded, the output
// keeps the alignment of the path without composite clipping.
TEST(CompositeClipEngine, QuietToneKeepsItsSampleAlignment) {
  std::vector<float> tone(2 * 32768);
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.1f * test::test_tone(static_cast<int>(i / 2), static_cast<int>(i % 2), 44100.0f);
  }
  auto engine = fm_engine(true);
  auto reference = fm_engine(false);
  const std::vector<float> out = run_fm_engine(*engine, tone);
  const std::vector<float> ref = run_fm_engine(*reference, tone);
  ASSERT_EQ(out.size(), tone.size());
  const size_t settle = 8192;
  const test::StereoDecoded decoded = test::decode_stereo(test::channel_of(out, 0), kCompositeTestRate, settle);
  const test::StereoDecoded decoded_ref = test::decode_stereo(test::channel_of(ref, 0), kCompositeTestRate, settle);
  EXPECT_GT(correlation(decoded.left, decoded_ref.left, settle), 0.999);
  EXPECT_GT(correlation(decoded.right, decoded_ref.right, settle), 0.999);
}

// With "Hard limit output" the limiter holds the multiplex, pilot included,
// at full modulation.
TEST(CompositeClipEngine, HardLimitHoldsFullModulation) {
  auto engine = fm_engine(true);
  engine->settings.hard_limit_output = 1;
  const std::vector<float> input = hot_music(1.0, kCompositeTestRate);
  const std::vector<float> out = run_fm_engine(*engine, input);
  ASSERT_EQ(out.size(), input.size());
  ASSERT_EQ(engine->composite_clipper_active, 1);
  ASSERT_EQ(engine->main_output_limited, 1);
  for (float v : out) ASSERT_TRUE(std::isfinite(v));
  const float peak = output_peak(out);
  // 2 % for a subcarrier that peaks between the 16x measuring points.
  EXPECT_LE(peak, 1.02 * kFullModulation);
  EXPECT_GT(peak, 0.9 * kFullModulation) << "loud music stays loud";
}

constexpr float kCdRate = 44100.0f;

std::vector<float> run_at_cd_rate(AudioEngine& engine, const std::vector<float>& input) {
  return test::run_frames(engine, kCdRate, 0, static_cast<int>(input.size() / 2),
                          [&](int t, int c) { return input[2 * t + c]; });
}

TEST(CompositeClipEngine, ComputedFmSignalAtCdRateKeepsTheProgramme) {
  auto engine = fm_engine(true, true);
  const std::vector<float> input = hot_music(0.5, static_cast<int>(kCdRate));
  const std::vector<float> out = run_at_cd_rate(*engine, input);
  ASSERT_EQ(out.size(), input.size());
  ASSERT_EQ(engine->main_output_upsampling, 4);
  EXPECT_EQ(engine->composite_clipper_active, 1) << "composite at 176.4 kHz";
  // Past the start-up delay every block carries sound.
  const size_t block_words = 2 * static_cast<size_t>(engine->input_hop);
  for (size_t start = static_cast<size_t>(engine->reported_delay) + block_words; start + block_words <= out.size();
       start += block_words) {
    double energy = 0.0;
    for (size_t w = start; w < start + block_words; ++w) {
      ASSERT_TRUE(std::isfinite(out[w])) << w;
      energy += static_cast<double>(out[w]) * out[w];
    }
    EXPECT_GT(std::sqrt(energy / static_cast<double>(block_words)), 1000.0) << "block at word " << start;
  }
}

double fm_output_correlation(const std::vector<float>& a, const std::vector<float>& b) {
  double cross = 0.0, ea = 0.0, eb = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    cross += static_cast<double>(a[i]) * b[i];
    ea += static_cast<double>(a[i]) * a[i];
    eb += static_cast<double>(b[i]) * b[i];
  }
  return ea > 0.0 && eb > 0.0 ? cross / std::sqrt(ea * eb) : 0.0;
}

// A quiet tone is not clipped: the output matches the transmitter without a
// computed signal (no composite clipping) sample for sample.
TEST(CompositeClipEngine, ComputedFmSignalAtCdRateKeepsTheSampleAlignment) {
  std::vector<float> tone(2 * 20000);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.1f * test::test_tone(static_cast<int>(i / 2), static_cast<int>(i % 2), kCdRate);
  auto engine = fm_engine(true, true);
  auto reference = fm_engine(true, false);
  const std::vector<float> out = run_at_cd_rate(*engine, tone);
  const std::vector<float> ref = run_at_cd_rate(*reference, tone);
  ASSERT_EQ(reference->composite_clipper_active, 0);
  ASSERT_EQ(out.size(), tone.size());
  EXPECT_EQ(engine->reported_delay, reference->reported_delay);
  EXPECT_GT(fm_output_correlation(out, ref), 0.999);
}

}  // namespace
}  // namespace kalvora
