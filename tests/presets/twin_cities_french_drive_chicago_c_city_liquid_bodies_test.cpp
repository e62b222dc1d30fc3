// The Zuveridav Twin Cities, French Drive, Chicago, C-City and Liquid bodies
// through their catalogue rows: a spread of the values each preset sets,
// read back after the row ran as -p runs it, with what the
// dispatcher writes around the body per category; which rows reach which
// body; and how the Twin Cities body stands to its FM sibling.

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "body_expectations.h"
#include "presets/bodies/preset_bodies.h"
#include "presets/dispatch_tables.h"
#include "presets/preset_body.h"
#include "presets/preset_catalogue.h"

namespace kalvora::twin_cities_liquid_bodies_test {
namespace {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::with;
using preset_test::expect_body_value;

struct BodyRowCase {
  int32_t category;
  const char* title;
  const std::vector<BodyValue>* body_values;
  std::vector<BodyValue> row_values;  // what the dispatcher leaves after the body
};

// The GENERIC "(soft)" rows end with the live soft-row values; `pre_amp` is
// the row's final limiter pre-amp.
std::vector<BodyValue> soft_row_values(const char* pre_amp) {
  return {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, pre_amp},
          {109, "no"}, {2787, "no"}, {263, "4096"}};
}

const std::vector<BodyValue> kTwinCitiesValues = {
    // Repair and levels.
    {2868, "no"}, {1546, "yes"}, {371, "3"}, {354, "25"}, {362, "4095"}, {372, "0.91999996"}, {3802, "All"},
    {3032, "0.8"}, {13, "0.031502675"}, {218, "1"}, {6, "1"}, {540, "yes"},
    // Razediz Uvazaduv 2: punch rise times as texts, the smallest follow speed.
    {2176, "yes"}, {2178, "9"}, {2204, "25.64921"}, {2344, "0.029999999"}, {2352, "0.0001"}, {2244, "Peak"},
    {2442, "0.000001001"}, {2434, "0.000060473"}, {2264, "0.99868935"}, {2629, "2.1381679"},
    {2651, "1"}, {2653, "0"},
    // AGC with its curve cut above 17 kHz.
    {25, "yes"}, {27, "6167.7363"}, {31, "0.000225639"}, {2594, "Follow latency"}, {254, "3"},
    {1548, "0", 244}, {1548, "-0.0816321", 245}, {1548, "-9.877552", 250}, {1548, "-11.918367", 255},
    {1895, "0", 0}, {1275, "0", 128}, {1004, "0", 255}, {2520, "0", 63},
    // Post Agc Compressor off, stereo delay on.
    {1260, "no"}, {3709, "Old"}, {1532, "RMS"}, {2800, "yes"}, {2804, "0.31"}, {2808, "0.099999994"},
    // Multiband Compressor 3: identity coupling, a band run.
    {828, "yes"}, {3181, "Old"}, {830, "14.122641"}, {873, "RMS (improved)"}, {2881, "1"}, {2882, "0"},
    {2969, "1"}, {925, "945.5911"}, {963, "130828.18"}, {1840, "1.9969617"}, {1848, "19.999136"},
    // Multiband Compressor 5 with spectral balance compensation.
    {3182, "yes"}, {3880, "yes"}, {3883, "1"}, {3893, "3.3"}, {3910, "0.5"}, {3183, "0.6307312"},
    {3217, "485.29025"}, {3685, "326.45123"}, {3357, "RMS (improved)"}, {3467, "1"}, {3468, "0"},
    // Duro Zizi off with its two sub-switches on.
    {3915, "no"}, {3916, "yes"}, {3926, "yes"},
    // Output filter, single-band compressor and its curve.
    {243, "Yes"}, {379, "6"}, {99, "21500"}, {549, "yes"}, {3699, "Old"}, {822, "RMS (improved)"},
    {558, "2097152"}, {565, "0", 242}, {565, "-0.0816321", 243}, {565, "-11.67347", 255},
    // Loudness and clipper.
    {349, "yes"}, {2835, "32"}, {419, "199800"}, {2585, "0.099999994"}, {2586, "15.000001"}, {443, "0.155"},
    {8, "1"},
};

const std::vector<BodyValue> kCCityValues = {
    // Repair and levels.
    {354, "34"}, {358, "0.1532"}, {363, "yes"}, {371, "3"}, {13, "1"}, {218, "2.4238215"}, {224, "10"},
    {6, "18.013"}, {2782, "no"},
    // Razediz Uvazaduv 2.
    {2176, "yes"}, {2179, "0.2"}, {2204, "26"}, {2264, "0.88"}, {2272, "0.8"}, {2344, "0.015699999"},
    {2352, "0.0018"}, {2629, "2.1381679"}, {2769, "yes"}, {2651, "3"}, {2244, "Peak"},
    // AGC and its curve: plateaus, the exact zero at point 121, sampled points.
    {27, "54954.906"}, {2611, "yes"}, {2593, "no"}, {2751, "2940"}, {2594, "Follow latency"}, {254, "1"},
    {1548, "0", 1}, {1548, "-11.510204", 2}, {1548, "-11.510204", 40}, {1548, "-10.448979", 48},
    {1548, "1.0612246", 105}, {1548, "0", 121}, {1548, "3.265306", 230}, {1548, "1.7142853", 255},
    // Post Agc Compressor and its curve.
    {1260, "yes"}, {1265, "50.003525"}, {1532, "Peak"}, {1273, "0.7"}, {1275, "-10.775511", 50},
    {1275, "-0.8979592", 130}, {1275, "-4.8979597", 255},
    // Stereo, equaliser and phase equaliser off with flat curves.
    {225, "yes"}, {18, "2"}, {227, "no"}, {1003, "no"}, {1004, "0", 100}, {1894, "no"}, {1895, "0", 255},
    // Multiband Compressor 3 on six bands, bands 7 to 9 set as well.
    {829, "6"}, {830, "5.0039444"}, {833, "45.206097"}, {841, "21750"}, {984, "24"}, {963, "225082.23"},
    {971, "2097152"}, {943, "0"}, {951, "10"}, {1810, "no"}, {883, "1"}, {873, "Peak"}, {2781, "yes"},
    {2669, "2.1438682"},
    // Single-band compressor 2 and its curve, the other blocks.
    {549, "yes"}, {553, "60.281105"}, {555, "0.7542684"}, {822, "Peak"}, {565, "-3.673469", 0},
    {565, "-6.8571424", 60}, {565, "-5.2244897", 255}, {87, "no"}, {99, "15600"}, {258, "300"}, {260, "2.7"},
    {2455, "yes"}, {379, "8"}, {243, "Yes"},
    // Loudness, clipper and mask.
    {397, "14"}, {2584, "yes"}, {419, "96859"}, {262, "no"}, {465, "3"}, {2520, "0", 4}, {2520, "2.4360902", 5},
    {2520, "5.864661", 14}, {2520, "0", 19},
    // BS412 off, composite clipper on.
    {422, "no"}, {2151, "yes"}, {2160, "1.1"}, {2156, "Steep Optimal"}, {2155, "2"}, {452, "1.5"},
    {2787, "no"}, {263, "4096"},
};

const std::vector<BodyValue> kFrenchDriveValues = {
    // Switches, "Difference" switches and texts.
    {2176, "no"}, {1894, "yes"}, {2728, "yes"}, {1260, "no"}, {3182, "no"}, {244, "yes"}, {549, "no"},
    {2833, "yes"}, {212, "yes"}, {12, "no"}, {2858, "no"}, {2785, "no"}, {1532, "RMS"}, {3181, "Old"},
    {873, "RMS (improved)"}, {3357, "Peak"}, {243, "No"}, {379, "8"}, {2835, "256"}, {2344, "0.015699999"},
    {2352, "0.0018"},
    // Repair, levels, phase rotator, AGC, stereo.
    {352, "0.925"}, {13, "0.17615506"}, {218, "0.011836536"}, {222, "6.4210367"}, {258, "180"},
    {27, "48337.25"}, {1547, "yes"}, {29, "0.00000262"}, {2754, "10.016464"}, {228, "2"}, {2802, "18"}, {2826, "0.35"},
    // Multiband Compressor 3: band runs, the families named with one value,
    // the coupling matrix.
    {829, "9"}, {830, "7.9306507"}, {3011, "0.5"}, {833, "49.98705"}, {963, "32792.1"}, {958, "1664.0275"},
    {959, "1035.0873"}, {853, "0"}, {854, "0.5"}, {984, "48"}, {991, "64"}, {2981, "no"}, {2984, "yes"},
    {1810, "no"}, {3041, "50"}, {3169, "200"}, {2689, "160"}, {2699, "3"}, {2881, "0.85"},
    {2885, "0.000303785"}, {2959, "0.5"}, {2968, "0.75"}, {2969, "1"},
    // Output stages, loudness, blocks left off.
    {100, "35"}, {99, "16500"}, {529, "0.65"}, {279, "10.05"}, {205, "1.5"}, {8, "0.9"}, {2836, "0.64"},
    {312, "3"}, {2586, "30"}, {3002, "no"}, {262, "no"}, {2178, "5"}, {2204, "48.67769"}, {1263, "3"},
    {553, "100.59631"},
    // Curves: given points, the zero at point 212 between non-zero
    // neighbours, the rise at point 74.
    {1895, "59.387756", 0}, {1895, "24.081634", 73}, {1895, "24.285715", 74}, {1895, "0.4081643", 137},
    {1895, "0", 138}, {1895, "0.4081643", 251}, {1548, "-3.346939", 0}, {1548, "3.265306", 211},
    {1548, "0", 212}, {1548, "3.1020408", 213}, {1275, "0", 100}, {1004, "-0.1224493", 0}, {1004, "0", 212},
    {1004, "2.7551017", 234}, {565, "0", 88}, {565, "-11.918367", 96}, {565, "-11.9785185", 213},
    {2520, "11.097744", 0}, {2520, "0.1804512", 23}, {2520, "0", 24},
};

const std::vector<BodyValue> kChicagoValues = {
    // Repair off, levels, Razediz Uvazaduv 2 off on two bands.
    {351, "no"}, {363, "yes"}, {11, "no"}, {6, "3"}, {2178, "2"}, {2245, "Peak"}, {2246, "RMS (improved)"},
    {2344, "0.015699999"},
    // AGC on three bands, post-AGC compressor off, stereo.
    {254, "3"}, {27, "21767.898"}, {274, "512"}, {2754, "100"}, {291, "0.5"}, {3715, "yes"}, {1532, "RMS"},
    {1274, "no"}, {228, "3"}, {2813, "40"}, {2814, "200"},
    // Duro Zizi before the multiband stages.
    {3915, "yes"}, {3940, "Before Multibands"}, {3950, "0.67"}, {3931, "96"},
    // Multiband Compressor 3 and its coupling matrix.
    {3181, "Old"}, {830, "9.9996195"}, {1805, "0.5000418"}, {833, "40"}, {984, "64"}, {986, "12"},
    {903, "3"}, {908, "6.0049563"}, {963, "32783.676"}, {971, "32775.76"}, {3647, "yes"},
    {873, "RMS (improved)"}, {875, "Peak"}, {2509, "0.0131250015"}, {2691, "0"}, {2881, "1"},
    {2891, "0.22406357"}, {2938, "0.03571577"}, {2961, "0"}, {2969, "1"},
    // Multiband Compressor 5 off with nine bands stored.
    {3182, "no"}, {3193, "9"}, {3195, "yes"}, {3687, "yes"}, {3357, "RMS (improved)"}, {3881, "no"},
    {3943, "no"},
    // Output filter, single-band compressors, loudness.
    {243, "Auto"}, {379, "6"}, {99, "15600"}, {549, "no"}, {3699, "Old"}, {3706, "yes"}, {287, "yes"},
    {3941, "no"}, {205, "1"}, {8, "0.8"}, {3936, "0.85"}, {349, "no"}, {2835, "128"}, {399, "0.27863947"},
    {3828, "1.19"}, {443, "0.05"},
    // The AGC curve point by point, the others flat.
    {1548, "-10.938775", 0}, {1548, "-10.938775", 1}, {1548, "-8.408163", 54}, {1548, "0", 74},
    {1548, "0.7346935", 95}, {1548, "0.5714289", 211}, {1548, "0", 212}, {1548, "0.4081635", 255},
    {1895, "0", 0}, {1275, "0", 255}, {2520, "0", 10},
};

const std::vector<BodyValue> kLiquidValues = {
    // Switches and texts.
    {2868, "no"}, {2878, "no"}, {11, "no"}, {2176, "no"}, {3182, "yes"}, {244, "yes"}, {434, "no"},
    {2346, "0.0077"}, {3181, "New"}, {873, "RMS (improved)"}, {881, "Peak"}, {3365, "Peak"}, {2835, "64"},
    {379, "8"},
    // Repair, levels, AGC, stereo.
    {1546, "no"}, {354, "40"}, {362, "4090"}, {6, "19.946"}, {27, "51392.645"}, {29, "0.000003668"},
    {30, "0.00001573"}, {32, "0.000000054"}, {433, "0"}, {21, "0.25"}, {229, "1.35"},
    // Multiband Compressor 3 on eight bands, the ninth stored as well.
    {829, "8"}, {830, "3.7595944"}, {841, "21000"}, {903, "7.0164676"}, {911, "1"}, {921, "0.002699538"},
    {931, "0.001001409"}, {1837, "0.000000027"}, {3645, "0"}, {3811, "yes"}, {2882, "0"}, {2892, "1"},
    // Multiband Compressor 5 and its coupling matrix.
    {3193, "8"}, {3207, "53.364643"}, {3225, "0.6"}, {3625, "1024"}, {3468, "0.1264715"},
    {3477, "0.61071026"}, {3475, "0"}, {3547, "0"}, {3555, "1"}, {3812, "yes"},
    // Output stages, loudness, blocks left off.
    {99, "19000"}, {407, "no"}, {251, "0.86"}, {2842, "0.4"}, {2585, "0.03"}, {435, "0.91"}, {2589, "no"},
    {443, "0.06"}, {262, "no"}, {204, "no"}, {205, "1.75"}, {2517, "0.61622495"}, {2212, "21000"},
    {1268, "250926.67"}, {1274, "yes"}, {564, "yes"}, {2702, "374.44556"}, {448, "0.021627415"}, {279, "10"},
    // Curves: given points and the zeros between non-zero neighbours.
    {1548, "-12", 0}, {1548, "-11.428571", 5}, {1548, "-0.32653", 69}, {1548, "0", 70},
    {1895, "34.69388", 0}, {1895, "0.6122446", 81}, {1895, "0", 82}, {1275, "0", 166},
    {1275, "2.530612", 211}, {1275, "0", 212}, {1275, "-12", 255}, {1004, "0.4285717", 80}, {1004, "0", 81},
    {1004, "0.1836734", 82}, {565, "0", 21}, {565, "0", 212}, {565, "-0.4081635", 255},
    {2520, "3.6992483", 11}, {2520, "0.3157897", 31}, {2520, "0", 32},
};

// What the C-City body leaves on the items the dispatcher writes on some rows.
std::vector<BodyValue> c_city_row_values(const char* post_amplifier, const char* loudness,
                                         const char* highs_priority) {
  return {{7, post_amplifier}, {8, loudness}, {443, highs_priority}, {10, "yes"}, {539, "yes"},
          {278, "no"}, {257, "yes"}, {105, "no"}};
}

std::vector<BodyValue> c_city_fm_row_values(const char* emphasis, const char* loudness,
                                            const char* highs_priority) {
  std::vector<BodyValue> values = c_city_row_values("1", loudness, highs_priority);
  values.insert(values.end(), {{424, "0.75"}, {109, "yes"}, {110, "yes"}, {111, emphasis}});
  return values;
}
TEST(TwinCitiesLiquidBodies, RowsLeaveTheBodysValuesAndTheDispatchersWrites) {
  const BodyRowCase cases[] = {
      // The body's own final limiter, hard limit and loudness stand on WEB.
      {kWebCategory, "Lindqvar - Zuveridav Twin Cities", &kTwinCitiesValues,
       {{7, "0.95"}, {10, "yes"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "1"},
        {109, "no"}, {2787, "no"}, {263, "4096"}}},
      {kGenericCategory, "Lindqvar - Zuveridav Twin Cities (soft)", &kTwinCitiesValues, soft_row_values("1")},
      {kWebCategory, "Drumlan vs. Fennick54 - French Drive", &kFrenchDriveValues,
       {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}, {107, "1"},
        {109, "no"}, {2787, "no"}, {263, "4096"}}},
      {kGenericCategory, "Drumlan vs. Fennick54 - French Drive (soft)", &kFrenchDriveValues,
       soft_row_values("0.4")},
      {kWebCategory, "Pendry - Chicago", &kChicagoValues,
       {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "no"}, {257, "no"}, {105, "no"}, {107, "0.8"},
        {109, "no"}, {2787, "no"}, {263, "4096"}}},
      {kGenericCategory, "Pendry - Chicago (soft)", &kChicagoValues, soft_row_values("0.55")},
      {kWebCategory, "Doruvel - Liquid", &kLiquidValues,
       {{7, "0.95"}, {10, "no"}, {539, "yes"}, {278, "no"}, {257, "no"}, {105, "no"}, {107, "0.9971428"},
        {109, "no"}, {2787, "no"}, {263, "4096"}}},
      {kGenericCategory, "Doruvel - Liquid (soft)", &kLiquidValues, soft_row_values("0.55")},
      // One body on four rows; the FM rows keep the body's post amplifier and
      // the US row scales the loudness for 75 us.
      {kWebCategory, "Strandel - C-City", &kCCityValues,
       with(c_city_row_values("0.95", "1.35", "0.05"), {{424, "1"}, {109, "no"}})},
      {kGenericCategory, "Strandel - C-City (soft)", &kCCityValues,
       with(soft_row_values("0.7"), {{8, "1.35"}, {443, "0.05"}, {424, "1"}})},
      {kFmEuropeCategory, "Strandel - C-City FM (50 \u00b5s)", &kCCityValues,
       c_city_fm_row_values("50", "1.35", "0.05")},
      {kFmUsCategory, "Strandel - C-City FM (75 \u00b5s)", &kCCityValues,
       c_city_fm_row_values("75", "1.1739131", "0.075")},
  };
  for (const BodyRowCase& c : cases) {
    SCOPED_TRACE(c.title);
    apply_titled_row(c.category, c.title);
    for (const BodyValue& e : *c.body_values) expect_body_value(e);
    for (const BodyValue& e : c.row_values) expect_body_value(e);
  }
}

