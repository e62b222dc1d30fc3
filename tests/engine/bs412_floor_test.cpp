// BS.412 power limits when the subcarriers alone exceed the target power.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/engine_configuration.h"
#include "settings/engine_level_settings.h"
#include "settings/settings_block.h"
#include "engine/stage_switches.h"

namespace kalvora {
namespace {

// Target -3 dB leaves 4150.6^2 = 17.2e6 of squared power; pilot 18 % and RDS
// 9 % take (231.7 x 18)^2 + (231.7 x 9)^2 = 21.7e6. The audio's share floors
// at 1, so the limits stay small and finite instead of becoming NaN.
TEST(Bs412Floor, SubcarriersAboveTheTargetLeaveASmallFiniteLimit) {
  auto settings = std::make_unique<SettingsBlock>();
  settings->reset_defaults(true);
  EngineLevelSettings levels;
  levels.reset_defaults(true);
  EngineConfiguration config;
  SwitchInputs inputs;
  StageSwitches switches;
  float gains[8] = {};

  FmTransmitterSettings& fm = settings->fm_transmitter;
  fm.enabled = 1;
  fm.stereo_encoder = 1;
  fm.rds_encoder = 1;
  fm.pilot_volume = 18.0f;
  fm.rds_volume = 9.0f;
  Bs412Settings& bs = settings->bs412;
  bs.target_max_level_db = -3.0f;
  bs.headroom = 0.0f;
  bs.allowed_dynamics_db = 6.0f;

  struct Case {
    uint8_t composite_clipper;
    float output_level_factor;
    double expected_limit;  // 1, divided by the level factor without composite clipping
  };
  for (const Case c : {Case{1, 0.5f, 1.0}, Case{0, 0.5f, 2.0}}) {
    SCOPED_TRACE(int{c.composite_clipper});
    inputs.composite_clipper_active = c.composite_clipper;
    inputs.output_level_factor = c.output_level_factor;
    derive_stage_switches(*settings, levels, config, inputs, switches, gains);
    ASSERT_EQ(switches.rds_active, 1);
    EXPECT_NEAR(bs.target_power_level, 5869.854 / std::sqrt(2.0), 1e-2);
    EXPECT_NEAR(bs.power_limit, c.expected_limit, 1e-6);
    EXPECT_NEAR(bs.dynamic_power_limit, 2.0 * c.expected_limit, 1e-5);
  }

  // Just inside the floor the formula holds unchanged: pilot alone at 17.9 %.
  fm.rds_encoder = 0;
  fm.pilot_volume = 17.9f;
  inputs.composite_clipper_active = 1;
  derive_stage_switches(*settings, levels, config, inputs, switches, gains);
  const double t = 5869.854 / std::sqrt(2.0);
  const double pilot = 231.70474 * 17.9f;
  EXPECT_NEAR(bs.power_limit, std::sqrt(t * t - pilot * pilot), 0.5);
}

}  // namespace
}  // namespace kalvora
