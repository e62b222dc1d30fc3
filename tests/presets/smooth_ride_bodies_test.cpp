// The three Vizudi Duvi bodies (command id 98305) through their four
// catalogue rows as -p applies them: given values read back from the
// registry, and what the dispatcher writes after each body on its rows.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "body_expectations.h"
#include "presets/preset_catalogue.h"

namespace kalvora {
namespace {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::expect_body_value;

// Values that all three bodies give alike, spread over the sections.
const std::vector<BodyValue>& smooth_ride_shared() {
  static const std::vector<BodyValue> values = {
      // Levels and input repair: an integer through the number setter.
      {6, "7.946"}, {540, "yes"}, {353, "1"}, {352, "0.925"}, {371, "3"}, {362, "2040"}, {2782, "no"},
      {223, "1"}, {224, "0.9434501"}, {319, "7.5"},
      // Razediz Uvazaduv 2: per-band runs, a rise time given as text.
      {2178, "9"}, {2264, "0.88"}, {2272, "0.8"}, {2344, "0.015699999"}, {2352, "0.0018"}, {2444, "3.5"},
      {2452, "2.9"}, {2215, "32"}, {2231, "32"}, {2252, "Peak"}, {2622, "36.577065"}, {2659, "3"},
      // AGC and the compressor after it: tiny speeds, lists, zeroed curves.
      {27, "32711.238"}, {254, "2"}, {29, "0.000002457"}, {342, "0.000050304"}, {2594, "Follow latency"},
      {1532, "RMS"}, {2616, "3"}, {1548, "0", 0}, {1548, "0", 255}, {1275, "0", 128}, {1260, "no"},
      // Stereo, delays and the equaliser curve, loaded while the stage is off.
      {14, "yes"}, {2817, "0.5"}, {2807, "0.000014"}, {2802, "10"}, {1003, "no"}, {1004, "0", 139},
      {1004, "0.1224485", 140}, {1004, "-2.2040815", 158}, {1004, "0", 184}, {1004, "-3.0000005", 197},
      {1004, "-3.0000005", 255},
      // Multiband Compressor 3: seven bands, slots 8 and 9 still set.
      {829, "7"}, {830, "10.00396"}, {840, "18000"}, {944, "10"}, {948, "10.1"}, {955, "0.10004988"},
      {961, "512"}, {893, "8281.09"}, {901, "1382.1527"}, {873, "Peak"}, {1818, "yes"}, {2662, "21.902617"},
      {2699, "3"},
      // Multiband Compressor (ten bands), output filter, bass boost, phase.
      {33, "no"}, {455, "4"}, {320, "43.066406"}, {329, "15000"}, {44, "1190"}, {74, "2"}, {243, "Yes"},
      {379, "6"}, {251, "1.5"}, {332, "128"}, {1895, "0", 255},
      // Singleband compressors, hard limit, lossy output.
      {822, "Peak"}, {2620, "3"}, {565, "0", 0}, {284, "0.004095"}, {10, "no"}, {279, "3.61"},
      // Final limiter and extra loudness.
      {2835, "128"}, {419, "131072"}, {395, "80"}, {396, "220"}, {545, "0.033"}, {443, "0.05"},
      {2587, "3.5"}, {2520, "0", 63},
  };
  return values;
}

struct SmoothRideRowCase {
  int32_t category;
  const char* title;  // UTF-8
  std::string_view body;
  std::vector<BodyValue> values;
};

class SmoothRideRows : public testing::TestWithParam<SmoothRideRowCase> {};

TEST_P(SmoothRideRows, GivenValuesAndTheRowsOwnSteps) {
  const SmoothRideRowCase& c = GetParam();
  const int32_t entry = preset_test::row_titled(c.category, c.title);
  ASSERT_GE(entry, 0);
  bool dispatched = false;
  for (const preset_test::CatalogueBodyRow& row : preset_test::body_rows()) {
    if (row.category != c.category || row.entry != entry) continue;
    EXPECT_EQ(row.body, c.body);
    dispatched = true;
  }
  EXPECT_TRUE(dispatched);
  apply_titled_row(c.category, c.title);
  for (const BodyValue& v : smooth_ride_shared()) expect_body_value(v);
  for (const BodyValue& v : c.values) expect_body_value(v);
}

// GENERIC: post amplifier 0.92 over 0.841, declipper and Razediz Uvazaduv 2
// off, stereo image on, the final limiter instead of extra loudness.
// WEB/DAB/HD: post amplifier 0.95 over 0.772, Singleband Compressor 2 off.
// FM: the transmitter block, BS412 input amplification 0.75 over the body's
// 1, the category's pre-emphasis time, and no 75 us loudness fix-up.
INSTANTIATE_TEST_SUITE_P(
    Rows, SmoothRideRows,
    testing::Values(
        SmoothRideRowCase{kGenericCategory, "Trosvin - Vizudi Duvi DAB (soft)", "preset_smooth_ride_dab_soft",
                          {{7, "0.92"}, {109, "no"}, {351, "no"}, {2176, "no"}, {226, "yes"}, {16, "yes"},
                           {831, "0.31"}, {1805, "1.8221595"}, {895, "8231.951"}, {899, "5190.7686"}, {549, "yes"},
                           {553, "6"}, {556, "512"}, {558, "32977.406"}, {105, "yes"}, {107, "0.9"}, {204, "yes"},
                           {539, "no"}, {8, "1"}, {99, "24000"}, {257, "no"}}},
        SmoothRideRowCase{kWebCategory, "Trosvin - Vizudi Duvi V2 (DAB)", "preset_smooth_ride_v2_dab",
                          {{7, "0.95"}, {109, "no"}, {351, "yes"}, {2176, "yes"}, {226, "no"}, {16, "no"},
                           {831, "0.26"}, {1804, "0.100010104"}, {897, "9891.208"}, {549, "no"}, {553, "1000"},
                           {554, "5.5434117"}, {823, "0.82"}, {105, "no"}, {205, "1.75"}, {539, "yes"},
                           {397, "0"}, {99, "24000"}}},
        SmoothRideRowCase{kFmEuropeCategory, "Trosvin - Vizudi Duvi V2 (50 \u00b5s)", "preset_smooth_ride_v2",
                          {{7, "1"}, {109, "yes"}, {110, "yes"}, {111, "50"}, {2861, "15500"}, {116, "4.5"},
                           {422, "no"}, {424, "0.75"}, {450, "0.000022565"}, {453, "0.15"}, {2151, "yes"},
                           {2161, "12"}, {2156, "Steep Optimal"}, {2153, "no"}, {351, "yes"}, {99, "15580"},
                           {257, "yes"}, {1804, "0.1"}, {899, "2547.4216"}, {821, "0"}, {558, "32745.334"},
                           {8, "0.85"}, {349, "yes"}, {397, "20"}}},
        SmoothRideRowCase{kFmUsCategory, "Trosvin - Vizudi Duvi V2 (75 \u00b5s)", "preset_smooth_ride_v2",
                          {{7, "1"}, {109, "yes"}, {111, "75"}, {424, "0.75"}, {2161, "12"}, {8, "0.85"},
                           {443, "0.05"}, {99, "15580"}}}));

std::vector<std::optional<std::string>> smooth_ride_registry_texts() {
  ParameterRegistry& r = preset_test::registry();
  std::vector<std::optional<std::string>> texts;
  for (int32_t i = 0; i < r.size(); ++i) {
    const auto text = r.at(i)->value_text(0);
    texts.push_back(text ? std::optional<std::string>(*text) : std::nullopt);
  }
  return texts;
}

// The two FM rows run one body; only the pre-emphasis time sets them apart.
TEST(SmoothRideBody, UsRowDiffersFromEuropeOnlyInPreEmphasis) {
  apply_titled_row(kFmEuropeCategory, "Trosvin - Vizudi Duvi V2 (50 \u00b5s)");
  const auto europe = smooth_ride_registry_texts();
  apply_titled_row(kFmUsCategory, "Trosvin - Vizudi Duvi V2 (75 \u00b5s)");
  const auto us = smooth_ride_registry_texts();
  ASSERT_EQ(europe.size(), us.size());
  const int32_t pre_emphasis_time = preset_test::registry().index_of_id(111);
  for (size_t i = 0; i < us.size(); ++i) {
    if (static_cast<int32_t>(i) == pre_emphasis_time) continue;
    EXPECT_EQ(europe[i], us[i]) << "id " << preset_test::registry().at(static_cast<int32_t>(i))->id();
  }
  EXPECT_EQ(us[static_cast<size_t>(pre_emphasis_time)], std::optional<std::string>("75"));
}

// The DAB rows set no transmitter, BS412 or composite-clipper item beyond
// the transmitter switch: what an FM row left there stays.
TEST(SmoothRideBody, DabRowKeepsTheFmRowsTransmitterBlock) {
  apply_titled_row(kFmUsCategory, "Trosvin - Vizudi Duvi V2 (75 \u00b5s)");
  apply_titled_row(kWebCategory, "Trosvin - Vizudi Duvi V2 (DAB)");
  for (const BodyValue& v : std::vector<BodyValue>{{109, "no"},
                                                   {111, "75"},
                                                   {2861, "15500"},
                                                   {424, "0.75"},
                                                   {2151, "yes"},
                                                   {2161, "12"},
                                                   {2156, "Steep Optimal"},
                                                   {7, "0.95"}}) {
    expect_body_value(v);
  }
}

}  // namespace
}  // namespace kalvora
