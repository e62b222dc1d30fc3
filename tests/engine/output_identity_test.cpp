// The engine's output on a music-like signal, hashed and compared with the
// hash of a reference build. Restructuring the engine, the chain or the
// stages must leave every output bit as it was; a change that is meant to
// alter the sound updates the constants below together with the change.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio_engine.h"
#include "platform/fft.h"
#include "platform/fft_wisdom.h"
#include "platform/float_modes.h"
#include "platform/random.h"
#include "support/signals.h"

namespace kalvora {
namespace {

// FNV-1a over the bits of every output word.
uint64_t hash_words(const std::vector<float>& words) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const float word : words) {
    uint32_t bits = std::bit_cast<uint32_t>(word);
    for (int byte = 0; byte < 4; ++byte) {
      hash ^= bits & 0xffu;
      hash *= 0x100000001b3ull;
      bits >>= 8;
    }
  }
  return hash;
}

// Most optional stages on, with the FM transmitter, its stereo encoder and
// BS.412, so that the hash covers as much of the chain as runs today.
void switch_stages_on(AudioEngine& engine) {
  SettingsBlock& s = engine.settings;
  s.pre_compressor.enabled = 1;
  s.pre_compressor.number_of_agc_bands = 3;  // all three bands and the input step
  s.pre_compressor.new_style_bass_agc = 1;
  s.pre_compressor.new_style_highs_agc = 1;
  s.pre_compressor_bass.enabled = 1;
  s.multiband_compressor.enabled = 1;
  s.multiband5.enabled = 1;
  s.singleband_compressor.enabled = 1;
  s.bass_protection.enabled = 1;
  s.bass_boost.enabled = 1;
  s.equalizer.enabled = 1;
  s.phase_rotator.enabled = 1;
  s.phase_equalizer.enabled = 1;
  s.declipper.enabled = 1;
  s.fm_hiss.enabled = 1;
  s.noise_gates[0].enabled = 1;
  s.spectral_stereo[0].image_enabled = 1;
  s.spectral_stereo[0].boost_enabled = 1;
  s.spectral_stereo[0].width_gain = 1.2f;
  s.final_limiter.enabled = 1;
  s.hard_limit_output = 1;
  s.fm_transmitter.enabled = 1;
  s.fm_transmitter.pre_emphasize = 1;
  s.fm_transmitter.stereo_encoder = 1;
  s.fm_transmitter.bs412_enabled = 1;
  engine.engine_settings.extra_loudness_enabled = 1;
  engine.engine_settings.output_filter_enabled = 1;
}

struct IdentityCase {
  const char* name;
  int sample_rate;
  double seconds;
  bool stages_on;
  RunMode::Pass run_mode;
  uint64_t expected;        // FFT plans that follow the recorded timed plans
  uint64_t expected_estimated;  // FFT plans FFTW's estimate picks alone
};

// Feeds the signal the way the front end does (refresh every 2048 words)
// and returns every word handed back.
std::vector<float> run_engine_here(const IdentityCase& c) {
  auto engine = std::make_unique<AudioEngine>();
  if (c.stages_on) switch_stages_on(*engine);
  engine->run_mode = c.run_mode;
  if (c.run_mode == RunMode::kLaterLoudnessPass) engine->front_end.r128_pass_gain = 1.25f;
  // The engine seeds the processing thread from the clock; the anti-denormal
  // noise must repeat.
  random_seed(1);
  const std::vector<float> input = test::music_like(c.seconds, c.sample_rate);
  std::vector<float> output(input.size());
  for (size_t word = 0; word < input.size(); ++word) {
    float value = input[word];
    engine->process_sample(value, static_cast<float>(c.sample_rate), word % 2048 == 0,
                           static_cast<int32_t>(word % 2));
    output[word] = value;
  }
  return output;
}

// On a thread of its own, as the front end's processing thread: flush to
// zero on, without changing the floating-point modes of the test thread.
std::vector<float> run_engine(const IdentityCase& c) {
  init_fft_tables();
  std::vector<float> output;
  std::thread runner([&] {
    enable_flush_to_zero();
    output = run_engine_here(c);
  });
  runner.join();
  return output;
}

void PrintTo(const IdentityCase& c, std::ostream* out) { *out << c.name; }

class OutputIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(OutputIdentity, HashMatchesTheReferenceBuild) {
  const IdentityCase& c = GetParam();
  const std::vector<float> output = run_engine(c);
  bool any_sound = false;
  for (const float word : output) any_sound = any_sound || word != 0.0f;
  EXPECT_TRUE(any_sound);
  const uint64_t hash = hash_words(output);
  // Differently shaped FFT plans round differently; a machine whose FFTW or
  // processor does not match the recorded plans' gets the estimated ones.
  const bool recorded_plans = fft_plans_follow_record();
  EXPECT_EQ(hash, recorded_plans ? c.expected : c.expected_estimated)
      << c.name << (recorded_plans ? " (recorded plans)" : " (estimated plans)") << ": 0x" << std::hex << hash;
}

INSTANTIATE_TEST_SUITE_P(
    MusicLike, OutputIdentity,
    ::testing::Values(
        IdentityCase{"defaults_44k1", 44100, 1.5, false, RunMode::kNormal, 0x3197effae7f4397cull,
                     0x3197effae7f4397cull},
        IdentityCase{"stages_on_44k1", 44100, 1.5, true, RunMode::kNormal, 0x03a55886c58ac310ull,
                     0xc18877358f9cf82eull},
        IdentityCase{"stages_on_later_pass_44k1", 44100, 1.0, true, RunMode::kLaterLoudnessPass, 0x15898d7952964e98ull,
                     0xf34cdee5e1748fc2ull},
        IdentityCase{"stages_on_first_pass_44k1", 44100, 1.0, true, RunMode::kFirstLoudnessPass, 0x635381fcf13dd8e1ull,
                     0x23f585dbb2a39957ull},
        IdentityCase{"defaults_192k", 192000, 0.5, false, RunMode::kNormal, 0x6edb28914403fcd3ull,
                     0xb1691fe0edf5b65bull},
        IdentityCase{"stages_on_192k", 192000, 0.5, true, RunMode::kNormal, 0x48043e0c026bf875ull,
                     0xfb7665a6fdbb9a39ull}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalvora
