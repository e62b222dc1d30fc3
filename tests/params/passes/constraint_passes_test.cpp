// Constraint pass: the clamps of the repair and dynamics list and of the
// bass, multiband and limiter list, with the statements that list repeats in
// every walk, on a small registry that holds the items involved.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/eq_curve_parameter.h"
#include "params/fixture_registry.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/parameter_registry.h"

namespace kalvora::constraint_passes_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void add_floats(ParameterRegistry& r, int32_t& p, int32_t first, int32_t last, float value) {
  for (int32_t id = first; id <= last; ++id) {
    r.emplace<FloatParameter>(p, id, -100000.0f, 100000.0f, 100000.0f, value, 2, 1.0f, "", "Test",
                              r.format_with_int("Item %d", id), CaptionSet("x"));
  }
}

struct ConstraintRegistry {
  std::unique_ptr<AudioEngine> engine;
  std::unique_ptr<ParameterRegistry> registry;

  ConstraintRegistry() {
    testing::test_engine();  // the FFT tables
    engine = std::make_unique<AudioEngine>();
    ParameterRegistry::DefinitionLists lists;
    lists.configuration = [](ParameterRegistry&, AudioEngine&, int32_t& p, int32_t&) { p = 0; };
    lists.repair_and_dynamics = [](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
      r.emplace<IntParameter>(p, 10569, -100, 100, 1, 0, "", "Razediz Uvazaduv 2", "", CaptionSet("n"));
      add_floats(r, p, 2204, 2212, 100.0f);
      add_floats(r, p, 2804, 2805, 10.0f);
      add_floats(r, p, 2813, 2816, 1000.0f);
    };
    lists.bass_multiband_limiter = [](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
      r.emplace<IntParameter>(p, 10483, -100, 100, 1, 0, "", "Multiband Compressor 3", "", CaptionSet("n"));
      add_floats(r, p, 833, 841, 100.0f);
      add_floats(r, p, 320, 329, 100.0f);
      r.emplace<BoolParameter>(p, 33, true, false, "", "Multiband Compressor", "Enabled", CaptionSet("x"));
      add_floats(r, p, 45, 54, 1.0f);
      add_floats(r, p, 65, 74, 1.0f);
      r.emplace<BoolParameter>(p, 88, false, false, "", "Multiband Compressor", "Attack speeds linked",
                               CaptionSet("x"));
      r.emplace<IntParameter>(p, 10805, -100, 100, 1, 0, "", "Multiband Compressor 5", "", CaptionSet("n"));
      add_floats(r, p, 3207, 3215, 100.0f);
      add_floats(r, p, 247, 250, 100.0f);
    };
    registry = std::make_unique<ParameterRegistry>(*engine, lists);
  }

  ParameterRegistry& r() { return *registry; }
  FloatParameter& item(int32_t id) { return *registry->find_float(id); }
  // Values set as they stand, then every pending change taken, as after an
  // earlier pass.
  void settle(std::initializer_list<std::pair<int32_t, float>> values) {
    for (const auto& [id, v] : values) item(id).set_value(v);
    for (int32_t p = 0; p < registry->size(); ++p) registry->at(p)->take_changed(kListPassView, 0.0f);
  }
  void run() { registry->enforce_constraints(*engine, true); }
};

TEST(ConstraintPass, CentresOfTheBandTableKeepTheirOrder) {
  ConstraintRegistry x;
  // Only band 2 changed: it is raised to band 1; band 3 is not looked at.
  x.settle({{2204, 100.0f}, {2206, 300.0f}});
  x.item(2205).set_value(80.0f);
  x.run();
  EXPECT_EQ(x.item(2205).value(), 100.0f);
  EXPECT_EQ(x.item(2206).value(), 300.0f);
  EXPECT_TRUE(x.item(2205).refresh_flag(0));

  // No columns shown (the count holds 0): no upper bounds.
  x.settle({{2205, 200.0f}});
  x.item(2204).set_value(500.0f);
  x.run();
  EXPECT_EQ(x.item(2204).value(), 500.0f);

  // Nine columns: every changed band is at most the next, band 9 excepted.
  // Each band takes the band below as clamped in this pass, then the band
  // above as loaded.
  x.r().find_int(10569)->set_value(12);
  x.settle({{2204, 1.0f}, {2205, 1.0f}, {2206, 1.0f}, {2207, 1.0f}, {2208, 1.0f}, {2209, 1.0f}, {2210, 1.0f},
            {2211, 1.0f}, {2212, 1.0f}});
  const float loaded[] = {500.0f, 200.0f, 300.0f, 250.0f, 400.0f, 400.0f, 900.0f, 800.0f, 50.0f};
  for (int32_t b = 0; b < 9; ++b) x.item(2204 + b).set_value(loaded[b]);
  x.run();
  const float clamped[] = {200.0f, 200.0f, 250.0f, 250.0f, 400.0f, 400.0f, 800.0f, 50.0f, 50.0f};
  for (int32_t b = 0; b < 9; ++b) EXPECT_EQ(x.item(2204 + b).value(), clamped[b]) << "band " << b + 1;
}