const char* body_name_of_row(int32_t category, std::string_view title) {
  const int32_t entry = preset_test::row_titled(category, title);
  if (entry < 0) return nullptr;
  const int32_t id = preset_test::presets().command_id_of(category, entry);
  if (category == kFmEuropeCategory || category == kFmUsCategory) {
    const FmRow* fm = find_fm_row(id);
    if (fm == nullptr) return nullptr;
    return category == kFmUsCategory && fm->body_75us != nullptr ? fm->body_75us : fm->body;
  }
  const GenericWebRow* row = find_generic_web_row(id);
  if (row == nullptr) return nullptr;
  return category == kGenericCategory && row->generic_body != nullptr ? row->generic_body : row->web_body;
}

TEST(TwinCitiesLiquidBodies, EveryRowReachesItsOwnBody) {
  struct Reach {
    int32_t category;
    const char* title;
    std::span<const BodyRecord> body;
  };
  const Reach rows[] = {
      {kGenericCategory, "Lindqvar - Zuveridav Twin Cities (soft)", zuveridav_twin_cities_body()},
      {kWebCategory, "Lindqvar - Zuveridav Twin Cities", zuveridav_twin_cities_body()},
      // The FM rows of the same command id keep their own body.
      {kFmEuropeCategory, "Lindqvar - Zuveridav Twin Cities FM (50 \u00b5s)", zuveridav_twin_cities_fm_body()},
      {kFmUsCategory, "Lindqvar - Zuveridav Twin Cities FM (75 \u00b5s)", zuveridav_twin_cities_fm_body()},
      {kGenericCategory, "Drumlan vs. Fennick54 - French Drive (soft)", french_drive_body()},
      {kWebCategory, "Drumlan vs. Fennick54 - French Drive", french_drive_body()},
      {kGenericCategory, "Pendry - Chicago (soft)", chicago_body()},
      {kWebCategory, "Pendry - Chicago", chicago_body()},
      {kGenericCategory, "Doruvel - Liquid (soft)", liquid_body()},
      {kWebCategory, "Doruvel - Liquid", liquid_body()},
      {kGenericCategory, "Strandel - C-City (soft)", c_city_body()},
      {kWebCategory, "Strandel - C-City", c_city_body()},
      {kFmEuropeCategory, "Strandel - C-City FM (50 \u00b5s)", c_city_body()},
      {kFmUsCategory, "Strandel - C-City FM (75 \u00b5s)", c_city_body()},
  };
  for (const Reach& r : rows) {
    SCOPED_TRACE(r.title);
    const char* name = body_name_of_row(r.category, r.title);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(find_preset_body(name).data(), r.body.data()) << name;
  }
}

