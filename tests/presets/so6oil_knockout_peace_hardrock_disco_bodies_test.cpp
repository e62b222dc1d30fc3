// The SO6Oil Analogus, KnockOut, Peace, Hardrock 2 and Disco Time 2 bodies
// through their GENERIC and WEB/DAB/HD rows as -p applies them: given values
// read back from the registry (out-of-range speeds included), and what the
// dispatcher writes after the body on each row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "body_expectations.h"
#include "presets/preset_catalogue.h"
#include "presets/preset_manager.h"

namespace kalvora {
namespace {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::expect_body_value;

struct QuillamBodyCase {
  const char* web_title;  // the GENERIC row adds " (soft)"
  const char* body;       // the name the dispatch tables run
  std::vector<BodyValue> shared;
  std::vector<BodyValue> web;
  std::vector<BodyValue> generic;
};

class QuillamBodies : public testing::TestWithParam<QuillamBodyCase> {};

TEST_P(QuillamBodies, GivenValuesAndTheRowsOwnSteps) {
  const QuillamBodyCase& c = GetParam();
  for (int32_t category : {kWebCategory, kGenericCategory}) {
    const bool generic = category == kGenericCategory;
    const std::string title = std::string(c.web_title) + (generic ? " (soft)" : "");
    SCOPED_TRACE(title);
    const int32_t entry = preset_test::row_titled(category, title);
    ASSERT_GE(entry, 0);
    EXPECT_EQ(preset_test::body_of_row(category, preset_test::presets().command_id_of(category, entry)), c.body);
    apply_titled_row(category, title);
    // The frame's own settings around the body.
    for (const BodyValue& v : {BodyValue{109, "no"}, BodyValue{2787, "no"}, BodyValue{263, "4096"}})
      expect_body_value(v);
    for (const BodyValue& v : c.shared) expect_body_value(v);
    for (const BodyValue& v : generic ? c.generic : c.web) expect_body_value(v);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, QuillamBodies,
    testing::Values(
        QuillamBodyCase{
            "Sorvik - SO6Oil Analogus",
            "preset_so6oil_analogus",
            {
                // Repair stages, AGC; the matrix mix -1 lies below its range
                // and is kept as given.
                {351, "no"}, {11, "yes"}, {224, "10"}, {6, "19.963"}, {2610, "-1"}, {254, "1"}, {30, "0.000003237"},
                {2594, "Follow latency"}, {342, "0.000179624"}, {1532, "RMS (improved)"},
                // Razediz Uvazaduv 2 is off but written: punch rise times as
                // text, the band layout.
                {2176, "no"}, {2344, "0.015699999"}, {2352, "0.0018"}, {2178, "7"}, {2212, "21000"},
                // Multiband Compressor 3: seven bands, bands 8 and 9 written;
                // maximum speeds 100 above the range 0.5 to 50, kept.
                {829, "7"}, {836, "888.889"}, {841, "14345.224"}, {3041, "100"}, {3089, "100"}, {873, "Peak"},
                {2887, "0.000000004"}, {2946, "0.013168776"}, {2958, "1"}, {2961, "0"}, {1818, "no"},
                // Multiband Compressor 5: limit before compress on for the
                // used bands, the limit level at its maximum beyond them.
                {3193, "7"}, {3687, "yes"}, {3694, "no"}, {3624, "2097152"}, {3473, "0.000196173"},
                // Output stages and the clipper.
                {243, "Yes"}, {379, "4"}, {99, "18500"}, {2835, "2048"}, {262, "no"}, {8, "1.06"},
                // Curves: the AGC's (written while off), the equaliser's, PER.
                {1548, "-2.530612", 52}, {1548, "-12", 32}, {1004, "1.8367349", 85}, {1004, "-9", 255},
                {1895, "0", 128}, {2520, "3.067669", 0}, {2520, "3.0225563", 63},
            },
            {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "no"}, {257, "no"}, {105, "no"}, {107, "0.6"}},
            {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.55"}}},
        QuillamBodyCase{
            "Quillam - KnockOut",
            "preset_knockout",
            {
                // Repair stages, stereo, AGC.
                {2868, "no"}, {2782, "yes"}, {2784, "1.5"}, {14, "yes"}, {225, "no"}, {27, "34675.945"},
                {29, "0.00000262"}, {2730, "24"},
                // Razediz Uvazaduv 2: five bands, all nine slots written.
                {2176, "yes"}, {2178, "5"}, {2212, "22200"}, {2222, "32"}, {2218, "64"}, {2344, "0.015699999"},
                {2264, "0.6986189"}, {2434, "0.00001"},
                // Multiband Compressor 3: nine bands, a full coupling matrix.
                {829, "9"}, {833, "29.63003"}, {3041, "15.011651"}, {3647, "yes"}, {3649, "no"}, {873, "RMS (improved)"},
                {2982, "no"}, {2983, "yes"}, {2889, "0.000001707"}, {2968, "0.5"}, {2661, "40"},
                // Multiband Compressor 5: two bands, the rest at the limit maximum.
                {3193, "2"}, {3357, "RMS (improved)"}, {3358, "Peak"}, {3619, "2097152"}, {3468, "0.040423553"},
                {3377, "yes"},
                // Output stages and the clipper.
                {379, "8"}, {2835, "32"}, {419, "73195"}, {8, "1"}, {2839, "yes"},
                // Curves: phase delays (stage off), AGC, single-band (stage off), PER.
                {1895, "7.1428585", 35}, {1895, "0", 86}, {1548, "3.8367348", 255}, {1548, "0.2857144", 145},
                {565, "-12.000001", 145}, {2520, "0.8120298", 30}, {2520, "0", 63},
            },
            {{7, "0.95"}, {10, "no"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}, {107, "1"}},
            {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.7"}}},
        QuillamBodyCase{
            "Quillam - Peace",
            "preset_peace",
            {
                // Repair stages, AGC (gating on the level after the pre-amp).
                {1546, "yes"}, {356, "no"}, {2782, "yes"}, {2784, "1.75"}, {340, "no"}, {330, "no"}, {274, "27533.37"},
                {29, "0.000001966"}, {1894, "yes"}, {225, "no"}, {17, "80"},
                // Razediz Uvazaduv 2: five bands with 64 dB/oct slopes.
                {2178, "5"}, {2204, "80.02613"}, {2218, "64"}, {2219, "32"}, {2264, "0.65150285"}, {2344, "0.015699999"},
                {2641, "40"},
                // Multiband Compressor 3: seven bands limited at the maximum.
                {829, "7"}, {833, "34.616096"}, {840, "11999.775"}, {963, "2097152"}, {3647, "yes"}, {3654, "no"},
                {873, "RMS (improved)"}, {2882, "0.01955442"}, {2887, "0.000016954"}, {2957, "0.25"}, {2888, "0"},
                {3792, "582.3748"},
                // Multiband Compressor 5.
                {3193, "7"}, {3357, "RMS (improved)"}, {3362, "Peak"}, {3327, "10359.48"}, {3624, "2097152"},
                {3468, "0.01962832"}, {3537, "0"},
                // Output stages and the clipper.
                {243, "Yes"}, {100, "25"}, {2835, "16"}, {3830, "60"}, {419, "173532"}, {3815, "yes"},
                // Curves.
                {1004, "0.3673468", 100}, {1004, "2.9999995", 255}, {1895, "10.510204", 21}, {1895, "0", 200},
                {1548, "-4.979592", 0}, {1548, "0", 128}, {565, "3.1836734", 32}, {2520, "4.2406015", 0},
            },
            {{7, "0.95"}, {10, "no"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}, {107, "1"}},
            {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.8"}}},
        QuillamBodyCase{
            "Tulvane - Hardrock 2",
            "preset_hardrock_2",
            {
                // Declipper set for MP3 input, three-band AGC, stereo.
                {351, "yes"}, {1546, "yes"}, {353, "0"}, {368, "-0.25"}, {362, "4095"}, {6, "25.828"}, {254, "3"},
                {32, "0.000000054"}, {1547, "yes"}, {431, "yes"}, {14, "yes"}, {228, "3.19"},
                // Multiband Compressor 3: nine bands, slopes per boundary,
                // fast attack off with its values written.
                {829, "9"}, {833, "40"}, {904, "1000"}, {943, "0"}, {971, "13646.828"}, {1810, "no"}, {1822, "8"},
                {873, "Peak"}, {993, "20"}, {984, "10"}, {1000, "21"}, {991, "23"},
                // Single-band compressor 2 at its ratio maximum, output stages.
                {553, "1000"}, {558, "131072"}, {243, "Yes"}, {379, "4"}, {99, "18400"}, {260, "1.6"}, {8, "1.14"},
                // Curves: the lone AGC point, the single-band step, the EQ lift.
                {1548, "-2.530612", 52}, {565, "-3.510205", 27}, {565, "-11.346939", 26}, {1004, "8.510204", 30},
                {1004, "0.183673", 150}, {1275, "0.163265", 101}, {1895, "0", 100},
            },
            {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}, {107, "0.9971428"}},
            {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.5"}}},
        QuillamBodyCase{
            "Braska - Disco Time 2",
            "preset_disco_time_2",
            {
                // Repair, levels, a two-band AGC in matrix mode, the post AGC
                // compressor on.
                {2868, "no"}, {351, "yes"}, {3030, "yes"}, {3031, "16"}, {6, "20.662"}, {3936, "0.7"}, {2608, "yes"},
                {254, "2"}, {29, "0.000004768"}, {1260, "yes"}, {1262, "0.7058158"}, {1532, "RMS"},
                // Duro Zizi, only in the long form.
                {3915, "yes"}, {3940, "Before Multibands"}, {3931, "96"}, {3950, "0.67"},
                // Razediz Uvazaduv 2 with nine bands.
                {2178, "9"}, {2204, "26"}, {2344, "0.015699999"}, {2621, "40"}, {2651, "3"},
                // Multiband Compressor 3: two bands, the rest spread to 22875 Hz;
                // spectral balance compensation off but written.
                {829, "2"}, {841, "22875"}, {903, "1000"}, {3041, "1.8262807"}, {3848, "no"}, {3850, "2.5"},
                {3878, "2"}, {3791, "654.9576"}, {2508, "0.04"}, {2969, "1"}, {2882, "0"},
                // Multiband Compressor 5: five bands.
                {3193, "5"}, {3447, "50"}, {3621, "2097152"}, {3357, "RMS (improved)"}, {3362, "Peak"}, {3943, "no"},
                {3690, "no"}, {3692, "yes"},
                // Output stages, FM-only items and the clipper.
                {3941, "no"}, {3942, "0"}, {243, "Auto"}, {379, "6"}, {2835, "128"}, {99, "15557"}, {397, "16"},
                // Curves: the EQ's two boosts in full, the lone zero points.
                {1004, "2.938776", 68}, {1004, "-0.1836734", 85}, {1004, "0", 200}, {1275, "0", 212},
                {1275, "-12", 206}, {565, "0", 212}, {1895, "47.55102", 0}, {1895, "0", 111}, {2520, "0", 10},
            },
            {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}, {107, "1"}},
            {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.35"}}}));

// The closing call re-spaces the Multiband Compressor 3 defaults for nine
// bands and resets the band times and distortions; the centres stay as set.
TEST(Hardrock2Body, ClosingCallResetsBandTimesAndDistortion) {
  apply_titled_row(kWebCategory, "Tulvane - Hardrock 2");
  // RMS block size: min(40, 2 + 1000 r / f), r = (15000 / 50)^(1/8).
  EXPECT_FLOAT_EQ(preset_test::float_value(2661), 40.0f);
  EXPECT_NEAR(preset_test::float_value(2662), 22.4, 0.05);
  EXPECT_NEAR(preset_test::float_value(2665), 4.40, 0.01);
  EXPECT_NEAR(preset_test::float_value(2669), 2.14, 0.01);
  // Limiter attack distortion: f / 16000 within 0.002 to 0.04.
  EXPECT_NEAR(preset_test::float_value(2507), 0.0025, 1e-6);
  EXPECT_NEAR(preset_test::float_value(2509), 0.013125, 1e-6);
  EXPECT_NEAR(preset_test::float_value(2515), 0.04, 1e-6);
  EXPECT_FLOAT_EQ(preset_test::float_value(840), 7350.0f);
}

}  // namespace
}  // namespace kalvora