TEST(ConstraintPass, StereoDelayLimitsAndCorners) {
  ConstraintRegistry x;
  const float two_thirds = 0.6666667f;
  x.settle({{2804, 1.0f}, {2805, 12.0f}});
  x.item(2804).set_value(10.0f);
  x.run();
  EXPECT_EQ(x.item(2804).value(), 12.0f * two_thirds);
  EXPECT_EQ(x.item(2804).value(), 8.0f);

  // Both changed: 2804 goes under the loaded 2805, then 2805 is ordered
  // against the clamped 2804; equal to its bound it stays without a refresh.
  x.settle({{2804, 3.0f}, {2805, 12.0f}});
  x.item(2804).set_value(3.5f);
  x.item(2805).set_value(4.0f);
  for (int32_t v = 0; v < kViewCount; ++v) x.item(2805).take_changed(v, 0.0f);
  x.item(2805).set_value(4.5f);
  x.item(2805).set_value(4.0f);
  x.run();
  EXPECT_EQ(x.item(2804).value(), 4.0f * two_thirds);
  EXPECT_EQ(x.item(2805).value(), 4.0f);
  EXPECT_FALSE(x.item(2805).refresh_flag(0));

  // A start above its stop takes the stop; the unchanged stop is left alone.
  x.settle({{2813, 100.0f}, {2814, 200.0f}, {2815, 5000.0f}, {2816, 6000.0f}});
  x.item(2813).set_value(300.0f);
  x.item(2816).set_value(kNaN);
  x.run();
  EXPECT_EQ(x.item(2813).value(), 200.0f);
  EXPECT_EQ(x.item(2814).value(), 200.0f);
  EXPECT_EQ(x.item(2816).value(), 5000.0f);  // not a number: the bound
}

TEST(ConstraintPass, UnchangedItemsKeepValuesThatBreakTheirRules) {
  ConstraintRegistry x;
  x.settle({{2813, 900.0f}, {2814, 100.0f}, {321, 50.0f}});
  x.item(2814).set_value(50.0f);  // a changed bound moves nothing that depends on it
  x.run();
  EXPECT_EQ(x.item(2813).value(), 900.0f);
  EXPECT_EQ(x.item(2814).value(), 900.0f);
  // A second pass finds nothing changed.
  x.settle({{2814, 10.0f}});
  x.run();
  EXPECT_EQ(x.item(2814).value(), 10.0f);

  // Within its bounds: nothing stored, no flag of views 0 to 17, view 18 taken.
  x.settle({{2204, 100.0f}, {2205, 150.0f}});
  for (int32_t v = 0; v < kViewCount; ++v) x.item(2205).take_changed(v, 0.0f);
  x.item(2205).set_value(151.0f);
  for (int32_t v = 0; v < kListPassView; ++v) x.item(2205).take_changed(v, 0.0f);
  x.run();
  EXPECT_EQ(x.item(2205).value(), 151.0f);
  EXPECT_FALSE(x.item(2205).changed_flag(0));
  EXPECT_FALSE(x.item(2205).changed_flag(kListPassView));
  EXPECT_FALSE(x.item(2205).refresh_flag(0));
}