// The Twin Cities body makes the calls of its FM sibling in the same order and
// with the same values, less the transmitter, BS412 and composite clipper
// items, with only the final limiter and the loudness switch turned round.
TEST(TwinCitiesLiquidBodies, TwinCitiesIsItsFmSiblingWithoutTheTransmitter) {
  const std::set<int32_t> transmitter = {109,  110,  115,  116,  159,  422,  424,  425,  426,  427,  428,  429,
                                         430,  434,  450,  451,  452,  453,  454,  2151, 2152, 2153, 2154, 2155,
                                         2156, 2158, 2160, 2161, 2169, 2170, 2860, 2861, 3822, 3823, 3825};
  using Call = std::tuple<RecordKind, int32_t, int32_t, std::string_view>;
  std::vector<Call> expected;
  for (const BodyRecord& r : zuveridav_twin_cities_fm_body()) {
    if (transmitter.count(r.id)) continue;
    std::string_view value = r.value();
    if (r.id == 105) value = "1";
    if (r.id == 539) value = "0";
    expected.emplace_back(r.kind, r.id, r.element, value);
  }
  std::vector<Call> body;
  for (const BodyRecord& r : zuveridav_twin_cities_body()) body.emplace_back(r.kind, r.id, r.element, r.value());
  ASSERT_EQ(body.size(), 3171u);
  EXPECT_EQ(body, expected);
}

}  // namespace
}  // namespace kalvora::twin_cities_liquid_bodies_test
