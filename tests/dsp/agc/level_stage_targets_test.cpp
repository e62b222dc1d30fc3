// The level each split level stage settles a steady tone to, against the
// target its settings give. Blocks of 4096 pairs without overlap (flat
// windows), so the dynamics core measures a block as one window of plain
// chunk energies and its level of a steady tone can be worked out here:
// 3.2998314 x sqrt(total energy / n), the total starting at 1, each chunk's
// energy at 1 (plain detection) or 0 (mid/side detection). Above its target T
// a core with the hard ceiling settles the level at T; one with the soft
// ceiling settles at x (2 - x) of the level, x = T / (2 level).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "agc_rig.h"
#include "dsp/agc/bass_agc.h"
#include "dsp/agc/bs412_stage.h"
#include "dsp/agc/de_esser.h"
#include "engine/engine_configuration.h"
#include "engine/stage_switches.h"
#include "settings/dynamics_group_settings.h"
#include "settings/engine_level_settings.h"
#include "settings/settings_block.h"
#include "stage/stage_workspace.h"

namespace kalvora {
namespace {

using test::LevelRig;

constexpr int32_t kFrames = 4096;
constexpr float kRate = 44100.0f;
constexpr int kBlocks = 40;

// A steady tone on bin k of the block, the same on both channels.
std::vector<float> steady_tone(double amplitude, int32_t k) {
  std::vector<float> pairs(2 * kFrames);
  for (int32_t i = 0; i < kFrames; ++i)
    pairs[2 * i] = pairs[2 * i + 1] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * k * i / kFrames));
  return pairs;
}

// Amplitude of bin k in channel 0 of a block of pairs.
double bin_amplitude(const std::vector<float>& pairs, int32_t k) {
  double re = 0.0, im = 0.0;
  for (int32_t i = 0; i < kFrames; ++i) {
    re += pairs[2 * i] * std::cos(2.0 * M_PI * k * i / kFrames);
    im += pairs[2 * i] * std::sin(2.0 * M_PI * k * i / kFrames);
  }
  return 2.0 * std::hypot(re, im) / kFrames;
}

// The core's level of a steady sine of amplitude a over one block.
double plain_level(double a) {
  const double total = 1.0 + kFrames / 256 + kFrames * a * a / 2.0;
  return 3.2998314 * std::sqrt(total / kFrames);
}
// Mid/side detection of a mono sine: the mid carries it whole.
double mid_side_level(double a) { return 3.2998314 * std::sqrt((1.0 + kFrames * a * a / 2.0) / kFrames); }

double soft_ceiling_gain(double target, double level) {
  const double x = std::min(target / (2.0 * level), 1.0);
  return x * (2.0 - x);
}

struct Settled {
  double in = 0.0;        // the tone's amplitude into the stage
  double out = 0.0;       // and out of it, settled
  double expected = 0.0;  // out, from the target
};