TEST(ConstraintPass, MultibandCentres) {
  ConstraintRegistry x;
  // The plain compressor orders all ten bands.
  x.settle({{321, 200.0f}, {328, 8000.0f}});
  x.item(320).set_value(5000.0f);
  x.item(329).set_value(10.0f);
  x.run();
  EXPECT_EQ(x.item(320).value(), 200.0f);
  EXPECT_EQ(x.item(329).value(), 8000.0f);

  // Compressors 3 and 5 with no shown bands: only lower bounds; band 1 stays.
  for (const int32_t first : {833, 3207}) {
    x.settle({{first, 100.0f}, {first + 1, 200.0f}, {first + 2, 300.0f}});
    x.item(first).set_value(5000.0f);
    x.item(first + 1).set_value(900.0f);
    x.item(first + 2).set_value(150.0f);
    x.run();
    EXPECT_EQ(x.item(first).value(), 5000.0f) << first;
    EXPECT_EQ(x.item(first + 1).value(), 5000.0f) << first;
    EXPECT_EQ(x.item(first + 2).value(), 5000.0f) << first;
    // A first band that is not a number has no bound here.
    x.settle({});
    x.item(first).set_value(kNaN);
    x.run();
    EXPECT_TRUE(std::isnan(x.item(first).value())) << first;
  }

  // A first band that is not a number takes the next band (plain compressor).
  x.settle({{321, 250.0f}});
  x.item(320).set_value(kNaN);
  x.run();
  EXPECT_EQ(x.item(320).value(), 250.0f);
}

TEST(ConstraintPass, BassBoostFiltersKeepTheirGaps) {
  ConstraintRegistry x;
  const struct {
    float f247, f248, f249, f250;
    int32_t changed;
    float loaded;
    float expected;
  } cases[] = {
      {100.0f, 200.0f, 300.0f, 400.0f, 248, 120.0f, 150.0f},
      {100.0f, 200.0f, 300.0f, 400.0f, 248, 400.0f, 300.0f},
      {300.0f, 200.0f, 320.0f, 400.0f, 248, 310.0f, 320.0f},  // bounds cross: the upper wins
      {300.0f, 200.0f, 320.0f, 400.0f, 248, 10.0f, 320.0f},
      {100.0f, 30.0f, 300.0f, 400.0f, 247, 500.0f, 0.0f},     // 30 - 50 < 0 gives 0
      {100.0f, 200.0f, 300.0f, 400.0f, 247, 170.0f, 150.0f},
      {100.0f, 200.0f, 300.0f, 400.0f, 249, 100.0f, 200.0f},
      {100.0f, 200.0f, 300.0f, 400.0f, 249, 380.0f, 350.0f},
      {100.0f, 200.0f, 300.0f, 400.0f, 250, 320.0f, 350.0f},
      {100.0f, 200.0f, 300.0f, 400.0f, 250, 90000.0f, 90000.0f},  // no upper bound
      {100.0f, 200.0f, 300.0f, 400.0f, 250, kNaN, 350.0f},
  };
  for (const auto& c : cases) {
    x.settle({{247, c.f247}, {248, c.f248}, {249, c.f249}, {250, c.f250}});
    x.item(c.changed).set_value(c.loaded);
    x.run();
    EXPECT_EQ(x.item(c.changed).value(), c.expected) << c.changed << " loaded " << c.loaded;
  }
}

TEST(ConstraintPass, RelativeClipPositionsWhetherChangedOrNot) {
  ConstraintRegistry x;
  const struct {
    float value;
    float after;
    bool enabled;
  } cases[] = {{-3.0f, 20.0f, false}, {19.99f, 19.99f, true}, {20.0f, 20.0f, false}, {5.0f, 5.0f, true}};
  for (const auto& c : cases) {
    x.settle({{65, c.value}});
    x.item(65).set_enabled(true);
    x.run();
    EXPECT_EQ(x.item(65).value(), c.after) << c.value;
    EXPECT_EQ(x.item(65).is_enabled(), c.enabled) << c.value;
  }
  x.settle({{66, kNaN}});
  x.item(66).set_enabled(true);
  x.run();
  EXPECT_TRUE(std::isnan(x.item(66).value()));
  EXPECT_TRUE(x.item(66).is_enabled());
}

TEST(ConstraintPass, LinkedAttackSpeedsTakeTheLastChangedBand) {
  ConstraintRegistry x;
  BoolParameter& link = *x.r().find_bool(88);
  link.set_value(true);
  x.settle({});
  x.item(47).set_value(3.0f);
  x.item(51).set_value(7.0f);
  x.run();
  for (int32_t id = 45; id <= 54; ++id) EXPECT_EQ(x.item(id).value(), 7.0f) << id;

  // The switch changed too: nothing is copied, the flags are consumed.
  x.settle({});
  link.set_value(false);
  link.set_value(true);
  x.item(46).set_value(2.0f);
  x.run();
  EXPECT_EQ(x.item(45).value(), 7.0f);
  EXPECT_FALSE(x.item(46).changed_flag(kListPassView));

  // Switch off: nothing copied and the flags stay for a later walk.
  link.set_value(false);
  x.settle({});
  x.item(46).set_value(4.0f);
  x.run();
  EXPECT_EQ(x.item(45).value(), 7.0f);
  EXPECT_TRUE(x.item(46).changed_flag(kListPassView));
}

