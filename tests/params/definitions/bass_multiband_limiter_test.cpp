// The bass, multiband and limiter list as the program builds it: counts per
// group, sample rows, derived values and the way through settings files.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/definitions/bass_multiband_limiter_groups.h"
#include "params/eq_curve_parameter.h"
#include "params/settings_file.h"
#include "params/structure_items.h"
#include "support/run_program.h"
#include "support/wav_file.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "../fixture_registry.h"

namespace kalvora {

namespace bass_multiband_limiter {
// These declarations are written by hand, so they must match the definitions elsewhere. A changed
// parameter type there shows up here as a link error.
float old_flat_response(float flat_new);
float per_curve_extra_value(float base_level);
std::pair<int32_t, int32_t> link_band_numbers(int32_t band_count, bool last_link);
}  // namespace bass_multiband_limiter

namespace {

using bass_multiband_limiter::link_band_numbers;
using bass_multiband_limiter::old_flat_response;
using bass_multiband_limiter::per_curve_extra_value;
using bass_multiband_limiter::release_scale;

using testing::test_engine;

// One registry of the program's own lists for the whole suite.
ParameterRegistry& program_registry() {
  // Built on the first call and never deleted, so no destructor runs at exit. Since the tests
  // share this registry and its engine, a test that uses it should only read; one that changes
  // fields takes a FreshEngine instead.
  static ParameterRegistry* registry = new ParameterRegistry(test_engine());
  return *registry;
}

// Separates items that hold a setting from the headers, labels, meters and displays that share the
// list. The value counts and the export test both rest on this switch, so a new kind of value item
// has to be added here or it drops out of both.
bool is_value_kind(const Parameter& item) {
  switch (item.type_code()) {
    case kTypeBool:
    case kTypeFloat:
    case kTypeScaledFloat:
    case kTypeInt:
    case kTypeList:
    case kTypeEqCurve:
      return true;
    default:
      return false;
  }
}

// A run of neighbouring items, from first_id up to but not including end_id. The run follows list
// positions and not id order: the first row goes from 10880 to 10461. Each row of the table ends
// where the next one begins, so a group that is inserted or moved needs both of its neighbours
// adjusted.
struct Stretch {
  const char* what;
  int32_t first_id;  // a header or label that opens the stretch
  int32_t end_id;    // the item after it
  // Counts everything in the run, headers and labels included. For "Duro Zizi" that is 8 + 2 x 14
  // = 36 items, of which 3 + 2 x 10 = 23 hold a value.
  int32_t items;
  int32_t value_items;
};

// Counts worked out from the item tables (header rows plus nine, or ten,
// iterations of the loop rows).
constexpr Stretch kStretches[] = {
    {"Duro Zizi", 10880, 10461, 8 + 2 * 14, 3 + 2 * 10},
    {"MB3 main controls", 10461, 10500, 44, 29},
    {"MB3 overview and quick overview", 10500, 10493, 1 + 9 * 3 + 3 + 9 * 10, 9},
    {"MB3 speeds", 10493, 10487, 3 + 9 * 8, 45},
    {"MB3 levels, behaviour, burst protection", 10487, 10773, 270, 153},
    {"MB3 attack, release, release gate", 10773, 10777, 261, 117},
    {"MB3 levels, limiters, sound", 10777, 10474, 252, 54},
    {"MB3 bands", 10474, 10875, 60, 25},
    {"MB3 spectral balance", 10875, 10704, 66, 29},
    {"MB3 band coupling", 10704, 10484, 129, 99},
    {"MB3 detection", 10484, 10626, 84, 45},
    {"MB3 non-standard tweaks", 10626, 10223, 75, 36},
    {"Old multiband compressor", 10223, 10225, 32, 19},
    {"Old multiband bands", 10225, 10781, 3 + 10 * 7, 60},
    {"MB5 main controls", 10781, 10788, 43, 28},
    {"MB5 overview and quick overview", 10788, 10789, 1 + 9 * 3 + 3 + 9 * 10, 9},
    {"MB5 attack, release, release gate", 10789, 10793, 261, 153},
    {"MB5 levels, limiters, sound", 10793, 10797, 252, 135},
    {"MB5 bands", 10797, 10877, 60, 25},
    {"MB5 spectral balance", 10877, 10801, 66, 29},
    {"MB5 band coupling", 10801, 10898, 129, 99},
    {"Vuriviza Vuzer", 10898, 10228, 26, 16},
    {"Bandpass", 10228, 10229, 14, 8},
    {"Bass Boost", 10229, 10442, 19, 11},
    {"Singleband Compressor 2", 10442, 10450, 32 + 44, 22 + 35},
    {"Side chain", 10450, 10233, 7, 2},
    {"Classic Singleband", 10233, 10234, 20, 11},
    {"Limiting & Clipping", 10234, 10235, 10, 5},
    {"Simple Clipper", 10235, 10236, 12, 6},
    {"Advanced Clipper", 10236, 10681, 34, 4},
    {"Pre-limiter", 10681, 10237, 15, 10},
    {"Clipper bass", 10237, 10238, 13, 7},
    {"Clipper highs", 10238, 10239, 17, 11},
    {"Clipper CPU", 10239, 10241, 11, 5},
    {"Distortion protection", 10241, 10242, 36, 25},
    {"Clipper sound", 10242, 10243, 30, 20},
    {"Bravikmask FM", 10243, kMarkerProcessingEnd, 16, 8},
};

TEST(BassMultibandLimiterList, ItemCountsPerGroup) {
  ParameterRegistry& r = program_registry();
  for (const Stretch& s : kStretches) {
    const int32_t first = r.index_of_id(s.first_id);
    const int32_t end = r.index_of_id(s.end_id);
    // These are ASSERTs because the loop below calls at() with positions taken from them; a
    // negative position for an unknown id must not get that far. A failure here also ends the test
    // for the remaining rows.
    ASSERT_GE(first, 0) << s.what;
    ASSERT_GT(end, first) << s.what;
    EXPECT_EQ(end - first, s.items) << s.what;
    int32_t values = 0;
    for (int32_t p = first; p < end; ++p) values += is_value_kind(*r.at(p)) ? 1 : 0;
    EXPECT_EQ(values, s.value_items) << s.what;
  }
}

TEST(BassMultibandLimiterList, PositionsAndValueItems) {
  ParameterRegistry& r = program_registry();
  // The end of list 1 is the start of the list under test, so the two calls bracket it.
  const int32_t first = r.list_end(1);
  const int32_t end = r.list_end(2);
  // The stretches above add up to 2866 items, and the four end markers make 2870. A new item
  // therefore changes its row in the table, this total and, if it holds a value, the 1427 below.
  EXPECT_EQ(end - first, 2870);
  int32_t values = 0;
  for (int32_t p = first; p < end; ++p) values += is_value_kind(*r.at(p)) ? 1 : 0;
  EXPECT_EQ(values, 1427);
  // The all-settings count stops before the four end markers.
  EXPECT_EQ(r.settings_item_count(), end - 4);
  // The markers are the last four positions: the first of them sits at end - 4 and the
  // all-settings marker closes the list at end - 1.
  EXPECT_EQ(r.index_of_id(kMarkerProcessingEnd), end - 4);
  EXPECT_EQ(r.index_of_id(kMarkerAllSettingsEnd), end - 1);
}

// Band frequencies: the registry sets them from its band table once the
// lists are built, so their start-up value is not the list's to check.
constexpr double kSetLater = -12345;

// Sample rows of every group, quirks of the stored keys included; short keys
// keep at most 8 characters.
struct SampleRow {
  // The id finds the item; the other fields are what that item must report. Keys alone would not
  // do, since "Si2Dwn" appears in three different sections.
  int32_t id;
  int32_t type;
  const char* key;
  const char* section;
  const char* long_name;
  // Compared with the item's default value, not with its current one. Bools are written as 0 or 1,
  // and kSetLater switches the comparison off for the row.
  double start;  // value at start-up
  // The limits are checked for float and int items only. In bool and list rows the two zeros are
  // fillers.
  double minimum;
  double maximum;
  bool persisted;
};

// The names and keys are compared as exact text, oddities included. Item 555 has a doubled percent
// sign where the per-band attack names have a single one, and item 3849 has two spaces before its
// dash. Item 3849 also has a key that starts with "Mb5" although it belongs to "Multiband
// Compressor 3". Tidying such a text in the list breaks the row.
constexpr SampleRow kSampleRows[] = {
    {3918, kTypeScaledFloat, "BiyfVol", "Duro Zizi", "Volume 1", 1.25, 0, 8, true},
    {3928, kTypeScaledFloat, "Biy2Vol", "Duro Zizi", "Volume 2", 1.0, 0, 8, true},
    {3934, kTypeFloat, "BiyfVSF", "Duro Zizi", "Voice start freq 2", 160, 0, 300, true},
    {3917, kTypeBool, "BiyfDiff", "Duro Zizi", "Difference 1", 0, 0, 0, false},
    {3940, kTypeList, "BiyfBefM", "Duro Zizi", "Before Multibands", 0, 0, 0, true},
    {829, kTypeInt, "Mb3Bands", "Multiband Compressor 3", "Number of bands", 5, 1, 9, true},
    {3193, kTypeInt, "Mb5Bands", "Multiband Compressor 5", "Number of bands", 7, 1, 9, true},
    {3811, kTypeBool, "Mb4FlatB", "Multiband Compressor 3", "Flat Frequency Response compatibility mode (bad)", 0, 0,
     0, true},
    {3790, kTypeFloat, "M4GSpdW", "Multiband Compressor 3", "Release Gate Speed", 4, 1, 20, true},
    {3792, kTypeScaledFloat, "Mb4GatW", "Multiband Compressor 3", "Gate level", 512, 0, 524288, true},
    {2781, kTypeBool, "Mb3FlatP", "Multiband Compressor 3", "Flat band tops - Protect weird shapes", 1, 0, 0, false},
    {1539, kTypeBool, "MbMonito", "Multiband Compressor 3", "Monitor", 0, 0, 0, false},
    {838, kTypeFloat, "Mb3Frq06", "Multiband Compressor 3", "Center frequency band 6", kSetLater, 0, 24000, true},
    {913, kTypeFloat, "Si2Dwn", "Multiband Compressor 3", "Attack (time to drop 86% in ms) band 1", 4, 0, 4000, true},
    {901, kTypeScaledFloat, "Mb3Thre", "Multiband Compressor 3", "Threshold level band 9", 8192, 520, 131072, true},
    {2743, kTypeBool, "MB3AtCo", "Multiband Compressor 3", "Attack compatibility mode band 9", 1, 0, 0, false},
    {3215, kTypeFloat, "Mb5Frq09", "Multiband Compressor 5", "Center frequency band 9", kSetLater, 0, 24000, true},
    {3218, kTypeFloat, "Si2Dwn", "Multiband Compressor 5", "Attack (time to drop 86% in ms) band 2", 1.2, 0, 4000,
     true},
    {3677, kTypeScaledFloat, "M4GSlw", "Multiband Compressor 5", "Release Gate Slowdown band 1", 512, 0, 2097152, true},
    {3407, kTypeFloat, "Si2Rat", "Multiband Compressor 5", "Ratio band 1", 1000, 1, 1000, true},
    {3687, kTypeBool, "M5LBC", "Multiband Compressor 5", "Limit before compress band 1", 1, 0, 0, true},
    {984, kTypeFloat, "Mb3Steep", "Multiband Compressor 3", "Steepness left band 2", 32, 3, 64, true},
    {3849, kTypeBool, "Mb5SBCSm", "Multiband Compressor 3", "Spectral Balance Compensation  - Start from 100%", 1, 0, 0,
     true},
    {2892, kTypeFloat, "Mb3Coup", "Multiband Compressor 3", "Band 2 coupling to band 2", 1, 0, 1, true},
    {3468, kTypeFloat, "Mb5Coup", "Multiband Compressor 5", "Band 1 coupling to band 2", 0, 0, 1, true},
    {2699, kTypeInt, "MB3PkBP", "Multiband Compressor 3", "Smoothing bass power band 9", 3, 0, 5, true},
    {320, kTypeFloat, "MbFrqB01", "Multiband Compressor", "Center frequency - Band -1", 43.06640625, 0, 24000, true},
    {44, kTypeFloat, "MbMaxB10", "Multiband Compressor", "Maximum volume - Band 8", 1190, 1, 10000, true},
    {88, kTypeBool, "MbLinkAt", "Multiband Compressor", "Attack speeds linked", 0, 0, 0, true},
    {3995, kTypeBool, "HiyfHpMp", "Vuriviza Vuzer", "Highpass filter follows Delossifier", 1, 0, 0, true},
    {3956, kTypeInt, "HiyfSW", "Vuriviza Vuzer", "Highs - Shape width", 32, 1, 1024, true},
    {379, kTypeList, "BpPlOrd", "Output Filter", "Non-phase-linear highpass filter order", 6, 0, 0, true},
    {408, kTypeBool, "BpPost", "Output Filter", "Highpass post filter - avoid artifacts", 1, 0, 0, true},
    {2857, kTypeScaledFloat, "BbDrive", "Bass Boost", "Drive", 0.5, 0, 16, true},
    {555, kTypeFloat, "Si2Dwn", "Singleband Compressor 2", "Attack (time to drop 86%% in ms)", 4, 0, 4000, true},
    {552, kTypeScaledFloat, "Si2Thre", "Singleband Compressor 2", "Threshold level", 16384, 520, 131072, true},
    {2734, kTypeBool, "Si2AtCo", "Singleband Compressor 2", "Attack compatibility mode", 1, 0, 0, false},
    {1855, kTypeScaledFloat, "Si2FMin", "Singleband Compressor 2", "Loud burst minimum drop band 10", 4, 1, 16, true},
    {553, kTypeFloat, "Si2Rat", "Singleband Compressor 2", "Ratio", 6, 1, 1000, true},
    {564, kTypeBool, "Si2PeqOn", "Singleband Compressor 2", "Peq On", 0, 0, 0, true},
    {2620, kTypeInt, "Si2PkBP", "Singleband Compressor 2", "Smoothing bass power", 3, 0, 5, true},
    {288, kTypeScaledFloat, "SiAgMaxV", "Singleband Compressor", "AGC RMS style Target RMS level", 25000, 0, 100000,
     true},
    {279, kTypeFloat, "LoTime", "Lossy compression output optimization", "Spike Protation pre-emphasis time", 15, 0, 30,
     true},
    {205, kTypeFloat, "FiLiPrAm", "Final Limiter", "Pre-limiter relative volume", 1.75, 1, 3, true},
    {8, kTypeScaledFloat, "LdVal", "Common", "Extra loudness", 1.0, 0.25, 4, true},
    {2835, kTypeList, "LdPreBnd", "Common", "Extra loudness - Pre-limiter bands", 8, 0, 0, true},
    {214, kTypeFloat, "LdBsFilt", "Common", "Bass protection - Clip level", 140, 0, 200, true},
    {3814, kTypeInt, "LdGapNw", "Common", "Extra loudness - New highs gap protection", 3, 0, 5, true},
    {395, kTypeInt, "LdBsClF1", "Common", "Extra loudness - New Bass Protection - Strict clipping frequency 1", 80, 0,
     400, true},
    {2585, kTypeScaledFloat, "LdDisCB", "Common", "Extra loudness - Controlled Distortion - Base", 0.1, 0, 2, true},
    {435, kTypeFloat, "LdBravLv", "Common", "Extra loudness - Bravikmask output level (if no MPX output)", 0.91, 0, 1,
     false},
    {2588, kTypeBool, "LdBravSm", "Common", "Extra loudness - Bravikmask - CPU - skip smoothing", 0, 0, 0, false},
};

// Brings the four kinds of default to one double by trying each class in turn. Scaled floats have
// to pass the FloatParameter cast as well. An item of any other class gives -1, which no row uses
// as its start, so a row with the wrong class fails instead of passing by chance.
double start_value_of(Parameter& item) {
  if (auto* b = dynamic_cast<BoolParameter*>(&item)) return b->default_value() ? 1 : 0;
  if (auto* f = dynamic_cast<FloatParameter*>(&item)) return f->default_value();
  if (auto* i = dynamic_cast<IntParameter*>(&item)) return static_cast<double>(i->default_value());
  if (auto* l = dynamic_cast<ListParameter*>(&item)) return l->default_value();
  return -1;
}

TEST(BassMultibandLimiterList, SampleRows) {
  ParameterRegistry& r = program_registry();
  for (const SampleRow& s : kSampleRows) {
    Parameter* item = r.find_parameter(s.id);
    // Stops here on an unknown id, because the lines below use the pointer directly.
    ASSERT_NE(item, nullptr) << s.id;
    EXPECT_EQ(item->type_code(), s.type) << s.id;
    EXPECT_EQ(item->short_key(), s.key) << s.id;
    EXPECT_EQ(item->section_name(), s.section) << s.id;
    EXPECT_EQ(item->long_name(), s.long_name) << s.id;
    EXPECT_EQ(item->is_persisted(), s.persisted) << s.id;
    if (s.start != kSetLater) {
      // The tolerance grows with the value, as the table holds doubles and the items hold floats:
      // 25000 may be off by 0.025, 1.2 by 0.0000012. A start of 0 leaves no tolerance and must
      // match exactly.
      EXPECT_NEAR(start_value_of(*item), s.start, std::abs(s.start) * 1e-6) << s.id;
    }
    if (auto* f = dynamic_cast<FloatParameter*>(item)) {
      EXPECT_FLOAT_EQ(f->minimum(), static_cast<float>(s.minimum)) << s.id;
      EXPECT_FLOAT_EQ(f->maximum(), static_cast<float>(s.maximum)) << s.id;
    }
    if (auto* i = dynamic_cast<IntParameter*>(item)) {
      EXPECT_EQ(i->minimum(), static_cast<int64_t>(s.minimum)) << s.id;
      EXPECT_EQ(i->maximum(), static_cast<int64_t>(s.maximum)) << s.id;
    }
  }
}

// Some id ranges have gaps that must stay empty. Left slopes start with band 2 at 984, so 983
// would be band 1; right slopes end with band 8 at 1000, so 1001 would be band 9. Coupling ids
// advance by ten per band but use nine: 2892 is band 2 to band 2, which leaves 2890 as the unused
// tenth id of band 1.
TEST(BassMultibandLimiterList, IdsOutsideTheItems) {
  ParameterRegistry& r = program_registry();
  // No left slope of band 1, no right slope of band 9, no tenth matrix id.
  for (int32_t id : {983, 1001, 3437, 3455, 2890, 3476}) EXPECT_EQ(r.find_parameter(id), nullptr) << id;
  // References never take the id of the item they show.
  EXPECT_EQ(r.find_parameter(833)->type_code(), kTypeFloat);
  EXPECT_EQ(r.find_parameter(560)->type_code(), kTypeBool);
  EXPECT_EQ(r.find_parameter(10464)->type_code(), kTypeLevelMeterDisplay);
  // The label of "Burst protection" has the id below its header and comes after it.
  EXPECT_EQ(r.index_of_id(10491), r.index_of_id(10492) + 2);
  EXPECT_EQ(r.find_parameter(10696)->type_code(), kTypePreLimiterEffectDisplay);
}

// Reads the raw caption templates, with braces and number formats still in place, where
// caption_text would return the filled-in text. The bar separates the title from the value.
TEST(BassMultibandLimiterList, PerBandCaptionsAndDeprecation) {
  ParameterRegistry& r = program_registry();
  // Slope captions name the neighbouring band; braces are not shown.
  EXPECT_EQ(r.find_parameter(984)->captions().variants[0], "Slope from {1}|%.0f dB/oct");
  EXPECT_EQ(r.find_parameter(1000)->captions().variants[0], "Slope to {9}|%.0f dB/oct");
  // The old compressor numbers its ten bands in two ways. Captions and short keys count from 1 to
  // 10, while the long names count from -1 to 8, so the item with key "MbMaxB10" is called "Band
  // 8".
  EXPECT_EQ(r.find_parameter(329)->captions().variants[0], "Band {10} frequency|%.0f Hz");
  // Deprecated while "Force display deprecated settings" is off; the
  // classic group keeps being shown.
  for (int32_t id : {3181, 3811, 3812, 3699, 212, 439, 2880, 3819, 3847, 10223, 10233, 10681, 10130}) {
    // The mark depends on the engine's display setting at the time the registry is built. A test
    // further down forces that setting on and expects the same kind of items to be unmarked.
    EXPECT_TRUE(r.find_parameter(id)->is_deprecated()) << id;
  }
  // The group stays shown while its own switch is on.
  EXPECT_EQ(r.find_parameter(10233)->keeps_shown(), r.find_bool(281)->is_enabled_and_on());
  // Being deprecated and being kept shown are separate answers. This item is deprecated like the
  // classic group's header but has no switch that keeps it shown.
  EXPECT_FALSE(r.find_parameter(3811)->keeps_shown());
}

TEST(BassMultibandLimiterList, CurvesTakeThePointsOfTheirLiveCurves) {
  ParameterRegistry& r = program_registry();
  struct Case {
    int32_t id;
    const char* section;
    const char* long_name;
    int32_t points;
  };
  // The point count differs per curve, 256 against 64, so a list that used one fixed size for both
  // would fail on one of them.
  for (const Case& c : {Case{565, "Singleband Compressor 2", "PEQ", 256}, Case{2520, "Common", "PER", 64}}) {
    Parameter* curve = r.find_parameter(c.id);
    ASSERT_NE(curve, nullptr) << c.id;
    EXPECT_EQ(curve->type_code(), kTypeEqCurve) << c.id;
    EXPECT_EQ(curve->section_name(), c.section) << c.id;
    EXPECT_EQ(curve->long_name(), c.long_name) << c.id;
    EXPECT_EQ(curve->value_count(), c.points) << c.id;
    // Each point is a value of its own under the one item; the first one starts flat at 0.
    EXPECT_EQ(curve->value_text(0).value(), "0") << c.id;
  }
}

// These int items carry no long name and are not persisted, yet they are still found by id and
// count as value items in the totals above.
TEST(BassMultibandLimiterList, TheNamelessInternalItems) {
  ParameterRegistry& r = program_registry();
  for (int32_t id : {10483, 10805}) {
    IntParameter* item = r.find_int(id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_EQ(item->long_name(), "");
    EXPECT_FALSE(item->is_persisted());
    // Its divisor is 0: the host value is 0, never a division by zero.
    EXPECT_EQ(item->normalised_value(0), 0.0f);
  }
  EXPECT_EQ(r.find_int(10483)->section_name(), "Multiband Compressor 3");
}

TEST(BassMultibandLimiterList, PresetDefaultsDifferFromDefaults) {
  ParameterRegistry& r = program_registry();
  // An item holds two defaults, one for a plain start and one for presets. With most settings a
  // mix-up of the two could go unseen; here they differ, 2 against 1 and off against on, so a swap
  // fails.
  for (int32_t id : {3181, 3699}) {
    auto* type = r.find_list(id);
    EXPECT_EQ(type->default_value(), 2) << id;
    EXPECT_EQ(type->preset_default(), 1) << id;
  }
  EXPECT_TRUE(r.find_bool(438)->preset_default());
  EXPECT_FALSE(r.find_bool(438)->default_value());
}

// ---- Derived values -------------------------------------------------------------------------------
TEST(BassMultibandLimiterDerivations, OldFlatResponse) {
  // Only the middle of the curve is compared with float tolerance. The outer points must be exact:
  // 0 stays 0, 0.05 gives 0.01 and 0.76 gives 1.
  EXPECT_FLOAT_EQ(old_flat_response(0.54f), 0.50484765f);
  EXPECT_EQ(old_flat_response(0.0f), 0.0f);
  EXPECT_EQ(old_flat_response(0.76f), 1.0f);
  EXPECT_EQ(old_flat_response(0.05f), 0.01f);
  // Ties the function to the list: the hidden item 1866 starts at the result for 0.54, the same
  // number as in the first check.
  EXPECT_FLOAT_EQ(program_registry().find_float(1866)->default_value(), 0.50484765f);
  EXPECT_FALSE(program_registry().find_parameter(1866)->is_visible());
}

TEST(BassMultibandLimiterDerivations, SpeedFactors) {
  // The factor is 1 / x, limited to 100. So 0.1 gives 10, while 0.001 gives 100 and not 1000, and
  // 0 gives 100 without a division by zero.
  EXPECT_EQ(release_scale(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(release_scale(0.1f), 10.0f);
  EXPECT_FLOAT_EQ(release_scale(0.0f), 100.0f);
  EXPECT_FLOAT_EQ(release_scale(0.001f), 100.0f);
  ParameterRegistry& r = program_registry();
  // Start-up: attack 4 shows as 1.00 ms, release 250 as 100.00 ms.
  EXPECT_EQ(r.find_parameter(913)->caption_text(0, 0).value(), "Attack Time|1.00 ms");
  // Captions show the stored time multiplied by a display factor: 4 x 0.25 = 1.00 ms for the
  // attack and 250 x 0.4 = 100.00 ms for the release. The stored value itself, and so the settings
  // file, keeps the unscaled number.
  EXPECT_EQ(r.find_parameter(923)->caption_text(0, 0).value(), "Release Time|100.00 ms");
  EXPECT_EQ(r.find_parameter(3217)->caption_text(0, 0).value(), "Attack Time|0.45 ms");
  EXPECT_EQ(r.find_parameter(554)->caption_text(0, 0).value(), "Release (time to raise 10 dB)|100.00 ms");
  EXPECT_EQ(r.find_parameter(555)->caption_text(0, 0).value(), "Attack|1.00 ms");
  // Peak frequency times look-at factor.
  EXPECT_EQ(r.find_parameter(3922)->caption_text(0, 0).value(), "Look at frequencies upto|300.0 Hz");
  EXPECT_EQ(r.find_parameter(3932)->caption_text(0, 0).value(), "Look at frequencies upto|340.0 Hz");
}

TEST(BassMultibandLimiterDerivations, LinkCaptionNumbers) {
  struct Case {
    int32_t bands;
    std::pair<int32_t, int32_t> low;
    std::pair<int32_t, int32_t> high;
  };
  // With n bands the two links join n-2 to n-1 and n-1 to n, and no number falls below 1. Nine
  // bands give 7-8 and 8-9. Two bands give 0-1 for the lower link, shown as 1-1, and one band
  // gives 1-1 for both.
  const Case cases[] = {{1, {1, 1}, {1, 1}}, {2, {1, 1}, {1, 2}}, {3, {1, 2}, {2, 3}}, {9, {7, 8}, {8, 9}}};
  for (const Case& c : cases) {
    EXPECT_EQ(link_band_numbers(c.bands, false), c.low) << c.bands;
    EXPECT_EQ(link_band_numbers(c.bands, true), c.high) << c.bands;
  }
}

TEST(BassMultibandLimiterDerivations, CaptionLevels) {
  ParameterRegistry& r = program_registry();
  // Gate levels are shown relative to 32768: 20 log10(512 / 32768) = -36.12 dB.
  EXPECT_EQ(r.find_parameter(3792)->caption_text(0, 0).value(), "Gate slowdown|-36.12 dB (512)");
  EXPECT_EQ(r.find_parameter(556)->caption_text(0, 0).value(), "Gate slowdown|-36.12 dB (512)");
  // This caption uses another reference than the gate levels do; against 32768, a level of 25000
  // would read -2.35 dB.
  EXPECT_EQ(r.find_parameter(288)->caption_text(0, 0).value(), "RMS style target level|-10.84 dB (25000)");
  // A level of 0 has no logarithm, so the caption shows a floor of -99.00 dB.
  EXPECT_EQ(r.find_parameter(3791)->caption_text(0, 0).value(), "Gate freeze|-99.00 dB (0)");
  EXPECT_EQ(r.find_parameter(8)->caption_text(0, 0).value(), "Clipper drive (Loudness)|+0.00 dB (1.00x)");
  // The percentage is an increase over 1: 20 log10(1.05) = 0.42 dB.
  EXPECT_EQ(r.find_parameter(443)->caption_text(0, 0).value(), "Highs priority|0.42 dB (5.0%)");
  // The micro sign is the single byte B5, not the two bytes UTF-8 would need. The escape ends
  // before the "s" because that is not a hex digit.
  EXPECT_EQ(r.find_parameter(279)->caption_text(0, 0).value(), "Pre-emphasis time|15.00 \xB5s");
}

TEST(BassMultibandLimiterDerivations, PerCurveExtraValue) {
  // 20 log10(1.1) = 0.8279 dB.
  EXPECT_NEAR(per_curve_extra_value(0.1f), 0.828f, 5e-4f);
  EXPECT_EQ(per_curve_extra_value(0.0f), 0.0f);
  // Here 1 + x is 0, whose logarithm would be minus infinity; the expected result is 0, as for an
  // input of 0.
  EXPECT_EQ(per_curve_extra_value(-1.0f), 0.0f);
  // Called for its effect on the shared engine, whose extra_value is filled in when the registry
  // is built. Without this call the next check would depend on an earlier test having built it.
  program_registry();
  EXPECT_NEAR(test_engine().settings.clipper.curve.extra_value, 0.828f, 5e-4f);
}

// A private engine for the tests that change live fields.
struct FreshEngine {
  // A registry is built on a reference to this engine, so the engine has to outlive it. The tests
  // declare the FreshEngine first, which makes the registry go away before it.
  std::unique_ptr<AudioEngine> engine;
  FreshEngine() {
    // Has to come before the new engine is made, as the tables it prepares are shared.
    test_engine();  // FFT tables
    engine = std::make_unique<AudioEngine>();
  }
};

TEST(BassMultibandLimiterDerivations, HighsGateLevelsFollowTheThreshold) {
  FreshEngine fresh;
  SettingsBlock& s = fresh.engine->settings;
  struct Case {
    float threshold;
    float level;
  };
  // t x 3276.8 x 0.125 with weights 1, never below 0.1.
  for (const Case& c : {Case{0.0f, 0.1f}, Case{50.0f, 20480.0f}, Case{0.0002f, 0.1f}}) {
    // The threshold must be in place before the registry is built, since building it computes the
    // gate levels. That is why each case makes a registry of its own on the same engine.
    s.noise_gate_levels.highs_gate_threshold = c.threshold;
    ParameterRegistry registry(*fresh.engine);
    for (int32_t m = 1; m <= 7; ++m) EXPECT_FLOAT_EQ(s.noise_gates[1].maximum_volume[m], c.level) << c.threshold;
  }
}

TEST(BassMultibandLimiterDerivations, DriveFieldHoldsTheFactorMinusOne) {
  FreshEngine fresh;
  EngineLevelSettings& e = fresh.engine->engine_settings;
  e.extra_loudness = 1.0f;
  ParameterRegistry registry(*fresh.engine);
  // The field holds 1.0 and the item shows 1.0 + 1 = 2.0, which is 20 log10(2) = 6.02 dB. On the
  // way back 3.0 is stored as 2.0. A field of 0 thus means unchanged loudness.
  EXPECT_FLOAT_EQ(registry.find_float(8)->value(), 2.0f);
  EXPECT_EQ(registry.find_parameter(8)->caption_text(0, 0).value(), "Clipper drive (Loudness)|+6.02 dB (2.00x)");
  registry.find_float(8)->set_value(3.0f);
  registry.transfer_parameters_to_engine(*fresh.engine);
  EXPECT_FLOAT_EQ(e.extra_loudness, 2.0f);
}

// Display factors, deprecation marks and flag fields take the live values of
// the moment the list is expanded.
TEST(BassMultibandLimiterDerivations, StatementsUseTheValuesOfTheExpansion) {
  FreshEngine fresh;
  AudioEngine& e = *fresh.engine;
  e.settings.multiband3.aggressiveness = 0.1f;     // release scale 10
  e.settings.multiband3.attack_multiplier = 10.0f;  // attack factor 2.5
  e.settings.multiband3.band_envelopes[0]->shape_factor_attack = 2.0f;
  e.settings.multiband3.band_envelopes[1]->auto_fix_attack_shape = 0;
  // Band 2 gets the same factor as band 1, so only its switch can explain why its caption reads
  // 1.0 and not 2.0.
  e.settings.multiband3.band_envelopes[1]->shape_factor_attack = 2.0f;
  e.settings.singleband2_core.aggressiveness = 10.0f;  // release scale 0.1
  e.settings.vuriviza_vuzer.auto_highpass = 5;
  e.configuration.force_display_deprecated = 1;
  ParameterRegistry r(e);
  EXPECT_EQ(r.find_parameter(913)->caption_text(0, 0).value(), "Attack Time|10.00 ms");     // 4 x 2.5
  EXPECT_EQ(r.find_parameter(923)->caption_text(0, 0).value(), "Release Time|1000.00 ms");  // 250 x 0.4 x 10
  EXPECT_EQ(r.find_parameter(933)->caption_text(0, 0).value(), "Release hold time|250.00 ms");  // 25 x 10
  EXPECT_EQ(r.find_parameter(3051)->caption_text(0, 0).value(), "Attack Shape| 2.0");  // automatic factor
  EXPECT_EQ(r.find_parameter(3052)->caption_text(0, 0).value(), "Attack Shape| 1.0");  // switch off
  // The 100.00 ms of the normal start times the release scale of 0.1.
  EXPECT_EQ(r.find_parameter(554)->caption_text(0, 0).value(), "Release (time to raise 10 dB)|10.00 ms");
  // A 4-byte flag field other than 0 reads as yes and is written back as 1.
  EXPECT_TRUE(r.find_bool(3994)->value());
  // The field still holds 5 until this call writes the bool back as 1.
  r.transfer_parameters_to_engine(e);
  EXPECT_EQ(e.settings.vuriviza_vuzer.auto_highpass, 1);
  // With deprecated settings forced visible nothing is marked; group
  // headers keep their override.
  for (int32_t id : {3181, 3811, 3699, 212, 3847, 10223, 10233}) {
    EXPECT_FALSE(r.find_parameter(id)->is_deprecated()) << id;
  }
  EXPECT_EQ(r.find_parameter(10233)->keeps_shown(), r.find_bool(281)->is_enabled_and_on());
}

TEST(BassMultibandLimiterDerivations, ClipPositionCheck) {
  FreshEngine fresh;
  float* positions = fresh.engine->settings.multiband_compressor.relative_clip_position;
  // The array is indexed by band number here, so entry 1 belongs to item 65, entry 2 to item 66
  // and entry 3 to item 67. The three values lie below the range, on the limit and just under it.
  positions[1] = -1.0f;  // band 1
  positions[2] = 20.0f;
  positions[3] = 19.99f;
  // The band items are enabled only while the old compressor clips.
  fresh.engine->settings.multiband_compressor.enabled = 1;
  fresh.engine->settings.multiband_compressor.clipping_enabled = 1;
  ParameterRegistry registry(*fresh.engine);
  // A negative position is turned into 20, and an item at 20 is disabled, so -1 and 20 end up
  // alike.
  EXPECT_EQ(registry.find_float(65)->value(), 20.0f);
  EXPECT_FALSE(registry.find_parameter(65)->is_enabled());
  EXPECT_FALSE(registry.find_parameter(66)->is_enabled());
  // Shows that the compressor's switches are on, and that the two items above are disabled by
  // their positions alone.
  EXPECT_TRUE(registry.find_parameter(67)->is_enabled());
}

TEST(BassMultibandLimiterDerivations, CouplingRefreshFlagIsCleared) {
  FreshEngine fresh;
  // Both flags are raised first, so that the zeros below can only come from building the registry.
  fresh.engine->settings.multiband3.matrix_changed = 1;
  fresh.engine->settings.multiband5.matrix_changed = 1;
  ParameterRegistry registry(*fresh.engine);
  EXPECT_EQ(fresh.engine->settings.multiband3.matrix_changed, 0);
  EXPECT_EQ(fresh.engine->settings.multiband5.matrix_changed, 0);
}

// ---- Settings files ------------------------------------------------------------------------------------
TEST(BassMultibandLimiterFiles, ExportWritesEveryPersistedItemAndReadsBackTheSameBytes) {
  test::ScratchDirectory temp;
  FreshEngine fresh;
  ParameterRegistry registry(*fresh.engine);
  const std::string first = temp.file("first.kvx");
  const std::string second = temp.file("second.kvx");
  ASSERT_TRUE(save_settings(*fresh.engine, registry, first, true));
  const std::string text = test::read_file(first);

  for (int32_t p = registry.list_end(1); p < registry.list_end(2); ++p) {
    Parameter* item = registry.at(p);
    if (!is_value_kind(*item)) continue;
    // The line break in front and the equals sign behind make the whole key match, not the tail of
    // a longer one. The search covers the whole file and not one section, so an item that is not
    // persisted needs a key that no persisted item uses in any section.
    const std::string line = "\r\n" + std::string(item->key_name(0)) + "=";
    EXPECT_EQ(text.find(line) != std::string::npos, item->is_persisted())
        << item->id() << " " << item->section_name() << "/" << item->long_name();
  }
  // File keys are plain text and never pass through number formatting, so a doubled percent sign
  // stays doubled and a single one stays single.
  EXPECT_NE(text.find("\r\nAttack (time to drop 86%% in ms)="), std::string::npos);
  EXPECT_NE(text.find("\r\nAttack (time to drop 86% in ms) band 1="), std::string::npos);
  EXPECT_NE(text.find("\r\nSpectral Balance Compensation  - Start from 100%="), std::string::npos);
  // This value is exact as a float and is written with all its digits; rounding it would change
  // the setting on the next load.
  EXPECT_NE(text.find("\r\nCenter frequency - Band -1=43.06640625\r\n"), std::string::npos);

  // Reading goes into a second engine and registry, so nothing left over from the first can help.
  // Equal bytes show that reading and writing a value do not alter its text; that a changed
  // setting arrives is checked by the next test.
  FreshEngine other;
  ParameterRegistry reader(*other.engine);
  ASSERT_TRUE(load_settings_from_command_line(*other.engine, reader, first, false));
  ASSERT_TRUE(save_settings(*other.engine, reader, second, true));
  EXPECT_EQ(text, test::read_file(second));
}

// One item of every section of the list, set by a file, reaches its live field.
TEST(BassMultibandLimiterFiles, ASettingReachesItsLiveField) {
  struct Case {
    const char* section;
    const char* line;
    // A plain function pointer, so the lambdas in the table cannot capture and have to find their
    // field through the engine they are given.
    bool (*reached)(AudioEngine& e);
  };
  // The rows also pin down how names map to indexes. Most bands count from 1 in names and from 0
  // in arrays, so band 4 is entry 3 and the coupling of band 3 to band 7 is [2][6]. The old
  // compressor is shifted the other way, with "Band 8" at entry 10. List items accept the text of
  // a choice, as "RMS" for 1.
  const Case cases[] = {
      {"Duro Zizi", "Peak frequency 2=120",
       [](AudioEngine& e) { return e.settings.duro_zizi.bands[1].peak_frequency == 120.0f; }},
      {"Multiband Compressor 3", "Release Gate Stop band 4=1000",
       [](AudioEngine& e) { return e.settings.multiband3.band_envelopes[3]->release_gate_stop == 1000.0f; }},
      {"Multiband Compressor 5", "Band 3 coupling to band 7=0.5",
       [](AudioEngine& e) { return e.settings.multiband5.coupling_matrix[2][6] == 0.5f; }},
      {"Multiband Compressor", "Decay speed - Band 8=0.25",
       [](AudioEngine& e) { return e.settings.multiband_compressor.decay_speed[10] == 0.25f; }},
      {"Vuriviza Vuzer", "Auto detect highpass filter=1",
       [](AudioEngine& e) { return e.settings.vuriviza_vuzer.auto_highpass == 1; }},
      {"Output Filter", "Non-phase-linear highpass filter order=8",
       [](AudioEngine& e) { return e.settings.output_filter.nonlinear_highpass_order == 8; }},
      {"Bass Boost", "Clip level=2", [](AudioEngine& e) { return e.settings.bass_boost.clip_level == 2.0f; }},
      {"Singleband Compressor 2", "Detection type=RMS",
       [](AudioEngine& e) { return e.settings.singleband2_core.detection_type == 1; }},
      {"Singleband Compressor", "AGC RMS style Enabled=1",
       [](AudioEngine& e) { return e.engine_settings.agc_rms_style == 1; }},
      {"Lossy compression output optimization", "Spike Protation pre-emphasis time FM=25",
       [](AudioEngine& e) { return e.engine_settings.spike_protection_time_fm == 25.0f; }},
      {"Final Limiter", "Pre-amp=0.5", [](AudioEngine& e) { return e.settings.final_limiter.pre_amp == 0.5f; }},
      {"Common", "Extra loudness - New Bass Protection - Strict clipping frequency 2=300",
       [](AudioEngine& e) { return e.settings.clipper.strict_clipping_frequency_2 == 300.0f; }},
  };
  test::ScratchDirectory temp;
  for (const Case& c : cases) {
    // A new engine for each case, so that a field set by an earlier row cannot make a later one
    // pass.
    FreshEngine fresh;
    ParameterRegistry registry(*fresh.engine);
    const std::string path = temp.file("one.kvx");
    test::write_file(path, std::string("[") + c.section + "]\r\n" + c.line + "\r\n");
    ASSERT_TRUE(load_settings_from_command_line(*fresh.engine, registry, path, false)) << c.section;
    // The checks read the engine's fields and not the registry's items, so the item values must be
    // written over before reached is called.
    registry.transfer_parameters_to_engine(*fresh.engine);
    EXPECT_TRUE(c.reached(*fresh.engine)) << c.section << " " << c.line;
  }
}

}  // namespace
}  // namespace kalvora
