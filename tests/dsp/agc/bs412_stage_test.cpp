#include "dsp/agc/bs412_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "agc_rig.h"
#include "dsp/fft/emphasis_filter.h"
#include "engine/engine_configuration.h"
#include "settings/eq_curve.h"
#include "engine/stage_switches.h"
#include "settings/engine_level_settings.h"
#include "settings/settings_block.h"
#include "stage/setup_failure.h"
#include "support/allocation_counter.h"
#include "support/signals.h"

namespace kalvora {
namespace {

using test::LevelRig;

// Multiplex power of one pair: mono plus the difference at one eighth.
double mpx_power(double l, double r) {
  const double m = 0.5 * (l + r), s = 0.5 * (l - r);
  return m * m + s * s / 2.0;
}

double mean_mpx_power(const float* pairs, int32_t frames) {
  double p = 0.0;
  for (int32_t n = 0; n < frames; ++n) p += mpx_power(pairs[2 * n], pairs[2 * n + 1]);
  return p / frames;
}

// Derived levels for target T dB as the refresh writes them without
// subcarriers (level reference 5869.854 x 2^(T/6)).
void derive_plain(Bs412Settings& s, float target_db, float rate) {
  const float u = 5869.854f * std::pow(2.0f, target_db / 6.0f);
  const float w = std::sqrt(1.0f - 0.1f * s.headroom);
  const float dyn = std::pow(2.0f, s.allowed_dynamics_db / 6.0f);
  s.target_power_level = u;
  s.power_limit = u * w;
  s.dynamic_power_limit = u * w * dyn;
  s.deesser_factor = w * std::pow(2.0f, s.deesser_threshold_db / 6.0f) / dyn;
  s.debasser_factor = w * std::pow(2.0f, s.debasser_threshold_db / 6.0f) / dyn;
  s.measurement_rate = rate;
}

struct StageRun {
  StageRun(Bs412Settings* s, int32_t frames, float rate)
      : settings(s), rig(frames, 0, rate), stage(std::make_unique<Bs412Stage>(StageWorkspace{}, nullptr, s)) {}

  // Both stages on one block, then the output monitor's feed.
  void block(float* pairs) {
    const int32_t frames = rig.context.block_length;
    stage->level_reference = settings->target_power_level;
    stage->process_stage1(&rig.context, nullptr, pairs, nullptr, nullptr);
    stage->process_stage2(&rig.context, pairs);
    for (int32_t n = 0; n < frames; ++n) stage->feed_output_pair(pairs[2 * n], pairs[2 * n + 1]);
  }

