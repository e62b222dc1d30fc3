// The Roverodiv FM, Vozodav 2 FM and Vozodav FM bodies through their catalogue rows: a
// spread of the values each preset sets, read back after the row
// ran as -p runs it, and what the dispatcher writes around the body.

#include <gtest/gtest.h>

#include <vector>

#include "body_expectations.h"
#include "presets/preset_catalogue.h"

namespace kalvora {
namespace {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::expect_body_value;

struct BodyRowCase {
  int32_t category;
  const char* title;
  std::vector<BodyValue> values;
};

// The values of the Roverodiv FM body, the same on all three rows.
const std::vector<BodyValue> kRoverodivValues = {
    {2151, "yes"}, {2158, "yes"}, {356, "yes"}, {2782, "no"}, {2748, "no"}, {1260, "no"}, {1808, "yes"},
    {1814, "yes"}, {33, "no"}, {212, "yes"}, {437, "yes"}, {540, "no"},
    {2156, "Hilbert"}, {371, "3"}, {2345, "0.0078"}, {2348, "0.004"}, {2252, "Peak"}, {1532, "Peak"},
    {879, "Peak"}, {379, "8"}, {2835, "128"},
    {6, "14.172"}, {8, "1.21"}, {443, "0.148"}, {419, "112042"}, {2160, "1.05"}, {450, "0.000022565"},
    {362, "4090"}, {2178, "4"}, {254, "3"}, {829, "9"}, {1264, "6250.005"}, {1805, "4.6029205"},
    {97, "0.039"}, {332, "112"},
    // Razediz Uvazaduv 2: centre band 2, steepness right band 5, multiplier
    // band 6, look-ahead band 9, smooth time left band 8.
    {2205, "3370.194"}, {2228, "32"}, {2269, "0.86"}, {2262, "0.5"}, {2371, "0.85"},
    // Multiband Compressor 3: centre band 9, ratio band 3, attack band 7,
    // release band 1, threshold band 8, output band 6, feedback band 2, gass
    // mode band 5, look-ahead band 4.
    {841, "15000"}, {905, "4.0855484"}, {919, "101.282974"}, {923, "38.760773"}, {900, "14945.722"},
    {868, "1.13"}, {884, "0.71"}, {2722, "0.57"}, {1870, "0.9"},
    // Curves: every 16th point is given; 565 and 2520 are flat 0.
    {1548, "-8.816326", 0}, {1548, "1.7142853", 96}, {1548, "-7.510204", 255}, {1275, "-6.6122446", 80},
    {1275, "-12", 255}, {1004, "-0.0612241", 208}, {1895, "0", 64}, {1895, "-2.8571427", 80},
    {565, "0", 128}, {2520, "0", 63},
    // The dispatcher: post amplifier, the live BS412 input level, the
    // category's latency, and no 75 us fix-up (443 and 8 as above).
    {7, "1"}, {424, "0.37"}, {263, "4096"},
};

const std::vector<BodyValue> kVozodav2Values = {
    {2860, "yes"}, {3951, "yes"}, {3822, "yes"}, {4014, "no"}, {356, "no"}, {3960, "yes"}, {4006, "no"},
    {3715, "no"}, {225, "yes"}, {3926, "yes"}, {1813, "no"}, {3651, "no"}, {3015, "yes"}, {3943, "no"},
    {3691, "no"}, {244, "no"}, {2833, "yes"}, {212, "no"}, {540, "yes"}, {434, "no"}, {3847, "yes"},
    {2156, "Steep Optimal"}, {3802, "All"}, {2346, "0.0077"}, {2350, "0.0005"}, {3709, "Old"},
    {3940, "Between Multibands"}, {3181, "New"}, {3360, "Peak"}, {3969, "After Multibands"}, {379, "4"},
    {2835, "2048"},
    {2861, "15500"}, {6, "27.251"}, {3936, "0.25"}, {419, "48408"}, {3823, "10"}, {3825, "12"},
    {4017, "0.1"}, {4004, "6000"}, {13, "0.072215624"}, {2178, "7"}, {4005, "1000"}, {29, "0.000003157"},
    {829, "8"}, {1890, "2.4178376"}, {3193, "7"}, {3198, "0.4"}, {3930, "85"}, {3965, "3549.2"},
    {99, "19701"}, {2164, "1"},
    // Razediz Uvazaduv 2: centre band 9, steepness right band 4, smooth
    // time left band 4.
    {2212, "21000"}, {2227, "17"}, {2367, "0.49999997"},
    // Multiband Compressor 3, slot 9 above the eight bands in use, and bands
    // 1 and 8; Multiband Compressor 5 band 7.
    {841, "21000"}, {911, "1000"}, {893, "3174.6787"}, {920, "0.000014956"}, {930, "0.001"},
    {2725, "0"}, {3213, "12418.262"}, {3223, "0.6"}, {3393, "1.26"}, {3413, "1000"},
    // Curves.
    {1895, "37.959183", 0}, {1895, "0", 255}, {1548, "-12", 64}, {1548, "0", 65}, {1548, "0.1632646", 75},
    {1548, "-0.0816321", 90}, {1548, "0.0816332", 99}, {1548, "-12", 221}, {1275, "-2.7755098", 128},
    {1004, "2.4489794", 208}, {565, "-11.755102", 0}, {565, "-4.979592", 192}, {2520, "0", 0},
    // The body's latency overrides the category's; the dispatcher sets the
    // post amplifier and the live BS412 input level.
    {263, "1024"}, {7, "1"}, {424, "0.22"}, {8, "0.65"}, {443, "0.05"},
};

// Vozodav FM: the yes rows are listed in full, every other yes/no row is no.
const std::vector<BodyValue> kVozodavValues = {
    {2860, "yes"}, {3822, "yes"}, {2169, "no"}, {356, "no"}, {330, "yes"}, {2608, "yes"}, {3786, "yes"},
    {1260, "no"}, {242, "yes"}, {3926, "yes"}, {1814, "no"}, {3750, "yes"}, {2985, "yes"}, {2995, "yes"},
    {87, "yes"}, {3812, "yes"}, {3570, "yes"}, {408, "yes"}, {244, "no"}, {3036, "yes"}, {548, "yes"},
    {3847, "yes"}, {434, "no"}, {262, "no"},
    {2156, "Steep Optimal"}, {2348, "0.0041"}, {3709, "Old"}, {3940, "Between Multibands"}, {3181, "New"},
    {3365, "Peak"}, {379, "4"}, {2835, "2048"},
    {2861, "15500"}, {2161, "20"}, {354, "30"}, {222, "3.6047795"}, {6, "27.251"}, {2181, "0.61"},
    {2754, "57.04107"}, {2820, "2.9"}, {3950, "0.67"}, {3931, "96"}, {1891, "0.6964546"}, {1805, "0.74145454"},
    {829, "7"}, {3013, "0.09"}, {3795, "3199.146"}, {99, "19701"}, {3824, "4.35"}, {2164, "1"},
    // Razediz Uvazaduv 2 band table and its runs the same in all bands.
    {2209, "6077.707"}, {2215, "6"}, {2438, "0.00001"}, {2439, "0.00001062"}, {2359, "2.1"}, {2279, "0.2"},
    // Multiband Compressor 3: band table, the runs and the identity coupling.
    {894, "17378.01"}, {969, "95269.94"}, {959, "2.596203"}, {2707, "34.129654"}, {2476, "0.6"},
    {2665, "3.1550627"}, {2676, "0.1"}, {3045, "50"}, {3855, "2.5"}, {2893, "0"}, {2892, "1"},
    // Multiband Compressor 5: band table, runs and coupling.
    {3213, "12418.262"}, {3684, "4060.0046"}, {3620, "2097152"}, {3468, "0.10447769"}, {3532, "0.10702063"}, {3544, "1"},
    {3547, "0"}, {3555, "1"},
    // Curves.
    {1895, "37.959183", 1}, {1895, "0.0021711", 125}, {1895, "0.062961", 153}, {1895, "0.0911848", 166},
    {1895, "0.6122446", 240}, {1548, "0.1632646", 77}, {1275, "-6.8571424", 74}, {1275, "0", 212},
    {1275, "-12", 255}, {1004, "5.332653", 56}, {1004, "-0.0612241", 218}, {1004, "0.0612249", 255},
    {565, "0", 212}, {565, "-8.408163", 226}, {565, "0", 227}, {2520, "0", 5},
    // The dispatcher: the body's latency stays, the live BS412 input level
    // replaces the body's 0.31, no 75 us fix-up.
    {263, "1024"}, {7, "1"}, {424, "0.37"}, {8, "0.65"}, {443, "0.05"},
};

TEST(RoverodivVozodavFmBodies, RowsLeaveTheBodysValuesAndTheDispatchersWrites) {
  const BodyRowCase cases[] = {
      {kFmEuropeCategory, "Velsmar - Roverodiv FM (50 \u00b5s)", kRoverodivValues},
      {kFmEuropeCategory, "Velsmar - Roverodiv FM (BS412)", kRoverodivValues},
      {kFmUsCategory, "Velsmar - Roverodiv FM (75 \u00b5s)", kRoverodivValues},
      {kFmEuropeCategory, "Velsmar - Vozodav 2 FM (50 \u00b5s)", kVozodav2Values},
      {kFmUsCategory, "Velsmar - Vozodav 2 FM (75 \u00b5s)", kVozodav2Values},
      {kFmEuropeCategory, "Velsmar - Vozodav FM (50 \u00b5s)", kVozodavValues},
      {kFmUsCategory, "Velsmar - Vozodav FM (75 \u00b5s)", kVozodavValues},
  };
  for (const BodyRowCase& c : cases) {
    SCOPED_TRACE(c.title);
    apply_titled_row(c.category, c.title);
    for (const BodyValue& e : c.values) expect_body_value(e);
    // The category decides the pre-emphasis time, whatever the body wrote.
    expect_body_value({111, c.category == kFmUsCategory ? "75" : "50"});
    expect_body_value({109, "yes"});
    expect_body_value({110, "yes"});
    // Only the BS412 row switches BS412 limiting on, over the body's off.
    expect_body_value({422, std::string_view(c.title).find("BS412") != std::string_view::npos ? "yes" : "no"});
  }
}

}  // namespace
}  // namespace kalvora
