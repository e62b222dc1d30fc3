/*
 * Checks the settings block as a whole: the values it holds after construction and after full and
 * partial resets, the pointers between its records, and the noise gate levels it derives. Most
 * tests begin with a block that has been built and fully reset, write markers into some fields,
 * run a reset or the derivation, and read the fields back. A field table supplied by another
 * header drives the broad checks; the other tests keep small tables or direct assertions for
 * curves, masks and links. Each test makes its own block, so no settings pass from one to the
 * next.
 */
#include "settings/settings_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "settings_field_cases.h"

namespace kalvora {
namespace {

using settings_test::FieldCase;
using settings_test::Reset;

// What the engine does at start-up: build, then the full reset.
std::unique_ptr<SettingsBlock> started_block() {
  // The block holds pointers into itself, as the links test below shows. Handing out a unique_ptr
  // keeps the object at one address, so those pointers stay valid when the owner moves.
  auto block = std::make_unique<SettingsBlock>();
  block->reset_defaults(true);
  return block;
}

// The list is built on first use and then shared, so its order is the same in each loop. The reset
// test relies on this when it pairs case i with the i-th saved reading.
const std::vector<FieldCase>& cases() {
  static const std::vector<FieldCase> all = settings_test::settings_block_cases();
  return all;
}

TEST(SettingsBlockDefaults, EveryFieldHasItsStartUpValue) {
  auto block = started_block();
  for (const FieldCase& c : cases()) {
    // A reading is a vector of doubles compared exactly, without tolerance, so the expected number
    // must be the stored one and not a rounded decimal.
    EXPECT_EQ(c.read(*block), c.expected) << c.name;
  }
}

// Scribble over every field, reset, and compare with a block fresh from
// start-up: each field the reset covers comes back, every other field keeps
// what was written into it.
class SettingsBlockReset : public testing::TestWithParam<bool> {};

// The parameter is the argument passed to reset_defaults: true for the full reset, false for the
// partial one.
TEST_P(SettingsBlockReset, RestoresExactlyTheFieldsItCovers) {
  const bool full = GetParam();
  auto fresh = started_block();
  auto block = started_block();
  // All scribbles finish before the first reading is saved. Were both done in one loop, a later
  // scribble that touched an earlier case's storage would make the saved value stale.
  for (const FieldCase& c : cases()) c.scribble(*block);
  std::vector<std::vector<double>> scribbled;
  for (const FieldCase& c : cases()) scribbled.push_back(c.read(*block));

  block->reset_defaults(full);

  for (size_t i = 0; i < cases().size(); ++i) {
    const FieldCase& c = cases()[i];
    // A kAny field comes back in both runs and a kFullOnly field in the full run alone. With full
    // false, a kFullOnly case therefore takes the else branch and must still read as scribbled; a
    // case with another reset class takes it in both runs.
    const bool restored = c.reset == Reset::kAny || (full && c.reset == Reset::kFullOnly);
    if (restored) {
      // The fresh block has been reset once and this one twice, so agreement also shows that a
      // repeated reset lands on the same values.
      EXPECT_EQ(c.read(*block), c.read(*fresh)) << c.name;
      EXPECT_EQ(c.read(*block), c.expected) << c.name;
    } else {
      EXPECT_EQ(c.read(*block), scribbled[i]) << c.name << " should keep its value";
    }
  }
}

// Bool() yields false and true; the generator names the two runs Partial and Full in place of bare
// indices.
INSTANTIATE_TEST_SUITE_P(FullAndPartial, SettingsBlockReset, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Full") : std::string("Partial");
                         });

// Fields whose construction value differs from the start-up value: only the
// reset that follows construction brings them to it.
TEST(SettingsBlockDefaults, ConstructionValuesBeforeTheFirstReset) {
  // Built directly because started_block() would already have run the reset whose effect is being
  // measured.
  auto block = std::make_unique<SettingsBlock>();
  EXPECT_EQ(block->multiband_compressor.above_top_limiter, 1.0f);
  EXPECT_EQ(block->noise_gate_levels.highs_gate_threshold, 1.0f);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(block->noise_gates[0].maximum_volume[k], 32.768f) << k;
    EXPECT_EQ(block->noise_gates[1].maximum_volume[k], 32.768f) << k;
  }
  block->reset_defaults(true);
  EXPECT_EQ(block->multiband_compressor.above_top_limiter, 0.0f);
  EXPECT_EQ(block->noise_gate_levels.highs_gate_threshold, 0.0f);
}

