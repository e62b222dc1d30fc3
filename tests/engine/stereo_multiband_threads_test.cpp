// With the stages that split their channels or bands over the chain's worker
// on, the engine's output does not depend on whether the chain uses it, on
// channels that carry different programmes, and when a band of the right
// channel alone leaves the sample range.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio_engine.h"
#include "platform/fft.h"
#include "platform/random.h"
#include "support/signals.h"

namespace kalvora {
namespace {

void stereo_stages_za2_and_duro_zizi(SettingsBlock& s) {
  s.multiband_compressor.enabled = 1;
  s.spectral_stereo[0].azimuth_enabled = 1;
  s.spectral_stereo[0].image_enabled = 1;
  s.spectral_stereo[0].boost_enabled = 1;
  s.spectral_stereo[0].width_gain = 1.3f;
  s.stereo_boost_reverb_protection = 1;
  s.spectral_stereo[2].image_enabled = 1;
  s.duro_zizi.enabled = 1;
  s.duro_zizi.bands[0].enabled = 1;
  s.duro_zizi.bands[1].enabled = 1;
  s.fm_transmitter.enabled = 1;
}

// The single-band compressors stand-alone, after the AGC and as the second
// single-band compressor: type 1 is band processor A (the second on its
// block-detector path), type 2 band processor B, its channels linked in part.
template <int32_t kCompressorType>
void single_band_compressors(SettingsBlock& s) {
  s.pre_compressor.enabled = 1;
  s.post_agc_core.enabled = 1;
  s.post_agc_core.compressor_type = kCompressorType;
  s.singleband2_core.enabled = 1;
  s.singleband2_core.compressor_type = kCompressorType;
  if (kCompressorType == 1) s.singleband2_detector.block_detector = 1;
  if (kCompressorType == 2) s.post_agc_core.channel_separation = 0.5f;
  s.fm_transmitter.enabled = 1;
}

// The multiband engines: Razediz Uvazaduv on band processor A, both
// multiband compressors on band processor B with their bands coupled.
void multiband_engines(SettingsBlock& s) {
  s.razediz_uvazaduv2.enabled = 1;
  s.multiband3.enabled = 1;
  s.multiband3.compressor_type = 2;
  s.multiband5.enabled = 1;
  s.fm_transmitter.enabled = 1;
}

struct EngineRun {
  std::vector<float> output;
  // The section the engine names for the front end's warning; empty when none.
  std::string named_section;
};

EngineRun run_engine_words(uint8_t allow_multicore, void (*configure)(SettingsBlock&),
                           const std::vector<float>& input) {
  init_fft_tables();
  auto engine = std::make_unique<AudioEngine>();
  engine->configuration.allow_multicore = allow_multicore;
  configure(engine->settings);
  // Both runs draw the same anti-denormal noise.
  random_seed(7);
  EngineRun run;
  run.output.resize(input.size());
  for (size_t word = 0; word < input.size(); ++word) {
    float v = input[word];
    engine->process_sample(v, 44100.0f, word % 2048 == 0, static_cast<int32_t>(word % 2));
    run.output[word] = v;
  }
  if (const char* section = engine->front_end.non_finite_section) run.named_section = section;
  return run;
}

// 16-bit words of two different programmes: the music's left channel, and
// its right channel 0.3 s later (another chord, the beat elsewhere).
std::vector<float> different_channels(double seconds) {
  const int shift = static_cast<int>(0.3 * 44100);
  const std::vector<float> music = test::music_like(seconds + 0.3, 44100);
  const size_t frames = static_cast<size_t>(seconds * 44100);
  std::vector<float> words(2 * frames);
  for (size_t t = 0; t < frames; ++t) {
    words[2 * t] = music[2 * t];
    words[2 * t + 1] = music[2 * (t + shift) + 1];
  }
  return test::to_float(test::to_pcm16(words));
}

// Whether channel c of two interleaved runs has the same bits throughout.
bool same_channel_bits(const std::vector<float>& a, const std::vector<float>& b, int c) {
  if (a.size() != b.size()) return false;
  for (size_t i = static_cast<size_t>(c); i < a.size(); i += 2)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return false;
  return true;
}

TEST(StereoMultibandWorkers, OutputIsTheSameWithAndWithoutWorkers) {
  const std::vector<float> input = different_channels(0.5);
  for (void (*configure)(SettingsBlock&) : {stereo_stages_za2_and_duro_zizi, single_band_compressors<1>,
                                                  single_band_compressors<2>, multiband_engines}) {
    const EngineRun serial = run_engine_words(0, configure, input);
    const EngineRun threaded = run_engine_words(1, configure, input);
    ASSERT_EQ(serial.output.size(), threaded.output.size());
    for (int c = 0; c < 2; ++c) EXPECT_TRUE(same_channel_bits(serial.output, threaded.output, c)) << "channel " << c;
    EXPECT_EQ(serial.named_section, "");
  }
}

// "Multiband Compressor 5" with the output level of its second band (centre
// 130 Hz) raised so far that a loud tone there leaves the sample range.
void second_band_out_of_range(SettingsBlock& s) {
  s.multiband5.enabled = 1;
  s.multiband5.band_cores[1]->output_level = 5.0e4f;
}

// Amplitude of the tone at `hz` in channel c of interleaved words [from, to).
double tone_amplitude(const std::vector<float>& words, int c, double hz, size_t from, size_t to) {
  double re = 0.0, im = 0.0;
  for (size_t t = from; t < to; ++t) {
    const double phase = 2.0 * M_PI * hz * static_cast<double>(t) / 44100.0;
    re += words[2 * t + static_cast<size_t>(c)] * std::cos(phase);
    im += words[2 * t + static_cast<size_t>(c)] * std::sin(phase);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(to - from);
}

// The right channel carries a loud tone in that band (and one in another
// band), the left channel digital silence, which the band leaves silent.
// With the multiband engine's channels on the workers or not: the engine
// names the section for the front end's warning, the right channel loses
// that band (silence, not a runaway) and keeps the other, the left channel
// stays silent, and both channels have the bits of the run without workers.
TEST(StereoMultibandWorkers, BandOutOfRangeInTheRightChannelOnlyIsNamedAndSilenced) {
  constexpr double kBandHz = 130.0;
  constexpr double kOtherHz = 2240.0;
  constexpr int kFrames = 22050;
  std::vector<float> input(2 * kFrames, 0.0f);
  for (int t = 0; t < kFrames; ++t) {
    const double s = t / 44100.0;
    input[2 * t + 1] = static_cast<float>(
        std::round(20000.0 * std::sin(2 * M_PI * kBandHz * s) + 8000.0 * std::sin(2 * M_PI * kOtherHz * s)));
  }
  const EngineRun serial = run_engine_words(0, second_band_out_of_range, input);
  const EngineRun threaded = run_engine_words(1, second_band_out_of_range, input);
  const EngineRun plain = run_engine_words(0, [](SettingsBlock& s) { s.multiband5.enabled = 1; }, input);
  for (int c = 0; c < 2; ++c) EXPECT_TRUE(same_channel_bits(serial.output, threaded.output, c)) << "channel " << c;
  EXPECT_EQ(serial.named_section, "Multiband Compressor 5");
  EXPECT_EQ(threaded.named_section, "Multiband Compressor 5");
  EXPECT_EQ(plain.named_section, "");
  // The second half, well after the engine's latency.
  const size_t from = kFrames / 2;
  const size_t to = kFrames;
  double left_peak = 0.0;
  for (size_t t = from; t < to; ++t) {
    ASSERT_TRUE(std::isfinite(serial.output[2 * t + 1])) << t;
    left_peak = std::max(left_peak, std::fabs(static_cast<double>(serial.output[2 * t])));
  }
  EXPECT_LT(left_peak, 1.0) << "the left channel stays silent";
  const double band_tone = tone_amplitude(plain.output, 1, kBandHz, from, to);
  const double other_tone = tone_amplitude(plain.output, 1, kOtherHz, from, to);
  ASSERT_GT(band_tone, 10000.0);
  ASSERT_GT(other_tone, 4000.0);
  // The neighbouring bands carry the rest of the tone.
  EXPECT_LT(tone_amplitude(serial.output, 1, kBandHz, from, to), 0.25 * band_tone) << "the band is silenced";
  EXPECT_NEAR(tone_amplitude(serial.output, 1, kOtherHz, from, to), other_tone, 0.05 * other_tone)
      << "the other band plays on";
}

}  // namespace
}  // namespace kalvora
