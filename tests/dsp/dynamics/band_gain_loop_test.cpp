#include "dsp/dynamics/band_gain_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/dynamics/band_b_setup.h"

namespace kalvora {
namespace {

// ---------------------------------------------------------------------------
// A plain scalar model of the loop, written from the recurrence as a reader
// would state it: general code with every term tested per sample, double
// intermediates inside a sample, float state between samples, exact division.

struct ModelState {
  float level, slope, release_heat, attack_heat, gain, gate;
};

struct ModelSwitches {
  bool exponential, attack_limit, release_limit;
  int feedback;  // 0 feed-forward, 1 mixed, 2 feedback
  bool reset, peak, gate, limit;
};

double model_pos(double v) { return std::max(0.0, v); }
double model_neg(double v) { return std::min(0.0, v); }
double model_cut(double v, double c) { return v - c * model_neg(v); }
double model_lookup(const std::vector<float>& t, double p) {
  const int j = static_cast<int>(p);
  const double f = p - j;
  return t[j] + f * (static_cast<double>(t[j + 1]) - t[j]);
}

struct Model {
  BandLoopCoefficients c;
  std::vector<float> curve, shape;
  ModelSwitches sw;

  void step(ModelState& s, float x_in, float w, float release_scale, float& out) const {
    const double level = s.level;
    double ratio = 1.0;
    double release_carry = c.release_decay;
    if (sw.exponential) {
      ratio = level / (static_cast<double>(c.release_blend_offset) + c.release_blend_weight * level);
      release_carry = model_lookup(shape, std::min(ratio, 256.0));
    }
    const double x = x_in;
    double limited = x;
    if (sw.limit) {
      const double gained = std::max(s.gain * x, 1.0);
      limited = x * std::min(gained, static_cast<double>(c.limit_level)) / gained;
    }
    double detector = limited;
    if (sw.feedback == 1) detector = limited * (1.0 + c.feedback * (s.gain - 1.0));
    if (sw.feedback == 2) detector = limited * s.gain;
    double gate_factor = 1.0;
    double gate = s.gate;
    if (sw.gate) {
      gate = c.gate_smoothing * gate + (1.0 - c.gate_smoothing) * detector;
      gate_factor = std::min(1.0, model_pos(gate - c.gate_stop) * c.gate_scale);
    }
    const double error = detector - level;
    const double drive = sw.peak ? model_cut(error, c.peak_mode_negative) : error;
    double slope = s.slope;
    if (sw.reset && drive > 0.0) slope = std::max(slope, 0.0);
    double carry = c.attack_decay * model_pos(slope) + release_carry * model_neg(slope);
    if (sw.peak) carry = model_cut(carry, c.peak_mode_negative);
    double demand = carry + drive;
    if (sw.peak) demand = model_cut(demand, c.peak_mode_rebound);
    slope = demand;
    double release_heat = s.release_heat;
    double attack_heat = s.attack_heat;
    if (sw.attack_limit) {
      slope = std::min(slope, static_cast<double>(c.max_attack_step) * c.attack_rate_inverse * level *
                                  (1.0 + c.attack_temperature_effect * attack_heat));
    }
    if (sw.release_limit) {
      slope = std::max(
          -(1.0 + c.release_temperature_effect * release_heat) * c.max_release_step * level / (release_scale * ratio),
          slope);
    }
    if (sw.attack_limit || sw.release_limit) {
      const double excess = demand - slope;
      if (sw.release_limit) {
        const double t = release_heat;
        release_heat = std::min(std::max(t + c.release_temperature_rise * (model_pos(-excess) / level - t), t),
                                model_pos(-0.01 * demand));
      }
      if (sw.attack_limit) {
        const double t = attack_heat;
        attack_heat = std::min(std::max(t + c.attack_temperature_rise * (model_pos(excess) / level - t), t),
                               model_pos(0.01 * demand));
      }
    }
    const double new_level = std::max(
        level + static_cast<double>(c.attack_step) * c.attack_rate * model_pos(slope) +
            static_cast<double>(c.release_step) * release_scale * ratio * ratio * w * gate_factor * model_neg(slope),
        static_cast<double>(c.level_floor));
    const double gain = model_lookup(curve, c.curve_index_scale / level);
    s = {static_cast<float>(new_level),   static_cast<float>(slope), static_cast<float>(release_heat),
         static_cast<float>(attack_heat), static_cast<float>(gain),  static_cast<float>(gate)};
    out = s.gain;
  }
};

constexpr float kPeakModeValue = 3.0f;

// Settings that make each switch's term matter on the test signal: speed
// limits that bind, a gate that closes, a limit below the loud passages.
BandBSetupSettings settings_for(const BandLoopSwitches& s) {
  BandBSetupSettings b;
  b.threshold = 3000.0f;
  b.ratio = 4.0f;
  b.knee_db = 6.0f;
  b.attack_ms = 12.0f;
  b.release_ms = 60.0f;
  b.exponential_release = s.exponential_release ? 0.6f : 0.0f;
  b.max_attack_speed_db = s.attack_speed_limit ? 1.0f : 50.0f;
  b.max_release_speed_db = s.release_speed_limit ? 1.0f : 50.0f;
  b.attack_temperature_effect = 2.0f;
  b.release_temperature_effect = 2.0f;
  b.attack_temperature_rise = 0.2f;
  b.release_temperature_rise = 0.2f;
  b.feedback = s.feedback_mode == BandLoopFeedback::kFeedForward ? 0.0f
               : s.feedback_mode == BandLoopFeedback::kMixed     ? 0.5f
                                                                 : 1.0f;
  b.detection_type = s.attack_reset ? 0 : 4;
  b.peak_mode = s.peak_mode ? kPeakModeValue : 1.0f;
  b.release_gate_stop = s.release_gate ? 150.0f : 0.0f;
  b.gate_level = s.release_gate ? 2500.0f : 0.5f;
  b.limit_level = 6000.0f;
  return b;
}

// A music-like level signal: steps between log-uniform levels, each held for
// a random stretch, with rectified jitter on top.
std::vector<float> random_levels(int n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> log_level(std::log(5.0f), std::log(30000.0f));
  std::uniform_int_distribution<int> hold(10, 300);
  std::uniform_real_distribution<float> jitter(0.5f, 1.0f);
  std::vector<float> out(n);
  int i = 0;
  while (i < n) {
    const float level = std::exp(log_level(gen));
    const int len = hold(gen);
    for (int k = 0; k < len && i < n; ++k, ++i) out[i] = level * jitter(gen);
  }
  return out;
}

// One step of the model from the loop's own state, compared with one step
// of the loop. Comparing step by step keeps rounding from piling up: both
// divide exactly, the model keeps double intermediates inside a sample and
// the loop rounds each float operation, so a step differs by a few float
// roundings of the largest quantity it combines. 2e-6 of that size (about 16
// float ulps, far inside the 1.5 x 2^-12 = 3.7e-4 a reciprocal estimate may
// cost) holds, while a wrong or missing term is off by orders more. Along a
// whole block the loop's branch points (attack reset, the clamps) can turn
// such differences into larger ones, so whole trajectories are not compared
// with a tolerance; the frame tests below compare them bit for bit where the
// results must be identical.
constexpr double kStepTolerance = 2e-6;

bool step_close(double got, double want, double size) {
  return std::fabs(got - want) <= kStepTolerance * std::max(1.0, size);
}

// Every combination of the eight switches (three feedback outcomes) against
// the model, one sample per call, over three blocks of which the middle one
// changes the release multiplier every 64 samples as the linked mode does.
// Single-sample calls also exercise the frame: each block's first call loads
// the checkpoint (with the level floor), the others the run-ahead copy, and
// the call that ends at the split commits.
TEST(BandGainLoopTest, EveryVariantMatchesScalarModel) {
  constexpr int kBlock = 1024;
  constexpr int kSplit = 768;
  constexpr int kBlocks = 3;
  const std::vector<float> levels = random_levels(kBlock * kBlocks, 1234u);
  std::mt19937 gen(99u);
  std::uniform_real_distribution<float> weight(0.0f, 1.0f);
  std::uniform_real_distribution<float> multiplier(1.0f, 3.0f);
  std::vector<float> weights(kBlock);
  std::vector<float> gains(kBlock);

  for (int variant = 0; variant < kBandLoopVariants; ++variant) {
    const BandLoopSwitches switches = BandLoopSwitches::from_variant(variant);
    ASSERT_EQ(switches.variant(), variant);
    const BandBSetup setup = compute_band_b_setup(settings_for(switches));
    std::vector<float> curve(kBandLoopTableSize), shape(kBandLoopTableSize);
    build_gain_curve_table(setup.knee_factor, 4.0f, curve.data());
    build_level_shape_table(setup.coefficients.release_decay, shape.data());
    const BandLoopTables tables{curve.data(), shape.data()};
    const Model model{
        setup.coefficients, curve, shape,
        ModelSwitches{switches.exponential_release, switches.attack_speed_limit, switches.release_speed_limit,
                      static_cast<int>(switches.feedback_mode), switches.attack_reset, switches.peak_mode,
                      switches.release_gate, switches.limit_before_compress}};
    const BandLoopCoefficients& c = setup.coefficients;
    BandLoopChannel channel;
    int failures = 0;
    for (int block = 0; block < kBlocks && failures < 3; ++block) {
      // Blocks advance by the split: the tail is computed again by the next block.
      const float* input = levels.data() + block * kSplit;
      for (float& w : weights) w = weight(gen);
      float m = 1.0f;
      for (int i = 0; i < kBlock && failures < 3; ++i) {
        if (block == 1 && i % 64 == 0) m = multiplier(gen);
        BandState before = i == 0 ? channel.checkpoint : channel.run_ahead;
        if (i == 0 && !(before.band_level >= c.level_floor)) before.band_level = c.level_floor;
        compute_band_gains(c, tables, switches, kSplit, channel,
                           BandLoopCall{input, weights.data(), i, i + 1, m, gains.data()});
        ModelState s{before.band_level,  before.level_slope, before.aux_state_1,
                     before.aux_state_2, before.band_gain,   before.smoothed_input};
        float model_gain = 0.0f;
        model.step(s, input[i], weights[i], m * c.release_rate, model_gain);
        const BandState& got = channel.run_ahead;
        const double level_size = std::fabs(before.band_level) + std::fabs(s.level);
        // The slope sums the carried slope and the level error, each up to
        // "Peak mode" times larger before the cuts.
        const double slope_size =
            kPeakModeValue * (std::fabs(before.level_slope) + std::fabs(s.slope) + level_size + input[i]);
        // A heat follows the slope cut off by its limit over the level, and
        // is capped at a hundredth of the slope demand.
        const double heat_size = slope_size * (0.01 + 1.0 / std::max(1.0, static_cast<double>(before.band_level)));
        const bool ok = step_close(gains[i], model_gain, 1.0) && step_close(got.band_gain, s.gain, 1.0) &&
                        step_close(got.band_level, s.level, level_size) &&
                        step_close(got.level_slope, s.slope, slope_size) &&
                        step_close(got.aux_state_1, s.release_heat, heat_size) &&
                        step_close(got.aux_state_2, s.attack_heat, heat_size) &&
                        step_close(got.smoothed_input, s.gate, std::fabs(before.smoothed_input) + input[i]);
        if (!ok) {
          ++failures;
          ADD_FAILURE() << "variant " << variant << " block " << block << " sample " << i << ": gain " << gains[i]
                        << " vs " << model_gain << ", level " << got.band_level << " vs " << s.level << ", slope "
                        << got.level_slope << " vs " << s.slope << ", heat " << got.aux_state_1 << "/"
                        << got.aux_state_2 << " vs " << s.release_heat << "/" << s.attack_heat << ", gate "
                        << got.smoothed_input << " vs " << s.gate;
        }
        if (i + 1 == kSplit) {
          EXPECT_TRUE(std::memcmp(&channel.checkpoint, &channel.run_ahead, sizeof(BandState)) == 0) << variant;
          const double g =
              switches.release_gate
                  ? std::min(1.0, std::max(0.0, static_cast<double>(got.smoothed_input) - c.gate_stop) * c.gate_scale)
                  : 1.0;
          EXPECT_NEAR(channel.gate_at_split, g * weights[kSplit - 1], 1e-6) << variant;
        }
      }
    }
  }
}

// Members run together give each the bits of a call of its own: in every
// variant, with members that differ in threshold, input, weights, release
// multiplier and start state, one of them fed a NaN and one with a reference
// level of 0 (a floor at zero), and a member whose range differs so the
// groups split around it. Where AVX is there, up to eight members share a
// group, so each layout runs with eight lanes allowed and held to four.
struct JointLayout {
  int odd_range;  // the member that runs [0, 200)
  bool four_lanes;
  // A split off the multiples of 8 leaves the eight-lane stretches tails.
  int split = 384;
};

class BandGainLoopJointTest : public ::testing::TestWithParam<JointLayout> {
 protected:
  void TearDown() override { use_baseline_band_loops(false); }
};

// Thirteen members. Odd member 2: groups 0-1, 2, 3-10 (eight lanes, or two
// of four) and 11-12. Odd member 7: groups 0-6 (seven of eight lanes, or
// four and three), 7, and 8-12 (five lanes, or four and one alone).
INSTANTIATE_TEST_SUITE_P(Layouts, BandGainLoopJointTest,
                         ::testing::Values(JointLayout{2, false}, JointLayout{2, true}, JointLayout{7, false},
                                           JointLayout{7, true}, JointLayout{2, false, 381}),
                         [](const ::testing::TestParamInfo<JointLayout>& info) {
                           return "OddMember" + std::to_string(info.param.odd_range) +
                                  (info.param.four_lanes ? "FourLanes" : "AnyWidth") + "Split" +
                                  std::to_string(info.param.split);
                         });

TEST_P(BandGainLoopJointTest, JointRunMatchesOneCallPerMember) {
  constexpr int kBlock = 512;
  const int kSplit = GetParam().split;
  constexpr int kMembers = 13;
  const int kOddRange = GetParam().odd_range;
  use_baseline_band_loops(GetParam().four_lanes);
  const std::vector<float> levels = random_levels(kBlock * kMembers, 77u);
  std::mt19937 gen(21u);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> inputs(levels);
  inputs[4 * kBlock + 300] = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> weights(kBlock * kMembers);
  for (float& w : weights) w = unit(gen);

  for (int variant = 0; variant < kBandLoopVariants; ++variant) {
    const BandLoopSwitches switches = BandLoopSwitches::from_variant(variant);
    BandLoopCoefficients coefficients[kMembers];
    std::vector<float> curves[kMembers], shapes[kMembers];
    BandLoopChannel alone[kMembers], joint[kMembers];
    BandLoopMember members[kMembers];
    std::vector<float> alone_gains(kBlock * kMembers, -1.0f), joint_gains(kBlock * kMembers, -1.0f);
    for (int m = 0; m < kMembers; ++m) {
      BandBSetupSettings settings = settings_for(switches);
      settings.threshold = 1500.0f + 700.0f * static_cast<float>(m);
      if (m == 5) settings.threshold_scale = 0.0f;
      const BandBSetup setup = compute_band_b_setup(settings);
      coefficients[m] = setup.coefficients;
      curves[m].resize(kBandLoopTableSize);
      shapes[m].resize(kBandLoopTableSize);
      build_gain_curve_table(setup.knee_factor, 4.0f, curves[m].data());
      build_level_shape_table(coefficients[m].release_decay, shapes[m].data());
      alone[m].checkpoint.band_level = 500.0f + 900.0f * static_cast<float>(m);
      alone[m].checkpoint.level_slope = m % 2 == 0 ? 3.0f : -4.0f;
      alone[m].checkpoint.band_gain = 0.5f + 0.05f * static_cast<float>(m);
      joint[m] = alone[m];
      const int end = m == kOddRange ? 200 : kBlock;
      const BandLoopCall call{inputs.data() + m * kBlock, weights.data() + m * kBlock, 0, end,
                              1.0f + 0.25f * static_cast<float>(m), nullptr};
      members[m] = BandLoopMember{&coefficients[m], BandLoopTables{curves[m].data(), shapes[m].data()}, &joint[m],
                                  call};
      members[m].call.raw_gains = joint_gains.data() + m * kBlock;
      BandLoopCall own = call;
      own.raw_gains = alone_gains.data() + m * kBlock;
      compute_band_gains(coefficients[m], members[m].tables, switches, kSplit, alone[m], own);
    }
    // Two blocks, so the second starts from the committed state of the
    // first; the second in ranges of 64 samples with a multiplier each, as
    // the spectral balance runs them.
    for (int block = 0; block < 2; ++block) {
      if (block == 0) {
        compute_band_gains_together(members, kMembers, switches, kSplit);
      } else {
        for (int j = 0; j < kBlock; j += 64) {
          for (int m = 0; m < kMembers; ++m) {
            BandLoopCall& call = members[m].call;
            call.start = j;
            call.end = std::max(j, std::min(j + 64, m == kOddRange ? 200 : kBlock));
            call.release_multiplier = 1.0f + 0.1f * static_cast<float>(m) + 0.01f * static_cast<float>(j / 64);
            BandLoopCall own = call;
            own.raw_gains = alone_gains.data() + m * kBlock;
            compute_band_gains(coefficients[m], members[m].tables, switches, kSplit, alone[m], own);
          }
          compute_band_gains_together(members, kMembers, switches, kSplit);
        }
      }
      ASSERT_EQ(std::memcmp(alone_gains.data(), joint_gains.data(), sizeof(float) * alone_gains.size()), 0)
          << "variant " << variant << " block " << block;
      for (int m = 0; m < kMembers; ++m) {
        ASSERT_EQ(std::memcmp(&alone[m].checkpoint, &joint[m].checkpoint, sizeof(BandState)), 0)
            << "variant " << variant << " member " << m;
        ASSERT_EQ(std::memcmp(&alone[m].run_ahead, &joint[m].run_ahead, sizeof(BandState)), 0)
            << "variant " << variant << " member " << m;
        ASSERT_EQ(std::memcmp(&alone[m].gate_at_split, &joint[m].gate_at_split, sizeof(float)), 0)
            << "variant " << variant << " member " << m;
      }
    }
  }
}

// The test signal must reach the terms the switches govern, or the
// comparison above would pass for a loop that ignores them.
TEST(BandGainLoopTest, SwitchedTermsChangeTheGains) {
  constexpr int kBlock = 1024;
  const std::vector<float> levels = random_levels(kBlock, 77u);
  const std::vector<float> ones(kBlock, 1.0f);
  const auto gains_of = [&](const BandLoopSwitches& switches) {
    const BandBSetup setup = compute_band_b_setup(settings_for(switches));
    std::vector<float> curve(kBandLoopTableSize), shape(kBandLoopTableSize);
    build_gain_curve_table(setup.knee_factor, 4.0f, curve.data());
    build_level_shape_table(setup.coefficients.release_decay, shape.data());
    BandLoopChannel channel;
    std::vector<float> gains(kBlock);
    compute_band_gains(setup.coefficients, BandLoopTables{curve.data(), shape.data()}, switches, kBlock, channel,
                       BandLoopCall{levels.data(), ones.data(), 0, kBlock, 1.0f, gains.data()});
    return gains;
  };
  const BandLoopSwitches base;
  const std::vector<float> base_gains = gains_of(base);
  const int single_bits[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
  for (int bit : single_bits) {
    const std::vector<float> g = gains_of(BandLoopSwitches::from_variant(bit));
    float largest = 0.0f;
    for (int i = 0; i < kBlock; ++i) largest = std::max(largest, std::fabs(g[i] - base_gains[i]));
    EXPECT_GT(largest, 1e-3f) << "variant bit " << bit;
  }
}

struct SwitchCase {
  const char* what;
  BandLoopSwitchSettings settings;
  int variant;  // expected BandLoopSwitches::variant()
};

// The thresholds are float constants; NaN takes the unordered outcome.
TEST(BandGainLoopTest, SwitchTestsUseTheirThresholds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Defaults: feed-forward, attack reset on, gate on (512), limit on (8192).
  const BandLoopSwitchSettings d;
  const auto with = [&](auto edit) {
    BandLoopSwitchSettings s = d;
    edit(s);
    return s;
  };
  const SwitchCase cases[] = {
      {"record defaults", d, 8 | 2 | 1},
      {"exponential release any non-zero", with([](auto& s) { s.exponential_release = 1e-6f; }), 64 | 11},
      {"exponential release NaN", with([&](auto& s) { s.exponential_release = nan; }), 64 | 11},
      {"attack speed 49 dB keeps the limit", with([](auto& s) { s.max_attack_speed = 49.0f; }), 32 | 11},
      {"attack speed just above 49 dB", with([](auto& s) { s.max_attack_speed = 49.0001f; }), 11},
      {"release speed 49 dB keeps the limit", with([](auto& s) { s.max_release_speed = 49.0f; }), 16 | 11},
      {"speeds NaN", with([&](auto& s) { s.max_attack_speed = s.max_release_speed = nan; }), 48 | 11},
      {"feedback just below 0.001", with([](auto& s) { s.feedback = 0.00099f; }), 11},
      {"feedback 0.001 is mixed", with([](auto& s) { s.feedback = 0.001f; }), 128 | 11},
      {"feedback just below 0.999 is mixed", with([](auto& s) { s.feedback = 0.9989f; }), 128 | 11},
      {"feedback 0.999 is feedback", with([](auto& s) { s.feedback = 0.999f; }), 256 | 11},
      {"feedback above 1 is feedback", with([](auto& s) { s.feedback = 1.5f; }), 256 | 11},
      {"feedback NaN is feedback", with([&](auto& s) { s.feedback = nan; }), 256 | 11},
      {"detection RMS", with([](auto& s) { s.detection_type = 1; }), 3},
      {"detection RMS improved", with([](auto& s) { s.detection_type = 4; }), 3},
      {"peak mode exactly 1.01 is off", with([](auto& s) { s.peak_mode = 1.01f; }), 11},
      {"peak mode next float above 1.01", with([](auto& s) { s.peak_mode = std::nextafter(1.01f, 2.0f); }), 4 | 11},
      {"peak mode NaN is off", with([&](auto& s) { s.peak_mode = nan; }), 11},
      {"gate off below 1", with([](auto& s) { s.gate_level = 0.99f; }), 9},
      {"gate on at stop 1.0", with([](auto& s) {
         s.gate_level = 0.0f;
         s.release_gate_stop = 1.0f;
       }),
       11},
      {"gate stop NaN, level below 1", with([&](auto& s) {
         s.gate_level = 0.5f;
         s.release_gate_stop = nan;
       }),
       9},
      {"limit level 2,000,000 is off", with([](auto& s) { s.limit_level = 2000000.0f; }), 10},
      {"limit level just below 2,000,000", with([](auto& s) { s.limit_level = 1999999.9f; }), 11},
      {"limit flag clear", with([](auto& s) { s.limit_before_compress = false; }), 10},
      {"limit level NaN is off", with([&](auto& s) { s.limit_level = nan; }), 10},
  };
  for (const SwitchCase& c : cases) {
    EXPECT_EQ(evaluate_band_loop_switches(c.settings).variant(), c.variant) << c.what;
  }
}

// Fixture: a fixed loop set-up with every term on, for the frame tests.
class BandLoopFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    switches = BandLoopSwitches::from_variant(127 | 128);  // mixed feedback, every other term on
    const BandBSetup setup = compute_band_b_setup(settings_for(switches));
    coefficients = setup.coefficients;
    curve.resize(kBandLoopTableSize);
    shape.resize(kBandLoopTableSize);
    build_gain_curve_table(setup.knee_factor, 4.0f, curve.data());
    build_level_shape_table(coefficients.release_decay, shape.data());
    levels = random_levels(kN, 5u);
  }
  BandLoopTables tables() const { return {curve.data(), shape.data()}; }
  void run(BandLoopChannel& ch, int split, int start, int end, float* gains, float m = 1.0f) const {
    compute_band_gains(coefficients, tables(), switches, split, ch,
                       BandLoopCall{levels.data(), ones.data(), start, end, m, gains});
  }
  static constexpr int kN = 256;
  BandLoopSwitches switches;
  BandLoopCoefficients coefficients;
  std::vector<float> curve, shape, levels;
  std::vector<float> ones = std::vector<float>(kN, 1.0f);
};

bool same_state(const BandState& a, const BandState& b) {
  return a.band_level == b.band_level && a.level_slope == b.level_slope && a.aux_state_1 == b.aux_state_1 &&
         a.aux_state_2 == b.aux_state_2 && a.band_gain == b.band_gain && a.smoothed_input == b.smoothed_input;
}

// Consecutive sub-ranges with a neutral multiplier give exactly the gains
// and states of one call over the block; the sub-range that holds the split
// commits there.
TEST_F(BandLoopFrameTest, SubRangesEqualOneCallAndCommitAtSplit) {
  constexpr int kSplit = 150;
  BandLoopChannel whole;
  std::vector<float> whole_gains(kN);
  run(whole, kSplit, 0, kN, whole_gains.data());

  BandLoopChannel stepped;
  std::vector<float> stepped_gains(kN, -1.0f);
  for (int j = 0; j < kN; j += 64) run(stepped, kSplit, j, j + 64, stepped_gains.data());
  EXPECT_EQ(stepped_gains, whole_gains);
  EXPECT_TRUE(same_state(stepped.checkpoint, whole.checkpoint));
  EXPECT_TRUE(same_state(stepped.run_ahead, whole.run_ahead));
  EXPECT_EQ(stepped.gate_at_split, whole.gate_at_split);

  // The checkpoint is the state after sample 149: a run ending there has it.
  BandLoopChannel upto;
  std::vector<float> g(kN);
  run(upto, kSplit, 0, kSplit, g.data());
  EXPECT_TRUE(same_state(upto.checkpoint, whole.checkpoint));
  EXPECT_TRUE(same_state(upto.run_ahead, upto.checkpoint));
}

// A block starts from the checkpoint, so the look-ahead tail is computed
// again; an empty range at the split commits the loaded state with its level
// raised to the floor.
TEST_F(BandLoopFrameTest, NextBlockStartsFromCheckpointAndEmptyRangeCommits) {
  BandLoopChannel ch;
  std::vector<float> first(kN), second(kN);
  run(ch, 200, 0, kN, first.data());
  const BandState committed = ch.checkpoint;
  run(ch, 200, 0, kN, second.data());
  // Same input, different start state: the second block restarts at the
  // committed state rather than where the first block ended.
  BandLoopChannel fresh;
  fresh.checkpoint = committed;
  std::vector<float> expected(kN);
  run(fresh, 200, 0, kN, expected.data());
  EXPECT_EQ(second, expected);

  BandLoopChannel low;
  low.checkpoint.band_level = std::numeric_limits<float>::quiet_NaN();
  low.checkpoint.smoothed_input = 1000.0f;
  std::vector<float> untouched(kN, -5.0f);
  run(low, 64, 0, 0, untouched.data());  // loads the checkpoint; ends before the split: no commit
  EXPECT_EQ(low.run_ahead.band_level, coefficients.level_floor);
  EXPECT_TRUE(std::isnan(low.checkpoint.band_level));
  // A range that is empty and ends at the split commits the loaded state.
  BandLoopChannel at_split;
  at_split.run_ahead.band_level = 0.0f;
  at_split.run_ahead.smoothed_input = 1000.0f;
  run(at_split, 64, 64, 64, untouched.data());
  EXPECT_EQ(at_split.checkpoint.band_level, 0.0f);  // not the checkpoint: no floor
  const float gate = std::min(1.0f, (1000.0f - coefficients.gate_stop) * coefficients.gate_scale);
  EXPECT_FLOAT_EQ(at_split.gate_at_split, gate);
  EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](float v) { return v == -5.0f; }));
}