// Change counters after start-up and after one more reset: slots and the
// equaliser bump once per reset, curves the resets leave alone never move.
TEST(SettingsBlockDefaults, CurveChangeCounters) {
  // The accessors are captureless lambdas, which convert to plain function pointers. They return a
  // reference, so the same table reads the live counter both before and after the second reset.
  struct Case {
    const char* name;
    const EqCurve& (*curve)(const SettingsBlock&);
    int32_t after_start_up;
    int32_t per_reset;
  };
  // The two numbers are the count after start-up and the increase per further reset. The equaliser
  // goes from 1 to 2, post_agc_core stays at 1 because only its initialiser counted, and the
  // clipper stays at 0.
  const Case kCases[] = {
      {"fm_pre_emphasis", [](const SettingsBlock& b) -> const EqCurve& { return b.fm_pre_emphasis.curve; }, 1, 1},
      {"emphasis_slot_2", [](const SettingsBlock& b) -> const EqCurve& { return b.emphasis_slot_2.curve; }, 1, 1},
      {"emphasis_slot_3", [](const SettingsBlock& b) -> const EqCurve& { return b.emphasis_slot_3.curve; }, 1, 1},
      {"pre_compressor", [](const SettingsBlock& b) -> const EqCurve& { return b.pre_compressor.curve_slot.curve; }, 1, 1},
      {"equalizer", [](const SettingsBlock& b) -> const EqCurve& { return b.equalizer.curve; }, 1, 1},
      {"phase_equalizer", [](const SettingsBlock& b) -> const EqCurve& { return b.phase_equalizer.curve; }, 1, 1},
      {"clipper", [](const SettingsBlock& b) -> const EqCurve& { return b.clipper.curve; }, 0, 0},
      // A core's initialiser bumps its curve once.
      {"singleband2_core", [](const SettingsBlock& b) -> const EqCurve& { return b.singleband2_core.curve; }, 1, 0},
      {"post_agc_core", [](const SettingsBlock& b) -> const EqCurve& { return b.post_agc_core.curve; }, 1, 0},
      {"multiband5 band 9", [](const SettingsBlock& b) -> const EqCurve& { return b.multiband5.band_cores[8]->curve; }, 1, 0},
  };
  auto block = started_block();
  for (const Case& c : kCases) EXPECT_EQ(c.curve(*block).change_counter, c.after_start_up) << c.name;
  // The second reset is partial, so per_reset describes what a partial reset adds.
  block->reset_defaults(false);
  for (const Case& c : kCases) {
    EXPECT_EQ(c.curve(*block).change_counter, c.after_start_up + c.per_reset) << c.name;
  }
}

TEST(SettingsBlockDefaults, CurveLayouts) {
  struct Case {
    const char* name;
    const EqCurve& (*curve)(const SettingsBlock&);
    int32_t point_count, first_layout, second_layout, combine_mode;
    uint8_t flag;
  };
  // The numbers follow the struct order: point count, first layout, second layout, combine mode,
  // flag. extra_value has no column because it must be 0 for each curve listed.
  const Case kCases[] = {
      {"fm_pre_emphasis", [](const SettingsBlock& b) -> const EqCurve& { return b.fm_pre_emphasis.curve; }, 256, 12, -1, -1, 0},
      {"pre_compressor", [](const SettingsBlock& b) -> const EqCurve& { return b.pre_compressor.curve_slot.curve; }, 256, 12, -1, -1, 0},
      {"singleband2_core", [](const SettingsBlock& b) -> const EqCurve& { return b.singleband2_core.curve; }, 256, 12, -1, -1, 0},
      {"razediz band 1", [](const SettingsBlock& b) -> const EqCurve& { return b.razediz_uvazaduv2.band_cores[0]->curve; }, 256, 12, -1, -1, 0},
      {"clipper", [](const SettingsBlock& b) -> const EqCurve& { return b.clipper.curve; }, 64, 12, -1, -1, 0},
      {"equalizer", [](const SettingsBlock& b) -> const EqCurve& { return b.equalizer.curve; }, 256, 9, -1, 1, 0},
      {"phase_equalizer", [](const SettingsBlock& b) -> const EqCurve& { return b.phase_equalizer.curve; }, 256, 60, 16384, 0, 1},
  };
  auto block = started_block();
  for (const Case& c : kCases) {
    const EqCurve& curve = c.curve(*block);
    EXPECT_EQ(curve.point_count, c.point_count) << c.name;
    EXPECT_EQ(curve.first_layout, c.first_layout) << c.name;
    EXPECT_EQ(curve.second_layout, c.second_layout) << c.name;
    EXPECT_EQ(curve.combine_mode, c.combine_mode) << c.name;
    EXPECT_EQ(curve.flag, c.flag) << c.name;
    EXPECT_EQ(curve.extra_value, 0.0f) << c.name;
  }
}

