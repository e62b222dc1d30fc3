// The Expression, Velmoor, The French Touch, Fat Bastard and Solar Walk bodies
// through their catalogue rows as -p applies them: a spread of each body's
// given values read back from the registry, what the dispatcher writes after
// the body on the WEB/DAB/HD and GENERIC rows, which rows reach which body,
// and what a body leaves to the reset before it.

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "body_expectations.h"
#include "params/eq_curve_parameter.h"
#include "params/parameter_registry.h"
#include "params/reset_modes.h"
#include "presets/bodies/preset_bodies.h"
#include "presets/dispatch_tables.h"
#include "presets/preset_body.h"
#include "presets/preset_catalogue.h"

namespace kalvora {
namespace expression_velmoor_fennick_test {
namespace {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::band_run;
using preset_test::joined;
using preset_test::registry_texts;
using preset_test::expect_body_value;
using preset_test::presets;
using preset_test::registry;
using preset_test::row_titled;

// The items the GENERIC rows' live writes replace, and the body's own value
// of each, which the WEB/DAB/HD row keeps; null where the body leaves one open.
struct OwnOutputValues {
  const char* hard_limit;      // 10
  const char* extra_loudness;  // 539
  const char* lossy;           // 278
  const char* phase_rotator;   // 257
  const char* final_limiter;   // 105
  const char* final_pre_amp;   // 107
};

struct BodyCase {
  const char* web_title;
  const char* generic_title;    // null: no GENERIC row
  const char* generic_pre_amp;  // live Final Limiter pre-amp of the GENERIC row
  OwnOutputValues own;
  std::vector<BodyValue> values;
};
const std::vector<BodyCase>& body_cases() {
  static const std::vector<BodyCase> cases = {
      {"Doruvel - Expression", nullptr, nullptr, {"no", "yes", "no", "no", "no", nullptr},
       joined({
           {
               // The read-back clears the PNR data flag the body sets; the DC
               // removal lies outside the reset and is the body's.
               {2878, "no"}, {262, "no"},
               // Repair and levels: quality on its maximum.
               {2868, "no"}, {351, "yes"}, {354, "40"}, {358, "0.25"}, {371, "3"}, {3802, "All"}, {6, "23.051"},
               {540, "yes"}, {2344, "0.015699999"}, {2352, "0.0018"}, {2252, "Peak"},
               // Phase equaliser and AGC with their curves.
               {3018, "0.5"}, {1895, "35.5102", 0}, {1895, "0.6122446", 81}, {1895, "0", 82}, {1895, "0", 255},
               {254, "2"}, {27, "51392.645"}, {30, "0.00000786"}, {2594, "Follow latency"}, {432, "5"},
               {1548, "0", 218}, {1548, "-2.6938777", 219}, {1548, "-4.979592", 220}, {1548, "-12", 255},
               // Post Agc Compressor, stereo stages, equaliser (off, curve set).
               {3709, "New"}, {1532, "RMS (improved)"}, {1275, "-11.918367", 0}, {1275, "-12", 219},
               {17, "60"}, {2816, "20000"}, {2817, "0.5"}, {1003, "no"}, {1004, "4.102041", 59},
               {1004, "0", 81}, {1004, "0.1836734", 82},
               // Multiband Compressor 3: band 9 lies beyond the eight in use,
               // its threshold below the item's range.
               {3181, "Old"}, {829, "8"}, {830, "4.5435743"}, {901, "1"}, {1813, "no"}, {2669, "10"},
               {3357, "Peak"}, {3699, "Old"}, {565, "-7.510204", 69}, {565, "0", 212},
               // Output filter, bass boost, clipper and its curve.
               {100, "30"}, {243, "Yes"}, {379, "8"}, {2857, "0.5"}, {2835, "64"}, {3828, "1.19"},
               {2585, "0.03"}, {2520, "3.6992483", 13}, {2520, "0.3157897", 31}, {2520, "0", 32},
           },
           band_run(873, {"RMS (improved)", "RMS (improved)", "RMS (improved)", "RMS (improved)", "RMS (improved)",
                          "RMS (improved)", "RMS (improved)", "RMS (improved)", "Peak"}),
           band_run(963, {"19543.314", "17349.555", "15445.06", "14610.243", "13745.284", "11848.134", "11476.565",
                          "8203.705", "8192"}),
       })},
      {"Marlo & Venko - Velmoor", "Marlo & Venko - Velmoor (soft)", "0.75", {"yes", "yes", "yes", "yes", "yes", "1"},
       joined({
           {
               // Repair, levels and Razediz Uvazaduv 2 (off, values stored).
               {2868, "no"}, {351, "no"}, {353, "1"}, {371, "3"}, {2782, "yes"}, {2784, "2"}, {13, "0.017912947"},
               {224, "8.600145"}, {6, "15.865"}, {2176, "no"}, {2178, "7"}, {2346, "0.0077"}, {2250, "RMS (improved)"},
               {2251, "Peak"},
               // Phase stages; the flat phase equaliser curve.
               {2455, "yes"}, {260, "3.25"}, {332, "128"}, {1894, "no"}, {1895, "0", 0}, {1895, "0", 255},
               // AGC with its side chain stored while its switch is off.
               {254, "2"}, {29, "0.000006229"}, {2594, "2048"}, {270, "2.38"}, {2751, "10000"}, {1547, "no"},
               {1548, "-12", 25}, {1548, "7.510203838", 187}, {1548, "7.510203838", 210},
               // Post Agc Compressor: its type is not set and stays "Old".
               {1268, "250926.67"}, {1532, "Peak"}, {1850, "70.36522"}, {3709, "Old"}, {1275, "2.775510311", 0},
               {1275, "-12", 255},
               // Stereo, equaliser peaks and floor.
               {14, "yes"}, {226, "no"}, {2817, "0.43"}, {2826, "0.4"}, {1004, "5.571428776", 62},
               {1004, "-0.122449301", 93}, {1004, "0", 150},
               // Multiband Compressor 3: six bands, bands 8 and 9 below the
               // threshold range; the old multiband compressor's band values.
               {3181, "Old"}, {829, "6"}, {1890, "1.416512"}, {1881, "0.8"}, {900, "1"}, {901, "1"}, {1817, "no"},
               {881, "Peak"}, {1872, "0.4"}, {455, "1"}, {456, "7"},
               // Output filter, bass boost, Singleband Compressor 2.
               {379, "2"}, {243, "Yes"}, {2857, "0.56"}, {253, "no"}, {3699, "Old"}, {822, "RMS (improved)"},
               {2702, "66.75382"}, {565, "-0.0816321", 120}, {565, "-12", 255},
               // Output end and clipper.
               {279, "25.03"}, {204, "no"}, {8, "1.2"}, {2835, "2048"}, {2590, "2"}, {395, "200"}, {434, "no"},
               {2520, "0", 63},
           },
           band_run(833, {"54.739204", "109.70997", "250.02835", "975.0531", "3700.083", "7500.8784"}),
           band_run(963, {"73472", "116135.24", "156466.92", "154372.78", "65560.89", "58964.195"}),
           band_run(436, {"no", "no", "yes", "yes"}),
       })},
      {"Fennick 54 - The French Touch", "Fennick 54 - The French Touch (soft)", "0.35",
       {"yes", "yes", "yes", "yes", "no", "1"},
       joined({
           {
               // Repair: analogue input declipped, noise gate, the
               // delossifier's sub-switches stored under its off switch.
               {351, "yes"}, {356, "yes"}, {360, "0.79"}, {371, "3"}, {3030, "no"}, {2782, "no"}, {3961, "yes"},
               {13, "0.07195498"}, {221, "0.011836536"}, {222, "2.829309"}, {6, "7.594"}, {2344, "0.015699999"},
               // Phase stages and their curve.
               {258, "150"}, {261, "0.9"}, {333, "0"}, {3016, "2"}, {1895, "59.183673469", 1},
               {1895, "0.071428571", 143}, {1895, "0", 144},
               // AGC and its side chain's single 0 at 6299 Hz.
               {254, "3"}, {32, "0.000210365"}, {433, "1.28"}, {2594, "Follow latency"}, {2729, "55"},
               {1548, "0", 74}, {1548, "-11.997", 152}, {1548, "-8.081632653", 211}, {1548, "0", 212},
               {1548, "-7.755101681", 255}, {1260, "no"}, {1275, "0", 212}, {1275, "0.571428478", 255},
               // Stereo stages and the equaliser curve.
               {227, "yes"}, {226, "yes"}, {228, "2.5"}, {2802, "18"}, {2816, "5432"}, {1004, "0.244898006", 211},
               {1004, "0", 212}, {1004, "0.612244785", 213}, {1004, "0.0612249", 255},
               // Duro Zizi between the multiband compressors.
               {3940, "Between Multibands"}, {3926, "yes"}, {3922, "9.756667"}, {3932, "20"},
               // Multiband Compressor 3: six bands limited before compression.
               {3181, "Old"}, {829, "6"}, {830, "19.84467"}, {3014, "0.15"}, {901, "1"}, {879, "Peak"},
               {841, "21750"}, {871, "0"}, {948, "32"},
               // Multiband Compressor 5 with spectral balance compensation.
               {3193, "4"}, {3812, "yes"}, {3881, "yes"}, {3905, "3"}, {3210, "15000"}, {3329, "12679.07"},
               {3360, "RMS (improved)"}, {3690, "no"},
               // Output filter, bass boost, Singleband Compressor 2.
               {3953, "no"}, {243, "No"}, {379, "6"}, {2857, "0.02"}, {3699, "Old"}, {553, "2.1964905"},
               {1887, "1.2657769"}, {565, "-12", 1}, {565, "-11.183673469", 18}, {565, "0", 100},
               // Output end and clipper with its curve.
               {3941, "no"}, {279, "10"}, {8, "0.71"}, {2835, "32"}, {545, "0.16"}, {3002, "no"},
               {2520, "11.097744361", 0}, {2520, "0.180451128", 23}, {2520, "0", 63},
           },
           band_run(3647, {"yes", "yes", "yes", "yes", "yes", "yes", "no", "no", "no"}),
           band_run(913, {"113.97725", "113.97725", "64.730034", "34.568737", "9.544481", "4.0265775"}),
       })},
      {"Fennick 54 - Fat Bastard", "Fennick 54 - Fat Bastard (soft)", "0.35", {"yes", "yes", "yes", "yes", "no", "1"},
       joined({
           {
               // Repair and levels.
               {351, "yes"}, {1546, "no"}, {357, "3"}, {13, "0.13962746"}, {224, "2.8568616"}, {6, "10.066"},
               {2176, "no"}, {2352, "0.0018"},
               // Phase stages and the phase equaliser's own curve.
               {261, "0.9"}, {3018, "0.5"}, {1895, "30.408163265", 0}, {1895, "30.408163265", 1},
               {1895, "0.306122449", 141}, {1895, "0", 142}, {1895, "0", 255},
               // AGC with the new-style bass and highs AGC, side chain ripple.
               {4005, "52.364243"}, {330, "yes"}, {2728, "yes"}, {2748, "yes"}, {2751, "1945"},
               {1548, "-0.163265306", 76}, {1548, "0.163265306", 77}, {1548, "-12", 122}, {1548, "0", 212},
               // Sections that are off keep their side chains.
               {1260, "no"}, {1274, "yes"}, {1275, "0", 212}, {549, "no"}, {564, "yes"}, {565, "0", 255},
               // Stereo blocks off, stereo delay, Duro Zizi.
               {227, "no"}, {226, "no"}, {2806, "0.04"}, {3930, "120"}, {3921, "12"},
               // Multiband Compressor 3: six slow bands without limiting first.
               {829, "6"}, {830, "10.467771"}, {1882, "2.4430242"}, {901, "1"}, {3647, "no"}, {3652, "no"},
               {948, "32"}, {878, "RMS (improved)"},
               // Multiband Compressor 5: band 1 at 40 Hz, nine knees.
               {3193, "4"}, {3207, "40"}, {3345, "10"}, {3812, "yes"}, {3617, "32766.275"}, {3196, "0.35"},
               // Output filter, clipper and its curve.
               {99, "16000"}, {379, "6"}, {8, "0.5"}, {2835, "256"}, {2856, "0.92"}, {409, "6"}, {419, "123561"},
               {2584, "no"}, {2520, "11.368421053", 8},
           },
           band_run(903, {"10.346183", "5.453239", "5.111112", "5.5089507", "5.5061316", "5.5061316"}),
           band_run(923, {"639.4962", "603.22235", "556.713", "535.3245", "428.25082", "416.87772"}),
       })},
      {"Fennick 54 - Solar Walk (Dub, IDM, Ambient)", "Fennick 54 - Solar Walk (soft) (Dub, IDM, Ambient)", "0.4",
       {"no", "yes", "no", "yes", "no", nullptr},
       joined({
           {
               // Repair off, unity pre amplifier; sub-switches under off
               // switches are stored.
               {351, "no"}, {371, "3"}, {11, "no"}, {3961, "yes"}, {3915, "no"}, {3916, "yes"}, {6, "1"},
               // Razediz Uvazaduv 2: nine bands, on their maxima.
               {2176, "yes"}, {2178, "9"}, {2517, "0.2964831"}, {2204, "26"}, {2254, "4"}, {2346, "0.0062"},
               {2352, "0.0018"}, {2452, "2.9"}, {2659, "3"}, {2621, "40"}, {2629, "2.1381679"},
               // Phase stages and the phase equaliser curve.
               {332, "10"}, {260, "4"}, {1895, "19.795918", 15}, {1895, "19.795918", 16}, {1895, "0.2040803", 112},
               {1895, "0", 118},
               // AGC and its side chain with the odd 0 at point 209.
               {4005, "4.4575963"}, {444, "0.3"}, {431, "no"}, {2749, "0.06"}, {2752, "3"}, {1548, "0", 117},
               {1548, "-4.979592", 155}, {1548, "0.0816329", 208}, {1548, "0", 209}, {1548, "0.0816329", 210},
               {1548, "0", 212}, {1275, "0", 100},
               // Stereo boost and the equaliser's plateaus.
               {227, "yes"}, {231, "yes"}, {229, "2"}, {2800, "no"}, {1004, "1.2857141", 64},
               {1004, "2.6938777", 211}, {1004, "0", 212}, {1004, "2.6938777", 213},
               // Multiband Compressor 3: four slow bands.
               {3181, "Old"}, {829, "4"}, {1881, "1"}, {936, "25"}, {956, "9336.351"}, {2699, "3"},
               {3182, "no"}, {98, "no"}, {379, "6"}, {244, "no"},
               // Clipper and the "PER" curve's odd 0 at point 53.
               {8, "0.45"}, {2835, "32"}, {419, "195812"}, {280, "0.0525"}, {3002, "yes"}, {2520, "12", 52},
               {2520, "0", 53}, {2520, "11.954887", 54}, {2520, "12", 63},
           },
           band_run(913, {"800.4192", "678.1357", "509.49353", "387.1125"}),
           band_run(873, {"RMS (improved)", "RMS (improved)", "RMS (improved)", "RMS (improved)"}),
       })},
  };
  return cases;
}

void expect_own(const char* text, int32_t id) {
  if (text != nullptr) expect_body_value({id, text});
}

// Every row of each body: the body's values, then what the dispatcher writes.
TEST(ExpressionVelmoorFennickBodies, RowsLeaveTheBodysValuesAndTheDispatchersWrites) {
  for (const BodyCase& c : body_cases()) {
    {
      SCOPED_TRACE(c.web_title);
      apply_titled_row(kWebCategory, c.web_title);
      for (const BodyValue& e : c.values) expect_body_value(e);
      expect_body_value({7, "0.95"});
      expect_own(c.own.hard_limit, 10);
      expect_own(c.own.extra_loudness, 539);
      expect_own(c.own.lossy, 278);
      expect_own(c.own.phase_rotator, 257);
      expect_own(c.own.final_limiter, 105);
      expect_own(c.own.final_pre_amp, 107);
      expect_body_value({109, "no"});
      expect_body_value({263, "4096"});
    }
    if (c.generic_title == nullptr) continue;
    SCOPED_TRACE(c.generic_title);
    apply_titled_row(kGenericCategory, c.generic_title);
    for (const BodyValue& e : c.values) expect_body_value(e);
    expect_body_value({7, "0.92"});
    expect_body_value({10, "no"});
    expect_body_value({539, "no"});
    expect_body_value({278, "no"});
    expect_body_value({257, "no"});
    expect_body_value({105, "yes"});
    expect_body_value({107, c.generic_pre_amp});
    expect_body_value({109, "no"});
  }
}

struct RowBody {
  int32_t category;
  const char* title;
  std::span<const BodyRecord> body;
};

TEST(ExpressionVelmoorFennickBodies, EveryRowReachesItsOwnBody) {
  const RowBody rows[] = {
      {kWebCategory, "Doruvel - Expression", expression_body()},
      {kGenericCategory, "Marlo & Venko - Velmoor (soft)", velmoor_body()},
      {kWebCategory, "Marlo & Venko - Velmoor", velmoor_body()},
      {kGenericCategory, "Fennick 54 - The French Touch (soft)", the_french_touch_body()},
      {kWebCategory, "Fennick 54 - The French Touch", the_french_touch_body()},
      {kGenericCategory, "Fennick 54 - Fat Bastard (soft)", fat_bastard_body()},
      {kWebCategory, "Fennick 54 - Fat Bastard", fat_bastard_body()},
      {kGenericCategory, "Fennick 54 - Solar Walk (soft) (Dub, IDM, Ambient)", solar_walk_body()},
      {kWebCategory, "Fennick 54 - Solar Walk (Dub, IDM, Ambient)", solar_walk_body()},
  };
  for (const RowBody& row : rows) {
    SCOPED_TRACE(row.title);
    const int32_t entry = row_titled(row.category, row.title);
    ASSERT_GE(entry, 0);
    const GenericWebRow* gw = find_generic_web_row(presets().command_id_of(row.category, entry));
    ASSERT_NE(gw, nullptr);
    const char* name =
        row.category == kGenericCategory && gw->generic_body != nullptr ? gw->generic_body : gw->web_body;
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(find_preset_body(name).data(), row.body.data()) << name;
  }
}

// The two rows of one body differ only where the GENERIC row writes live.
// Items the body leaves to the reset can carry crossover values the preset
// before left behind (the limiter attack distortions of Multiband Compressor
// 3 differ after the first preset since start-up), so both rows are compared
// after the body has run once.
TEST(ExpressionVelmoorFennickBodies, FatBastardRowsDifferOnlyInTheLiveWrites) {
  apply_titled_row(kGenericCategory, "Fennick 54 - Fat Bastard (soft)");
  apply_titled_row(kWebCategory, "Fennick 54 - Fat Bastard");
  const auto web = registry_texts();
  apply_titled_row(kGenericCategory, "Fennick 54 - Fat Bastard (soft)");
  const auto generic = registry_texts();
  ASSERT_EQ(web.size(), generic.size());
  std::vector<int32_t> differing;
  for (const auto& [key, text] : web)
    if (generic.at(key) != text) differing.push_back(key.first);
  EXPECT_EQ(differing, (std::vector<int32_t>{7, 10, 105, 107, 257, 278, 539}));
}

// Velmoor's curves hold runs of six or more equal points exactly where the
// preset has them.
TEST(ExpressionVelmoorFennickBodies, VelmoorCurvesHoldTheirEqualRunsOnly) {
  struct CurveRuns {
    int32_t id;
    std::vector<std::pair<int32_t, int32_t>> runs;
  };
  const CurveRuns curves[] = {
      {1275, {{71, 76}, {196, 212}}},
      {1004, {{88, 97}, {99, 219}, {242, 250}}},
      {565, {{2, 9}, {22, 34}, {55, 62}, {108, 147}}},
      {1548, {{0, 25}, {187, 210}}},
      {1895, {{0, 255}}},
      {2520, {{0, 63}}},
  };
  apply_titled_row(kWebCategory, "Marlo & Venko - Velmoor");
  for (const CurveRuns& c : curves) {
    const auto* curve = static_cast<EqCurveParameter*>(registry().find_parameter(c.id));
    ASSERT_NE(curve, nullptr);
    const float* points = curve->curve().points;
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t i = 0; i < curve->point_count();) {
      int32_t j = i;
      while (j + 1 < curve->point_count() && points[j + 1] == points[i]) ++j;
      if (j - i + 1 >= 6) runs.emplace_back(i, j);
      i = j + 1;
    }
    EXPECT_EQ(runs, c.runs) << "curve " << c.id;
  }
}

// What a body leaves out comes from the reset before it, not from the
// settings before the preset: Velmoor sets nothing of Duro Zizi, Multiband
// Compressor 5 or the compressor types. The DC removal, outside the reset,
// is the body's own; Expression's PNR data flag does not outlast the preset.
TEST(ExpressionVelmoorFennickBodies, LeftOutItemsTakeThePresetDefaults) {
  const std::pair<int32_t, const char*> changed[] = {
      {3915, "1"}, {3182, "1"}, {3193, "2"}, {3217, "123"}, {3709, "New"}, {3699, "New"}, {3036, "1"},
  };
  std::map<int32_t, std::string> defaults;
  for (const auto& [id, text] : changed) {
    Parameter* item = registry().find_parameter(id);
    ASSERT_NE(item, nullptr) << id;
    item->reset_to_default(kResetToPresetDefault);
    defaults[id] = std::string(item->value_text(0).value_or(""));
    item->set_value_text(0, text);
    if (defaults[id] == text) item->set_value_text(0, "0");
    ASSERT_NE(item->value_text(0).value_or(""), defaults[id]) << id;
  }
  registry().find_parameter(262)->set_value_text(0, "1");
  // The row starts by reading the engine back: what the user set is there.
  registry().transfer_parameters_to_engine(preset_test::engine());
  apply_titled_row(kWebCategory, "Marlo & Venko - Velmoor");
  for (const auto& [id, text] : defaults) EXPECT_EQ(registry().find_parameter(id)->value_text(0), text) << id;
  expect_body_value({262, "no"});
  registry().find_parameter(262)->set_value_text(0, "1");
  registry().transfer_parameters_to_engine(preset_test::engine());
  apply_titled_row(kWebCategory, "Doruvel - Expression");
  expect_body_value({262, "no"});
  expect_body_value({2878, "no"});
}

}  // namespace
}  // namespace expression_velmoor_fennick_test
}  // namespace kalvora
