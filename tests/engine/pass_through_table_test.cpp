// Every block geometry with all stages off hands the input back: over input
// rate x latency x quality x "Ignore high frequencies", a tone inside the
// band comes out at the reported delay, at its level, and as long as it went
// in (the flush at the end returns its last samples).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio_engine.h"
#include "support/sanitized_build.h"

namespace kalvora {
namespace {

constexpr double kToneHz = 997.0;
constexpr double kLeftAmplitude = 8000.0;
constexpr double kRightAmplitude = 5000.0;
constexpr double kFadeSeconds = 0.005;

// The stereo tone, faded in and out over 5 ms so that its spectrum stays
// narrow at both ends (a hard edge would ring in a band-limited chain).
struct FadedTone {
  double rate;
  int64_t frames;
  double operator()(int64_t t, int c) const {
    const double fade_frames = kFadeSeconds * rate;
    const double edge = std::min<double>(static_cast<double>(t), static_cast<double>(frames - 1 - t));
    const double envelope = edge >= fade_frames ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * edge / fade_frames);
    const double phase = 2.0 * M_PI * kToneHz * static_cast<double>(t) / rate + (c == 0 ? 0.0 : 1.0);
    return envelope * (c == 0 ? kLeftAmplitude : kRightAmplitude) * std::sin(phase);
  }
};

struct TonePassResult {
  int best_lag = 99;
  double gain_db[2] = {};
  double worst_error = 0.0;
  // Over the last 10 ms of the input (full level, then the fade-out): audio
  // that the flush fails to return, or a too short delay, shows here.
  double tail_error = 0.0;
};

// Feeds the tone the way the front end does (update flag every 2048 words,
// the first `reported_delay` words dropped, as many zeros flushed at the end)
// and compares what comes back with what went in.
TonePassResult run_tone_pass(AudioEngine& engine, float rate) {
  std::vector<float> output;
  int64_t word = 0;
  auto feed = [&](float v, int c) {
    engine.process_sample(v, rate, word % 2048 == 0, c);
    if (word >= engine.reported_delay) output.push_back(v);
    ++word;
  };
  // The faded tone starts at 0; the first word also sets the geometry.
  feed(0.0f, 0);
  const int64_t delay_frames = engine.reported_delay / 2;
  const int64_t block_frames = static_cast<int64_t>(engine.input_block_size) * engine.tap_upsampling;
  const int64_t hop_frames = static_cast<int64_t>(engine.input_hop) * engine.tap_upsampling;
  // The first block after the delay (skipped), one more hop, and the fade.
  const int64_t frames = delay_frames + block_frames + hop_frames + static_cast<int64_t>(2 * kFadeSeconds * rate);
  const FadedTone tone{rate, frames};
  output.reserve(2 * static_cast<size_t>(frames));
  feed(0.0f, 1);
  for (int64_t t = 1; t < frames; ++t)
    for (int c = 0; c < 2; ++c) feed(static_cast<float>(std::round(tone(t, c))), c);
  for (int64_t i = 0; i < delay_frames; ++i)
    for (int c = 0; c < 2; ++c) feed(0.0f, c);

  TonePassResult r;
  const int64_t output_frames = static_cast<int64_t>(output.size() / 2);
  auto out = [&](int64_t t, int c) -> double { return output[static_cast<size_t>(2 * t + c)]; };
  const int64_t begin = std::max<int64_t>(1, block_frames);
  const int64_t end = std::min(frames, output_frames);
  double best = INFINITY;
  for (int lag = -3; lag <= 3; ++lag) {
    double sum = 0.0;
    for (int64_t t = begin; t < end - 3; ++t) {
      const double d = out(t + lag, 0) - std::round(tone(t, 0));
      sum += d * d;
    }
    if (sum < best) {
      best = sum;
      r.best_lag = lag;
    }
  }
  for (int c = 0; c < 2; ++c) {
    double xy = 0.0, xx = 0.0;
    for (int64_t t = begin; t < end; ++t) {
      const double x = tone(t, c);
      xy += x * out(t, c);
      xx += x * x;
    }
    r.gain_db[c] = 20.0 * std::log10(std::max(xy / xx, 1e-12));
  }
  for (int64_t t = begin; t < end; ++t)
    for (int c = 0; c < 2; ++c) {
      const double e = std::fabs(out(t, c) - std::round(tone(t, c)));
      r.worst_error = std::max(r.worst_error, e);
      if (t >= frames - static_cast<int64_t>(2 * kFadeSeconds * rate)) r.tail_error = std::max(r.tail_error, e);
    }
  return r;
}

class PassThroughTable : public ::testing::TestWithParam<float> {};

struct Geometry {
  int32_t order;
  float quality;
  float cutoff;  // 0: high frequencies kept
};

// Latency order x quality x "Ignore high frequencies". A sanitized build
// takes every fifth: seven that still hold every order, both qualities and
// every cut-off.
std::vector<Geometry> geometries() {
  std::vector<Geometry> all;
  for (int32_t order = 9; order <= 12; ++order)
    for (float quality : {0.2f, 1.0f})
      for (float cutoff : {0.0f, 8000.0f, 16000.0f, 19000.0f}) all.push_back({order, quality, cutoff});
  return test::sanitized_sample(all, 5);
}

TEST_P(PassThroughTable, ToneComesBackAtLagZeroAndFullLevel) {
  const float rate = GetParam();
  for (const auto& [order, quality, cutoff] : geometries()) {
    SCOPED_TRACE(::testing::Message() << rate << " Hz, order " << order << ", quality " << quality
                                      << ", ignore above " << cutoff);
    auto engine = std::make_unique<AudioEngine>();
    EngineConfiguration& config = engine->configuration;
    config.latency_order = order;
    config.quality = quality;
    config.ignore_high_frequencies = cutoff > 0.0f;
    config.ignore_high_frequencies_auto = 0;
    config.ignore_high_frequencies_above = cutoff > 0.0f ? cutoff : 19000.0f;
    const TonePassResult r = run_tone_pass(*engine, rate);
    EXPECT_EQ(r.best_lag, 0);
    EXPECT_NEAR(r.gain_db[0], 0.0, 0.01);
    EXPECT_NEAR(r.gain_db[1], 0.0, 0.01);
    // Block seams of short, little-overlapped blocks cost a few tens of
    // LSB at most; lost or shifted audio costs thousands.
    EXPECT_LT(r.worst_error, 100.0);
    EXPECT_LT(r.tail_error, 100.0);
  }
}

// A sanitized build takes every other rate, one of each decimation step.
INSTANTIATE_TEST_SUITE_P(Rates, PassThroughTable,
                         ::testing::ValuesIn(test::sanitized_sample(
                             std::vector<float>{8000.0f, 44100.0f, 48000.0f, 96000.0f, 176400.0f, 192000.0f}, 2)),
                         [](const ::testing::TestParamInfo<float>& info) {
                           return "Hz" + std::to_string(static_cast<int>(info.param));
                         });

}  // namespace
}  // namespace kalvora
