// The Filter (soft), Store Open, Squashot, No 4350 and Busy Box bodies through
// their GENERIC and WEB/DAB/HD rows as -p applies them: given values read back
// from the registry, and what the dispatcher writes after the body on each row.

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

struct SorvikBodyCase {
  const char* web_title;  // the GENERIC row adds " (soft)"
  bool web_row;           // false: the WEB/DAB/HD row of that title runs another body
  const char* body;       // the name the dispatch tables run
  std::vector<BodyValue> shared;
  std::vector<BodyValue> web;
  std::vector<BodyValue> generic;
};

class SorvikStrandelNimbrelBodies : public testing::TestWithParam<SorvikBodyCase> {};

TEST_P(SorvikStrandelNimbrelBodies, GivenValuesAndTheRowsOwnSteps) {
  const SorvikBodyCase& c = GetParam();
  for (int32_t category : {kWebCategory, kGenericCategory}) {
    const bool generic = category == kGenericCategory;
    if (!generic && !c.web_row) continue;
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

// What a soft row's live values leave behind, with its final limiter pre-amp.
std::vector<BodyValue> soft_row(const char* pre_amp) {
  return {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, pre_amp}};
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, SorvikStrandelNimbrelBodies,
    testing::Values(SorvikBodyCase{
        "Sorvik - Filter",
        false,
        "preset_filter_soft",
        {
            // Repair: only the noise gate runs; head gain.
            {2868, "no"}, {351, "no"}, {11, "yes"}, {13, "0.10364759"}, {224, "10"}, {6, "3.983"},
            // Razediz Uvazaduv 2: seven bands, slots 8 and 9 set too; rise
            // times arrive as texts.
            {2178, "7"}, {2212, "21000"}, {2215, "32"}, {2344, "0.015699999"}, {2352, "0.0018"}, {2244, "Peak"},
            {2629, "2.1232066"}, {2314, "yes"},
            // AGC in one band; its side-chain curve at breakpoints and on a
            // flat stretch between two of them.
            {254, "1"}, {27, "21870.707"}, {2594, "Follow latency"}, {1548, "-8.244898", 0}, {1548, "-2.530612", 52},
            {1548, "-11.918367", 40}, {1548, "4", 233}, {341, "0.79"},
            // Post AGC compressor off with its curve's switch on.
            {1260, "no"}, {1274, "yes"}, {3709, "Old"}, {1275, "-12", 0}, {1275, "1.306123", 255},
            // Stereo, delay and the equaliser curve.
            {226, "no"}, {228, "0.99"}, {2809, "0.00005"}, {1895, "0", 128}, {1004, "-8.693877", 254},
            {1004, "1.7755105", 80},
            // Multiband Compressor 3: seven bands, fast attack only there.
            {829, "7"}, {833, "45.54843"}, {984, "21"}, {1816, "yes"}, {1817, "no"}, {873, "Peak"}, {3181, "New"},
            {963, "79533.68"}, {2667, "10"},
            // Multiband Compressor 5 and its coupling matrix's given entries.
            {3193, "7"}, {3215, "21000"}, {3617, "34786.82"}, {3467, "1"}, {3555, "1"}, {3474, "0"}, {3357, "Peak"},
            // Output stages and the clipper.
            {243, "Yes"}, {379, "4"}, {99, "18500"}, {3699, "New"}, {565, "1.387755", 255}, {565, "-7.346938", 8},
            {2835, "2048"}, {8, "1.36"}, {262, "no"}, {2520, "3.1127822", 1}, {2520, "3.1127822", 10},
            {2520, "3.0225563", 63},
        },
        {},
        soft_row("0.4")},
                    SorvikBodyCase{
                        "Sorvik - Store Open",
                        true,
                        "preset_store_open",
                        {
                            // Head gain, the noise gate, Razediz Uvazaduv 2.
                            {6, "15.854"}, {11, "yes"}, {218, "1.2533362"}, {2178, "7"}, {2345, "0.0078"},
                            {2264, "0.30213"},
                            // AGC target at 0 dB; post AGC compressor type.
                            {27, "87137.97"}, {31, "0.000537169"}, {3709, "New"}, {1548, "-11.918367", 27},
                            // Equaliser curve at its own breakpoints.
                            {1004, "1.5918372", 118}, {1004, "0", 209}, {1004, "-4.102041", 254}, {1004, "-9", 255},
                            // Multiband Compressor 3.
                            {830, "5.9540224"}, {943, "1.5"}, {949, "1.7"}, {963, "48869.223"}, {984, "20"},
                            // Multiband Compressor 5: brick-wall ratios, limit
                            // before compress in the bands in use, and the
                            // compatibility switch set last.
                            {3195, "no"}, {3407, "1000"}, {3607, "19.97004"}, {3693, "yes"}, {3694, "no"},
                            {3218, "1.2"}, {3812, "yes"},
                            // Bass boost, Singleband Compressor 2, the clipper.
                            {253, "no"}, {251, "1.2"}, {553, "1.5000308"}, {2717, "0.08"}, {8, "0.8"}, {214, "101"},
                            {2520, "3.0225563", 40},
                        },
                        // The body's final limiter: off, pre-amp 0.6.
                        {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "no"}, {105, "no"}, {107, "0.6"}},
                        soft_row("0.4")},
                    SorvikBodyCase{
                        "Sorvik - Squashot",
                        true,
                        "preset_squashot",
                        {
                            // Repair off, head gain, AGC.
                            {2868, "no"}, {6, "12.583"}, {27, "87115.82"}, {342, "0.078548044"},
                            // Post AGC compressor runs: ratio 3, long release.
                            {1260, "yes"}, {3715, "yes"}, {1263, "3.0048203"}, {1264, "5939.5034"}, {3723, "5"},
                            {2613, "10"}, {3709, "New"},
                            // Equaliser curve at its own breakpoints and on a
                            // flat stretch.
                            {1004, "2.2040815", 90}, {1004, "1.8367349", 127}, {1004, "-5.571429", 254},
                            // Multiband Compressor 3 and 5.
                            {830, "19.629665"}, {903, "9.408118"}, {963, "152039.33"}, {3186, "0.07"},
                            {3203, "0.05"}, {3206, "0.03"}, {3617, "2097152"}, {3217, "88.26773"}, {3737, "0.8150094"},
                            {3812, "yes"},
                            // Singleband Compressor 2 with its curve in use;
                            // the clipper and its mask.
                            {564, "yes"}, {560, "yes"}, {823, "2.16"}, {3698, "22.985163"}, {565, "1.306123", 227},
                            {8, "1.39"}, {434, "no"}, {2590, "2"}, {292, "0"},
                        },
                        {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {105, "no"}, {107, "1.2"}},
                        soft_row("1.1")},
                    SorvikBodyCase{
                        "Strandel - No 4350",
                        true,
                        "preset_no_4350",
                        {
                            // Declipper and noise gate run.
                            {351, "yes"}, {371, "3"}, {362, "4090"}, {370, "no"}, {13, "0.99874103"}, {224, "0.2995864"},
                            // Razediz Uvazaduv 2 on RMS detection.
                            {2244, "RMS"}, {2252, "RMS"}, {2212, "22000"}, {2351, "0.0166"}, {2234, "0.5"},
                            // AGC at -5.5 dB with its curve in use.
                            {27, "46262.832"}, {1547, "yes"}, {1548, "-7.8367352", 2}, {1548, "0", 130},
                            {1263, "1.4980454"}, {1275, "-3.0204077", 170},
                            // Equaliser bass shelf.
                            {1004, "5.5102034", 64}, {1004, "0", 67}, {1004, "2.0204082", 29},
                            // Multiband Compressor 3: five bands; the body's
                            // centre frequencies stay.
                            {829, "5"}, {833, "60"}, {837, "10000"}, {873, "RMS"}, {874, "Peak"}, {1814, "yes"},
                            {1815, "no"}, {903, "5.0015793"}, {967, "26006.234"},
                            // Phase rotator on, bass boost off, Singleband
                            // Compressor 2 at ratio 21.5, the clipper.
                            {2455, "yes"}, {261, "0.98"}, {244, "no"}, {243, "Yes"}, {379, "6"}, {553, "21.497345"},
                            {565, "-11.591837", 5}, {8, "1.25"}, {389, "yes"}, {349, "no"},
                        },
                        {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {257, "yes"}, {105, "no"}},
                        soft_row("0.9")},
                    SorvikBodyCase{
                        "Nimbrel - Busy Box",
                        true,
                        "preset_busy_box",
                        {
                            // Declipper on analog input, noise gate.
                            {351, "yes"}, {356, "yes"}, {354, "25"}, {13, "0.3507757"}, {6, "12.588"},
                            // Razediz Uvazaduv 2 in nine bands.
                            {2178, "9"}, {2212, "14765"}, {2629, "10"}, {2517, "0.27912688"},
                            // Phase equaliser delay curve falling to 0 at 81 Hz.
                            {1894, "yes"}, {3018, "0.5"}, {1895, "16.32653", 3}, {1895, "10.000001", 52},
                            {1895, "0", 69}, {1895, "0", 200},
                            // AGC in two bands with its curve in use.
                            {254, "2"}, {1547, "yes"}, {330, "no"}, {27, "30866.336"}, {1548, "4.6530614", 64},
                            {2729, "62"}, {340, "no"}, {1260, "yes"}, {1263, "2.500529"}, {1275, "0", 128},
                            // Stereo image and delay; the equaliser.
                            {226, "yes"}, {19, "1.01"}, {2802, "7"}, {1004, "6.8571424", 50},
                            // Duro Zizi ahead of the multiband compressors.
                            {3915, "yes"}, {3940, "Before Multibands"}, {3931, "96"}, {3928, "1.04"},
                            // Multiband Compressor 3: six bands.
                            {829, "6"}, {838, "13729.26"}, {2666, "2.208609"}, {3849, "yes"}, {1810, "no"},
                            {953, "512"},
                            // Multiband Compressor 5: five bands, slots above.
                            {3193, "5"}, {3215, "22200"}, {3677, "711.8064"}, {3407, "1000"}, {3471, "0"},
                            {3555, "1"}, {3812, "no"},
                            // Output stages and the clipper.
                            {379, "2"}, {99, "17000"}, {529, "0.35"}, {564, "no"}, {565, "0", 100}, {3040, "2.54"},
                            {287, "yes"}, {279, "20"}, {2835, "64"}, {8, "1.5"}, {3830, "54"}, {2520, "0", 63},
                        },
                        {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}},
                        soft_row("0.6")}));

// The closing call re-spaces the Multiband Compressor 3 crossover defaults
// for five bands and resets the band times and limiter attack distortions
// that derive from them, over the body's 0.03.
TEST(No4350Body, ClosingCallResetsBandTimesAndDistortion) {
  apply_titled_row(kWebCategory, "Strandel - No 4350");
  const float distortion[] = {0.0025f, 0.013125f, 0.04f, 0.04f, 0.04f};
  for (int32_t b = 0; b < 5; ++b) EXPECT_NEAR(preset_test::float_value(2507 + b), distortion[b], 1e-7) << b;
  // RMS block size: min(40, 2 + 1000 r / f), r = (15000 / 50)^(1/4).
  const double rms[] = {40, 21.82, 6.839, 3.156, 2.277, 2.248, 2.224, 2.204, 2.188};
  for (int32_t b = 0; b < 9; ++b) EXPECT_NEAR(preset_test::float_value(2661 + b), rms[b], 0.002) << b;
  // The values the body gave the centre frequencies stay.
  EXPECT_FLOAT_EQ(preset_test::float_value(834), 150.0f);
}

}  // namespace
}  // namespace kalvora