TEST(SettingsBlockDefaults, ControlWordsOfTheRecords) {
  auto block = started_block();
  EXPECT_EQ(block->spectral_stereo[0].mode, 0);
  EXPECT_EQ(block->spectral_stereo[1].mode, 0);
  EXPECT_EQ(block->spectral_stereo[2].mode, 2);
  EXPECT_EQ(block->vuriviza_vuzer.fine_mode, 0);
  EXPECT_EQ(block->spectral_hole_filler.fine_mode, 1);
  EXPECT_EQ(block->singleband2_detector.band_kind, 0);
  EXPECT_EQ(block->post_agc_detector.band_kind, 1);

  // natural is used twice: as the record's own natural_dynamics and as the block_detector value of
  // each of its band detectors. A record that sets one without the other fails.
  struct Record {
    const char* name;
    const MultibandSettings& (*get)(const SettingsBlock&);
    int32_t band_kinds, base_type;
    uint8_t variant, natural;
    int32_t detector_kind;
  };
  const Record kRecords[] = {
      {"multiband3", [](const SettingsBlock& b) -> const MultibandSettings& { return b.multiband3; }, 3, 1, 0, 0, 2},
      {"multiband5", [](const SettingsBlock& b) -> const MultibandSettings& { return b.multiband5; }, 3, 2, 1, 0, 2},
      {"razediz", [](const SettingsBlock& b) -> const MultibandSettings& { return b.razediz_uvazaduv2; }, 1, 1, 0, 1, -1},
  };
  for (const Record& r : kRecords) {
    const MultibandSettings& m = r.get(*block);
    EXPECT_EQ(m.band_kinds, r.band_kinds) << r.name;
    EXPECT_EQ(m.base_compressor_type, r.base_type) << r.name;
    EXPECT_EQ(m.variant, r.variant) << r.name;
    EXPECT_EQ(m.natural_dynamics, r.natural) << r.name;
    for (int b = 0; b < kMultibandBands; ++b) {
      // An ASSERT, since the next lines dereference the pointer; a missing detector ends the test
      // instead of crashing it.
      ASSERT_NE(m.band_detectors[b], nullptr) << r.name;
      EXPECT_EQ(m.band_detectors[b]->band_kind, r.detector_kind) << r.name;
      EXPECT_EQ(m.band_detectors[b]->block_detector, r.natural) << r.name;
    }
  }
}

// Detectors and envelopes reach their cores through their pointers; the
// band-split records hold only the companions their mask asks for.
TEST(SettingsBlockLinks, CompanionsPointToTheirCores) {
  auto block = started_block();
  EXPECT_EQ(block->singleband2_detector.core, &block->singleband2_core);
  EXPECT_EQ(block->singleband2_envelope.core, &block->singleband2_core);
  EXPECT_EQ(block->post_agc_detector.core, &block->post_agc_core);
  EXPECT_EQ(block->post_agc_envelope.core, &block->post_agc_core);

  const MultibandSettings* records[] = {&block->multiband3, &block->multiband5, &block->razediz_uvazaduv2};
  for (const MultibandSettings* m : records) {
    // The record's own mask decides the expectation: with the envelope bit set each band needs an
    // envelope tied to its core, without it the pointer must be null.
    const bool envelopes = (m->band_kinds & kBandsHaveEnvelopes) != 0;
    for (int b = 0; b < kMultibandBands; ++b) {
      CompressorSettings* core = m->band_cores[b];
      ASSERT_NE(core, nullptr);
      // Comparing with the earlier bands is enough to prove that no two bands of a record share a
      // core, as each pair is met once.
      for (int other = 0; other < b; ++other) EXPECT_NE(m->band_cores[other], core);
      EXPECT_EQ(m->band_detectors[b]->core, core);
      if (envelopes) {
        ASSERT_NE(m->band_envelopes[b], nullptr);
        EXPECT_EQ(m->band_envelopes[b]->core, core);
      } else {
        EXPECT_EQ(m->band_envelopes[b], nullptr);
      }
      // Everything sits inside the block: nothing is on the heap.
      const auto* first = reinterpret_cast<const char*>(block.get());
      // Addresses are compared as bytes. The range is half open, so a core starting exactly one
      // block size past the beginning counts as outside.
      const auto* p = reinterpret_cast<const char*>(core);
      EXPECT_TRUE(p >= first && p < first + sizeof(SettingsBlock));
    }
  }
}