  Bs412Settings* settings;
  LevelRig rig;
  std::unique_ptr<Bs412Stage> stage;
};

// What one fed sample counts: a pair as the multiplex it makes (the
// difference at half power on its subcarrier), a composite sample as its
// square; beyond 16 bits clamped, NaN or absurd values silent.
TEST(Bs412StageTest, OutputFeedCountsMultiplexPower) {
  auto owner = std::make_unique<SettingsBlock>();
  Bs412Settings& s = owner->bs412;
  derive_plain(s, 0.0f, 8000.0f);
  struct Case {
    const char* name;
    float left, right;
    bool pair;
    double power;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {"mono pair", 1000.0f, 1000.0f, true, 1.0e6},
      {"difference only", 1000.0f, -1000.0f, true, 0.5e6},
      {"one side", 1000.0f, 0.0f, true, 0.25e6 + 0.125e6},
      {"NaN side counts as silence", nan, 1000.0f, true, 0.25e6 + 0.125e6},
      {"clamped to 16 bits", 40000.0f, 40000.0f, true, 32767.0 * 32767.0},
      {"absurd value", 5.0e8f, 0.0f, true, 0.0},
      {"composite sample", -3000.0f, 0.0f, false, 9.0e6},
      {"composite beyond full scale", -40000.0f, 0.0f, false, 32768.0 * 32768.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stage = std::make_unique<Bs412Stage>(StageWorkspace{}, nullptr, &s);
    c.pair ? stage->feed_output_pair(c.left, c.right) : stage->feed_output_sample(c.left);
    EXPECT_NEAR(stage->output_energy(), c.power, c.power * 1e-6);
  }
}

// The history keeps whole 256-sample entries for 60 seconds at the power
// rate; its total is the sum of the last ones (each summed in single
// precision, so to a part in 10^5). Stage 2 takes the energy fed since its
// last block.
TEST(Bs412StageTest, OutputHistoryKeepsSixtySecondsOfEntries) {
  auto owner = std::make_unique<SettingsBlock>();
  Bs412Settings& s = owner->bs412;
  derive_plain(s, 0.0f, 8000.0f);
  StageRun run(&s, 1024, 8000.0f);
  const int32_t entries = (8000 * 60 + 128) / 256;
  std::deque<int64_t> window;
  double entry = 0.0;
  for (int64_t i = 0; i < 3LL * entries * 256 + 100; ++i) {
    const float x = static_cast<float>((i * 7919) % 2001 - 1000) + 0.5f;
    run.stage->feed_output_sample(x);
    entry += static_cast<double>(x) * x;
    if ((i + 1) % 256 == 0) {
      window.push_back(static_cast<int64_t>(entry));
      entry = 0.0;
      if (static_cast<int32_t>(window.size()) > entries) window.pop_front();
    }
  }
  EXPECT_EQ(run.stage->output_length(), entries);
  int64_t expected = 0;
  for (const int64_t v : window) expected += v;
  EXPECT_NEAR(static_cast<double>(run.stage->output_total()), static_cast<double>(expected), 1e-5 * expected);

  EXPECT_GT(run.stage->output_energy(), 0.0f);
  std::vector<float> silent(2048, 0.0f);
  run.stage->process_stage2(&run.rig.context, silent.data());
  EXPECT_EQ(run.stage->output_energy(), 0.0f);
}

// A loud stream through both stages: the 60-second sliding mean of the
// output's M^2 + S^2 / 2 never exceeds the level reference's power.
TEST(Bs412StageTest, SixtySecondMeanStaysWithinTheTarget) {
  const int rate = 8000;
  const int32_t frames = 1024;
  auto owner = std::make_unique<SettingsBlock>();
  Bs412Settings& s = owner->bs412;
  derive_plain(s, 0.0f, static_cast<float>(rate));
  StageRun run(&s, frames, static_cast<float>(rate));

  const double U = s.target_power_level;
  std::vector<float> input = test::music_like(100.0, rate);
  const double in_power = mean_mpx_power(input.data(), static_cast<int32_t>(input.size() / 2));
  input = test::scaled(std::move(input), 2.0 * U / std::sqrt(in_power));  // +6 dB over budget

  const size_t blocks = input.size() / (2 * frames);
  std::vector<double> power;
  power.reserve(blocks * frames);
  double peak_gain = 0.0;
  for (size_t b = 0; b < blocks; ++b) {
    float* pairs = input.data() + 2 * frames * b;
    run.block(pairs);
    peak_gain = std::max(peak_gain, double(run.stage->applied_gain));
    for (int32_t n = 0; n < frames; ++n) {
      ASSERT_TRUE(std::isfinite(pairs[2 * n]) && std::isfinite(pairs[2 * n + 1]));
      power.push_back(mpx_power(pairs[2 * n], pairs[2 * n + 1]));
    }
  }
  EXPECT_LE(peak_gain, 1.0);
  const size_t window = 60 * rate;
  ASSERT_GT(power.size(), window + 30 * rate);
  double sum = 0.0, worst = 0.0;
  for (size_t i = 0; i < power.size(); ++i) {
    sum += power[i];
    if (i >= window) sum -= power[i - window];
    if (i + 1 >= window) worst = std::max(worst, sum / window);
  }
  const double worst_dbr = 10.0 * std::log10(worst / (U * U));
  EXPECT_LE(worst_dbr, 0.0);
  EXPECT_GT(worst_dbr, -6.0);  // limited, not silenced
}

// Target -3 dB with pilot 18 % and RDS 9 %: the subcarriers take more than
// the budget, the derived limits floor, and both stages stay finite.
TEST(Bs412StageTest, SubcarriersAboveTheBudgetStayFinite) {
  auto owner = std::make_unique<SettingsBlock>();
  SettingsBlock& settings = *owner;
  settings.reset_defaults(true);
  EngineLevelSettings levels;
  levels.reset_defaults(true);
  EngineConfiguration config;
  SwitchInputs inputs;
  inputs.output_level_factor = 1.0f;
  StageSwitches switches;
  float gains[8] = {};
  FmTransmitterSettings& fm = settings.fm_transmitter;
  fm.enabled = 1;
  fm.stereo_encoder = 1;
  fm.rds_encoder = 1;
  fm.pilot_volume = 18.0f;
  fm.rds_volume = 9.0f;
  fm.bs412_enabled = 1;
  settings.bs412.target_max_level_db = -3.0f;
  derive_stage_switches(settings, levels, config, inputs, switches, gains);
  Bs412Settings& s = settings.bs412;
  s.measurement_rate = 44100.0f;
  ASSERT_TRUE(std::isfinite(s.power_limit) && std::isfinite(s.dynamic_power_limit));

  const int32_t frames = 2048;
  StageRun run(&s, frames, 44100.0f);
  std::vector<float> input = test::music_like(2.0, 44100);
  for (size_t b = 0; b + 1 <= input.size() / (2 * frames); ++b) {
    float* pairs = input.data() + 2 * frames * b;
    run.block(pairs);
    for (int32_t j = 0; j < 2 * frames; ++j) ASSERT_TRUE(std::isfinite(pairs[j])) << b << " " << j;
    ASSERT_TRUE(std::isfinite(run.stage->long_term_gain));
    ASSERT_TRUE(std::isfinite(run.stage->long_term_level));
    ASSERT_LE(run.stage->applied_gain, 1.0f);
  }
}

std::string recorded_failure;
void record_failure(const char* message) { recorded_failure = message; }

TEST(Bs412StageTest, RateTooLowForTheHistoryIsRefused) {
  auto owner = std::make_unique<SettingsBlock>();
  Bs412Settings& s = owner->bs412;
  derive_plain(s, 0.0f, 8.0f);
  StageRun run(&s, 1024, 8.0f);
  recorded_failure.clear();
  const SetupFailureHandler previous = set_setup_failure_handler(&record_failure);
  std::vector<float> pairs(2048, 100.0f);
  run.stage->process_stage2(&run.rig.context, pairs.data());
  set_setup_failure_handler(previous);
  EXPECT_NE(recorded_failure.find("too low"), std::string::npos) << recorded_failure;
  EXPECT_EQ(run.stage->power_ring_length(), -1);
}

// The ring is sized for every block count at construction: a change of the
// overlap (so of the blocks per minute) re-sizes it without allocating, and
// both stages run without allocating.
TEST(Bs412StageTest, BlockCountChangeDoesNotAllocate) {
  auto owner = std::make_unique<SettingsBlock>();
  Bs412Settings& s = owner->bs412;
  derive_plain(s, 0.0f, 44100.0f);
  StageRun run(&s, 2048, 44100.0f);
  LevelRig overlapped(2048, 512, 44100.0f);
  std::vector<float> pairs = test::music_like(0.2, 44100);
  pairs.resize(4096);
  run.block(pairs.data());
  const int32_t first = run.stage->power_ring_length();
  int32_t second = 0;
  const long allocations = test::allocations_during([&] {
    run.stage->process_stage1(&overlapped.context, nullptr, pairs.data(), nullptr, nullptr);
    run.stage->process_stage2(&overlapped.context, pairs.data());
    second = run.stage->power_ring_length();
    run.block(pairs.data());
  });
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(first, 44100 * 60 / 2048);
  EXPECT_EQ(second, 44100 * 60 / 1536);
}

// A reset keeps the display history and starts stage 2 over.
TEST(Bs412StageTest, ResetKeepsHistoryAndClearsThePowerWindow) {
  auto owner = std::make_unique<SettingsBlock>();
  Bs412Settings& s = owner->bs412;
  derive_plain(s, 0.0f, 8000.0f);
  StageRun run(&s, 1024, 8000.0f);
  std::vector<float> pairs = test::music_like(1.0, 8000);
  for (int b = 0; b < 7; ++b) run.block(pairs.data() + 2048 * b);
  EXPECT_EQ(run.stage->history_index(), 3);  // 7 x 1024 samples = 3.58 quarter seconds
  const float kept = run.stage->history(2)[1];
  EXPECT_NE(run.stage->output_total(), 0);
  run.stage->reset();
  EXPECT_EQ(run.stage->output_total(), 0);
  EXPECT_EQ(run.stage->output_length(), -1);
  EXPECT_EQ(run.stage->power_ring_length(), -1);
  EXPECT_EQ(run.stage->long_term_gain, 1.0f);
  EXPECT_EQ(run.stage->history(2)[1], kept);
}

}  // namespace
}  // namespace kalvora

namespace kalvora {
namespace {

// Amplitude of the bin-centred frequency k / n of the block's left channel.
double bin_amplitude(const std::vector<float>& pairs, int32_t n, int32_t k) {
  double re = 0.0, im = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    re += pairs[2 * i] * std::cos(2.0 * M_PI * k * i / n);
    im += pairs[2 * i] * std::sin(2.0 * M_PI * k * i / n);
  }
  return 2.0 * std::hypot(re, im) / n;
}

class Bs412DebasserTest : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override { workspace = make_stage_workspace(true); }
  void TearDown() override { free_stage_workspace(workspace); }
  StageWorkspace workspace;
};

// A loud block of 43 Hz and 2 kHz: the weighted limiter limits less than the
// plain one, so the bass is lowered against the highs. A quiet block passes
// as it came: the input amplification of 2 meets the mid/side cap of 0.5.
TEST_P(Bs412DebasserTest, LowersTheBassOnlyWhenLimiting) {
  const int32_t n = 2048;
  const float rate = 44100.0f;
  auto owner = std::make_unique<SettingsBlock>();
  Bs412Settings& s = owner->bs412;
  derive_plain(s, 0.0f, rate);
  s.debasser_compatibility = GetParam();
  LevelRig rig(n, 0, rate);
  auto stage = std::make_unique<Bs412Stage>(workspace, nullptr, &s);
  for (const double level : {300.0, 9000.0}) {
    SCOPED_TRACE(level);
    std::vector<float> in(2 * n), out;
    for (int32_t i = 0; i < n; ++i)
      in[2 * i] = in[2 * i + 1] =
          static_cast<float>(level * (std::sin(2 * M_PI * 2 * i / n) + std::sin(2 * M_PI * 93 * i / n)));
    for (int b = 0; b < 30; ++b) {
      out = in;
      stage->process_stage1(&rig.context, nullptr, out.data(), nullptr, nullptr);
    }
    const double bass = bin_amplitude(out, n, 2) / bin_amplitude(in, n, 2);
    const double highs = bin_amplitude(out, n, 93) / bin_amplitude(in, n, 93);
    if (level < 1000.0) {
      EXPECT_NEAR(bass, 1.0, 1e-4);
      EXPECT_NEAR(highs, 1.0, 1e-4);
    } else {
      EXPECT_LT(bass, 0.95 * highs);
      EXPECT_LT(highs, 1.0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WeightingAndCompatibility, Bs412DebasserTest, ::testing::Values(uint8_t{0}, uint8_t{1}));

// The pre-emphasis branch: on a quiet block the emphasis round trip leaves
// the block as it was; on a loud block with strong highs the pre-emphasised
// limiter judges harder and the highs come out lower than without the branch.
TEST(Bs412PreemphasisBranch, LowersTheHighsOnlyWhenThePreemphasisedLimiterBites) {
  const int32_t n = 2048;
  const float rate = 44100.0f;
  StageWorkspace workspace = make_stage_workspace(true);
  {
    auto owner = std::make_unique<SettingsBlock>();
    Bs412Settings& s = owner->bs412;
    derive_plain(s, 0.0f, rate);
    LevelRig rig(n, 0, rate);
    EqCurveSlot slot;  // mode 0: 50 us
    auto pre = std::make_unique<EmphasisFilter>(workspace, 1, nullptr, &slot);
    auto de = std::make_unique<EmphasisFilter>(workspace, 0, nullptr, &slot);
    for (EmphasisFilter* f : {pre.get(), de.get()}) {
      f->sample_rate = rate;
      f->set_fft_order(11);
    }
    for (const double level : {300.0, 9000.0}) {
      SCOPED_TRACE(level);
      auto with = std::make_unique<Bs412Stage>(workspace, nullptr, &s);
      auto without = std::make_unique<Bs412Stage>(workspace, nullptr, &s);
      with->preemphasis_mode = 1;
      std::vector<float> in(2 * n), a, b;
      for (int32_t i = 0; i < n; ++i)
        in[2 * i] = in[2 * i + 1] =
            static_cast<float>(level * (std::sin(2 * M_PI * 2 * i / n) + std::sin(2 * M_PI * 372 * i / n)));
      for (int k = 0; k < 30; ++k) {
        a = in;
        b = in;
        with->process_stage1(&rig.context, nullptr, a.data(), pre.get(), de.get());
        without->process_stage1(&rig.context, nullptr, b.data(), nullptr, nullptr);
      }
      for (float v : a) ASSERT_TRUE(std::isfinite(v));
      const double highs = bin_amplitude(a, n, 372) / bin_amplitude(b, n, 372);
      if (level < 1000.0) {
        EXPECT_NEAR(highs, 1.0, 1e-3);
        EXPECT_NEAR(bin_amplitude(a, n, 2) / bin_amplitude(b, n, 2), 1.0, 1e-3);
      } else {
        EXPECT_LT(highs, 0.95);
      }
    }
  }
  free_stage_workspace(workspace);
}

}  // namespace
}  // namespace kalvora
