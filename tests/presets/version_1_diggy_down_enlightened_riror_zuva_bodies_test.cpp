// The Version 1, Diggy Down, Enlightened, Riro'r Orar 2 and Zuva Zovazarad
// bodies through their GENERIC and WEB/DAB/HD rows as -p applies them: given
// values read back from the registry, and what the dispatcher writes after
// each body on its rows.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "body_expectations.h"
#include "presets/preset_catalogue.h"

namespace kalvora {
namespace {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::expect_body_value;

struct HallvikPelmarCase {
  const char* web_title;  // the GENERIC row adds " (soft)"
  std::vector<BodyValue> shared;
  std::vector<BodyValue> web;
  std::vector<BodyValue> generic;
};

class HallvikPelmarBodies : public testing::TestWithParam<HallvikPelmarCase> {};

TEST_P(HallvikPelmarBodies, GivenValuesAndTheRowsOwnSteps) {
  const HallvikPelmarCase& c = GetParam();
  for (int32_t category : {kWebCategory, kGenericCategory}) {
    const bool generic = category == kGenericCategory;
    SCOPED_TRACE(generic ? "GENERIC" : "WEB/DAB/HD");
    apply_titled_row(category, std::string(c.web_title) + (generic ? " (soft)" : ""));
    for (const BodyValue& v : c.shared) expect_body_value(v);
    for (const BodyValue& v : generic ? c.generic : c.web) expect_body_value(v);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, HallvikPelmarBodies,
    testing::Values(HallvikPelmarCase{
        "Hallvik - Version 1",
        {// Repair: list by file text, tilt levels, absolute level, noise gate in percent.
         {351, "yes"}, {365, "no"}, {371, "3"}, {368, "-0.25"}, {362, "2040"}, {374, "0.62"}, {2782, "no"},
         {13, "1"}, {224, "1"}, {6, "22.4"},
         // Razediz Uvazaduv 2: punch rise times as texts, families across nine bands.
         {2178, "9"}, {2344, "0.015699999"}, {2345, "0.0078"}, {2352, "0.0018"}, {2244, "Peak"}, {2272, "0.8"},
         {2416, "0.13"}, {2215, "32"}, {2231, "32"}, {2629, "2.1381679"}, {2434, "0.00001"}, {2322, "yes"},
         // AGC: integer band count, list, its curve at given and in-between points.
         {254, "2"}, {2594, "1024"}, {30, "0.00001573"}, {32, "0.000000054"}, {1548, "-12", 0},
         {1548, "-11.918367", 16}, {1548, "3.9183679", 220}, {1548, "0.8163267", 255},
         // Post AGC compressor, equaliser curve minimum and maximum, phase equaliser flat.
         {1532, "Peak"}, {1262, "1.5021089"}, {1275, "5.2244897", 0}, {1275, "-12", 255},
         {1004, "-1.1632655", 110}, {1004, "5.6326528", 61}, {1895, "0", 0}, {1895, "0", 255},
         // Multiband compressors: old RMS never reaches these lists, so thresholds stay.
         {829, "7"}, {873, "RMS (improved)"}, {880, "Peak"}, {893, "15954.397"}, {969, "146080.28"},
         {1818, "no"}, {320, "43.066406"}, {84, "1.9153087"}, {455, "4"},
         // Output stages and the clipper.
         {243, "Auto"}, {379, "6"}, {99, "18000"}, {822, "Peak"}, {565, "0", 128}, {287, "yes"}, {8, "0.92"},
         {214, "140"}, {545, "0.033"}, {2520, "0", 0}, {2520, "0", 63}},
        {{7, "0.95"}, {10, "no"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}, {107, "1"}},
        {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.6"}}},
                    HallvikPelmarCase{
                        "Pelmar - Diggy Down",
                        {// Repair: list, noise gate percentages, levels.
                         {3030, "no"}, {3802, "All"}, {2782, "yes"}, {2784, "2"}, {13, "0.04765182"}, {224, "10"},
                         {319, "7.5021214"}, {6, "12.91"},
                         // Razediz Uvazaduv 2: rise times down to 0.1 ms, tiny follow speeds.
                         {2758, "yes"}, {2517, "0.4013322"}, {2344, "0.029999999"}, {2352, "0.0001"},
                         {2434, "0.000060473"}, {2442, "0.000001001"}, {2364, "10"}, {2428, "4"}, {2659, "0"},
                         // Phase stages: group delay only at the lowest points.
                         {2455, "yes"}, {260, "1.32"}, {1895, "8.163263", 0}, {1895, "7.9591837", 5},
                         {1895, "0.4081643", 50}, {1895, "0.2040803", 52}, {1895, "0", 53}, {1895, "0", 255},
                         // AGC and its curve plateaus; post AGC compressor of type "New".
                         {2594, "Follow latency"}, {254, "1"}, {29, "0.00000524"}, {1548, "-12", 20},
                         {1548, "7.346938", 200}, {1548, "0.0816332", 255}, {3709, "New"}, {1263, "1000"},
                         {1275, "1.9591831", 196}, {1275, "-12", 255},
                         // Stereo, stereo delay, equaliser extremes.
                         {242, "no"}, {17, "66"}, {2800, "yes"}, {2828, "0.00004"}, {1004, "3.3673472", 71},
                         {1004, "-0.0612241", 98},
                         // Multiband Compressor 3: six bands, values above the count kept.
                         {3181, "Old"}, {829, "6"}, {833, "51.148"}, {839, "17250"}, {901, "8197.182"}, {881, "Peak"},
                         {1810, "no"}, {2981, "yes"}, {3015, "yes"},
                         // Multiband Compressor 5: two bands, "then ... in bands" runs, identity coupling.
                         {3193, "2"}, {3448, "43"}, {3454, "32"}, {3617, "20425.85"}, {3625, "2097152"},
                         {3460, "0.85"}, {3467, "1"}, {3468, "0"}, {3555, "1"}, {3357, "Peak"},
                         // Older multiband, output stages, clipper.
                         {328, "10000"}, {243, "Yes"}, {99, "18600"}, {2857, "1"}, {3699, "New"}, {823, "1.3"},
                         {565, "-3.4285712", 0}, {565, "0", 100}, {287, "no"}, {279, "9.84"}, {2835, "64"},
                         {2520, "0", 40}},
                        {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}, {107, "1"}},
                        {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.6"}}},
                    HallvikPelmarCase{
                        "Pelmar - Enlightened",
                        {// Repair and levels.
                         {6, "23.037"}, {363, "no"}, {352, "1"}, {371, "3"}, {13, "0.036781214"}, {224, "4.096"},
                         // AGC with its two -12 dB dips and top plateau.
                         {2593, "no"}, {2594, "Follow latency"}, {338, "1.7"}, {31, "0.000160943"},
                         {1548, "-8.408163", 0}, {1548, "-12", 10}, {1548, "-12", 32}, {1548, "3.183673", 240},
                         {340, "yes"}, {344, "1.4"},
                         // Post AGC compressor on "Peak": the legacy conversion leaves its threshold.
                         {1532, "Peak"}, {1262, "0.69110006"}, {2733, "yes"}, {1275, "-12", 0}, {1275, "-0.081632", 226},
                         // Stereo and equaliser.
                         {19, "2"}, {231, "yes"}, {1004, "6.244898", 53}, {1004, "-0.061224", 145},
                         // Multiband Compressor 3: six bands; the frequencies stay through the closing call.
                         {829, "6"}, {873, "Peak"}, {881, "Peak"}, {897, "13413.788"}, {833, "44.730263"},
                         {838, "12001.019"}, {907, "160.45485"}, {908, "1000"}, {2735, "yes"}, {1814, "no"},
                         // Older multiband, output stages, single-band compressor 2 on "Peak".
                         {35, "6270"}, {44, "1190"}, {379, "4"}, {99, "15635"}, {1884, "no"}, {529, "1.54"}, {332, "112"},
                         {2734, "yes"}, {822, "Peak"}, {552, "16626.877"}, {553, "19.95507"}, {565, "0", 200},
                         {1895, "0", 100}, {279, "10"}},
                        {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}, {107, "1"}},
                        {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.54"}}},
                    // The WEB row keeps the body's own post amplifier.
                    HallvikPelmarCase{
                        "Pelmar - Riro'r Orar 2",
                        {// Repair and levels.
                         {6, "21.361"}, {363, "yes"}, {13, "0.10107365"}, {218, "1"},
                         // Razediz Uvazaduv 2 without the block sizes of the newer bodies.
                         {2517, "0.9025"}, {2346, "0.0061"}, {2349, "0.0032"}, {2244, "Peak"}, {2405, "0.39346266"},
                         {2428, "1.05"}, {2366, "0.5042442"}, {2381, "0.078881174"}, {2254, "4"}, {2255, "2.9"},
                         // AGC curve with two -12 dB dips.
                         {431, "yes"}, {350, "0.48"}, {29, "0.000001613"}, {1548, "-6.5306125", 0},
                         {1548, "-12", 74}, {1548, "-12", 88}, {1548, "1.3877549", 123},
                         // Post AGC compressor and its curve; stereo.
                         {1263, "18.23452"}, {1877, "4"}, {1275, "-12", 40}, {1275, "-0.1632657", 122}, {17, "40"},
                         {228, "1.1"},
                         // Equaliser at its +-9 dB limits, phase equaliser bump at two points only.
                         {1004, "-9", 10}, {1004, "9", 43}, {1004, "9", 78}, {1004, "-8.816326", 0},
                         {1895, "0", 47}, {1895, "7.619047", 48}, {1895, "7.5510206", 49}, {1895, "0", 50},
                         // Multiband Compressor 3: thresholds below the item's minimum are kept.
                         {829, "6"}, {873, "Peak"}, {900, "1"}, {901, "1"}, {899, "8083.77"}, {920, "0"}, {930, "0.001"},
                         {838, "15000"},
                         // Older multiband, output stages, clipper; inertia above its slider range is kept.
                         {91, "yes"}, {94, "0.23633708"}, {47, "0.000074691"}, {243, "No"}, {379, "8"}, {407, "no"},
                         {2455, "yes"}, {259, "170"}, {560, "yes"}, {2494, "8"}, {565, "-12", 30}, {565, "-12", 41},
                         {565, "0.0816332", 170}, {565, "-11.755102", 0}, {283, "0.8"}, {279, "15"}, {8, "1.04"},
                         {214, "130"}},
                        {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}, {107, "1"}},
                        {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.6"}}},
                    HallvikPelmarCase{
                        "Pelmar - Zuva Zovazarad",
                        {// Repair and levels.
                         {6, "26.65"}, {365, "yes"}, {357, "2.7"}, {13, "0.08245867"}, {224, "4.9968596"},
                         // Razediz Uvazaduv 2: seven bands with their own slopes.
                         {2178, "7"}, {2517, "0.6399999"}, {2346, "0.0077"}, {2215, "6"}, {2222, "23"}, {2224, "12"},
                         {2231, "21"}, {2212, "21000"}, {2621, "10"}, {2262, "0.9"}, {2374, "0.01"},
                         // AGC and post AGC compressor.
                         {2594, "2048"}, {2728, "yes"}, {338, "0.3"}, {1548, "-12", 1}, {1548, "3.9183679", 215},
                         {1262, "1.5021089"}, {1275, "5.2244897", 0}, {1275, "-12", 255},
                         // Stereo and equaliser.
                         {19, "0.99"}, {17, "60"}, {1004, "4.714286", 51}, {1004, "-0.4285719", 220},
                         // Multiband Compressor 3: seven bands, one on the improved RMS, thresholds of 1 kept.
                         {829, "7"}, {873, "Peak"}, {874, "RMS (improved)"}, {875, "Peak"}, {893, "32805.883"},
                         {894, "25141.602"}, {900, "1"}, {920, "0.000296296"}, {931, "0.001001409"}, {839, "13907.144"},
                         // Older multiband, output stages, clipper and its "PER" array.
                         {87, "yes"}, {74, "1.7173886"}, {408, "no"}, {99, "19000"}, {251, "0.86"}, {260, "0.85"},
                         {549, "yes"}, {555, "0.8017657"}, {565, "1.8775517", 0}, {565, "-7.510204", 69},
                         {565, "-7.510204", 73}, {565, "2.7755103", 238}, {213, "yes"},
                         {2520, "0.9473684", 0}, {2520, "3.6992483", 12}, {2520, "3.6992483", 14}, {2520, "0", 40},
                         {2520, "0", 63}},
                        {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"},
                         {107, "0.9971428"}},
                        {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.6"}}}));

// Enlightened closes with the legacy detection-type conversion, which turns
// its one old-RMS band to the improved RMS and raises that band's threshold,
// then with the crossover update that derives the band times of six bands.
TEST(EnlightenedBody, ClosingCallsConvertTheOldRmsBandAndDeriveBandTimes) {
  apply_titled_row(kWebCategory, "Pelmar - Enlightened");
  expect_body_value({878, "RMS (improved)"});
  EXPECT_EQ(preset_test::float_value(898), 9330.804f * 1.175f);
  // Only the old-RMS band moves.
  EXPECT_FLOAT_EQ(preset_test::float_value(897), 13413.788f);
  // RMS block size: min(40, 2 + 1000 r / f), r = (15000 / 50)^(1/5), f from
  // the six-band table 40, 160, 490, 1530, 4800, 15000.
  EXPECT_FLOAT_EQ(preset_test::float_value(2661), 40.0f);
  EXPECT_NEAR(preset_test::float_value(2662), 2.0 + 1000.0 * std::pow(300.0, 0.2) / 160.0, 0.01);
  // Limiter attack distortion: f / 16000 within 0.002 to 0.04.
  EXPECT_NEAR(preset_test::float_value(2507), 0.0025, 1e-6);
  EXPECT_NEAR(preset_test::float_value(2509), 0.030625, 1e-6);
  EXPECT_NEAR(preset_test::float_value(2512), 0.04, 1e-6);
}

}  // namespace
}  // namespace kalvora

namespace kalvora {
namespace {

// Riro'r Orar 2 closes with the crossover update: the band times it leaves
// open come from the six-band table, its centre frequencies stay.
TEST(KingsFire2Body, CrossoverUpdateDerivesTheBandTimes) {
  apply_titled_row(kGenericCategory, "Pelmar - Riro'r Orar 2 (soft)");
  EXPECT_FLOAT_EQ(preset_test::float_value(833), 40.0f);
  EXPECT_FLOAT_EQ(preset_test::float_value(2661), 40.0f);
  EXPECT_NEAR(preset_test::float_value(2663), 2.0 + 1000.0 * std::pow(300.0, 0.2) / 490.0, 0.01);
  EXPECT_NEAR(preset_test::float_value(2669), 2.0 + 1000.0 * std::pow(300.0, 0.2) / 21750.0, 0.01);
  EXPECT_NEAR(preset_test::float_value(2508), 0.01, 1e-6);
  EXPECT_NEAR(preset_test::float_value(2510), 0.04, 1e-6);
}

}  // namespace
}  // namespace kalvora
