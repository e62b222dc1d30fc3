/*
 * Checks how derive_stage_switches turns the settings, the engine levels and the inputs of a run
 * into stage switches and eight gains. Each test starts from the default settings, changes a few
 * fields and derives. Most results land in switches and gains, but the BS.412 levels and one
 * singleband switch are written back into the settings and levels passed in. Several tests derive
 * more than once on the same objects, so a field set in an earlier step still counts in the later
 * ones.
 */
#include "engine/stage_switches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/engine_configuration.h"
#include "settings/engine_level_settings.h"
#include "settings/settings_block.h"

namespace kalvora {
namespace {

class StageSwitchesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = std::make_unique<SettingsBlock>();
    settings->reset_defaults(true);
    levels.reset_defaults(true);
  }
  void derive() { derive_stage_switches(*settings, levels, config, inputs, switches, gains); }

  std::unique_ptr<SettingsBlock> settings;
  EngineLevelSettings levels;
  EngineConfiguration config;
  SwitchInputs inputs;
  StageSwitches switches;
  // Starts at 0, so the defaults test finds 1.0 only where the derivation has really written a
  // gain.
  float gains[8] = {};
};

TEST_F(StageSwitchesTest, DefaultsLeaveEveryOptionalStageOff) {
  derive();
  EXPECT_EQ(switches.stereo_image_active, 0);
  EXPECT_EQ(switches.za2_active, 0);
  EXPECT_EQ(switches.singleband_active, 0);
  EXPECT_EQ(switches.extra_loudness_active, 0);
  EXPECT_EQ(switches.composite_computed, 0);
  EXPECT_EQ(switches.emphasis_path_active, 0);
  EXPECT_FLOAT_EQ(switches.clipper_drive_minus_one, 0.0f);
  for (float g : gains) EXPECT_EQ(g, 1.0f);
}

TEST_F(StageSwitchesTest, NeutralImageSettingsAreNotAFullImage) {
  SpectralStereoSettings& stereo = settings->spectral_stereo[0];
  stereo.image_enabled = 1;
  stereo.phase_gain = 1.0f;
  stereo.width_gain = 1.0f;
  derive();
  EXPECT_EQ(switches.stereo_image_full, 0);
  EXPECT_EQ(switches.stereo_image_active, 1);
  // A gain just 0.009 away from 1 already makes the image full, so any tolerance around neutral
  // has to be narrower than that.
  stereo.phase_gain = 0.991f;
  derive();
  EXPECT_EQ(switches.stereo_image_full, 1);
}

TEST_F(StageSwitchesTest, BalanceRaisesOneChannelAtMostTwofold) {
  inputs.input_level = 0.5f;
  // Channel 1 would get 0.5 x 2.5 = 1.25, but the raise stops at 2, which gives 1.0. Channel 0 and
  // gains[5] keep the plain input level.
  inputs.input_balance = 2.5f;
  derive();
  EXPECT_FLOAT_EQ(gains[0], 0.5f);
  EXPECT_FLOAT_EQ(gains[1], 1.0f);
  EXPECT_FLOAT_EQ(gains[5], 0.5f);
  // Below 1 the balance raises channel 0 instead, here by the full factor of 2: 0.5 x 2 = 1.0.
  inputs.input_balance = 0.25f;
  derive();
  EXPECT_FLOAT_EQ(gains[0], 1.0f);
  EXPECT_FLOAT_EQ(gains[1], 0.5f);
  // A NaN balance raises neither channel, and both fall back to the input level.
  inputs.input_balance = NAN;
  derive();
  EXPECT_FLOAT_EQ(gains[0], 0.5f);
  EXPECT_FLOAT_EQ(gains[1], 0.5f);
}

TEST_F(StageSwitchesTest, RunModesDriveTheClipperAndTheHardLimit) {
  levels.extra_loudness_enabled = 1;
  inputs.run_mode = RunMode::kFirstLoudnessPass;
  // Set beforehand, so that the 0 expected below shows the first pass clearing it.
  switches.hard_limit_active = 1;
  derive();
  EXPECT_EQ(switches.extra_loudness_active, 0);
  EXPECT_EQ(switches.hard_limit_active, 0);

  // A later pass switches the extra loudness on although its setting is off, and takes the drive
  // from the pass gain: 1.75 - 1 = 0.75.
  levels.extra_loudness_enabled = 0;
  inputs.run_mode = RunMode::kLaterLoudnessPass;
  inputs.r128_pass_gain = 1.75f;
  derive();
  EXPECT_EQ(switches.extra_loudness_active, 1);
  EXPECT_EQ(switches.hard_limit_active, 1);
  EXPECT_FLOAT_EQ(switches.clipper_drive_minus_one, 0.75f);

  // In a normal run the drive comes from the stored level, even with the enable flag still 0 from
  // the step before.
  inputs.run_mode = RunMode::kNormal;
  levels.extra_loudness = 0.5f;  // the parameter 1.5
  derive();
  EXPECT_FLOAT_EQ(switches.clipper_drive_minus_one, 0.5f);
}