// A settings load transfers to the engine before it clamps, so the engine
// keeps the loaded value and the start-up read-back brings it back.
TEST(ConstraintPass, ALoadTransfersBeforeItClamps) {
  testing::test_engine();
  auto engine = std::make_unique<AudioEngine>();
  float centres[2] = {0.0f, 0.0f};
  ParameterRegistry::DefinitionLists lists;
  lists.configuration = [](ParameterRegistry&, AudioEngine&, int32_t& p, int32_t&) { p = 0; };
  lists.repair_and_dynamics = [&centres](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
    for (int32_t b = 0; b < 2; ++b) {
      r.emplace<FloatParameter>(p, 2204 + b, 0.0f, 30000.0f, 30000.0f, 0.0f, 2, 1.0f, "", "Razediz Uvazaduv 2",
                                r.format_with_int("Center frequency band %d", b + 1), CaptionSet("x"))
          .bind(&centres[b]);
    }
    r.set_settings_item_count(r.size());
  };
  ParameterRegistry r(*engine, lists);
  ASSERT_TRUE(r.load_settings_text(
      "[Razediz Uvazaduv 2]\r\nCenter frequency band 1=100\r\nCenter frequency band 2=80\r\n", kScopeEverything,
      *engine, false));
  EXPECT_EQ(r.find_float(2205)->value(), 100.0f);
  EXPECT_EQ(centres[1], 80.0f);
  EXPECT_FALSE(r.loading_settings());
  EXPECT_FALSE(r.constraints_running());
  r.read_parameters_from_engine(*engine);
  EXPECT_EQ(r.find_float(2205)->value(), 80.0f);
}

// ---- statements every walk over the third list repeats ------------------------------

struct StatementRegistry {
  std::unique_ptr<AudioEngine> engine;
  std::unique_ptr<ParameterRegistry> registry;
  EqCurve per = EqCurve::with_layout(64, 12, -1, -1);

  StatementRegistry() {
    testing::test_engine();
    engine = std::make_unique<AudioEngine>();
    ParameterRegistry::DefinitionLists lists;
    lists.configuration = [](ParameterRegistry&, AudioEngine&, int32_t& p, int32_t&) { p = 0; };
    lists.bass_multiband_limiter = [this](ParameterRegistry& r, AudioEngine& e, int32_t& p, int32_t&) {
      r.emplace<FloatParameter>(p, 4018, 0.0f, 10.0f, 10.0f, 1.0f, 2, 1.0f, "", "Vuriviza Vuzer", "Threshold (gate)",
                                CaptionSet("x"))
          .bind(&e.settings.noise_gate_levels.highs_gate_threshold);
      r.emplace<FloatParameter>(p, 2585, -10.0f, 10.0f, 10.0f, 0.0f, 2, 1.0f, "", "Common", "Base", CaptionSet("x"));
      r.emplace<EqCurveParameter>(p, 2520, false, &per, 0, "", "Common", "PER", CaptionSet("PER"));
    };
    registry = std::make_unique<ParameterRegistry>(*engine, lists);
  }
  ParameterRegistry& r() { return *registry; }
  void walk() { registry->enforce_constraints(*engine, true); }
};