// Band k = max(0.1, 40.96 x noise level x relative k) for the noise gate and
// max(0.1, 409.6 x threshold x relative k) for the absolute-highs gate.
TEST(SettingsBlockNoiseGate, BandLevelsFollowTheLevels) {
  // One level feeds both gates, so each row tests both factors. For level 0.5 and relative 0.25
  // the product is 0.125, giving 40.96 x 0.125 = 5.12 and 409.6 x 0.125 = 51.2. At 0.001 only the
  // first gate falls to the floor of 0.1; at 0 both do.
  struct Case {
    float level;
    float relative;
    float gate0;
    float gate1;
  };
  const Case kCases[] = {
      {1.0f, 1.0f, 40.96f, 409.6f},
      {0.001f, 1.0f, 0.1f, 0.4096f},  // the noise gate's floor, not 0.04096
      {2.0f, 0.5f, 40.96f, 409.6f},
      {0.5f, 0.25f, 5.12f, 51.2f},
      {0.0f, 1.0f, 0.1f, 0.1f},
  };
  for (const Case& c : kCases) {
    auto block = started_block();
    block->noise_gate_levels.noise_level = c.level;
    block->noise_gate_levels.highs_gate_threshold = c.level;
    for (int k = 0; k < kNoiseGateBands; ++k) {
      block->noise_gate_levels.relative_level[k] = c.relative;
      block->noise_gate_levels.highs_relative_level[k] = c.relative;
    }
    // A marker that no row's gate0 equals, so a derivation that also wrote entry 0 would show up.
    block->noise_gates[0].maximum_volume[0] = 5.0f;
    // Assigning the levels does not change the gates by itself; maximum_volume follows only when
    // this is called.
    block->derive_noise_gate_levels();
    EXPECT_EQ(block->noise_gates[0].maximum_volume[0], 5.0f) << "entry 0 is not derived";
    // Gate entries count from 1 while the relative levels count from 0: entry k is derived from
    // relative_level[k - 1].
    for (int k = 1; k <= kNoiseGateBands; ++k) {
      EXPECT_FLOAT_EQ(block->noise_gates[0].maximum_volume[k], c.gate0) << c.level << " band " << k;
      EXPECT_FLOAT_EQ(block->noise_gates[1].maximum_volume[k], c.gate1) << c.level << " band " << k;
    }
  }
}

TEST(SettingsBlockNoiseGate, EachBandUsesItsOwnRelativeLevel) {
  auto block = started_block();
  // A rising ramp gives each band a different result, so an index shifted by one is caught: entry
  // 1 expects 4.096 and entry 2 expects 8.192. The noise level is left at its start-up value,
  // which the expectation takes as 1.
  for (int k = 0; k < kNoiseGateBands; ++k) block->noise_gate_levels.relative_level[k] = 0.1f * (k + 1);
  block->derive_noise_gate_levels();
  for (int k = 1; k <= kNoiseGateBands; ++k) {
    EXPECT_FLOAT_EQ(block->noise_gates[0].maximum_volume[k], std::max(0.1f, 40.96f * 0.1f * k)) << k;
  }
}

