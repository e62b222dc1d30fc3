// The ZA2 FM, Ruror4E0r FM and Zuveridav FM bodies through their catalogue
// rows: a spread of each preset's values over its sections, read back after
// the row ran as -p runs it, and what the dispatcher writes around the body.

#include <gtest/gtest.h>

#include <vector>

#include "body_expectations.h"
#include "params/reset_modes.h"
#include "presets/preset_catalogue.h"

namespace kalvora {
namespace {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::expect_body_value;

struct LaterFmBodyCase {
  const char* title;  // after "<maker> - ", before " (50 µs)" / " (75 µs)"
  std::vector<BodyValue> values;
};

const LaterFmBodyCase kLaterFmBodies[] = {
    {"Ostrid - ZA2 FM",
     {
         // Transmitter and BS412; the live input level replaces the body's 1.
         {2861, "15500"}, {115, "9"}, {116, "4.5"}, {159, "1"}, {2169, "yes"}, {2154, "yes"}, {2155, "1.19"},
         {3823, "8"}, {424, "0.32"},
         // Repair, levels and Razediz Uvazaduv 2.
         {2868, "no"}, {3030, "yes"}, {3802, "All"}, {13, "0.11458556"}, {6, "5.621"}, {7, "1"}, {2178, "9"},
         {2517, "0.40769225"}, {2212, "14765.096"}, {2344, "0.029999999"}, {2352, "0.0001"}, {2366, "4"},
         {2242, "1"}, {2651, "1"},
         // Phase equaliser and AGC.
         {3016, "2"}, {254, "2"}, {27, "49971.996"}, {2594, "Follow latency"}, {2611, "yes"},
         {1895, "0.0701526", 23}, {1895, "0", 24}, {1895, "11.22449", 71}, {1895, "11.22449", 73},
         {1895, "0", 83}, {1548, "-12", 25}, {1548, "0", 77}, {1548, "5.3877554", 118},
         {1548, "8.081633", 195}, {1548, "2.6938777", 255},
         // Post Agc Compressor curve.
         {1275, "-9.714286", 0}, {1275, "-0.0816321", 59}, {1275, "0.2448978", 76}, {1275, "0", 173},
         {1275, "-12", 255},
         // Multiband Compressor 3 and 5.
         {3181, "Old"}, {829, "5"}, {830, "3.162733"}, {833, "50.42963"}, {903, "1.2844971"}, {894, "579.52673"},
         {873, "RMS (improved)"}, {878, "Peak"}, {3647, "yes"}, {3848, "no"}, {2981, "yes"},
         {3207, "40"}, {3327, "32778.863"}, {3377, "yes"}, {3229, "9.869333"}, {3469, "0.04489502"},
         // Duro Zizi, output filter, Singleband Compressor 2.
         {100, "35"}, {243, "No"}, {3699, "Old"}, {557, "1"}, {549, "yes"}, {565, "-7.6734695", 0},
         {565, "0.1632646", 57}, {565, "-0.0816321", 85}, {565, "0", 255},
         // Closing stretch.
         {8, "1.55"}, {2835, "8"}, {3847, "yes"}, {3936, "1"}, {262, "yes"}, {419, "200000"}, {105, "no"},
         {2520, "0", 0}, {2520, "0", 63},
     }},
    {"Quillam - Ruror4E0r FM",
     {
         {2861, "16000"}, {2160, "1.1"}, {2169, "no"}, {2154, "no"}, {2156, "Steep Optimal"}, {424, "0.35"},
         {351, "no"}, {3030, "no"}, {2782, "yes"}, {13, "1"}, {218, "2.8764298"}, {224, "0.3101309"},
         {6, "10"}, {7, "1"}, {2176, "no"}, {2178, "5"}, {2208, "15000"}, {2218, "64"}, {2347, "0.0044"},
         {254, "1"}, {2728, "yes"}, {2748, "yes"}, {340, "yes"}, {27, "41222.957"},
         {1895, "8.163263", 0}, {1895, "0.2721083", 85}, {1895, "0", 86},
         {1548, "6.040817", 211}, {1548, "0", 212}, {1548, "6.2040825", 213}, {1548, "2.612245", 255},
         {1275, "0", 100}, {1004, "0.7346938", 100}, {1004, "0", 212}, {1004, "3.183673", 255},
         {3181, "New"}, {829, "9"}, {830, "6.6866813"}, {873, "RMS (improved)"}, {2981, "no"}, {2983, "yes"},
         {2882, "0.5"}, {2891, "0.5"}, {2969, "1"},
         {3207, "39.873596"}, {3407, "1.5047287"}, {3377, "no"},
         {100, "30"}, {243, "Yes"}, {3699, "New"}, {557, "6"},
         {565, "1.8775517", 0}, {565, "3.265306", 40}, {565, "-10.693877", 104}, {565, "-12", 150},
         {565, "0", 212}, {565, "-11.849625", 243}, {565, "-11.918367", 255},
         {8, "1"}, {2835, "32"}, {262, "no"}, {419, "146064"},
         {2520, "4.2406015", 18}, {2520, "0.8120298", 30}, {2520, "0", 31},
     }},
    // The three Zuveridav FM bodies share their order and differ in a few
    // hundred values; the dispatcher sets the post amplifier to 0.95.
    {"Lindqvar - Zuveridav Lakes FM",
     {
         {7, "0.95"}, {424, "0.84"}, {354, "39.999996"}, {13, "0.099964075"}, {25, "no"}, {27, "5498.16"},
         {3181, "New"}, {829, "3"}, {1890, "3.1608791"}, {3848, "yes"}, {3849, "no"}, {3182, "yes"},
         {3188, "0.95240515"}, {3196, "0.07"}, {2881, "1"}, {2882, "0"}, {3467, "1"}, {3475, "0"}, {3547, "0"}, {3555, "1"},
         {1548, "0", 244}, {1548, "-9.877552", 250}, {1548, "-11.918367", 255}, {1895, "0", 100},
         {565, "0", 242}, {565, "-10.938775", 251}, {2520, "0", 40},
     }},
    {"Lindqvar - Zuveridav North FM",
     {
         {7, "0.95"}, {424, "0.82"}, {354, "39.999996"}, {13, "0.031502675"}, {25, "yes"}, {27, "6167.7363"},
         {3181, "Old"}, {829, "9"}, {1804, "6.4620485"}, {3182, "no"}, {3183, "0.7081975"}, {3186, "0.57"},
         {3188, "10"}, {3880, "no"}, {1548, "-1.5510206", 249},
     }},
    {"Lindqvar - Zuveridav Twin Cities FM",
     {
         {7, "0.95"}, {424, "0.76"}, {354, "25"}, {13, "0.031502675"}, {31, "0.000225639"}, {3182, "yes"},
         {3183, "0.6307312"}, {3186, "0.5"}, {3188, "6.4040074"}, {3194, "0.50484765"}, {3880, "yes"},
         {1548, "-11.755102", 254},
     }},
};

TEST(LaterFmBodies, RowsLeaveTheBodysValuesAndTheDispatchersWrites) {
  for (const LaterFmBodyCase& c : kLaterFmBodies) {
    for (const int32_t category : {kFmEuropeCategory, kFmUsCategory}) {
      const bool us = category == kFmUsCategory;
      const std::string title = std::string(c.title) + (us ? " (75 \u00b5s)" : " (50 \u00b5s)");
      SCOPED_TRACE(title);
      apply_titled_row(category, title);
      for (const BodyValue& e : c.values) expect_body_value(e);
      expect_body_value({111, us ? "75" : "50"});
      expect_body_value({422, "no"});
      expect_body_value({263, "4096"});
    }
  }
}

// What the older Ruror4E0r FM body leaves alone: audio items keep the reset's
// values, transmitter items what the row before left.
TEST(LaterFmBodies, OlderBodyLeavesItsMissingItemsAlone) {
  apply_titled_row(kFmEuropeCategory, "Ostrid - ZA2 FM (50 \u00b5s)");
  apply_titled_row(kFmEuropeCategory, "Quillam - Ruror4E0r FM (50 \u00b5s)");
  expect_body_value({115, "9"});
  expect_body_value({116, "4.5"});
  expect_body_value({159, "1"});
  Parameter* relative = preset_test::registry().find_parameter(3936);
  relative->reset_to_default(kResetToPresetDefault);
  const std::string reset_value(relative->value_text(0).value_or(""));
  apply_titled_row(kFmEuropeCategory, "Quillam - Ruror4E0r FM (50 \u00b5s)");
  EXPECT_EQ(relative->value_text(0).value_or(""), reset_value);
}

}  // namespace
}  // namespace kalvora