TEST(ListStatements, HighsGateLevelsFollowTheThresholdsLiveField) {
  StatementRegistry x;
  NoiseGateLevels& levels = x.engine->settings.noise_gate_levels;
  const float* gate = x.engine->settings.noise_gates[1].maximum_volume;
  const struct {
    float threshold, band_level;
    float expected;
  } cases[] = {{0.0f, 1.0f, 0.1f}, {1.0f, 1.0f, 409.6f}, {0.5f, 2.0f, 409.6f}, {1.0f, 0.0001f, 0.1f}};
  for (const auto& c : cases) {
    levels.highs_gate_threshold = c.threshold;
    for (float& l : levels.highs_relative_level) l = c.band_level;
    x.walk();
    for (int32_t m = 1; m <= 7; ++m) EXPECT_FLOAT_EQ(gate[m], c.expected) << c.threshold << " band " << m;
  }
  // The item's value does not count until the transfer writes it.
  for (float& l : levels.highs_relative_level) l = 1.0f;
  x.r().find_float(4018)->set_value(2.0f);
  levels.highs_gate_threshold = 0.0f;
  x.walk();
  EXPECT_FLOAT_EQ(gate[1], 0.1f);
  x.r().transfer_parameters_to_engine(*x.engine);
  x.walk();
  EXPECT_FLOAT_EQ(gate[1], 819.2f);
}

TEST(ListStatements, PerCurveExtraValueFollowsTheDistortionBase) {
  StatementRegistry x;
  auto& per = dynamic_cast<EqCurveParameter&>(*x.r().find_parameter(2520));
  const struct {
    float base;
    float extra;
  } cases[] = {{-2.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 6.0206f}, {9.0f, 20.0f}};
  for (const auto& c : cases) {
    x.r().find_float(2585)->set_value(c.base);
    x.walk();
    EXPECT_NEAR(per.curve().extra_value, c.extra, 1e-4) << c.base;
    EXPECT_NEAR(x.per.extra_value, c.extra, 1e-4) << c.base;
  }
  // An unchanged result moves neither counter.
  const int32_t item_counter = per.curve().change_counter;
  const int32_t live_counter = x.per.change_counter;
  x.walk();
  EXPECT_EQ(per.curve().change_counter, item_counter);
  EXPECT_EQ(x.per.change_counter, live_counter);
}

TEST(ListStatements, AutomaticCouplingsReachTheRowsWhoseSwitchIsOn) {
  testing::test_engine();
  auto engine = std::make_unique<AudioEngine>();
  float live[2][9] = {};
  ParameterRegistry::DefinitionLists lists;
  lists.configuration = [](ParameterRegistry&, AudioEngine&, int32_t& p, int32_t&) { p = 0; };
  lists.bass_multiband_limiter = [&live](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
    for (int32_t row = 0; row < 2; ++row) {
      r.emplace<BoolParameter>(p, 2981 + row, false, false, "", "Multiband Compressor 3",
                               r.format_with_int("Band %d coupling automatic", row + 1), CaptionSet("x"));
      for (int32_t c = 0; c < 9; ++c) {
        r.emplace<FloatParameter>(p, 2881 + 10 * row + c, 0.0f, 1.0f, 1.0f, 0.0f, 2, 1.0f, "",
                                  "Multiband Compressor 3", r.format_with_int("Coupling %d", 10 * row + c),
                                  CaptionSet("x"))
            .bind(&live[row][c]);
      }
    }
  };
  ParameterRegistry r(*engine, lists);
  // The switch counts only while enabled; its rule needs shown bands, which
  // this registry lacks, so it is enabled here by hand.
  r.find_bool(2982)->set_value(true);
  r.find_bool(2982)->set_enabled(true);
  for (int32_t c = 0; c < 9; ++c) live[0][c] = live[1][c] = 0.25f + 0.05f * static_cast<float>(c);

  // Without the flag the transfer writes the items' own values.
  r.transfer_parameters_to_engine(*engine);
  EXPECT_EQ(live[1][3], 0.0f);

  for (int32_t c = 0; c < 9; ++c) live[0][c] = live[1][c] = 0.25f + 0.05f * static_cast<float>(c);
  engine->mb3_auto_coupling_ready = 1;
  r.transfer_parameters_to_engine(*engine);
  EXPECT_EQ(engine->mb3_auto_coupling_ready, 0);
  for (int32_t c = 0; c < 9; ++c) {
    const float expected = 0.25f + 0.05f * static_cast<float>(c);
    EXPECT_EQ(r.find_float(2891 + c)->value(), expected) << c;
    EXPECT_EQ(r.find_float(2891 + c)->default_value(), expected) << c;
    EXPECT_EQ(live[1][c], expected) << c;  // the engine keeps its couplings
    EXPECT_EQ(r.find_float(2881 + c)->value(), 0.0f) << c;  // switch off: row left alone
    EXPECT_EQ(live[0][c], 0.0f) << c;
  }
}

}  // namespace
}  // namespace kalvora::constraint_passes_test
