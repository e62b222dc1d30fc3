// The GENERIC and WEB bodies of 7 Wonders, Orlemere, Filter, J-Type and the
// "Quenby" microphone processor through their catalogue rows: a spread of the
// values each preset sets, read back after the row ran as -p
// runs it, and what the dispatcher writes around the body.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "body_expectations.h"
#include "params/bool_parameter.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "presets/dispatch_tables.h"
#include "presets/preset_body.h"
#include "presets/preset_catalogue.h"

namespace kalvora::generic_web_bodies_test {
namespace {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::expect_body_value;
using preset_test::registry;

struct GenericWebRowCase {
  int32_t category;
  const char* title;
  std::vector<BodyValue> body_values;
  std::vector<BodyValue> row_values;  // what the dispatcher leaves after the body
};

// 7 Wonders: the same body on the GENERIC "(soft)" row and the WEB row.
const std::vector<BodyValue> kSevenWondersValues = {
    {2782, "yes"}, {3960, "no"}, {2176, "yes"}, {1808, "no"}, {3848, "yes"}, {3880, "no"}, {3941, "no"},
    {3953, "no"}, {91, "no"}, {290, "yes"}, {3926, "no"}, {1894, "no"},
    {3940, "Before Multibands"}, {3969, "After Multibands"}, {2835, "64"}, {3181, "New"},
    {6, "11"}, {2517, "0.23155746"}, {27, "43664"}, {1263, "777.75635"}, {3791, "787.87756"}, {3193, "3"},
    {99, "18250"}, {3039, "5083.924"}, {419, "200000"}, {32, "0.000000054"}, {3930, "100"},
    // Razediz Uvazaduv 2: punch rise times as texts, follow speed band 1,
    // centre band 9, the all-band punch multiplier.
    {2344, "0.029999999"}, {2352, "0.0001"}, {2434, "0.000060473"}, {2212, "14765.096"}, {2330, "0.81"},
    // Multiband Compressor 3: limit level band 7, oil rise speed band 2,
    // the all-band SBC threshold, the band edges and the coupling matrix
    // (band 2 to 1, band 6 to 5, band 9 to 1, band 9 to 9).
    {969, "22461.635"}, {3112, "0.86038583"}, {3858, "2.5"}, {991, "32"}, {999, "32"},
    {2891, "0.07442319"}, {2935, "0.005211686"}, {2961, "0"}, {2969, "1"},
    // Multiband Compressor 5: three bands in use, the rest as given.
    {3209, "16125"}, {3215, "22875"}, {3270, "0.001"}, {3271, "250"}, {3741, "0.98728085"},
    {3613, "3.9720933"}, {3468, "0.000008958"}, {3477, "0.000052819"}, {3365, "Peak"},
    // Curves at the points their tables give.
    {1895, "22.65306", 0}, {1895, "1.4285731", 129}, {1895, "0", 204}, {1548, "7.9183674", 204},
    {1548, "-9.959184", 23}, {1275, "-10.612246", 23}, {1275, "0", 99}, {565, "-2.0408163", 241},
    {1004, "5.204082", 53}, {2520, "0", 30},
    // The category values.
    {109, "no"}, {2787, "no"}, {263, "4096"},
};

const std::vector<BodyValue> kOrlemereValues = {
    {2868, "yes"}, {1884, "yes"}, {407, "yes"}, {212, "yes"}, {2800, "no"}, {3182, "no"}, {560, "yes"},
    {404, "no"}, {2840, "no"}, {340, "yes"}, {2745, "no"},
    {3709, "Old"}, {243, "No"}, {379, "6"}, {2835, "128"}, {2594, "Follow latency"}, {3360, "Peak"},
    {372, "0.91999996"}, {366, "0.01666665"}, {6, "10"}, {261, "0.974"}, {27, "47019.215"}, {343, "0.000183568"},
    {1263, "19.99656"}, {229, "2.5"}, {830, "1.2629921"}, {99, "15600"}, {558, "2042256"}, {419, "91100"},
    {411, "0.2"},
    // Razediz Uvazaduv 2: centre band 5, multiplier band 8, the all-band
    // follow speed and block size, punch rise time band 3 as text.
    {2208, "677"}, {2271, "0.82"}, {2438, "0.00001"}, {2629, "10"}, {2346, "0.0062"},
    // Multiband Compressor 3, seven bands in use: bands 8 and 9, fast
    // attack ratio band 3, steepness right band 6, the coupling matrix
    // (band 2 to 3, band 5 to 6, band 6 to 5) and the crossover items that
    // the closing update must leave as set.
    {840, "14345.224"}, {901, "12970.772"}, {950, "14.1"}, {1822, "8"}, {998, "60"}, {1810, "no"},
    {2893, "0.153042"}, {2926, "0.27134255"}, {2935, "0"}, {2204, "26"}, {2621, "10"}, {2515, "0.03"},
    {2669, "2.1232066"},
    // Curves.
    {1895, "0", 100}, {1548, "-11.510204", 23}, {1548, "3.183673", 241}, {1275, "0.081633", 99},
    {565, "-0.163266", 129}, {1004, "8.693877", 53}, {1004, "-8.938776", 250}, {2520, "0", 63},
    {109, "no"}, {2787, "no"}, {263, "4096"},
};

const std::vector<BodyValue> kFilterValues = {
    {2868, "no"}, {351, "no"}, {2728, "yes"}, {1260, "no"}, {1808, "yes"}, {2800, "yes"}, {3182, "yes"},
    {1806, "yes"}, {564, "no"}, {204, "yes"}, {420, "no"}, {287, "no"}, {3019, "yes"},
    {3181, "New"}, {379, "4"}, {2835, "2048"}, {3361, "Peak"},
    {6, "3.983"}, {214, "133"}, {446, "0.14790575"}, {13, "0.10364759"}, {2517, "0.5956042"},
    {342, "0.078548044"}, {2730, "3"}, {2816, "20000"}, {1882, "0.9213935"}, {3187, "5.697566"}, {529, "0.9"},
    {563, "0.69"}, {254, "1"},
    // Razediz Uvazaduv 2 runs seven of its nine bands.
    {2178, "7"}, {2210, "15000"}, {2268, "0.40488115"}, {2349, "0.0032"},
    // Multiband Compressor 3: bands 8 and 9 above band 7, fast attack on in
    // bands 1 to 7 only, the all-band runs, steepness left band 9 and the
    // coupling matrix (band 2 to 1, band 7 to 6, band 8 to 1).
    {839, "12393.43"}, {840, "14345.224"}, {841, "14345.224"}, {919, "12.4817705"}, {960, "0.4530148"},
    {1816, "yes"}, {1817, "no"}, {3045, "100"}, {2667, "10"}, {991, "23"},
    {2891, "0.1451197"}, {2946, "0.013168776"}, {2951, "0"},
    // Multiband Compressor 5.
    {3212, "5800"}, {3342, "7.5"}, {3413, "3"}, {3623, "28665.234"},
    // Curves, the odd point at 49 Hz of the "Pre Compressor" curve and the
    // "PER" curve's steps among them.
    {1895, "0", 23}, {1548, "-11.918367", 51}, {1548, "-2.530612", 52}, {1548, "-8.734694", 53},
    {1548, "4", 241}, {1275, "-5.387755", 151}, {565, "1.306123", 227}, {1004, "1.7755105", 53},
    {1004, "-0.0612241", 250}, {2520, "3.067669", 0}, {2520, "3.1127822", 21}, {2520, "3.0225563", 63},
    {109, "no"}, {2787, "no"}, {263, "4096"},
};

const std::vector<BodyValue> kJTypeValues = {
    {422, "no"}, {2151, "yes"}, {356, "no"}, {376, "yes"}, {276, "no"}, {337, "yes"}, {431, "yes"},
    {339, "yes"}, {340, "no"}, {1270, "yes"}, {16, "no"}, {1893, "yes"}, {92, "no"}, {252, "no"},
    {2455, "yes"}, {206, "no"}, {389, "no"}, {262, "no"},
    {2156, "Steep Optimal"}, {379, "4"}, {243, "Yes"}, {371, "3"}, {1532, "Peak"},
    {6, "25.689"}, {442, "190"}, {2517, "1.010025"}, {433, "2.5"}, {1850, "4.0024242"}, {1268, "194378.1"},
    {19, "0.99"}, {830, "31.606195"}, {831, "0.03"}, {260, "1.62"}, {552, "25391.234"}, {1855, "1"},
    {279, "15"}, {32, "0.000000054"}, {224, "4.9968595"},
    // Razediz Uvazaduv 2: centre band 6, smooth time left band 3, new
    // method multiply band 2, the all-band follow speed and punch switch,
    // punch rise times as texts.
    {2209, "1575.2921"}, {2366, "0.5042442"}, {2405, "0.39346266"}, {2442, "0.00001"}, {2322, "yes"},
    {2346, "0.0061"}, {2351, "0.0023"},
    // Multiband Compressor 3: the centre frequencies stay as the body set
    // them; bands 8 and 9, fast attack and steepness left band 7.
    {833, "44.34043"}, {834, "111.20631"}, {837, "2240"}, {841, "21000"}, {904, "4.4868"}, {900, "1"},
    {901, "1"}, {969, "259048.88"}, {1815, "no"}, {1831, "33.00448"}, {1860, "1.0001725"}, {989, "26"},
    {881, "Peak"},
    // Curves, and the "PER" curve that the body leaves at the reset's 0.
    {1548, "-5.4693875", 23}, {1548, "-12", 74}, {1548, "1.8775517", 250}, {1275, "-0.1632657", 129},
    {1275, "0.0816332", 220}, {565, "0", 151}, {565, "-11.999999", 41}, {1004, "5.3265305", 53},
    {1004, "0", 174}, {1895, "0", 128}, {2520, "0", 10},
    {2787, "no"}, {263, "4096"},
};

const std::vector<BodyValue> kQuenbyValues = {
    {2868, "yes"}, {2879, "yes"}, {276, "yes"}, {2593, "no"}, {1547, "no"}, {1270, "no"}, {225, "no"},
    {1003, "no"}, {98, "no"}, {10, "no"}, {349, "no"}, {434, "no"}, {2176, "no"}, {2785, "no"},
    {2317, "yes"}, {262, "no"},
    // "RMS" is the compatibility row, not "RMS (improved)".
    {1532, "RMS"}, {243, "Auto"}, {379, "6"}, {2835, "128"}, {2348, "0.004"}, {877, "Peak"},
    {2873, "0"}, {2874, "0"}, {2877, "0.1"}, {357, "4"}, {13, "0.20038708"}, {221, "10"}, {6, "5"},
    {27, "5492.8574"}, {444, "0.15"}, {32, "0.00026822"}, {18, "0.2"}, {2179, "0.2"}, {2212, "14765"},
    {829, "4"}, {830, "24.003244"}, {1888, "10"}, {558, "19896.613"}, {2617, "10"}, {3013, "0"},
    // Multiband Compressor 3 runs four bands; all nine are set and the
    // crossover update after the body leaves them as set.
    {836, "8794.589"}, {841, "22714.287"}, {900, "8192"}, {907, "3"}, {917, "4"}, {2507, "0.0025"},
    {2508, "0.022"}, {2509, "0.04"}, {2662, "22.140127"}, {985, "43"},
    {2924, "0.3972648"}, {2937, "0.2856738"}, {2949, "0.14528772"}, {2911, "0"}, {2914, "1"},
    // Every curve is flat.
    {1895, "0", 0}, {1548, "0", 128}, {1275, "0", 255}, {1004, "0", 60}, {565, "0", 200}, {2520, "0", 63},
    {109, "no"}, {2787, "no"}, {263, "4096"},
};

TEST(GenericWebBodies, RowsLeaveTheBodysValuesAndTheDispatchersWrites) {
  const GenericWebRowCase cases[] = {
      {kWebCategory, "Pelmar - 7 Wonders", kSevenWondersValues,
       {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {105, "no"}, {107, "1"}, {257, "no"}}},
      {kGenericCategory, "Pelmar - 7 Wonders (soft)", kSevenWondersValues,
       {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {105, "yes"}, {107, "0.6"}, {257, "no"}}},
      // The post amplifier replaces the body's 0.93.
      {kWebCategory, "Corvane - Orlemere", kOrlemereValues, {{7, "0.95"}}},
      {kWebCategory, "Sorvik - Filter", kFilterValues, {{7, "0.95"}}},
      // The post amplifier replaces the body's 1; the live FM switch is
      // cleared.
      {kWebCategory, "Pelmar - J-Type", kJTypeValues, {{7, "0.95"}, {109, "no"}}},
      // No post amplifier and no live writes on this row: the body's levels
      // stand.
      {kGenericCategory, "Microphone processor \"Quenby\"", kQuenbyValues,
       {{7, "1"}, {10, "no"}, {105, "no"}, {539, "no"}, {278, "no"}, {257, "no"}}},
  };
  for (const GenericWebRowCase& c : cases) {
    SCOPED_TRACE(c.title);
    apply_titled_row(c.category, c.title);
    for (const BodyValue& e : c.body_values) expect_body_value(e);
    for (const BodyValue& e : c.row_values) expect_body_value(e);
  }
}

// Only J-Type makes a closing call, the crossover update of "Multiband
// Compressor 3" from the table with its centre frequencies kept, after its
// last assignment; the other bodies end with their last assignment.
TEST(GenericWebBodies, OnlyJTypeEndsWithACrossoverUpdate) {
  const char* names[] = {"preset_7_wonders", "preset_orlemere", "preset_filter", "preset_j_type",
                         "preset_microphone_processor_quenby"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const auto records = find_preset_body(name);
    ASSERT_FALSE(records.empty());
    size_t calls = 0;
    for (const BodyRecord& record : records) {
      calls += record.kind == RecordKind::kCrossoverUpdate || record.kind == RecordKind::kLegacyDetection ||
               record.kind == RecordKind::kHalfOfOnePlus;
    }
    if (std::string_view(name) == "preset_j_type") {
      EXPECT_EQ(calls, 1u);
      EXPECT_EQ(records.back().kind, RecordKind::kCrossoverUpdate);
      EXPECT_EQ(records.back().value(), "1010");
    } else {
      EXPECT_EQ(calls, 0u);
    }
  }
}

// J-Type closes by re-spacing "Multiband Compressor 3" for its seven bands
// from the table, keeping its centre frequencies: the block sizes and limiter
// attack distortions take the new defaults (50 Hz lower reference, 15 kHz
// top, three steps of 3 kHz above band 7) in place of the body's values, and
// the dispatcher's own update afterwards changes no value.
TEST(GenericWebBodies, JTypeClosesWithTheTableSpacingOfItsSevenBands) {
  apply_titled_row(kWebCategory, "Pelmar - J-Type");
  const double r = std::pow(15000.0 / 50.0, 1.0 / 6.0);
  const double table[] = {40, 130, 330, 860, 2240, 5800, 15000, 18000, 21000};
  for (int32_t band = 0; band < 9; ++band) {
    SCOPED_TRACE(band + 1);
    EXPECT_NEAR(preset_test::float_value(2661 + band), std::min(40.0, 2.0 + 1000.0 * r / table[band]), 1e-4);
    const FloatParameter* distortion = registry().find_float(2507 + band);
    if (band < 7) {
      EXPECT_NEAR(distortion->value(), std::clamp(0.0000625 * table[band], 0.002, 0.04), 1e-9);
    } else {
      // Above the bands in use the call resets to the default it found.
      EXPECT_EQ(distortion->value(), distortion->default_value());
    }
  }
  // The figures as the preset states them.
  EXPECT_NEAR(preset_test::float_value(2662), 21.903, 0.0005);
  EXPECT_NEAR(preset_test::float_value(2669), 2.123, 0.0005);
  EXPECT_NEAR(preset_test::float_value(2509), 0.020625, 1e-9);
}

// The reset before a body clears what the row before left in a curve the body
// does not set.
TEST(GenericWebBodies, JTypeAfterFilterLeavesThePerCurveFlat) {
  apply_titled_row(kWebCategory, "Sorvik - Filter");
  const auto* per = static_cast<const EqCurveParameter*>(registry().find_parameter(2520));
  ASSERT_EQ(per->point_count(), 64);
  EXPECT_EQ(per->curve().points[0], 3.067669f);
  apply_titled_row(kWebCategory, "Pelmar - J-Type");
  for (int32_t i = 0; i < 64; ++i) EXPECT_EQ(per->curve().points[i], 0.0f) << i;
}

// A key the body leaves alone keeps the preset default when the reset before
// the body covers it, and whatever it held before when it does not.
TEST(GenericWebBodies, KeysOutsideTheBodyKeepTheResetOrTheirOldValue) {
  struct Case {
    int32_t category;
    const char* title;
    std::vector<int32_t> reset_flags;  // audio items the body does not name
    std::vector<int32_t> kept_flags;   // configuration items the body does not name
  };
  const Case cases[] = {
      {kWebCategory, "Pelmar - 7 Wonders", {14}, {262, 422}},
      {kWebCategory, "Corvane - Orlemere", {2869, 2879, 3915, 3916, 3812}, {422}},
      {kWebCategory, "Sorvik - Filter", {2869, 2879, 3915, 3916, 3812}, {422}},
      {kWebCategory, "Pelmar - J-Type", {2868, 3030, 2782, 2800, 3915, 3182, 2584}, {}},
      {kGenericCategory, "Microphone processor \"Quenby\"", {3030, 3915, 3182, 3812, 3036}, {422}},
  };
  // Every flag flipped away from what it would become, and the engine told:
  // the scope reset starts from what the engine holds.
  auto flip = [](int32_t id) {
    BoolParameter* flag = registry().find_bool(id);
    flag->set_value_text(0, flag->value() ? "0" : "1");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (int32_t id : c.reset_flags) {
      BoolParameter* flag = registry().find_bool(id);
      flag->set_value_text(0, flag->preset_default() ? "0" : "1");
    }
    std::vector<bool> before;
    for (int32_t id : c.kept_flags) {
      flip(id);
      before.push_back(registry().find_bool(id)->value());
    }
    registry().transfer_parameters_to_engine(preset_test::engine());
    apply_titled_row(c.category, c.title);
    for (int32_t id : c.reset_flags) {
      EXPECT_EQ(registry().find_bool(id)->value(), registry().find_bool(id)->preset_default()) << id;
    }
    for (size_t k = 0; k < c.kept_flags.size(); ++k) {
      EXPECT_EQ(registry().find_bool(c.kept_flags[k])->value(), before[k]) << c.kept_flags[k];
      flip(c.kept_flags[k]);
    }
    registry().transfer_parameters_to_engine(preset_test::engine());
  }
}

// Each catalogue row of these presets reaches its own body, by the name the
// body is registered under; the FM rows of the same command ids keep theirs.
TEST(GenericWebBodies, EveryRowRunsItsOwnBody) {
  struct Case {
    int32_t category;
    const char* title;
    const char* body;
    bool built = true;
  };
  const Case cases[] = {
      {kGenericCategory, "Pelmar - 7 Wonders (soft)", "preset_7_wonders"},
      {kWebCategory, "Pelmar - 7 Wonders", "preset_7_wonders"},
      {kFmEuropeCategory, "Pelmar - 7 Wonders FM (50 \u00b5s)", "preset_7_wonders_fm"},
      {kFmUsCategory, "Pelmar - 7 Wonders FM (75 \u00b5s)", "preset_7_wonders_fm"},
      {kWebCategory, "Corvane - Orlemere", "preset_orlemere"},
      {kWebCategory, "Sorvik - Filter", "preset_filter"},
      {kWebCategory, "Pelmar - J-Type", "preset_j_type"},
      {kFmEuropeCategory, "Pelmar - J-Type FM (50 \u00b5s)", "preset_j_type_fm", false},
      {kGenericCategory, "Microphone processor \"Quenby\"", "preset_microphone_processor_quenby"},
      // The GENERIC row of the same command id runs a body of its own.
      {kGenericCategory, "Sorvik - Filter (soft)", "preset_filter_soft", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const int32_t entry = preset_test::row_titled(c.category, c.title);
    ASSERT_GE(entry, 0);
    const int32_t command_id = preset_test::presets().command_id_of(c.category, entry);
    const char* body = nullptr;
    if (c.category == kFmEuropeCategory || c.category == kFmUsCategory) {
      const FmRow* row = find_fm_row(command_id);
      ASSERT_NE(row, nullptr);
      body = c.category == kFmUsCategory && row->body_75us != nullptr ? row->body_75us : row->body;
    } else {
      const GenericWebRow* row = find_generic_web_row(command_id);
      ASSERT_NE(row, nullptr);
      const bool generic = c.category == kGenericCategory;
      EXPECT_EQ(row->flags & (generic ? kNoGenericRow : kNoWebRow), 0);
      body = generic && row->generic_body != nullptr ? row->generic_body : row->web_body;
    }
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body, c.body);
    if (c.built) {
      EXPECT_FALSE(find_preset_body(body).empty());
    }
  }
}

}  // namespace
}  // namespace kalvora::generic_web_bodies_test