// A preset change: the transmitter keeps its set-up but goes off air.
TEST(SettingsBlockReset, PresetChangeSwitchesTransmittersOffButKeepsTheirSetUp) {
  auto block = started_block();
  block->fm_transmitter.enabled = 1;
  block->fm_transmitter.rds_encoder = 1;
  block->fm_transmitter.pilot_volume = 8.0f;
  block->am_transmitter.am_enabled = 1;
  block->am_transmitter.asymmetry_strength = 1.1f;
  block->clipper.composite_clipping_strictness = 9;
  block->clipper.clipping_strictness = 2;

  // The partial reset clears the two on-air switches and returns clipping_strictness from 2 to 6,
  // while the encoder, pilot, asymmetry and composite values written above survive.
  block->reset_defaults(false);
  EXPECT_EQ(block->fm_transmitter.enabled, 0);
  EXPECT_EQ(block->fm_transmitter.rds_encoder, 1);
  EXPECT_EQ(block->fm_transmitter.pilot_volume, 8.0f);
  EXPECT_EQ(block->am_transmitter.am_enabled, 0);
  EXPECT_EQ(block->am_transmitter.asymmetry_strength, 1.1f);
  EXPECT_EQ(block->clipper.composite_clipping_strictness, 9);
  EXPECT_EQ(block->clipper.clipping_strictness, 6);

  // Runs on the same block without new markers, so what it restores are the values the partial
  // reset had left in place.
  block->reset_defaults(true);
  EXPECT_EQ(block->fm_transmitter.rds_encoder, 0);
  EXPECT_EQ(block->fm_transmitter.pilot_volume, 9.0f);
  EXPECT_EQ(block->am_transmitter.asymmetry_strength, 1.25f);
  EXPECT_EQ(block->clipper.composite_clipping_strictness, 9) << "the block resets the clipper partially";
}

// Only the clipper's own full reset (run by its construction) writes the two
// composite fields.
TEST(ClipperSettings, FullResetAlsoWritesTheCompositeFields) {
  ClipperSettings clipper;
  // Each marker differs from the value a reset would write, so a kept field and a rewritten one
  // cannot be confused.
  clipper.composite_clipping_strictness = 9;
  clipper.composite_not_for_low_frequencies = 1;
  clipper.composite_clip_demodulated_at = 2.0f;
  clipper.curve.points[3] = 1.0f;
  clipper.medium_filtering_steps = 5;

  clipper.reset_defaults(false);
  EXPECT_EQ(clipper.composite_clipping_strictness, 9);
  EXPECT_EQ(clipper.composite_not_for_low_frequencies, 1);
  EXPECT_EQ(clipper.medium_filtering_steps, 2);

  clipper.reset_defaults(true);
  EXPECT_EQ(clipper.composite_clipping_strictness, 15);
  EXPECT_EQ(clipper.composite_not_for_low_frequencies, 0);
  EXPECT_EQ(clipper.composite_clip_demodulated_at, 2.0f) << "constructor only";
  EXPECT_EQ(clipper.curve.points[3], 1.0f) << "the curve is not reset";
}

// Values a settings file can put into fields that steer the resets: the
// resets stay inside their records.
TEST(SettingsBlockReset, OutOfRangeControlValuesStayInBounds) {
  auto block = started_block();
  // Point counts steer the clearing loops. Taken at face value, 100000 or the int32 maximum would
  // run past the point array, while negative counts must clear nothing.
  block->fm_pre_emphasis.curve.point_count = 100000;
  block->emphasis_slot_2.curve.point_count = -7;
  block->equalizer.curve.point_count = std::numeric_limits<int32_t>::max();
  block->pre_compressor.curve_slot.curve.point_count = std::numeric_limits<int32_t>::min();
  block->spectral_stereo[0].mode = 99;
  block->spectral_stereo[1].mode = -1;
  // The start-up mask of this record has no envelope bit and its envelope pointers are null.
  // Setting the bit by hand makes the mask promise companions that do not exist, so a reset must
  // check the pointers before following them.
  block->razediz_uvazaduv2.band_kinds = kBandsHaveDetectors | kBandsHaveEnvelopes;
  // These two markers tell a skipped write from a performed one: the point must survive a count of
  // -7, and phase_gain must survive mode 99 although azimuth_limit is still written.
  block->emphasis_slot_2.curve.points[0] = 3.0f;
  block->spectral_stereo[0].phase_gain = 0.3f;

  block->reset_defaults(false);

  EXPECT_EQ(block->fm_pre_emphasis.curve.points[255], 0.0f);
  EXPECT_EQ(block->emphasis_slot_2.curve.points[0], 3.0f) << "no points in use, none cleared";
  EXPECT_EQ(block->spectral_stereo[0].phase_gain, 0.3f) << "unknown modes write the common fields only";
  EXPECT_EQ(block->spectral_stereo[0].azimuth_limit, 60.0f);
  for (int b = 0; b < kMultibandBands; ++b) EXPECT_EQ(block->razediz_uvazaduv2.band_envelopes[b], nullptr);
}

}  // namespace
}  // namespace kalvora
