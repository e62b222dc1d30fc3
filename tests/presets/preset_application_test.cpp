// Applying presets: the category values, the row's body and levels, the
// direct live writes that the read-back brings into the registry, and the
// presets that write the engine directly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chain/processing_chain.h"
#include "dsp/agc/agc.h"
#include "engine/audio_engine.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/parameter_registry.h"
#include "platform/fft.h"
#include "preset_rig.h"
#include "presets/preset_catalogue.h"
#include "presets/preset_fixups.h"
#include "presets/preset_manager.h"
#include "stage/scratch_pool.h"

namespace kalvora {
namespace {

using preset_test::choice_value;
using preset_test::engine;
using preset_test::flag_value;
using preset_test::float_value;
using preset_test::presets;
using preset_test::registry;
using preset_test::value_text;

void apply_and_read_back(int32_t category, int32_t command_id) {
  presets().apply_preset(registry(), engine(), category, command_id);
  registry().read_parameters_from_engine(engine());
}

void apply_row(int32_t category, int32_t row) { presets().apply_preset_by_index(registry(), engine(), category, row); }

float curve_point(int32_t id, int32_t i) {
  return static_cast<const EqCurveParameter*>(registry().find_parameter(id))->curve().points[i];
}

// The default run: GENERIC, command id 4103.
TEST(PresetApplication, DefaultPresetWithItsGenericLiveWrites) {
  apply_and_read_back(kGenericCategory, 4103);
  EXPECT_EQ(float_value(7), 0.92f);
  EXPECT_FALSE(flag_value(10));
  EXPECT_FALSE(flag_value(539));
  EXPECT_FALSE(flag_value(278));
  EXPECT_FALSE(flag_value(257));
  EXPECT_TRUE(flag_value(105));
  EXPECT_EQ(float_value(107), 0.4f);
  EXPECT_FALSE(flag_value(109));
  EXPECT_FALSE(flag_value(2787));
  EXPECT_EQ(value_text(263), "4096");
  // The body's own values.
  EXPECT_EQ(float_value(830), 20.547932f);
  EXPECT_EQ(float_value(352), 0.925f);
  EXPECT_EQ(float_value(32), 0.000000054f);
  EXPECT_EQ(float_value(8), 0.8f);
  EXPECT_EQ(value_text(1532), "RMS");
  EXPECT_EQ(value_text(2344), "0.015699999");
  EXPECT_TRUE(flag_value(3915));
  EXPECT_FALSE(flag_value(3926));
  EXPECT_EQ(curve_point(1895, 0), 12.448979f);
  EXPECT_EQ(curve_point(1895, 1), 12.448979f);
  EXPECT_EQ(curve_point(1548, 212), 0.0f);
  EXPECT_EQ(curve_point(1548, 211), 7.4285717f);
  EXPECT_EQ(curve_point(565, 227), 0.0f);
  EXPECT_EQ(curve_point(1004, 23), 2.877551f);
  EXPECT_EQ(presets().registry, nullptr);
}

TEST(PresetApplication, WebRowKeepsTheBodysSwitches) {
  apply_and_read_back(kWebCategory, 4103);
  EXPECT_EQ(float_value(7), 0.95f);
  EXPECT_TRUE(flag_value(10));
  EXPECT_TRUE(flag_value(539));
  EXPECT_TRUE(flag_value(257));
  EXPECT_FALSE(flag_value(105));
  EXPECT_EQ(float_value(107), 1.0f);
}

TEST(PresetApplication, SevenWondersFmInBothFmCategories) {
  struct Case {
    int32_t category;
    int32_t emphasis;  // row value of the pre-emphasis time
    const char* text;
  };
  for (const Case c : {Case{kFmEuropeCategory, 0, "50"}, Case{kFmUsCategory, 1, "75"}}) {
    apply_row(c.category, 0);
    EXPECT_EQ(value_text(111), c.text);
    EXPECT_EQ(engine().settings.emphasis_slot_2.mode, c.emphasis);
    EXPECT_TRUE(flag_value(109));
    EXPECT_TRUE(flag_value(110));
    // The body's 0.95 gives way to the row's 1.0.
    EXPECT_EQ(float_value(7), 1.0f);
    // The body sets 1.0; the row writes 0.48 live.
    EXPECT_EQ(float_value(424), 0.48f);
    EXPECT_FALSE(flag_value(422));
    EXPECT_FALSE(flag_value(2787));
    EXPECT_EQ(value_text(263), "4096");
    EXPECT_EQ(float_value(6), 10.0f);
    EXPECT_EQ(float_value(2517), 0.24973829f);
    EXPECT_EQ(value_text(2835), "64");
    EXPECT_EQ(value_text(2352), "0.0001");
    EXPECT_EQ(curve_point(1895, 0), 19.387754f);
    EXPECT_EQ(curve_point(1895, 154), 0.0f);
    EXPECT_EQ(curve_point(1548, 202), 7.9183674f);
    EXPECT_EQ(curve_point(1004, 59), 5.265306f);
    EXPECT_EQ(curve_point(565, 255), -3.918367f);
  }
}

// Each application ends by re-deriving the crossover items' stored defaults
// from the values it leaves, and the next reset starts from those; so the
// comparison starts after one application (two program runs compare equal
// in the export tests).
TEST(PresetApplication, ApplyingAgainGivesTheSameSettings) {
  struct Case {
    int32_t category;
    int32_t command_id;
  };
  const Case cases[] = {{kFmEuropeCategory, 8215}, {kGenericCategory, 4103}, {kFmEuropeCategory, 4101}, {kAmCategory, 3}};
  for (const Case& c : cases) {
    apply_and_read_back(c.category, c.command_id);
    apply_and_read_back(c.category, c.command_id);
    const std::string once = registry().settings_text(engine());
    apply_and_read_back(c.category, c.command_id);
    EXPECT_EQ(registry().settings_text(engine()), once) << c.category << "/" << c.command_id;
  }
}

// Each application ends by deriving the stored defaults of the crossover
// items of "Multiband Compressor 3" from the frequencies the row leaves: the
// band frequencies themselves, and per band the RMS block size
// 2 + 1000 r / f (at most 40, r the ratio of neighbouring bands) and the
// limiter attack distortion f / 16000 (0.002 to 0.04). A reset to those
// defaults then gives the row's values, not the built-in spacing's.
TEST(PresetApplication, CrossoverDefaultsFollowTheRowsFrequencies) {
  constexpr int32_t kBandCountId = 829, kFrequencyId = 833, kRmsBlockId = 2661, kDistortionId = 2507;
  struct Case {
    int32_t category;
    int32_t row;
  };
  for (const Case c : {Case{kFmEuropeCategory, 7}, Case{kGenericCategory, 33}}) {
    SCOPED_TRACE(testing::Message() << c.category << "/" << c.row);
    apply_row(c.category, c.row);
    const int32_t n = static_cast<int32_t>(registry().find_int(kBandCountId)->value());
    ASSERT_GE(n, 2);
    std::vector<double> f;
    for (int32_t b = 0; b < n; ++b) f.push_back(float_value(kFrequencyId + b));
    // Not the built-in spacing of 40 Hz to 15 kHz.
    ASSERT_TRUE(f.front() != 40.0 || f.back() != 15000.0);
    const double r = std::pow(f.back() / f.front(), 1.0 / (n - 1));
    for (int32_t b = 0; b < n; ++b) {
      for (int32_t id : {kFrequencyId + b, kRmsBlockId + b, kDistortionId + b}) {
        registry().find_float(id)->reset_to_default(kResetValueToDefault);
      }
      EXPECT_FLOAT_EQ(float_value(kFrequencyId + b), static_cast<float>(f[b])) << b;
      EXPECT_NEAR(float_value(kRmsBlockId + b), std::min(2.0 + 1000.0 * r / f[b], 40.0), 1e-4) << b;
      EXPECT_NEAR(float_value(kDistortionId + b), std::clamp(f[b] / 16000.0, 0.002, 0.04), 1e-6) << b;
    }
  }
}

TEST(PresetApplication, Bs412RowsDeriveTheFallbackClippingLevel) {
  struct Case {
    int32_t row;
    float strict;
    float fallback;
  };
  // 0.5 x (1 + v) exact, narrowed once: 0.9199999869 is a tie that goes to
  // the even float 0.91999996.
  const Case cases[] = {{54, 0.79f, 0.895f}, {55, 0.94f, 0.97f}, {57, 0.84f, 0.91999996f}};
  for (const Case& c : cases) {
    apply_row(kFmEuropeCategory, c.row);
    EXPECT_EQ(float_value(311), c.strict) << c.row;
    EXPECT_EQ(float_value(546), c.fallback) << c.row;
  }
  // Radium sets BS412 off at input 1; the row switches it on live at 0.62.
  EXPECT_TRUE(flag_value(422));
  EXPECT_EQ(float_value(424), 0.62f);
  EXPECT_TRUE(flag_value(431));
  // Loud-D sets 546 itself.
  apply_row(kFmEuropeCategory, 56);
  EXPECT_EQ(float_value(546), 0.95f);
}

TEST(PresetApplication, AmRowsWriteTheEngineDirectly) {
  struct Case {
    int32_t row;
    float lowpass;
    bool bass_boost;
    bool soft;
    bool america;
  };
  const Case cases[] = {
      {0, 4500.0f, false, false, false}, {1, 4500.0f, true, false, false}, {2, 10000.0f, false, false, true},
      {3, 10000.0f, true, false, true},  {6, 4500.0f, false, true, false}, {7, 10000.0f, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    apply_row(kAmCategory, c.row);
    EXPECT_EQ(float_value(99), c.lowpass);
    EXPECT_EQ(flag_value(244), c.bass_boost);
    EXPECT_EQ(float_value(6), 40.0f);
    EXPECT_EQ(float_value(27), 30000.0f);
    for (int32_t band = 1; band <= 10; ++band) {
      EXPECT_EQ(float_value(44 + band), 0.00013f);
      EXPECT_EQ(float_value(54 + band), 0.0008f);
    }
    EXPECT_EQ(engine().settings.multiband_compressor.attack_speed[0], 0.00013f);
    EXPECT_EQ(flag_value(105), c.soft);
    EXPECT_EQ(float_value(107), c.soft ? 1.5f : 1.0f);
    EXPECT_EQ(flag_value(257), !c.soft);
    EXPECT_EQ(flag_value(226), c.america);
    if (!c.soft) {
      EXPECT_TRUE(flag_value(2787));
      EXPECT_TRUE(flag_value(2791));
      // Extra loudness 3.0: its live field holds the value minus 1.
      EXPECT_EQ(float_value(8), 3.0f);
      EXPECT_EQ(engine().engine_settings.extra_loudness, 2.0f);
    }
  }
}

TEST(PresetApplication, ConstantVolumeRowsDifferOnlyInTheNoiseGate) {
  apply_row(kGenericCategory, 0);
  const bool gate_without = flag_value(11);
  const std::string without = registry().settings_text(engine());
  EXPECT_EQ(float_value(7), 0.93f);
  EXPECT_EQ(float_value(6), 10.0f);
  EXPECT_EQ(float_value(45), 0.00005f);
  EXPECT_EQ(float_value(64), 0.0004f);
  apply_row(kGenericCategory, 1);
  EXPECT_TRUE(flag_value(11));
  if (!gate_without) {
    EXPECT_NE(registry().settings_text(engine()), without);
  }
  registry().find_parameter(11)->set_value_text(0, gate_without ? "1" : "0");
  EXPECT_EQ(registry().settings_text(engine()), without);
}

TEST(PresetApplication, FmEndStepsAlsoWithoutARow) {
  // 8198 has no FM row: only the reset, the category values and the FM end.
  apply_row(kFmUsCategory, 0);
  engine().settings.fm_transmitter.enabled = 0;
  apply_and_read_back(kFmUsCategory, 8198);
  EXPECT_TRUE(flag_value(109));
  EXPECT_TRUE(flag_value(110));
  EXPECT_EQ(value_text(111), "75");
  EXPECT_EQ(engine().settings.emphasis_slot_2.mode, 1);
}

TEST(PresetApplication, GenericLiveWritesOverrideTheRowsPostAmplifier) {
  // 8215 sets 0.95 before the transfer; the live write ends at 0.92.
  apply_and_read_back(kGenericCategory, 8215);
  EXPECT_EQ(float_value(7), 0.92f);
  EXPECT_EQ(float_value(107), 0.6f);
  // 98305 writes only the post amplifier and the hard limit live.
  apply_and_read_back(kGenericCategory, 98305);
  EXPECT_EQ(float_value(7), 0.92f);
  EXPECT_FALSE(flag_value(10));
  // WEB 28673 switches FM off live after the transfer.
  apply_and_read_back(kWebCategory, 28673);
  EXPECT_FALSE(flag_value(109));
}

TEST(PresetApplication, PositionsOutsideTheCatalogueApplyNothing) {
  apply_and_read_back(kGenericCategory, 4103);
  const std::string before = registry().settings_text(engine());
  const int32_t positions[][2] = {{-1, 0}, {5, 0}, {0, -1}, {0, 68}, {4, 8}, {1000000, 1000000}};
  for (const auto& p : positions) apply_row(p[0], p[1]);
  EXPECT_EQ(registry().settings_text(engine()), before);
  // An unknown category runs only the end steps.
  apply_and_read_back(5, 4103);
  EXPECT_EQ(registry().settings_text(engine()), before);
}

TEST(PresetApplication, AgcStartGainFromTheLiveLevels) {
  struct Case {
    float target, startup_level, pre_amplifier, gain;
  };
  // 0.01 x target / max(1, 32768 x startup level x pre amplifier), within
  // 0 .. 0.01.
  const Case cases[] = {
      {0.5f, 0.0f, 1.0f, 0.005f},   {1.0f, 0.0f, 1.0f, 0.01f}, {50.0f, 0.0f, 1.0f, 0.01f},
      {-3.0f, 0.0f, 1.0f, 0.0f},    {1.0f, 4.0f / 32768.0f, 1.0f, 0.0025f},
  };
  AudioEngine& e = engine();
  ASSERT_TRUE(e.chain && e.chain->dynamics.agc);
  for (const Case& c : cases) {
    e.settings.pre_compressor.maximum_volume = c.target;
    e.settings.pre_compressor.startup_input_level = c.startup_level;
    e.engine_settings.pre_amplifier = c.pre_amplifier;
    e.update_agc_startup_gain();
    EXPECT_FLOAT_EQ(e.chain->dynamics.agc->band_core[0]->gain[0], c.gain) << c.target;
    EXPECT_FLOAT_EQ(e.chain->dynamics.agc->input_core[2]->fast_gain[1], c.gain) << c.target;
  }
  // The default preset ends with the gain of its own levels: target 29354.4,
  // start-up level 0.6, pre amplifier 10.
  apply_and_read_back(kGenericCategory, 4103);
  EXPECT_FLOAT_EQ(e.chain->dynamics.agc->band_core[0]->gain[0], 293.544f / 196608.0f);
}

// Export-only runs load and save settings on an engine without processing
// objects; the settings must come out as on a full engine. Both get the same
// presets in the same order: constant volume (which resets the stages),
// generic, web, both FM categories and AM (which writes the engine directly).
TEST(PresetApplication, SettingsOnlyEngineSavesWhatAFullEngineSaves) {
  auto settings_only = std::make_unique<AudioEngine>(EngineBuild::kSettingsOnly);
  EXPECT_FALSE(settings_only->processing_built());
  EXPECT_EQ(settings_only->output_paths[0], nullptr);
  EXPECT_EQ(claim_ss(&settings_only->block_pool), nullptr);
  init_fft_tables();
  auto full = std::make_unique<AudioEngine>();
  ASSERT_TRUE(full->processing_built());
  ParameterRegistry settings_only_registry(*settings_only);
  ParameterRegistry full_registry(*full);
  EXPECT_EQ(settings_only_registry.settings_text(*settings_only), full_registry.settings_text(*full));

  const int32_t positions[][2] = {{kGenericCategory, 0}, {kGenericCategory, 5}, {kWebCategory, 3},
                                  {kFmEuropeCategory, 0}, {kFmUsCategory, 7},   {kAmCategory, 0},
                                  {kGenericCategory, 1}};
  for (const auto& p : positions) {
    for (auto [e, r] : {std::pair{settings_only.get(), &settings_only_registry}, std::pair{full.get(), &full_registry}}) {
      presets().apply_preset_by_index(*r, *e, p[0], p[1]);
      r->read_parameters_from_engine(*e);
    }
    EXPECT_EQ(settings_only_registry.settings_text(*settings_only), full_registry.settings_text(*full))
        << p[0] << "/" << p[1];
  }
}

TEST(PresetFixups, Adapting50usBodiesTo75us) {
  struct Case {
    float loudness_in, loudness_out, priority_in, priority_out;
  };
  // 0.86956525 is one unit above the float nearest 1/1.15, so 1.15 gives
  // exactly 1; the priority becomes max(v, min(1.5 v, 1.15)).
  const Case cases[] = {
      {1.15f, 1.0f, 0.02f, 1.5f * 0.02f}, {2.0f, 2.0f * 0.86956525f, 0.5f, 0.75f},
      {1.0f, 0.86956525f, 0.8f, 1.15f},    {1.0f, 0.86956525f, 1.0f, 1.15f},
      {1.0f, 0.86956525f, 2.0f, 2.0f},     {1.0f, 0.86956525f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    registry().find_float(8)->set_value(c.loudness_in);
    registry().find_float(443)->set_value(c.priority_in);
    adapt_preset_for_75us(registry());
    EXPECT_EQ(float_value(8), c.loudness_out) << c.loudness_in;
    EXPECT_EQ(float_value(443), c.priority_out) << c.priority_in;
  }
  EXPECT_NEAR(2.0f * 0.86956525f, 1.73913f, 1e-6f);
}

}  // namespace
}  // namespace kalvora