struct TargetCase {
  const char* name;
  Settled (*run)(StageWorkspace& workspace, const LevelRig& rig);
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

// Bass AGC: target = "Maximum volume - Band 1" x "Maximum relative volume",
// truncated; the soft ceiling; a tone at 64.6 Hz, wholly in the bass band.
Settled run_bass_agc(StageWorkspace& workspace, const LevelRig& rig, float agc_target, float relative) {
  PreCompressorBassSettings settings;
  settings.maximum_relative_volume = relative;
  auto stage = std::make_unique<BassAgc>(workspace, nullptr, &settings);
  stage->agc_target = agc_target;
  Settled s;
  s.in = 24000.0;
  const std::vector<float> in = steady_tone(s.in, 6);
  std::vector<float> block;
  for (int b = 0; b < kBlocks; ++b) {
    block = in;
    stage->process(&rig.context, nullptr, block.data());
  }
  s.out = bin_amplitude(block, 6);
  const double target = std::trunc(static_cast<double>(agc_target) * relative);
  s.expected = s.in * soft_ceiling_gain(target, plain_level(s.in));
  return s;
}

// De-esser: target = "Extra loudness - De-esser limit" over the clipper's
// drive, truncated; the hard ceiling (its chunk ceilings hold each chunk at
// the target); a tone at 10 kHz, wholly in the band above the crossover.
Settled run_de_esser(StageWorkspace& workspace, const LevelRig& rig, float limit, float drive_offset) {
  float limit_setting = limit;
  auto stage = std::make_unique<DeEsser>(workspace, nullptr, &limit_setting);
  stage->drive_offset = drive_offset;
  Settled s;
  s.in = 12000.0;
  const std::vector<float> in = steady_tone(s.in, 929);
  std::vector<float> block;
  for (int b = 0; b < kBlocks; ++b) {
    block = in;
    float* pointer = block.data();
    stage->process(&rig.context, nullptr, &pointer);
  }
  s.out = bin_amplitude(block, 929);
  const double target = std::trunc(static_cast<double>(limit) / (drive_offset + 1.0));
  s.expected = s.in * target / plain_level(s.in);
  return s;
}

// BS.412 stage 1 alone (so the long-term gain stays 1): its main limiter's
// target is trunc(target factor x 3.012), the target factor 5869.854 x
// 2^("Target maximum level (dB)" / 6) x sqrt(1 - 0.1 "Headroom") x
// 2^("Allowed dynamics (dB)" / 6) as the engine derives it without FM. The
// block comes in amplified by 2 x "Input amplification" and the limiter
// measures mid and side, holds the hard ceiling and caps every gain at 0.5;
// a 1 kHz tone passes the de-basser untouched.
Settled run_bs412_stage1(StageWorkspace& workspace, const LevelRig& rig, float target_db, float headroom,
                         float dynamics_db, float amplification) {
  auto owner = std::make_unique<SettingsBlock>();
  SettingsBlock& settings = *owner;
  settings.reset_defaults(true);
  settings.bs412.target_max_level_db = target_db;
  settings.bs412.headroom = headroom;
  settings.bs412.allowed_dynamics_db = dynamics_db;
  settings.bs412.input_amplification = amplification;
  // Ten times the default fall speed: settled within the run.
  settings.bs412.decay_speed = 0.0025f;
  EngineLevelSettings levels;
  levels.reset_defaults(true);
  EngineConfiguration config;
  SwitchInputs inputs;
  StageSwitches switches;
  float gains[8] = {};
  derive_stage_switches(settings, levels, config, inputs, switches, gains);
  auto stage = std::make_unique<Bs412Stage>(workspace, nullptr, &settings.bs412);
  Settled s;
  s.in = 16000.0;
  const std::vector<float> in = steady_tone(s.in, 93);
  std::vector<float> block;
  for (int b = 0; b < kBlocks; ++b) {
    block = in;
    stage->process_stage1(&rig.context, nullptr, block.data(), nullptr, nullptr);
  }
  s.out = bin_amplitude(block, 93);
  const double factor = 5869.854 * std::pow(2.0, target_db / 6.0) * std::sqrt(1.0 - 0.1 * headroom) *
                        std::pow(2.0, dynamics_db / 6.0);
  const double target = std::trunc(factor * 3.012);
  const double amplified = s.in * 2.0 * amplification;
  s.expected = amplified * std::min(target / mid_side_level(amplified), 0.5);
  return s;
}

class LevelStageTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(LevelStageTargets, SteadyToneSettlesAtTheTarget) {
  StageWorkspace workspace = make_stage_workspace(true);
  {
    LevelRig rig(kFrames, 0, kRate);
    const Settled s = GetParam().run(workspace, rig);
    ASSERT_LT(s.expected, 0.8 * s.in) << "the tone is over the target";
    EXPECT_NEAR(s.out / s.expected, 1.0, 1e-3) << "out " << s.out << ", expected " << s.expected;
  }
  free_stage_workspace(workspace);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, LevelStageTargets,
    ::testing::Values(
        TargetCase{"bass_agc_defaults",
                   [](StageWorkspace& w, const LevelRig& r) { return run_bass_agc(w, r, 35000.0f, 1.2f); }},
        TargetCase{"bass_agc_low_target",
                   [](StageWorkspace& w, const LevelRig& r) { return run_bass_agc(w, r, 20000.0f, 0.45f); }},
        TargetCase{"de_esser", [](StageWorkspace& w, const LevelRig& r) { return run_de_esser(w, r, 3000.0f, 0.0f); }},
        TargetCase{"de_esser_over_drive",
                   [](StageWorkspace& w, const LevelRig& r) { return run_de_esser(w, r, 9000.0f, 0.5f); }},
        TargetCase{"bs412_defaults",
                   [](StageWorkspace& w, const LevelRig& r) { return run_bs412_stage1(w, r, 0.0f, 0.15f, 2.75f, 1.0f); }},
        TargetCase{"bs412_lower_target_more_headroom",
                   [](StageWorkspace& w, const LevelRig& r) {
                     return run_bs412_stage1(w, r, -3.0f, 2.0f, 1.0f, 1.5f);
                   }}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalvora
