// Composite clipping switched on through the settings: the clipper's stereo
// stage clips left and right together as the FM multiplex inside the engine.
// At 192 kHz the composite runs at the block rate's fourth multiple of the
// decimated rate and the processed audio still reaches the output. At 44.1
// kHz it needs a computed FM signal, which puts the main path at 176.4 kHz;
// the output still carries the programme at the input rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio_engine.h"
#include "support/engine_driver.h"
#include "support/signals.h"

namespace kalvora {
namespace {

constexpr int kCompositeTestRate = 192000;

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

// Each channel's bound where the multiplex (L + R) + (L - R) S + P reaches
// full modulation (65536) with a unit subcarrier S at +-1.
double channel_ceiling(const AudioEngine& engine) {
  const double pilot = 0.01 * engine.settings.fm_transmitter.pilot_volume * 65536.0;
  return (65536.0 + pilot) / 2.0;
}

float output_peak(const std::vector<float>& out) {
  float peak = 0.0f;
  for (float v : out) peak = std::max(peak, std::fabs(v));
  return peak;
}

std::vector<float> run_fm_engine(AudioEngine& engine, const std::vector<float>& input) {
  return test::run_frames(engine, static_cast<float>(kCompositeTestRate), 0, static_cast<int>(input.size() / 2),
                          [&](int t, int c) { return input[2 * t + c]; });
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

// Composite clipping alone holds each channel within a few per cent of the
// multiplex's bound; the iterations end with spectral steps, so not exactly.
TEST(CompositeClipEngine, HotMusicIsHeldNearTheCompositeCeiling) {
  auto engine = fm_engine(true);
  const std::vector<float> input = hot_music(0.5, kCompositeTestRate);
  const std::vector<float> out = run_fm_engine(*engine, input);
  ASSERT_EQ(out.size(), input.size());
  EXPECT_EQ(engine->composite_clipper_active, 1) << "the settings must reach the composite clipper";
  for (float v : out) ASSERT_TRUE(std::isfinite(v));
  const float peak = output_peak(out);
  EXPECT_LE(peak, 1.04 * channel_ceiling(*engine));
  EXPECT_GT(peak, 0.9 * channel_ceiling(*engine)) << "held at the ceiling, not far below it";
  // The stereo stage clips: the result differs from the per-channel clipper's.
  auto reference = fm_engine(false);
  EXPECT_NE(run_fm_engine(*reference, input), out);
}

// A quiet tone passes the composite clipper untouched: the output keeps the
// alignment of the path without composite clipping.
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
  EXPECT_GT(fm_output_correlation(out, ref), 0.999);
}

// With "Hard limit output" the limiter holds the composite, pilot included,
// at full modulation: (L + R) + (L - R) S + P <= 65536 wherever the unit
// subcarrier S reaches +-1, so each channel stays within (65536 + P) / 2.
// Composite clipping alone does not bound the channels at full scale.
TEST(CompositeClipEngine, HardLimitHoldsTheChannelsUnderTheCompositeCeiling) {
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
  EXPECT_LE(peak, 1.02 * channel_ceiling(*engine));
  EXPECT_GT(peak, 0.9 * channel_ceiling(*engine)) << "loud music stays loud";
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
