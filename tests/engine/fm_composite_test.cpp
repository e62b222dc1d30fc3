// The composite encoder switched on through the settings, inside the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "engine/audio_engine.h"
#include "fm/mpx_encoder.h"
#include "fm/rds_encoder.h"
#include "support/allocation_counter.h"
#include "support/engine_driver.h"
#include "support/stereo_decoder.h"

namespace kalvora {
namespace {

std::vector<float> run_music(AudioEngine& engine, int frames) {
  return test::run_frames(engine, 44100.0f, 0, frames, [](int t, int c) { return test::test_tone(t, c, 44100.0f); });
}

TEST(FmComposite, SideChannelReachesTheComposite) {
  auto engine = std::make_unique<AudioEngine>();
  engine->settings.fm_transmitter.enabled = 1;
  engine->configuration.calculate_fm_signal = 1;  // composite at 4 x 44.1 kHz
  engine->engine_settings.sca_channel1_enabled = 1;
  const std::vector<float> out = run_music(*engine, 8192);
  for (float x : out) ASSERT_TRUE(std::isfinite(x));
  // No pilot or RDS: the additive part is the channel's carrier of 327.68 x 10,
  // passed by its band filter. Cutting the outer FM sidebands leaves the
  // envelope a few percent uneven.
  const MpxEncoder& mpx = *engine->mpx_encoder;
  float peak = 0.0f;
  for (int32_t j = 0; j < mpx.fft_size(); ++j) peak = std::max(peak, std::fabs(mpx.additive[j]));
  EXPECT_GT(peak, 3000.0f);
  EXPECT_LT(peak, 1.1f * 3276.8f);
}

TEST(FmComposite, SideChannelAboveHalfTheCompositeRateLeavesNothing) {
  // At 44.1 kHz a 67 kHz carrier would fold back to 22.9 kHz; its band filter
  // passes nothing of that.
  auto engine = std::make_unique<AudioEngine>();
  engine->settings.fm_transmitter.enabled = 1;
  engine->engine_settings.sca_channel1_enabled = 1;
  run_music(*engine, 8192);
  const MpxEncoder& mpx = *engine->mpx_encoder;
  float peak = 0.0f;
  for (int32_t j = 0; j < mpx.fft_size(); ++j) peak = std::max(peak, std::fabs(mpx.additive[j]));
  EXPECT_LT(peak, 32.0f) << "40 dB below the carrier";
}

TEST(FmComposite, RdsRotationAndSideChannelsAllocateNothingPerBlock) {
  auto engine = std::make_unique<AudioEngine>();
  engine->settings.fm_transmitter.enabled = 1;
  engine->settings.fm_transmitter.stereo_encoder = 1;
  engine->settings.fm_transmitter.rds_encoder = 1;
  engine->engine_settings.sca_channel1_enabled = 1;
  int64_t word = 0;
  auto run = [&](int frames) {
    for (int t = 0; t < frames; ++t)
      for (int c = 0; c < 2; ++c, ++word) {
        float v = test::test_tone(word / 2, c, 44100.0f);
        engine->process_sample(v, 44100.0f, word % 2048 == 0, c);
      }
  };
  run(40000);
  const int32_t groups_before = engine->rds_encoder->scheduler().group_counter().count;
  // Four seconds: new PS items and segments are cut while it runs.
  EXPECT_EQ(test::allocations_during([&] { run(176400); }), 0);
  EXPECT_GT(engine->rds_encoder->scheduler().group_counter().count - groups_before, 40);
}

// "Ignore high frequencies" runs the chain below the input rate and the
// output paths resample every block back to it. With the FM transmitter on,
// a tone on each channel stays on its channel: written as it is where the
// stereo encoder is off or the rate cannot carry its multiplex, decoded from
// the multiplex where it is made.
TEST(FmComposite, IgnoringHighFrequenciesKeepsTheChannelsApart) {
  struct Case {
    float rate;
    uint8_t stereo_encoder;
    bool multiplex;
  };
  const Case cases[] = {{44100.0f, 0, false}, {44100.0f, 1, false}, {192000.0f, 0, false}, {192000.0f, 1, true}};
  constexpr double kToneHz[2] = {1000.0, 2500.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, stereo encoder " << int{c.stereo_encoder});
    auto engine = std::make_unique<AudioEngine>();
    engine->settings.fm_transmitter.enabled = 1;
    engine->settings.fm_transmitter.stereo_encoder = c.stereo_encoder;
    engine->configuration.ignore_high_frequencies = 1;
    const int frames = static_cast<int>(0.5f * c.rate);
    const std::vector<float> out = test::run_frames(*engine, c.rate, 0, frames, [&](int t, int channel) {
      return static_cast<float>(8000.0 * std::sin(2.0 * std::numbers::pi * kToneHz[channel] * t / c.rate));
    });
    ASSERT_NE(engine->input_block_size, engine->block_size) << "the chain runs below the input rate";
    std::vector<double> channels[2] = {test::channel_of(out, 0), test::channel_of(out, 1)};
    if (c.multiplex) {
      test::StereoDecoded decoded = test::decode_stereo(channels[0], c.rate, channels[0].size() / 2);
      channels[0] = std::move(decoded.left);
      channels[1] = std::move(decoded.right);
    }
    for (int channel = 0; channel < 2; ++channel) {
      const std::vector<double>& x = channels[channel];
      const size_t begin = x.size() / 2;
      const double own = test::tone_amplitude(x, c.rate, kToneHz[channel], begin, x.size());
      const double other = test::tone_amplitude(x, c.rate, kToneHz[1 - channel], begin, x.size());
      EXPECT_GT(own, 4000.0) << channel;
      EXPECT_LT(other, 0.01 * own) << channel << ": 40 dB apart";
    }
  }
}

}  // namespace
}  // namespace kalvora