// A reference level at or below zero gives a floor at or below zero; the
// table position stays inside the table and the gains stay finite.
TEST_F(BandLoopFrameTest, NonPositiveReferenceKeepsGainsFinite) {
  for (float reference : {0.0f, -1.0f}) {
    BandBSetupSettings s = settings_for(switches);
    s.threshold_scale = reference;
    const BandBSetup setup = compute_band_b_setup(s);
    BandLoopChannel ch;
    std::vector<float> gains(kN);
    compute_band_gains(setup.coefficients, tables(), switches, 100, ch,
                       BandLoopCall{levels.data(), ones.data(), 0, kN, 1.0f, gains.data()});
    for (float g : gains) ASSERT_TRUE(std::isfinite(g)) << reference;
  }
}

struct SplitCase {
  int block, lookahead, split;
};

TEST(BandGainLoopTest, SplitIndexIsClampedToACommittedSample) {
  const SplitCase cases[] = {{1024, 256, 768}, {1024, 0, 1024},  {1024, 1024, 1},
                             {1024, 5000, 1},  {1024, -3, 1024}, {8, 7, 1}};
  for (const SplitCase& c : cases) EXPECT_EQ(band_split_index(c.block, c.lookahead), c.split);
}

}  // namespace
}  // namespace kalvora
