// The multiband engines and the stand-alone band processors switched on
// through the settings, end to end through the whole engine.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio_engine.h"
#include "support/allocation_counter.h"
#include "support/engine_driver.h"
#include "support/signals.h"

namespace kalvora {
namespace {

struct DynamicsCase {
  const char* name;
  void (*switch_on)(SettingsBlock&);
  // Compresses music peaking at -1 dBFS by at least 0.5 dB and leaves the
  // same music 20 dB down within 0.2 dB. The others reshape the level in
  // their own ways (natural dynamics, the combined second engine's drive);
  // the post-AGC compressors' thresholds sit above the AGC's target.
  bool compresses_loud_only = false;
};

void switch_natural_dynamics(SettingsBlock& s) { s.razediz_uvazaduv2.enabled = 1; }
void switch_multiband3_kind_a(SettingsBlock& s) {
  s.multiband3.enabled = 1;
  s.multiband3.compressor_type = 1;
}
void switch_multiband3_kind_b(SettingsBlock& s) {
  s.multiband3.enabled = 1;
  s.multiband3.compressor_type = 2;
}
void switch_multiband5_combined(SettingsBlock& s) {
  s.multiband3.enabled = 1;
  s.multiband5.enabled = 1;
  s.multiband5.combine_with_previous_filter = 1;
}
void switch_post_agc_kind_a(SettingsBlock& s) {
  s.pre_compressor.enabled = 1;
  s.post_agc_core.enabled = 1;
  s.post_agc_core.compressor_type = 1;
}
void switch_post_agc_kind_b(SettingsBlock& s) {
  s.pre_compressor.enabled = 1;
  s.post_agc_core.enabled = 1;
  s.post_agc_core.compressor_type = 2;
}
void switch_singleband2_kind_a(SettingsBlock& s) {
  s.singleband2_core.enabled = 1;
  s.singleband2_core.compressor_type = 1;
}
void switch_singleband2_kind_b(SettingsBlock& s) {
  s.singleband2_core.enabled = 1;
  s.singleband2_core.compressor_type = 2;
}

// 1.5 s of music as 16-bit words, peaks at -1 dBFS, `gain` below that.
std::vector<float> run_dynamics_music(void (*switch_on)(SettingsBlock&), double gain) {
  auto engine = std::make_unique<AudioEngine>();
  if (switch_on != nullptr) switch_on(engine->settings);
  const int rate = 44100;
  const std::vector<float> input = test::to_float(test::to_pcm16(test::scaled(test::music_like(1.5, rate), gain)));
  const int frames = static_cast<int>(input.size() / 2);
  std::vector<float> out = test::run_frames(*engine, rate, 0, frames, [&](int t, int c) { return input[2 * t + c]; });
  EXPECT_EQ(out.size(), input.size());
  return out;
}

constexpr double kQuietGain = 0.1;  // -20 dB

// The chain with its default stages, once per level for every case.
const std::vector<float>& dynamics_reference(double gain) {
  static const std::vector<float> loud = run_dynamics_music(nullptr, 1.0);
  static const std::vector<float> quiet = run_dynamics_music(nullptr, kQuietGain);
  return gain == 1.0 ? loud : quiet;
}

// Lag (in frames, -32 .. 32) at which channel 0 of `b` best matches `a`.
int dynamics_best_lag(const std::vector<float>& a, const std::vector<float>& b) {
  const int frames = static_cast<int>(a.size() / 2);
  int best = 0;
  double best_value = -1e300;
  for (int lag = -32; lag <= 32; ++lag) {
    double sum = 0.0;
    for (int t = frames / 3; t < frames - 64; ++t) sum += double(a[2 * t]) * b[2 * (t + lag)];
    if (sum > best_value) {
      best_value = sum;
      best = lag;
    }
  }
  return best;
}

double dynamics_rms_of_last_half(const std::vector<float>& x) {
  double sum = 0.0;
  for (size_t i = x.size() / 2; i < x.size(); ++i) sum += double(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(x.size() - x.size() / 2));
}

// Level of `out` over `reference` in dB, over the last half.
double dynamics_gain_db(const std::vector<float>& out, const std::vector<float>& reference) {
  return 20.0 * std::log10(dynamics_rms_of_last_half(out) / dynamics_rms_of_last_half(reference));
}

class DynamicsStagesEngine : public ::testing::TestWithParam<DynamicsCase> {};

TEST_P(DynamicsStagesEngine, MusicComesOutFiniteChangedAndAligned) {
  const DynamicsCase& c = GetParam();
  const std::vector<float>& reference = dynamics_reference(1.0);
  const std::vector<float> out = run_dynamics_music(c.switch_on, 1.0);
  ASSERT_EQ(out.size(), reference.size());
  bool changed = false;
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_TRUE(std::isfinite(out[i])) << i;
    changed = changed || out[i] != reference[i];
  }
  EXPECT_TRUE(changed);
  EXPECT_GT(dynamics_rms_of_last_half(out), 0.0);
  EXPECT_EQ(dynamics_best_lag(reference, out), 0);
  if (c.compresses_loud_only) {
    EXPECT_LT(dynamics_gain_db(out, reference), -0.5) << "gain reduction at full scale";
    const std::vector<float> quiet = run_dynamics_music(c.switch_on, kQuietGain);
    EXPECT_NEAR(dynamics_gain_db(quiet, dynamics_reference(kQuietGain)), 0.0, 0.2) << "20 dB down: below threshold";
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, DynamicsStagesEngine,
                         ::testing::Values(DynamicsCase{"natural_dynamics", &switch_natural_dynamics},
                                           DynamicsCase{"multiband3_kind_a", &switch_multiband3_kind_a, true},
                                           DynamicsCase{"multiband3_kind_b", &switch_multiband3_kind_b, true},
                                           DynamicsCase{"multiband5_combined", &switch_multiband5_combined},
                                           DynamicsCase{"post_agc_kind_a", &switch_post_agc_kind_a},
                                           DynamicsCase{"post_agc_kind_b", &switch_post_agc_kind_b},
                                           DynamicsCase{"singleband2_kind_a", &switch_singleband2_kind_a, true},
                                           DynamicsCase{"singleband2_kind_b", &switch_singleband2_kind_b, true}),
                         [](const ::testing::TestParamInfo<DynamicsCase>& info) { return std::string(info.param.name); });

// Every engine and stand-alone processor on, once with kind A where there is
// a choice and once with kind B: after set-up, blocks allocate nothing.
void switch_all_kind_a(SettingsBlock& s) {
  switch_natural_dynamics(s);
  switch_multiband5_combined(s);
  s.multiband3.compressor_type = 1;
  switch_post_agc_kind_a(s);
  switch_singleband2_kind_a(s);
}
void switch_all_kind_b(SettingsBlock& s) {
  switch_natural_dynamics(s);
  switch_multiband5_combined(s);
  s.multiband3.compressor_type = 2;
  switch_post_agc_kind_b(s);
  switch_singleband2_kind_b(s);
}

class DynamicsStagesAllocation : public ::testing::TestWithParam<void (*)(SettingsBlock&)> {};

TEST_P(DynamicsStagesAllocation, BlocksAllocateNothing) {
  auto engine = std::make_unique<AudioEngine>();
  GetParam()(engine->settings);
  int64_t word = 0;
  auto run = [&](int frames) {
    for (int t = 0; t < frames; ++t)
      for (int c = 0; c < 2; ++c, ++word) {
        float v = static_cast<float>(std::round(20000.0 * std::sin(0.01 * static_cast<double>(word))));
        engine->process_sample(v, 44100.0f, word % 2048 == 0, c);
      }
  };
  run(20000);
  EXPECT_EQ(test::allocations_during([&] { run(20000); }), 0);
}

INSTANTIATE_TEST_SUITE_P(Stages, DynamicsStagesAllocation, ::testing::Values(&switch_all_kind_a, &switch_all_kind_b));

}  // namespace
}  // namespace kalvora
