// The repair and dynamics list of the program's registry: positions and
// scopes, a sample of items of every stage with the ids, keys, limits and
// start-up values that settings files and presets rely on, the per-band
// families, the attributes and rules, and settings files.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "dsp/output/audio_tap_set.h"
#include "engine/audio_engine.h"
#include "params/fixture_registry.h"
#include "params/bool_parameter.h"
#include "params/definitions/repair_and_dynamics_rows.h"
#include "params/display_items.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "params/settings_file_contents.h"
#include "params/structure_items.h"

namespace kalvora::repair_and_dynamics_test {
namespace {

using testing::test_engine;

ParameterRegistry& program_registry() {
  static ParameterRegistry* registry = new ParameterRegistry(test_engine());
  return *registry;
}

int32_t position_of(int32_t id) { return program_registry().index_of_id(id); }

// Positions per stage, a family counting once per band: list head and PNR
// 29 + 17, declipper 92, dequantizer to the overview "Levels" 10 + 29 + 23 +
// 10 + 7 + 53, Razediz Uvazaduv 36 + 57 + 75 + 93 + 57 + 60 + 66 + 75, phase
// rotator and equaliser 16 + 9, AGC 20 + 18 + 34 + 9 + 8 + 20 + 11, post AGC
// compressor 81, stereo 17 + 6 + 11 + 23, ACR stereo, fake stereo and
// equaliser 38 + 4 + 6.
TEST(RepairAndDynamicsList, StagesTakeTheirFixedPositions) {
  const ParameterRegistry& r = program_registry();
  const int32_t first = r.list_end(0);
  EXPECT_EQ(position_of(10177), first);  // "Repair" opens the list
  struct Span {
    int32_t header;
    int32_t next_header;
    int32_t positions;
  };
  const Span spans[] = {
      {10177, 10194, 46},  {10194, 10764, 92},  {10764, 10555, 132}, {10555, 10231, 519},
      {10231, 10212, 25},  {10212, 10452, 120}, {10452, 10218, 81},  {10218, 10670, 57},
  };
  for (const Span& s : spans) {
    EXPECT_EQ(position_of(s.next_header) - position_of(s.header), s.positions) << s.header;
  }
  EXPECT_EQ(r.list_end(1) - position_of(10670), 48);
  EXPECT_EQ(r.list_end(1) - first, 1120);
  EXPECT_EQ(r.at(r.list_end(1) - 1)->id(), 1004);  // the equaliser curve ends it
}

TEST(RepairAndDynamicsList, ScopesRunBetweenTheirMarkers) {
  const ParameterRegistry& r = program_registry();
  int32_t first = 0;
  int32_t end = 0;
  // Repair: its marker, the hidden group, PNR 17, declipper 92, dequantizer
  // 10, delossifier 29, noise gate 23 and FM hiss 10; it ends after "FM delay
  // median".
  r.scope_index_range(kScopeRepair, first, end);
  EXPECT_EQ(first, r.list_end(0) + 27);
  EXPECT_EQ(end - first, 183);
  EXPECT_EQ(r.at(end - 1)->id(), 319);
  EXPECT_EQ(r.at(end)->id(), kMarkerRepairEnd);
  // Processing opens right after the repair end and reaches into the next list.
  r.scope_index_range(kScopeProcessing, first, end);
  EXPECT_EQ(first, position_of(kMarkerRepairEnd) + 1);
  EXPECT_EQ(r.at(first + 1)->id(), 10707);
  EXPECT_EQ(r.list_end(1) - first, 909);
  EXPECT_GE(end, r.list_end(1));
  r.scope_index_range(kScopeAudio, first, end);
  EXPECT_EQ(first, r.list_end(0) + 26);
  EXPECT_GE(end, r.list_end(1));

  // Group scopes follow the levels.
  struct GroupScope {
    int32_t group;
    int32_t positions;
  };
  const GroupScope groups[] = {
      {10714, 0},   // "Levels2" is followed by a header of its own level
      {10555, 518}, {10570, 56}, {10563, 59}, {10628, 74},  // Razediz Uvazaduv and three of its groups
      {10231, 24},  {10507, 8},                             // phase rotation, phase delay
      {10212, 200}, {10217, 10},                            // AGC runs through the post AGC compressor
      {10452, 80},  {10459, 7},                             // compressor and its side chain
      {10218, 98},  {10670, 37}, {10220, 3},                // stereo with ACR and fake stereo
  };
  for (const GroupScope& g : groups) {
    r.scope_index_range(g.group, first, end);
    EXPECT_EQ(end - first, g.positions) << g.group;
  }
}

// Every row's position, id and live field agree with the declared item.
TEST(RepairAndDynamicsList, RowsDescribeTheDeclaredItemsPositionByPosition) {
  const ParameterRegistry& r = program_registry();
  int32_t position = r.list_end(0);
  int32_t unbound = 0;
  for (const auto tables : definitions::repair_and_dynamics_tables()) {
    definitions::for_each_declared_row(
        tables, [&](const definitions::RowTable&, const definitions::ItemRow& row, int32_t b) {
          const Parameter* item = r.at(position);
          ASSERT_NE(item, nullptr);
          if (row.kind != definitions::ItemKind::kSeparator && row.kind != definitions::ItemKind::kBreak) {
            EXPECT_EQ(item->id(), definitions::row_id(row, b)) << position;
          }
          if (definitions::holds_value(row.kind)) {
            const definitions::FieldRef field =
                row.field == nullptr ? definitions::FieldRef() : row.field(test_engine(), b);
            if (!field.bound()) ++unbound;
          }
          ++position;
        });
  }
  EXPECT_EQ(position, r.list_end(1));
  // Only 2878, 26, 2732, 14 and 10569 start from a constant.
  EXPECT_EQ(unbound, 5);
}

// Id, kind, section, long name, short key, start-up value and limits of a
// sample of items, at least one per stage, as stored files and presets name
// them.
struct ItemCase {
  int32_t id;
  int32_t type;
  const char* section;
  const char* long_name;
  const char* key;
  double start;
  double minimum;
  double maximum;
};

class RepairAndDynamicsItems : public ::testing::TestWithParam<ItemCase> {};

TEST_P(RepairAndDynamicsItems, MatchTheirDefinitions) {
  const ItemCase& c = GetParam();
  Parameter* item = program_registry().find_parameter(c.id);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->type_code(), c.type);
  EXPECT_EQ(item->section_name(), c.section);
  EXPECT_EQ(item->long_name(), c.long_name);
  EXPECT_EQ(item->short_key(), c.key);
  if (auto* number = dynamic_cast<FloatParameter*>(item)) {
    EXPECT_FLOAT_EQ(number->current_value(), static_cast<float>(c.start));
    EXPECT_FLOAT_EQ(number->default_value(), static_cast<float>(c.start));
    EXPECT_FLOAT_EQ(number->minimum(), static_cast<float>(c.minimum));
    EXPECT_FLOAT_EQ(number->maximum(), static_cast<float>(c.maximum));
  } else if (auto* whole = dynamic_cast<IntParameter*>(item)) {
    EXPECT_EQ(whole->value(), static_cast<int64_t>(c.start));
    EXPECT_EQ(whole->minimum(), static_cast<int64_t>(c.minimum));
    EXPECT_EQ(whole->maximum(), static_cast<int64_t>(c.maximum));
  } else if (auto* flag = dynamic_cast<BoolParameter*>(item)) {
    EXPECT_EQ(flag->value(), c.start != 0.0);
  } else if (auto* choice = dynamic_cast<ListParameter*>(item)) {
    EXPECT_EQ(choice->selected_value(), static_cast<int32_t>(c.start));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, RepairAndDynamicsItems,
    ::testing::Values(
        ItemCase{2870, kTypeScaledFloat, "PNR", "Minimum Multiplier", "PnMiMul", 1, 0, 2},
        ItemCase{2869, kTypeBool, "PNR", "Differenec", "PnDiff", 0, 0, 0},
        ItemCase{357, kTypeFloat, "Declipper", "Maximum restored peak", "DcMaxPk", 4, 1, 10},
        ItemCase{353, kTypeInt, "Declipper", "MP3 number of samples", "DcMp3Smp", 1, 0, 100},
        ItemCase{371, kTypeList, "Declipper", "Declip if (type)", "DcIfType", 3, 0, 0},
        ItemCase{375, kTypeFloat, "Declipper", "Tilt maximum adjustment per measurement", "DcTilMov", 0.027777778, 0,
                 1},
        ItemCase{3031, kTypeFloat, "Dequantizer", "Input bits", "DqBits", 16, 1, 20},
        ItemCase{3802, kTypeList, "Dequantizer", "Block sizes", "DqSizes", 2, 0, 0},
        ItemCase{3980, kTypeFloat, "Delossifier", "Spectral hole filler - Minimum frequency", "DLHF", 600, 200, 2000},
        ItemCase{3977, kTypeBool, "Delossifier",
                 "Spectral hole filler - Reconstruct top part if likely - Slow rise - Avoid highs flutter - Stronger",
                 "DLPrHoTS", 0, 0, 0},
        ItemCase{220, kTypeScaledFloat, "Noise Gate", "Relative noise gate level - Band 3", "NoisLvl3", 1, 0, 10},
        ItemCase{319, kTypeFloat, "FM Hiss", "FM delay median", "FmHiHiMe", 7.5, 0, 100},
        ItemCase{6, kTypeScaledFloat, "Common", "Pre amplifier", "MainPreA", 1, 0, 40},
        // The post amplifier's maximum is 1.0 while "Limit at 0 dB" is on.
        ItemCase{7, kTypeScaledFloat, "Common", "Post amplifier", "MainPosA", 1, 0, 1},
        ItemCase{540, kTypeBool, "Common", "Post amplifier - Limit at 0 dB", "MainPosL", 1, 0, 0},
        ItemCase{2178, kTypeInt, "Razediz Uvazaduv 2", "Number of bands", "Mb3Bands", 9, 1, 9},
        ItemCase{2182, kTypeFloat, "Razediz Uvazaduv 2", "Flat frequency response", "Mb3Flat", 0.44, 0, 1},
        ItemCase{2272, kTypeFloat, "Razediz Uvazaduv 2", "Multiplier - band 9", "XpMult", 0.8, 0.25, 4},
        ItemCase{2418, kTypeFloat, "Razediz Uvazaduv 2", "New method Subtract - band 5", "XpSmR", 0.1, 0, 4},
        ItemCase{2348, kTypeTimeConstant, "Razediz Uvazaduv 2", "Punch rise time - band 5", "XpRsLMul", 0.004,
                 0.0001, 0.03},
        ItemCase{2452, kTypeScaledFloat, "Razediz Uvazaduv 2", "Punch big spike removal - band 9", "XpRsLMul", 2.9, 1,
                 10},
        ItemCase{2366, kTypeFloat, "Razediz Uvazaduv 2", "Smooth time Left (dB/ms) - band 3", "XpSmL", 0.4, 0.05, 4},
        ItemCase{2206, kTypeFloat, "Razediz Uvazaduv 2", "Center frequency band 3", "Mb3Frq03", 131, 0, 24000},
        ItemCase{2249, kTypeList, "Razediz Uvazaduv 2", "Detection type band 6", "NDDete", 0, 0, 0},
        ItemCase{2258, kTypeFloat, "Razediz Uvazaduv 2", "Look-ahead time band 5", "NDLook", 1.5, 0, 4},
        ItemCase{2656, kTypeInt, "Razediz Uvazaduv 2", "Smoothing bass power band 6", "NDPkBP", 3, 0, 5},
        ItemCase{261, kTypeFloat, "Phase Rotator", "Smoothness", "PrSmoot", 0.98, 0.9, 1},
        ItemCase{333, kTypeInt, "Phase Rotator", "Low latency look ahead samples", "MbIAhead", 32, 0, 100},
        ItemCase{3018, kTypeFloat, "Phase Equalizer", "Lookahead Slope", "PhLookA", 0.5, 0, 1},
        ItemCase{27, kTypeScaledFloat, "Pre Compressor", "Maximum volume - Band 1", "AgTarget", 35000, 1000, 150000},
        ItemCase{30, kTypeFloat, "Pre Compressor", "Attack speed - Band 3", "AgUp_B03", 2.096e-06, 0, 1},
        ItemCase{378, kTypeFloat, "Pre Compressor", "Remove remaining peaks above (relative to maximum volume) - band 2",
                 "AgRmPA2", 1.3, 1, 5},
        ItemCase{254, kTypeInt, "Pre Compressor", "Number of AGC bands", "AgBands", 2, 1, 3},
        ItemCase{2594, kTypeList, "Pre Compressor", "AGC block size", "AgBLat", 16384, 0, 0},
        ItemCase{339, kTypeBool, "Pre Compressor", "Remove remaining peaks in mono", "AgRmPMo", 1, 0, 0},
        ItemCase{342, kTypeFloat, "Pre Compressor Bass", "Attack speed", "AbUp", 5.0304e-05, 0, 1},
        ItemCase{1268, kTypeScaledFloat, "Post Agc Compressor", "Limit level", "PACLim", 2097152, 0.1, 2097152},
        ItemCase{1265, kTypeFloat, "Post Agc Compressor", "Attack (time to drop 86%% in ms)", "PACDwn", 4, 0, 4000},
        ItemCase{3709, kTypeList, "Post Agc Compressor", "Compressor Type", "PA12", 2, 0, 0},
        ItemCase{1532, kTypeList, "Post Agc Compressor", "Detection type", "PACDete", 1, 0, 0},
        ItemCase{2616, kTypeInt, "Post Agc Compressor", "Smoothing bass power", "PACPkBP", 3, 0, 5},
        ItemCase{17, kTypeFloat, "Stereo", "AZIMUTH limit", "StAzLim", 60, 0, 100},
        ItemCase{231, kTypeBool, "Stereo", "Stereo Boost - Never reduce below original level", "StBoAbov", 1, 0, 0},
        ItemCase{229, kTypeFloat, "Stereo", "Stereo Boost maximum amplification", "StBoMxIn", 3, 0, 10},
        ItemCase{2828, kTypeFloat, "Stereo Delay", "Peak detection method 1 release speed", "StDlMETH", 4e-05, 1e-07,
                 0.001},
        ItemCase{97, kTypeFloat, "Channel Delay", "Left Delay", "StAzChan", 0, -0.1, 0.1},
        ItemCase{1003, kTypeBool, "Equalizer", "Enabled", "EqOn", 0, 0, 0}));

TEST(RepairAndDynamicsList, FamiliesNumberTheirNamesKeysAndCaptions) {
  ParameterRegistry& r = program_registry();
  struct Caption {
    int32_t id;
    const char* long_name;
    const char* first_caption;
  };
  const Caption cases[] = {
      {220, "Relative noise gate level - Band 3", "Band {3} noise level|%+.2f dB (%.2f%%)"},
      {2215, "Steepness left band 2", "Slope from {1}|%.0f dB/oct"},  // the band below
      {2224, "Steepness right band 1", "Slope to {2}|%.0f dB/oct"},   // the band above
      {2231, "Steepness right band 8", "Slope to {9}|%.0f dB/oct"},
      {2199, "Monitor", "Monitor|%s"},  // the monitors carry no band number
  };
  for (const Caption& c : cases) {
    const Parameter* item = r.find_parameter(c.id);
    ASSERT_NE(item, nullptr) << c.id;
    EXPECT_EQ(item->long_name(), c.long_name);
    EXPECT_EQ(item->captions().variants[0], c.first_caption);
  }
  EXPECT_EQ(r.find_parameter(2215)->captions().variants[1], "From {1}|%.0f dB/oct");
  // Band 1 has no slope from below and band 9 none to above.
  EXPECT_EQ(r.find_parameter(2214), nullptr);
  EXPECT_EQ(r.find_parameter(2232), nullptr);
  // The noise gate rows alternate: level, meter, level, meter ...
  const int32_t band1 = position_of(218);
  for (int32_t b = 1; b <= 7; ++b) {
    EXPECT_EQ(r.at(band1 + 2 * (b - 1))->id(), 217 + b);
    EXPECT_EQ(r.at(band1 + 2 * (b - 1) + 1)->id(), 10332 + b);
  }
  // At start-up the band frequencies are 0.
  auto* meter = dynamic_cast<LevelMeterDisplay*>(r.find_parameter(10335));
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(meter->label(), "0 Hz");
}

TEST(RepairAndDynamicsList, LookupsFindTheItemNotItsReference) {
  ParameterRegistry& r = program_registry();
  // Each id is shown by a reference declared before the item itself.
  for (const int32_t id : {2868, 10702, 10703, 351, 10395, 540, 2745, 1270, 225, 10254}) {
    const Parameter* item = r.find_parameter(id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_NE(item->type_code(), kTypeReference) << id;
  }
  EXPECT_EQ(r.find_parameter(10395)->type_code(), kTypeSignalDisplay);
  EXPECT_EQ(r.find_parameter(10254)->type_code(), kTypeAzimuthDisplay);
  EXPECT_EQ(r.find_parameter(10253)->type_code(), kTypePhaseRotatorDisplay);
  EXPECT_EQ(r.at(position_of(10378) - 2)->type_code(), kTypeReference);  // 13 in the overview
  EXPECT_EQ(r.at(position_of(10378) - 2)->id(), 13);
}

TEST(RepairAndDynamicsList, AttributesAreThoseDeclared) {
  ParameterRegistry& r = program_registry();
  // Never in a settings file.
  for (const int32_t id : {10702, 2194, 2202, 2769, 10569, 3017, 26, 2732, 2733, 14}) {
    EXPECT_FALSE(r.find_parameter(id)->is_persisted()) << id;
  }
  EXPECT_TRUE(r.find_parameter(2878)->is_persisted());
  EXPECT_FALSE(r.find_parameter(2878)->is_resettable());
  for (const int32_t id : {10714, 26, 2732, 2733, 2769, 10650, 10655}) {
    EXPECT_FALSE(r.find_parameter(id)->is_visible()) << id;
  }
  // Deprecated while "Force display deprecated settings" is off.
  for (const int32_t id : {2455, 2593, 2594, 3709, 10610, 10217}) {
    EXPECT_TRUE(r.find_parameter(id)->is_deprecated()) << id;
  }
  EXPECT_TRUE(r.find_parameter(10217)->keeps_shown());
  EXPECT_FALSE(r.find_parameter(2593)->keeps_shown());
  // Preset defaults that differ from the start-up value.
  EXPECT_TRUE(r.find_bool(2455)->value());
  EXPECT_FALSE(r.find_bool(2455)->preset_default());
  EXPECT_FALSE(r.find_bool(2593)->preset_default());
  EXPECT_EQ(r.find_list(3709)->preset_default(), 1);
  EXPECT_EQ(r.find_list(3709)->default_value(), 2);
  EXPECT_EQ(r.find_bool(14)->value(), true);
}

// The second display factor shows in the captions: the threshold 1.5 reads
// 20 log10(1.5 x 2.825) = 12.54 dB and x4.24; the attack 4 reads a quarter.
TEST(RepairAndDynamicsList, DisplayFactorsShowInTheCaptions) {
  ParameterRegistry& r = program_registry();
  EXPECT_EQ(r.find_parameter(1262)->caption_text(0, 0).value(), "Threshold level relative to AGC|12.54 dB (x4.24)");
  EXPECT_EQ(r.find_parameter(1265)->caption_text(0, 0).value(), "Attack|1.00 ms");
  // Release 50 x 0.4 / aggressiveness 1.
  EXPECT_EQ(r.find_parameter(1264)->caption_text(0, 0).value(), "Release|20.00 ms");
}

// A registry of its own on an engine of its own, for the tests that change values.
struct OwnRegistry {
  std::unique_ptr<AudioEngine> engine;
  std::unique_ptr<ParameterRegistry> registry;
  OwnRegistry() {
    test_engine();  // the FFT tables
    engine = std::make_unique<AudioEngine>();
    registry = std::make_unique<ParameterRegistry>(*engine);
  }
};

TEST(RepairAndDynamicsList, PostAmplifierRuleFollowsTheLimitSwitch) {
  OwnRegistry own;
  ParameterRegistry& r = *own.registry;
  const auto rule = [&] {
    definitions::apply_repair_and_dynamics_rule(r, *own.engine, *r.find_parameter(540),
                                                definitions::kRulePostAmplifier, 0);
  };
  r.find_float(7)->set_value(2.0f);
  r.find_bool(540)->set_value(true);
  rule();
  EXPECT_FALSE(r.find_bool(540)->value());
  EXPECT_FLOAT_EQ(r.find_float(7)->maximum(), 10.0f);
  EXPECT_FLOAT_EQ(r.find_float(7)->value(), 2.0f);  // not clamped
  r.find_float(7)->set_value(1.0f);
  r.find_bool(540)->set_value(true);
  rule();
  EXPECT_TRUE(r.find_bool(540)->value());
  EXPECT_FLOAT_EQ(r.find_float(7)->maximum(), 1.0f);
}

TEST(RepairAndDynamicsList, GateLevelAndMeterLabelRules) {
  OwnRegistry own;
  ParameterRegistry& r = *own.registry;
  AudioEngine& e = *own.engine;
  // Start-up: 1 x 327.68 x 1 x 0.125 for every band.
  for (int32_t b = 1; b <= 7; ++b) EXPECT_FLOAT_EQ(e.settings.noise_gates[0].maximum_volume[b], 40.96f);
  struct GateCase {
    float total;
    float band;
    float expected;
  };
  const GateCase cases[] = {{0.0f, 1.0f, 0.1f}, {1.0f, 0.0f, 0.1f}, {10.0f, 10.0f, 4096.0f}, {2.0f, 0.5f, 40.96f}};
  for (const GateCase& c : cases) {
    e.settings.noise_gate_levels.noise_level = c.total;
    e.settings.noise_gate_levels.relative_level[2] = c.band;
    definitions::apply_repair_and_dynamics_rule(r, e, *r.find_parameter(220), definitions::kRuleGateLevel, 3);
    EXPECT_FLOAT_EQ(e.settings.noise_gates[0].maximum_volume[3], c.expected);
  }
  auto* meter = dynamic_cast<LevelMeterDisplay*>(r.find_parameter(10333));
  struct LabelCase {
    float frequency;
    const char* label;
  };
  const LabelCase labels[] = {{999.9f, "999 Hz"}, {0.0f, "0 Hz"}, {NAN, "0 Hz"}, {12000.0f, "12000 Hz"}};
  for (const LabelCase& c : labels) {
    e.settings.noise_gates[0].center_frequency[1] = c.frequency;
    definitions::apply_repair_and_dynamics_rule(r, e, *meter, definitions::kRuleBandMeterLabel, 1);
    EXPECT_EQ(meter->label(), c.label);
  }
}

// A walk repeats the statements with the values of its moment: a file that
// brings a post amplifier above 0 dB turns the limit off, a closed interface
// lock hides the overview's references, and the items stay as declared.
TEST(RepairAndDynamicsList, WalksRepeatTheStatementsWithCurrentValues) {
  OwnRegistry own;
  ParameterRegistry& r = *own.registry;
  AudioEngine& e = *own.engine;
  std::string text = r.settings_text(e);
  const size_t post = text.find("Post amplifier=1\r\n");
  ASSERT_NE(post, std::string::npos);
  text.replace(post, 16, "Post amplifier=2");
  ASSERT_TRUE(r.load_settings_text(text, kScopeEverything, e, false));
  e.taps->interface_unlocked = 0;
  e.settings.noise_gate_levels.noise_level = 2.0f;
  r.find_bool(2455)->set_preset_default(true);  // as a preset would

  int32_t position = r.list_end(0);
  definitions::repeat_repair_and_dynamics_statements(r, e, position);
  EXPECT_EQ(position, r.list_end(1));
  EXPECT_FALSE(r.find_bool(540)->value());
  EXPECT_FLOAT_EQ(r.find_float(7)->maximum(), 10.0f);
  EXPECT_FLOAT_EQ(r.find_float(7)->value(), 2.0f);
  EXPECT_FALSE(r.at(r.index_of_id(10177) + 2)->is_visible());  // reference to 2868
  EXPECT_FLOAT_EQ(e.settings.noise_gates[0].maximum_volume[7], 81.92f);
  EXPECT_FALSE(r.find_parameter(10650)->is_visible());
  EXPECT_FALSE(r.find_parameter(2194)->is_persisted());
  EXPECT_TRUE(r.find_bool(2455)->preset_default());
}

TEST(RepairAndDynamicsList, UnlockedOnlyReferencesTakeTheLockStateAtDeclaration) {
  test_engine();
  auto engine = std::make_unique<AudioEngine>();
  engine->taps->interface_unlocked = 0;
  ParameterRegistry locked(*engine);
  const int32_t overview = locked.index_of_id(10177);
  EXPECT_FALSE(locked.at(overview + 2)->is_visible());  // the reference to 2868
  EXPECT_TRUE(locked.at(overview + 1)->is_visible());   // the label follows the lock by its id
  EXPECT_TRUE(locked.find_parameter(2868)->is_visible());
}

// Every persisted item of the list is written under its section and key;
// one changed item per stage reaches its live field and is written back as read.
TEST(RepairAndDynamicsList, SettingsFileReachesTheLiveFieldsAndRoundTrips) {
  OwnRegistry own;
  ParameterRegistry& r = *own.registry;
  AudioEngine& e = *own.engine;
  const std::string original = r.settings_text(e);
  SettingsFileContents contents;
  contents.parse(original);
  int32_t written = 0;
  for (int32_t p = r.list_end(0); p < r.list_end(1); ++p) {
    Parameter* item = r.at(p);
    if (!item->is_persisted() || !item->value_text(0).has_value()) continue;
    for (int32_t i = 0; i < item->value_count(); ++i) {
      const std::string key(item->key_name(i));
      EXPECT_NE(contents.find(item->section_name(), key), nullptr) << item->section_name() << "/" << key;
      ++written;
    }
  }
  EXPECT_GT(written, 1500);  // three curves of 256 points among them

  struct Change {
    const char* section;
    const char* line;
    const char* replacement;
  };
  const Change changes[] = {
      {"PNR", "Sigma=3", "Sigma=4.5"},
      {"Declipper", "Maximum restored peak=4", "Maximum restored peak=40"},
      {"Dequantizer", "Block sizes=All", "Block sizes=Big only"},
      {"Delossifier", "Spectral hole filler - threshold=5", "Spectral hole filler - threshold=7"},
      {"Noise Gate", "Relative noise gate level - Band 7=1", "Relative noise gate level - Band 7=2"},
      {"FM Hiss", "FM reduce=150", "FM reduce=75"},
      {"Common", "Pre amplifier=1", "Pre amplifier=2"},
      {"Razediz Uvazaduv 2", "Detection type band 4=Peak", "Detection type band 4=RMS"},
      {"Phase Rotator", "Low latency look back samples=128", "Low latency look back samples=256"},
      {"Phase Equalizer", "PEQ 23281 Hz=0", "PEQ 23281 Hz=1.5"},
      {"Pre Compressor", "Remove remaining peaks in mono=1", "Remove remaining peaks in mono=0"},
      {"Pre Compressor Bass", "Enabled=0", "Enabled=1"},
      {"Post Agc Compressor", "Compressor Type=New", "Compressor Type=Old"},
      {"Stereo", "AZIMUTH limit=60", "AZIMUTH limit=150"},
      {"Stereo Delay", "Boost=1", "Boost=2"},
      {"Channel Delay", "Fake Stereo Enabled=0", "Fake Stereo Enabled=1"},
      {"Equalizer", "PEQ 23281 Hz=0", "PEQ 23281 Hz=-3"},
  };
  std::string changed = original;
  for (const Change& c : changes) {
    const size_t section = changed.find(std::string("[") + c.section + "]");
    ASSERT_NE(section, std::string::npos) << c.section;
    const size_t at = changed.find(std::string("\n") + c.line + "\r\n", section);
    ASSERT_NE(at, std::string::npos) << c.line;
    changed.replace(at + 1, std::string(c.line).size(), c.replacement);
  }
  ASSERT_TRUE(r.load_settings_text(changed, kScopeEverything, e, false));

  const SettingsBlock& s = e.settings;
  EXPECT_FLOAT_EQ(s.pnr.sigma, 4.5f);
  EXPECT_FLOAT_EQ(s.declipper.maximum_restored_peak, 40.0f);  // floats keep values beyond their range
  EXPECT_EQ(s.dequantizer.block_sizes, 0);
  EXPECT_FLOAT_EQ(s.spectral_hole_filler.threshold, 7.0f);
  EXPECT_FLOAT_EQ(s.noise_gate_levels.relative_level[6], 2.0f);
  EXPECT_FLOAT_EQ(s.fm_hiss.reduction, 75.0f);
  EXPECT_FLOAT_EQ(e.engine_settings.pre_amplifier, 2.0f);
  EXPECT_EQ(s.razediz_uvazaduv2.band_cores[3]->detection_type, 1);  // "RMS" is the compatibility mode
  EXPECT_EQ(s.low_latency.look_back, 256);
  EXPECT_FLOAT_EQ(s.phase_equalizer.curve.points[255], 1.5f);
  EXPECT_EQ(s.pre_compressor.remove_peaks_in_mono, 0.0f);
  EXPECT_EQ(s.pre_compressor_bass.enabled, 1);
  EXPECT_EQ(s.post_agc_core.compressor_type, 1);
  EXPECT_FLOAT_EQ(s.spectral_stereo[0].azimuth_limit, 150.0f);
  EXPECT_FLOAT_EQ(s.stereo_delay.boost, 2.0f);
  EXPECT_EQ(s.channel_delay.fake_stereo, 1);
  EXPECT_FLOAT_EQ(s.equalizer.curve.points[255], -3.0f);

  EXPECT_EQ(r.settings_text(e), changed);
}

TEST(RepairAndDynamicsList, NonPersistedKeysAndUnknownTextsAreIgnored) {
  OwnRegistry own;
  ParameterRegistry& r = *own.registry;
  AudioEngine& e = *own.engine;
  std::string text = r.settings_text(e);
  const size_t pnr = text.find("[PNR]\r\n");
  ASSERT_NE(pnr, std::string::npos);
  text.insert(pnr + 7, "Collect Data=1\r\n");
  const size_t declipper = text.find("Declip if (type)=3");
  ASSERT_NE(declipper, std::string::npos);
  text.replace(declipper, 18, "Declip if (type)=5");
  const size_t bands = text.find("Number of bands=9");
  ASSERT_NE(bands, std::string::npos);
  text.replace(bands, 17, "Number of bands=12");
  ASSERT_TRUE(r.load_settings_text(text, kScopeEverything, e, false));
  EXPECT_EQ(e.settings.pnr.collect_data, 0);
  EXPECT_EQ(e.settings.declipper.declip_if_type, 3);
  EXPECT_EQ(e.settings.razediz_uvazaduv2.number_of_bands, 9);  // clamped to 1..9
  EXPECT_EQ(r.settings_text(e).find("Collect Data"), std::string::npos);
}

}  // namespace
}  // namespace kalvora::repair_and_dynamics_test