TEST_F(StageSwitchesTest, PolarStereoKeepsRdsOut) {
  FmTransmitterSettings& fm = settings->fm_transmitter;
  fm.enabled = 1;
  fm.rds_encoder = 1;
  fm.stereo_encoder = 1;
  fm.polar_stereo = 1;
  derive();
  EXPECT_EQ(switches.rds_active, 0);
  fm.polar_stereo = 0;
  derive();
  EXPECT_EQ(switches.rds_active, 1);
}

TEST_F(StageSwitchesTest, Bs412LevelsWithoutSubcarriers) {
  FmTransmitterSettings& fm = settings->fm_transmitter;
  fm.enabled = 1;
  Bs412Settings& bs = settings->bs412;
  bs.target_max_level_db = 3.0f;
  bs.headroom = 0.2f;
  bs.allowed_dynamics_db = 6.0f;
  bs.deesser_threshold_db = 12.0f;
  bs.debasser_threshold_db = 0.0f;
  inputs.output_level_factor = 0.5f;  // must not divide without subcarriers
  derive();
  // 6 dB count as a factor of 2, so 3 dB give 5869.854 x 1.4142 = 8301.23. A tenth of the headroom
  // comes off under the root, s = sqrt(0.98) = 0.98995, so the limit is 8217.80 and, with 6 dB of
  // dynamics, 16435.59.
  const double t = 5869.854 * std::pow(2.0, 0.5);
  const double s = std::sqrt(1.0 - 0.02);
  EXPECT_NEAR(bs.target_power_level, t, 1e-2);
  EXPECT_NEAR(bs.power_limit, t * s, 1e-2);
  EXPECT_NEAR(bs.dynamic_power_limit, t * s * 2.0, 2e-2);
  EXPECT_NEAR(bs.deesser_factor, s * 4.0 / 2.0, 1e-5);
  EXPECT_NEAR(bs.debasser_factor, s / 2.0, 1e-5);
}

TEST_F(StageSwitchesTest, Bs412LevelsSubtractThePilotAndRds) {
  FmTransmitterSettings& fm = settings->fm_transmitter;
  fm.enabled = 1;
  fm.stereo_encoder = 1;
  fm.rds_encoder = 1;
  inputs.output_level_factor = 0.8f;
  derive();
  const double t0 = 5869.854;
  // The subcarriers are subtracted as squares, and only then is the rest divided by the output
  // level factor: the root is 5386.96, and 5386.96 / 0.8 = 6733.70. With the default headroom the
  // limit becomes 6683.01.
  const double t = std::sqrt(t0 * t0 - std::pow(231.70474 * 4.5, 2) - std::pow(231.70474 * 9.0, 2)) / 0.8;
  EXPECT_NEAR(settings->bs412.power_limit, t * std::sqrt(1.0 - 0.015), 0.05);
}

TEST_F(StageSwitchesTest, PostAgcAndSecondSinglebandKindsSelectTheirPaths) {
  settings->pre_compressor.enabled = 1;
  settings->post_agc_core.enabled = 1;
  settings->post_agc_core.compressor_type = 2;
  settings->singleband_compressor.enabled = 1;
  settings->singleband2_core.enabled = 1;
  settings->singleband2_core.compressor_type = 2;
  // Type 2 moves both cores to their B paths; the flag for the second singleband is found in
  // levels, not in switches.
  derive();
  EXPECT_EQ(switches.agc_comp_a_active, 0);
  EXPECT_EQ(switches.agc_comp_b_active, 1);
  EXPECT_EQ(switches.singleband_active, 0);
  EXPECT_EQ(switches.singleband_2_active, 0);
  EXPECT_EQ(levels.singleband_2b_active, 1);
}

TEST_F(StageSwitchesTest, HighpassLinearityFollowsTheChoiceAndTheLatency) {
  levels.output_filter_enabled = 1;
  // Choice 0 goes by the latency order: linear at 11, not at 10. Choice 1 is linear even at 9,
  // while 2 and -7 are not linear even at 12.
  const std::tuple<int32_t, int32_t, uint8_t> cases[] = {{0, 11, 1}, {0, 10, 0}, {1, 9, 1}, {2, 12, 0}, {-7, 12, 0}};
  for (const auto& [choice, order, linear] : cases) {
    levels.highpass_linearity = choice;
    inputs.latency_order = order;
    derive();
    EXPECT_EQ(switches.output_highpass_linear_phase, linear) << choice << " " << order;
  }
  EXPECT_EQ(switches.output_highpass_active, 1);  // 20 Hz default
}

}  // namespace
}  // namespace kalvora
