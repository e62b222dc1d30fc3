// The Sevdah, Thorium6, Ibiza, Varize and Dud Od O 7.60 bodies through their
// GENERIC "(soft)" and WEB/DAB/HD rows as -p applies them: given values read
// back from the registry and what the dispatcher writes after each body.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "body_expectations.h"
#include "presets/bodies/preset_bodies.h"
#include "presets/dispatch_tables.h"
#include "presets/preset_body.h"
#include "presets/preset_catalogue.h"

namespace kalvora {
namespace {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::expect_body_value;
using preset_test::presets;
using preset_test::row_titled;

struct PelmarRowCase {
  int32_t category;
  const char* title;  // UTF-8
  const std::vector<BodyValue>* body_values;
  std::vector<BodyValue> row_values;
};

// Values of the Sevdah body that both of its rows keep.
const std::vector<BodyValue> kSevdahValues = {
    // Head, repair, Razediz Uvazaduv 2.
    {6, "26.65"}, {540, "yes"}, {352, "0.925"}, {362, "4090"}, {365, "yes"}, {371, "3"}, {313, "no"},
    {224, "4.9968596"}, {2178, "7"}, {2317, "yes"}, {2344, "0.015699999"}, {2352, "0.0018"}, {2252, "Peak"},
    {2367, "0.49999997"}, {2374, "0.01"},
    // AGC and post-AGC compressor: tiny speeds survive the text round trip.
    {32, "0.000000054"}, {29, "0.000004425"}, {2594, "Follow latency"}, {2611, "no"}, {340, "no"},
    {1268, "250926.67"}, {1263, "19.519156"}, {1532, "Peak"}, {1808, "no"},
    // Multiband Compressor 3: seven bands, values given above the count, thresholds below the slider.
    {829, "7"}, {830, "16.439682"}, {833, "45.819046"}, {841, "21000"}, {873, "Peak"}, {874, "RMS (improved)"},
    {905, "995.01"}, {900, "1"}, {901, "1"}, {1837, "0.000000027"}, {1814, "no"}, {984, "6"}, {1000, "21"},
    {1893, "yes"},
    // Output stages and the clipper.
    {243, "Yes"}, {379, "8"}, {100, "17"}, {253, "yes"}, {260, "0.71"}, {553, "42.355988"}, {822, "Peak"},
    {287, "no"}, {8, "1.14"}, {262, "no"}, {2584, "yes"}, {2585, "0.03"}, {213, "yes"}, {212, "no"},
    // Curves: given points, a straight run between them, and the closing PER point.
    {1548, "-12", 0}, {1548, "-11.183673", 3}, {1548, "3.9183679", 216}, {1275, "-6.8571424", 72},
    {1275, "-12", 255}, {1004, "4.102041", 50}, {1004, "-0.4285719", 220}, {1004, "0", 150},
    {1894, "no"}, {1895, "0", 128}, {565, "-7.510204", 73}, {565, "2.7755103", 238}, {2520, "3.6992483", 13},
    {2520, "0.3157897", 31}, {2520, "0", 63},
};

// Values of the Thorium6 body that both of its rows keep.
const std::vector<BodyValue> kThorium6Values = {
    // Head, repair, Razediz Uvazaduv 2.
    {6, "14.13"}, {354, "20"}, {2782, "no"}, {2783, "no"}, {13, "0.029095307"}, {2517, "0.40073544"},
    {2272, "0.82233995"}, {2758, "no"}, {2767, "0.75"}, {2252, "Peak"}, {2344, "0.015699999"},
    // AGC, post-AGC compressor; a switch shared with Sevdah.
    {2611, "yes"}, {2748, "no"}, {2754, "11.981498"}, {29, "0.000006985"}, {1532, "RMS (improved)"},
    {1808, "yes"}, {1264, "6250.005"}, {2716, "0.5"}, {2593, "yes"}, {543, "yes"},
    // Multiband Compressor 3: six bands, band 9's threshold below the slider.
    {829, "6"}, {878, "RMS (improved)"}, {879, "Peak"}, {905, "5.111112"}, {909, "995.01"}, {901, "1"}, {900, "520"},
    {931, "0.001001409"}, {2661, "21.5"}, {2770, "yes"}, {2771, "0.72"}, {1837, "0.000000027"}, {1820, "1.1"},
    // Output stages and the clipper.
    {379, "6"}, {407, "yes"}, {100, "19"}, {529, "3"}, {260, "0"}, {564, "no"}, {822, "RMS (improved)"},
    {2619, "85"}, {396, "400"}, {312, "0.29"}, {404, "no"}, {2584, "no"},
    // Curves: given points, runs, an interpolated point, stretches shared with Sevdah.
    {1548, "-11.918366", 6}, {1548, "-7.9183674", 57}, {1548, "-5.2244897", 58}, {1548, "8.489797", 210},
    {1275, "2.7755103", 1}, {1275, "-3.0204077", 45}, {1275, "-6.8571424", 74}, {1004, "0.6734694", 200},
    {1004, "-0.0612241", 113}, {565, "2.7755103", 81}, {565, "3.591837", 188}, {565, "-0.4081635", 255},
    {1895, "0", 0}, {2520, "11.368422", 8}, {2520, "0", 24}, {2520, "0", 63},
};

// Values of the Ibiza body that both of its rows keep.
const std::vector<BodyValue> kIbizaValues = {
    // Head, repair, Razediz Uvazaduv 2.
    {6, "12.919"}, {358, "0.165"}, {2785, "no"}, {13, "0.02762087"}, {224, "5.6587844"}, {2265, "0.9822101"},
    {2266, "0.9822106"}, {2326, "1.05"}, {2348, "0.0041"}, {2350, "0.001"}, {2252, "Peak"},
    // AGC, post-AGC compressor, Stereo Delay.
    {254, "2"}, {274, "87257.28"}, {32, "0.000000054"}, {2728, "no"}, {1268, "32793.83"}, {1262, "0.50147253"},
    {227, "no"}, {2800, "yes"}, {2801, "no"}, {2822, "0.014985023"}, {2814, "200"}, {543, "no"},
    // Multiband Compressor 3: six bands, gate levels at the maximum, band 9's threshold below the slider.
    {829, "6"}, {1890, "1.4273255"}, {835, "271.4343"}, {933, "28.163313"}, {919, "0.000001757"}, {955, "524288"},
    {956, "524288"}, {901, "1"}, {2707, "3.137941"}, {878, "RMS (improved)"}, {1818, "no"},
    // Output stages and the clipper.
    {99, "18500"}, {553, "1"}, {554, "0.001"}, {552, "520"}, {822, "Peak"}, {8, "0.72"}, {440, "no"}, {2587, "5"},
    // Curves: Thorium6's stretches, Ibiza's own plateaus and the PER bass.
    {1548, "-10.12245", 27}, {1548, "5.0612245", 118}, {1548, "7.7551017", 195}, {1548, "1.3061228", 252},
    {1275, "1.9591831", 196}, {1275, "-12", 255}, {1004, "2.1428573", 6}, {1004, "-0.4285719", 130},
    {1004, "1.2857139", 243}, {565, "-7.8367352", 3}, {565, "1.1428571", 145}, {2520, "8.887218", 0},
    {2520, "0", 22},
};

// Values of the Varize body that both of its rows keep.
const std::vector<BodyValue> kVarizeValues = {
    // PNR, repair, Razediz Uvazaduv 2.
    {2868, "no"}, {2873, "3"}, {2877, "0.1"}, {6, "10"}, {352, "0.925"}, {362, "2040"}, {365, "no"}, {386, "0.91"},
    {2782, "yes"}, {2784, "2"}, {13, "0.018053332"}, {2180, "0.6"}, {2181, "0.61"}, {2439, "0.00001062"},
    {2350, "0.0005"}, {2367, "0.49999997"},
    // Phase equaliser on, AGC, post-AGC compressor in compatibility RMS.
    {1894, "yes"}, {3018, "0.5"}, {2751, "300"}, {2728, "no"}, {1532, "RMS"}, {1877, "3"}, {1268, "2097152"},
    {2814, "250"}, {17, "66"},
    // Multiband Compressor 3 with its coupling matrix: each band to itself alone.
    {829, "7"}, {833, "64.69634"}, {903, "18.876318"}, {900, "1"}, {2667, "21"}, {870, "0.99"}, {2881, "1"},
    {2882, "0"}, {2892, "1"}, {2893, "0"}, {2969, "1"}, {2961, "0"}, {2985, "yes"}, {2999, "yes"}, {3015, "yes"}, {3014, "0.2"},
    // Output stages and the clipper.
    {253, "no"}, {2585, "0.1"}, {559, "0.33"}, {2835, "16"}, {2833, "yes"}, {2836, "0.72"}, {436, "no"}, {438, "yes"},
    {389, "yes"}, {213, "no"},
    // Curves: whole sample periods in the phase curve, given points and runs elsewhere.
    {1895, "12.448979", 1}, {1895, "8.594104", 34}, {1895, "0.2040804", 87}, {1895, "0", 135}, {1548, "-12", 25},
    {1548, "5.3877554", 118}, {1275, "-6.367347", 62}, {1275, "-12", 255}, {1004, "5.693877", 51},
    {565, "-11.999999", 11}, {2520, "0", 0},
};

// Values of the Dud Od O 7.60 body that both of its rows keep.
const std::vector<BodyValue> kOdeToK760Values = {
    // Repair, level, Razediz Uvazaduv 2: one-step-off numbers, tiny speeds and
    // whole numbers keep their values through the nine-decimal texts.
    {2868, "no"}, {352, "0.92499995"}, {368, "-0.125"}, {371, "3"}, {3030, "no"}, {3031, "16"}, {224, "1"},
    {6, "30.08"}, {2178, "7"}, {2517, "1"}, {2268, "0.88"}, {2269, "0.86"}, {2262, "0.5"}, {2344, "0.015699999"},
    {2345, "0.0078"}, {2442, "0.00001"}, {2629, "2.1232066"}, {2252, "Peak"},
    // Phase rotator, AGC, post-AGC compressor switched off but set.
    {332, "112"}, {261, "0.97999996"}, {30, "0.000003007"}, {1547, "no"}, {2731, "1.7"}, {1260, "no"},
    {1532, "RMS"}, {3709, "Old"}, {1268, "2097152"}, {1266, "512"}, {3786, "yes"}, {3715, "no"},
    // Multiband Compressor 3: band runs, the coupling matrix, bands 8 and 9 set.
    {829, "7"}, {830, "1.804039"}, {3181, "Old"}, {917, "1.8257887"}, {918, "8.507835"}, {938, "27.000002"},
    {943, "0.6"}, {950, "10"}, {2508, "0.008125001"}, {2669, "2.1232066"}, {1893, "no"}, {2885, "0.000196173"},
    {2891, "0.18212768"}, {2886, "0"}, {2921, "0.000196196"}, {2969, "1"}, {2982, "yes"}, {3139, "no"},
    {3179, "0"}, {3792, "512"}, {971, "2097152"},
    // Ten-band Multiband Compressor on; Multiband Compressor 5 off but set.
    {33, "yes"}, {92, "yes"}, {329, "15000"}, {71, "1.9850748"}, {74, "0.8018018"}, {405, "1.4300001"},
    {3182, "no"}, {3193, "7"}, {3415, "1000"}, {3218, "1.2"}, {3467, "1"}, {3468, "0"}, {3685, "512"},
    {3625, "2097152"}, {3774, "yes"},
    // Output stages and the clipper.
    {243, "Auto"}, {379, "6"}, {99, "18660"}, {244, "yes"}, {251, "1.5"}, {553, "3.543701"}, {3706, "no"},
    {281, "no"}, {8, "0.87"}, {2835, "128"}, {280, "0.1249"}, {3036, "yes"}, {2584, "no"}, {2587, "3.5"},
    // Curves: only the equaliser has non-zero points.
    {1004, "0", 41}, {1004, "0.0612249", 42}, {1004, "0.9336734", 50}, {1004, "3.4897962", 73},
    {1004, "1.9346939", 220}, {1004, "-0.2448975", 252}, {1004, "0", 255}, {1895, "0", 0}, {1548, "0", 128},
    {1275, "0", 255}, {565, "0", 73}, {2520, "0", 63},
};

class PelmarGroupRows : public testing::TestWithParam<PelmarRowCase> {};

TEST_P(PelmarGroupRows, GivenValuesAndTheRowsOwnSteps) {
  const PelmarRowCase& c = GetParam();
  apply_titled_row(c.category, c.title);
  for (const BodyValue& v : *c.body_values) expect_body_value(v);
  for (const BodyValue& v : c.row_values) expect_body_value(v);
}

// Web: post amplifier 0.95 over the body's own, the body's switches kept.
// Soft: post amplifier 0.92, hard limit, extra loudness, lossy output
// optimisation and phase rotator off, final limiter on at the preset's pre-amp.
INSTANTIATE_TEST_SUITE_P(
    Rows, PelmarGroupRows,
    testing::Values(
        PelmarRowCase{kWebCategory, "Pelmar - Sevdah", &kSevdahValues,
                      {{7, "0.95"}, {109, "no"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"},
                       {107, "0.9971428"}}},
        PelmarRowCase{kGenericCategory, "Pelmar - Sevdah (soft)", &kSevdahValues,
                      {{7, "0.92"}, {109, "no"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"},
                       {107, "0.65"}}},
        PelmarRowCase{kWebCategory, "Pelmar - Thorium6", &kThorium6Values,
                      {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}, {107, "1"}}},
        PelmarRowCase{kGenericCategory, "Pelmar - Thorium6 (soft)", &kThorium6Values,
                      {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.6"}}},
        PelmarRowCase{kWebCategory, "Pelmar - Ibiza", &kIbizaValues,
                      {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}, {107, "1"}}},
        PelmarRowCase{kGenericCategory, "Pelmar - Ibiza (soft)", &kIbizaValues,
                      {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.5"}}},
        PelmarRowCase{kWebCategory, "Pelmar - Varize", &kVarizeValues,
                      {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "no"}, {105, "no"}}},
        PelmarRowCase{kGenericCategory, "Pelmar - Varize (soft)", &kVarizeValues,
                      {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.6"}}},
        PelmarRowCase{kWebCategory, "Jeskel - Dud Od O 7.60", &kOdeToK760Values,
                      {{7, "0.95"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"}, {107, "1"}}},
        PelmarRowCase{kGenericCategory, "Jeskel - Dud od O 7.60 (soft)", &kOdeToK760Values,
                      {{7, "0.92"}, {10, "no"}, {539, "no"}, {278, "no"}, {257, "no"}, {105, "yes"}, {107, "0.35"}}}));

struct PelmarRowBody {
  int32_t category;
  const char* title;
  std::span<const BodyRecord> body;
};

TEST(PelmarGroupBodies, EveryRowReachesItsOwnBody) {
  const PelmarRowBody rows[] = {
      {kGenericCategory, "Pelmar - Sevdah (soft)", sevdah_body()},
      {kWebCategory, "Pelmar - Sevdah", sevdah_body()},
      {kGenericCategory, "Pelmar - Thorium6 (soft)", thorium6_body()},
      {kWebCategory, "Pelmar - Thorium6", thorium6_body()},
      {kGenericCategory, "Pelmar - Ibiza (soft)", ibiza_body()},
      {kWebCategory, "Pelmar - Ibiza", ibiza_body()},
      {kGenericCategory, "Pelmar - Varize (soft)", varize_body()},
      {kWebCategory, "Pelmar - Varize", varize_body()},
      {kGenericCategory, "Jeskel - Dud od O 7.60 (soft)", ode_to_k_7_60_body()},
      {kWebCategory, "Jeskel - Dud Od O 7.60", ode_to_k_7_60_body()},
  };
  for (const PelmarRowBody& row : rows) {
    SCOPED_TRACE(row.title);
    const int32_t entry = row_titled(row.category, row.title);
    ASSERT_GE(entry, 0);
    const GenericWebRow* gw = find_generic_web_row(presets().command_id_of(row.category, entry));
    ASSERT_NE(gw, nullptr);
    const char* name = row.category == kGenericCategory && gw->generic_body != nullptr ? gw->generic_body : gw->web_body;
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(find_preset_body(name).data(), row.body.data()) << name;
  }
}

// The points of curve `id` in `body`, by point index.
std::vector<std::string_view> pelmar_curve(std::span<const BodyRecord> body, int32_t id) {
  std::vector<std::string_view> points;
  for (const BodyRecord& r : body)
    if (r.kind == RecordKind::kPoint && r.id == id) {
      EXPECT_EQ(r.element, static_cast<int32_t>(points.size())) << "curve " << id << " out of order";
      points.push_back(r.value());
    }
  return points;
}

// Where the presets' side-chain curves are the same, the bodies must hold the
// same points; a stretch typed in twice would drift apart.
TEST(PelmarGroupBodies, SharedCurveStretchesAgree) {
  struct Stretch {
    std::span<const BodyRecord> a, b;
    int32_t id, first, last;
  };
  const Stretch stretches[] = {
      {sevdah_body(), thorium6_body(), 1275, 46, 255},  {thorium6_body(), ibiza_body(), 1275, 0, 196},
      {ibiza_body(), varize_body(), 1275, 0, 56},       {ibiza_body(), varize_body(), 1275, 186, 255},
      {thorium6_body(), ibiza_body(), 1548, 0, 103},    {thorium6_body(), ibiza_body(), 1548, 121, 193},
      {sevdah_body(), thorium6_body(), 565, 26, 34},    {sevdah_body(), thorium6_body(), 565, 238, 255},
  };
  for (const Stretch& s : stretches) {
    const auto a = pelmar_curve(s.a, s.id);
    const auto b = pelmar_curve(s.b, s.id);
    ASSERT_EQ(a.size(), 256u);
    ASSERT_EQ(b.size(), 256u);
    for (int32_t i = s.first; i <= s.last; ++i) EXPECT_EQ(a[i], b[i]) << "curve " << s.id << " point " << i;
  }
  // Every post-AGC curve closes with the same steep cut at the top.
  for (auto body : {sevdah_body(), thorium6_body(), ibiza_body(), varize_body()}) {
    const auto post = pelmar_curve(body, 1275);
    ASSERT_EQ(post.size(), 256u);
    EXPECT_EQ(post[253], "-4.0000005");
    EXPECT_EQ(post[254], "-5.7142854");
    EXPECT_EQ(post[255], "-12");
  }
}

}  // namespace
}  // namespace kalvora
