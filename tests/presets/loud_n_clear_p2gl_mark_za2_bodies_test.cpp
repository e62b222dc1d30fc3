// The Loud 'n Clear, P2GL, Mark, ZA2 and ZA2 Urban bodies through their
// catalogue rows as -p applies them: given values read back from the
// registry, and what the dispatcher writes after each body on its rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "body_expectations.h"
#include "presets/preset_catalogue.h"

namespace kalvora {
namespace {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::with;
using preset_test::expect_body_value;

struct GarvishRowCase {
  int32_t category;
  const char* title;  // UTF-8
  std::vector<BodyValue> values;
};

// Values of the Loud 'n Clear body that every one of its rows keeps.
const std::vector<BodyValue>& loud_n_clear_common() {
  static const std::vector<BodyValue> values = {
      // Head, repair, AGC.
      {115, "8.08"}, {422, "no"}, {450, "0.000022565"}, {6, "10"}, {352, "0.925"}, {371, "3"}, {362, "4090"},
      {224, "1.1078262"}, {313, "no"}, {27, "33305.008"}, {254, "3"}, {32, "0.000276211"}, {1548, "0", 128},
      {343, "0.00214576"}, {1532, "RMS"}, {1268, "2097152"}, {1274, "no"}, {228, "3.98"}, {225, "no"},
      // Equaliser curve: 3 k / 49 dB, set while the equaliser is off.
      {1003, "no"}, {1004, "7.5306125", 0}, {1004, "0.06122449", 75}, {1004, "0", 76}, {1004, "0", 210},
      {1004, "0.18367347", 211}, {1004, "9", 255},
      // Multiband Compressor 3: six bands, band values set above the count.
      {830, "52.4"}, {829, "6"}, {833, "60"}, {838, "16855.967"}, {839, "16855.967"}, {841, "22000"},
      {897, "4096.9688"}, {867, "1.67"}, {873, "Peak"}, {881, "Peak"}, {1810, "no"}, {993, "32"}, {991, "32"},
      // Multiband Compressor (ten bands, named -1 to 8).
      {33, "yes"}, {90, "yes"}, {320, "43.06640625"}, {329, "15000"}, {44, "10000"}, {74, "1.4"},
      // Output stages and the clipper.
      {243, "Auto"}, {379, "6"}, {529, "1.52"}, {260, "4"}, {332, "112"}, {549, "no"}, {822, "RMS"},
      {565, "0", 255}, {281, "no"}, {287, "yes"}, {206, "no"}, {205, "1.75"}, {419, "131072"}, {212, "no"},
      {400, "0.01"}, {548, "yes"},
  };
  return values;
}
class LoudNClearRows : public testing::TestWithParam<GarvishRowCase> {};

TEST_P(LoudNClearRows, GivenValuesAndTheRowsOwnSteps) {
  const GarvishRowCase& c = GetParam();
  apply_titled_row(c.category, c.title);
  for (const BodyValue& v : loud_n_clear_common()) expect_body_value(v);
  for (const BodyValue& v : c.values) expect_body_value(v);
}

// Web: post amplifier 0.95, FM transmitter off. Soft: the GENERIC row's live
// values. FM: the body's post amplifier 1, a 16400 Hz low-pass, BS412 input
// amplification 0.94 and the category's pre-emphasis over the body's 75 us.
INSTANTIATE_TEST_SUITE_P(
    Rows, LoudNClearRows,
    testing::Values(
        GarvishRowCase{kWebCategory, "Garvish - Loud 'n Clear",
                       with({}, {{7, "0.95"}, {109, "no"}, {10, "yes"}, {539, "yes"}, {278, "no"}, {257, "yes"},
                                 {105, "yes"}, {107, "0.74"}, {99, "17219"}, {424, "1"}, {8, "3.81"}})},
        GarvishRowCase{kGenericCategory, "Garvish - Loud 'n Clear (soft)",
                       with({}, {{7, "0.92"}, {109, "no"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"},
                                 {105, "yes"}, {107, "0.9"}, {99, "17219"}})},
        GarvishRowCase{kFmEuropeCategory, "Garvish - Loud 'n Clear FM (50 \u00b5s)",
                       with({}, {{7, "1"}, {109, "yes"}, {110, "yes"}, {111, "50"}, {99, "16400"}, {424, "0.94"},
                                 {10, "yes"}, {539, "yes"}})},
        GarvishRowCase{kFmUsCategory, "Garvish - Loud 'n Clear FM (75 \u00b5s)",
                       with({}, {{7, "1"}, {109, "yes"}, {111, "75"}, {99, "16400"}, {424, "0.94"}})}));

// The closing call re-spaces the band-centre defaults of Multiband
// Compressor 3 for six bands and resets the items that derive from them.
TEST(LoudNClearBody, ClosingCallDecidesTheBandTimes) {
  apply_titled_row(kWebCategory, "Garvish - Loud 'n Clear");
  // RMS block size: min(40, 2 + 1000 r / f), r = (15000 / 50)^(1/5).
  EXPECT_FLOAT_EQ(preset_test::float_value(2661), 40.0f);
  EXPECT_NEAR(preset_test::float_value(2662), 21.56, 0.01);
  EXPECT_NEAR(preset_test::float_value(2665), 2.65, 0.01);
  // Limiter attack distortion: f / 16000 within 0.002 to 0.04.
  EXPECT_NEAR(preset_test::float_value(2507), 0.0025, 1e-6);
  EXPECT_NEAR(preset_test::float_value(2508), 0.01, 1e-6);
  EXPECT_NEAR(preset_test::float_value(2509), 0.030625, 1e-6);
  EXPECT_NEAR(preset_test::float_value(2512), 0.04, 1e-6);
}

// The GENERIC and WEB/DAB/HD rows of the other four bodies: the values both
// rows keep, then each row's own.
struct SharedBodyCase {
  const char* web_title;  // the GENERIC row adds " (soft)"
  std::vector<BodyValue> shared;
  std::vector<BodyValue> web;
  std::vector<BodyValue> generic;
};

class GenericWebBodies : public testing::TestWithParam<SharedBodyCase> {};

TEST_P(GenericWebBodies, GivenValuesAndTheRowsOwnSteps) {
  const SharedBodyCase& c = GetParam();
  for (int32_t category : {kWebCategory, kGenericCategory}) {
    const bool generic = category == kGenericCategory;
    SCOPED_TRACE(generic ? "GENERIC" : "WEB/DAB/HD");
    apply_titled_row(category, std::string(c.web_title) + (generic ? " (soft)" : ""));
    for (const BodyValue& v : c.shared) expect_body_value(v);
    for (const BodyValue& v : generic ? c.generic : c.web) expect_body_value(v);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, GenericWebBodies,
    testing::Values(SharedBodyCase{
        "Ulmstead - P2GL",
        {// Repair: 0.99 lies above the slider range and is kept.
         {2868, "no"}, {1546, "yes"}, {352, "0.925"}, {355, "0.99"}, {371, "3"}, {3802, "All"}, {3980, "600"},
         {218, "1.2553443"}, {6, "0.53"},
         // Razediz Uvazaduv 2 and the phase stages.
         {2178, "9"}, {2212, "14765"}, {2272, "1.4417578"}, {2344, "0.015699999"}, {2352, "0.0018"},
         {2244, "Peak"}, {2215, "32"}, {2455, "no"}, {258, "510"}, {1895, "0", 20}, {1895, "0.1166184", 23},
         {1895, "41.22449", 53}, {1895, "1.2244892", 85}, {1895, "0", 86},
         // AGC, stereo, Duro Zizi.
         {254, "2"}, {2594, "Follow latency"}, {2751, "6200"}, {1548, "0", 200}, {1532, "RMS"}, {1260, "no"},
         {20, "0.85555553"}, {2817, "0.5"}, {3940, "Before Multibands"}, {3932, "3.8075"},
         // Multiband Compressor 3: four bands, values above the count.
         {3181, "Old"}, {829, "4"}, {833, "200.45856"}, {837, "16500"}, {874, "RMS (improved)"}, {878, "Peak"},
         {984, "32"}, {985, "35"}, {2921, "0.000196196"}, {2926, "0"}, {2947, "1"}, {2955, "0"}, {3848, "no"},
         {1813, "yes"}, {1814, "no"}, {3850, "2.5"},
         // Multiband Compressor 5: seven bands and its coupling matrix.
         {3193, "7"}, {3207, "63.503853"}, {3215, "21000"}, {3623, "6951.188"}, {3624, "2097152"},
         {3693, "no"}, {3694, "yes"}, {3469, "0.01086179"}, {3523, "0.51757264"}, {3533, "1"}, {3357, "Peak"},
         // Output stages and the clipper's "PER" curve.
         {243, "Yes"}, {379, "4"}, {99, "15000"}, {3969, "After Multibands"}, {2835, "128"}, {8, "1.8"},
         {2520, "0", 8}, {2520, "6.0700393", 15}, {2520, "1.1206226", 26}, {2520, "0", 27}},
        {{7, "1"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}, {107, "1.5"}},
        {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "1.1"}}},
                    SharedBodyCase{
                        "Peravoss - Mark",
                        {// Repair is off but for the noise gate; levels.
                         {351, "no"}, {365, "yes"}, {2782, "no"}, {11, "yes"}, {13, "0.99989706"}, {6, "10"},
                         // Razediz Uvazaduv 2: seven bands, band 1 on the old RMS.
                         {2178, "7"}, {2517, "1.7777779"}, {2210, "15000"}, {2212, "21000"}, {2244, "RMS"},
                         {2245, "Peak"}, {2216, "22"}, {2276, "-0.12"}, {2622, "21.902617"}, {2758, "yes"},
                         // AGC and its flat-but-set curve; the post AGC compressor and its curve.
                         {254, "2"}, {432, "5"}, {2753, "100"}, {1547, "no"}, {1548, "-5.632653", 180},
                         {1548, "-5.714286", 181}, {1548, "0", 196}, {1532, "RMS (improved)"}, {1264, "5015.6255"},
                         {1272, "0"}, {1275, "-3.1836734", 0}, {1275, "0", 212}, {1275, "6.7755103", 255},
                         // Stereo, equaliser (3 k / 49 dB), phase equaliser.
                         {17, "100"}, {2828, "0.000300622"}, {1003, "yes"}, {1004, "-4.1020408", 0},
                         {1004, "0", 212}, {1004, "-0.42857143", 255}, {1895, "6.5079365", 26}, {1895, "0", 212},
                         // Multiband Compressor 3 of type "New", five bands, no coupling.
                         {3181, "New"}, {829, "5"}, {837, "8463.7295"}, {841, "11286.386"}, {881, "RMS (improved)"},
                         {2885, "0"}, {2881, "1"}, {2969, "1"}, {967, "11477.691"}, {2707, "72.20086"}, {1815, "no"},
                         {1816, "yes"}, {3182, "no"}, {33, "no"},
                         // Single-band compressor 2 at its limits, the clipper.
                         {549, "yes"}, {822, "RMS"}, {2702, "0.001"}, {565, "-9.142857", 15}, {565, "3.265306", 240},
                         {2844, "2"}, {2835, "64"}, {2584, "no"}, {2520, "0", 53}, {2520, "11.68421", 63}},
                        {{7, "1"}, {10, "yes"}, {539, "yes"}, {278, "no"}, {257, "yes"}, {105, "no"}, {107, "1"}},
                        {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.6"}}},
                    SharedBodyCase{
                        "Ostrid - ZA2",
                        {// Repair and levels.
                         {351, "yes"}, {356, "no"}, {3030, "yes"}, {3031, "16"}, {2784, "1.85"}, {13, "0.11458556"},
                         {6, "5.621"},
                         // Razediz Uvazaduv 2: punch rise times down to the items' lowest value.
                         {2178, "9"}, {2212, "14765.096"}, {2344, "0.029999999"}, {2352, "0.0001"}, {2442, "0.000001001"},
                         {2631, "4"}, {2639, "0.5"}, {2659, "0"},
                         // Phase equaliser bump, AGC curve with its exact plateau and dip.
                         {260, "2.38"}, {1895, "0.0701526", 23}, {1895, "11.22449", 72}, {1895, "0", 83},
                         {254, "3"}, {350, "0.3"}, {1548, "-12", 25}, {1548, "2.204081", 156}, {1548, "8.081633", 195},
                         {1548, "2.6938777", 255}, {2728, "no"},
                         // Post AGC compressor and its curve; stereo; Duro Zizi between the multibands.
                         {1532, "RMS"}, {1263, "1.1439073"}, {1275, "-9.714286", 0}, {1275, "0.0816332", 74},
                         {1275, "-12", 255}, {226, "no"}, {2815, "2500"}, {3940, "Between Multibands"}, {3928, "0.57"},
                         // Multiband Compressor 3: five bands, identity coupling, all nine rows.
                         {829, "5"}, {841, "22200"}, {877, "RMS (improved)"}, {878, "Peak"}, {2665, "2.2774527"},
                         {2669, "2.187468"}, {993, "26"}, {984, "28"}, {1818, "no"}, {2889, "0"},
                         // Multiband Compressor 5: coupling next to the diagonal and along the first row.
                         {3193, "9"}, {3185, "10.0021515"}, {3329, "32783.46875"}, {3625, "193057.17"}, {3467, "1"},
                         {3475, "0.000046246"}, {3477, "0.2360368"}, {3554, "0.08400001"}, {3377, "yes"}, {3695, "no"},
                         // Output stages and the clipper.
                         {99, "20000"}, {3699, "New"}, {2702, "0.001"}, {565, "-5.4693875", 3}, {565, "-0.0816321", 90},
                         {212, "yes"}, {2835, "8"}, {3001, "1.07"}, {2584, "no"}, {1004, "0", 100}, {2520, "0", 63}},
                        {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}, {107, "1"}},
                        {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.75"}}},
                    SharedBodyCase{
                        "Ostrid - ZA2 Urban",
                        {// Repair and levels; 0.1 sits at the top of the delay's range.
                         {351, "yes"}, {363, "no"}, {372, "1"}, {3034, "2"}, {224, "1.1325122"}, {6, "3.163"},
                         {97, "0.1"},
                         // Razediz Uvazaduv 2 and the phase stages.
                         {2178, "9"}, {2204, "39.931576"}, {2215, "6"}, {2222, "23"}, {2231, "32"}, {2439, "0.00001062"},
                         {2344, "0.015699999"}, {258, "330"}, {2455, "no"}, {1895, "30.204084", 8}, {1895, "29.79592", 70},
                         {1895, "0", 71},
                         // AGC with one band and its bass and highs sections; the tiny decay speed.
                         {254, "1"}, {29, "0.000001489"}, {32, "0.000000054"}, {2728, "yes"}, {2751, "6100"},
                         {1548, "-12", 25}, {1548, "8.081633", 197}, {1548, "2.6938777", 255},
                         // Post AGC compressor of the "New" type, stereo.
                         {3709, "New"}, {1532, "RMS"}, {1267, "15"}, {3715, "yes"}, {1275, "-12", 255},
                         {1275, "0.0816332", 71}, {227, "no"}, {228, "3.5"}, {2820, "2.5"},
                         // Equaliser on, both multiband compressors.
                         {1003, "yes"}, {1004, "-6.7959185", 0}, {1004, "0", 60}, {1004, "1.7755105", 229},
                         {3181, "New"}, {829, "9"}, {841, "15000"}, {923, "0.001"}, {1818, "yes"}, {3655, "no"},
                         {2515, "0.04"}, {2669, "2.136003"}, {2969, "1"}, {3193, "7"}, {3333, "904.3727"},
                         {3625, "2097152"}, {3695, "yes"}, {3468, "0.139"}, {3523, "0.4294"}, {3555, "1"},
                         // Output stages and the clipper.
                         {379, "2"}, {99, "16000"}, {555, "0"}, {824, "0.000064774"}, {565, "-5.7142854", 93},
                         {565, "0", 126}, {2835, "2048"}, {2833, "no"}, {8, "1.14"}, {466, "1.5"}, {2520, "0", 10}},
                        {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}, {107, "1.5"}},
                        {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.5"}}}));

}  // namespace
}  // namespace kalvora
