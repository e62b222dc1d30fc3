// The six Marlo GENERIC and WEB/DAB/HD bodies (Vodaziro, Love & Joy, Los
// Santos, Groove!, Uptown, Orion) through their catalogue rows as -p applies
// them: given values read back from the registry, what the dispatcher writes
// after each body, what the older forms leave alone, and the curves as whole
// runs.

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <string_view>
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
namespace marlo_bodies_test {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::band_run;
using preset_test::joined;
using preset_test::expect_body_value;
using preset_test::presets;
using preset_test::registry;
using preset_test::row_titled;

struct MarloCase {
  const char* title;            // WEB/DAB/HD title; the GENERIC row adds " (soft)"
  std::span<const BodyRecord> (*body)();
  const char* body_pre_amp;     // the body's "Final Limiter" "Pre-amp", kept on WEB/DAB/HD
  const char* generic_pre_amp;  // live "Pre-amp" the GENERIC row writes
  const char* rotator;          // the body's "Phase Rotator" "Enabled"
  std::vector<BodyValue> values;
};
const std::vector<MarloCase>& marlo_cases() {
  static const std::vector<MarloCase> cases = {
      // Vodaziro
      {"Marlo - Vodaziro", vodaziro_body, "1.5", "0.7", "yes",
       joined(
           {
               // Common head and repair; the integer item reads "1.000000000".
               {6, "12.91"}, {540, "yes"}, {353, "1"}, {352, "0.925"}, {371, "3"}, {362, "4090"}, {2784, "1.5"},
               {13, "0.032544166"}, {319, "7.5021214"},
               // Razediz Uvazaduv 2: band 3 alone detects dynamics at 0.19.
               {2178, "7"}, {2517, "0.40322492"}, {2276, "0.19"}, {2344, "0.015699999"}, {2244, "Peak"},
               {2651, "3"}, {2758, "no"},
               // Pre Compressor and its side chain: the step down above 18.8 kHz.
               {27, "43696.414"}, {254, "1"}, {2594, "Follow latency"}, {2729, "170"}, {2754, "1.1136645"},
               {1548, "-12", 0}, {1548, "6.37", 248}, {1548, "1.71", 249},
               // Post Agc Compressor as a near-limiter.
               {1263, "1000"}, {1532, "Peak"}, {2614, "1.5678"}, {1275, "2.78", 0}, {1275, "-1.71", 250},
               {1275, "-12", 255},
               // Stereo, equaliser, rotator.
               {17, "60"}, {228, "1"}, {1004, "-9", 50}, {1004, "2.1", 88}, {258, "37"}, {332, "112"},
               // Multiband Compressor 3: RMS in bands 1 to 6; a threshold below
               // the item's range is stored as given.
               {829, "6"}, {873, "RMS (improved)"}, {879, "Peak"}, {901, "1"}, {2771, "0.95"}, {993, "10"},
               // Ten-band compressor: band 10 sits at ids 329 and 44.
               {455, "1"}, {329, "12921.783"}, {44, "4902"},
               // Output filter, single-band compressors, clipper tail.
               {243, "No"}, {379, "2"}, {553, "1000"}, {565, "3.18", 8}, {565, "3.59", 188}, {284, "0.000020045"},
               {279, "15"}, {204, "yes"}, {8, "1"}, {397, "6"}, {2585, "0"}, {2520, "0.95", 0}, {2520, "3.7", 11},
               {2520, "0", 63},
           },
           band_run(833, {"47.152386", "81.34519", "255.4347", "1024.9829", "3966.0483", "6120.302", "17250",
                                "19500", "21750"}))},
      // Love & Joy
      {"Marlo - Love & Joy", love_and_joy_body, "0.9971428", "0.45", "yes",
       joined(
           {
               {6, "26.494"}, {386, "1"}, {2178, "7"}, {2208, "1661.2952"}, {2376, "0.019808626"},
               // Only this body protects weird shapes; flat band tops are off.
               {2769, "yes"}, {2781, "yes"}, {2770, "no"},
               // The highs AGC values are stored with the switch off.
               {2748, "no"}, {2749, "1.5"}, {2594, "2048"}, {1548, "-5.71", 57}, {1548, "3.92", 211},
               {1885, "1.9459909"}, {1275, "5.22", 0},
               // A left delay with fake stereo off; a phase curve with the
               // phase equaliser off.
               {97, "-0.028"}, {543, "no"}, {19, "1.45"}, {1894, "no"}, {1895, "8.9", 8}, {1895, "-7.07", 30},
               {2703, "70.00001"}, {2671, "3"}, {2681, "200"}, {874, "RMS (improved)"}, {100, "50"}, {2702, "500"},
               {8, "1.19"}, {2584, "yes"}, {547, "25"}, {2520, "2.8", 0}, {2520, "0", 17},
           },
           band_run(2460, {"1.05", "1.63", "1.05", "1.3", "1.4", "2.38", "2.59", "4", "4"}))},
      // Los Santos
      {"Marlo - Los Santos", los_santos_body, "0.9971428", "0.54", "yes",
       joined(
           {
               {6, "25.689"}, {357, "2.75"}, {2178, "9"}, {2179, "0.3"}, {2254, "4"}, {2405, "0.39346266"},
               {2424, "1.05"}, {330, "yes"}, {254, "2"},
               {1548, "11.43", 15}, {1548, "-12", 86}, {1531, "0.5"}, {1877, "4"},
               {1275, "-12", 0}, {225, "yes"}, {229, "2"}, {1004, "8.94", 40}, {260, "0.29"}, {829, "6"},
               {831, "0.03"}, {938, "0.000000125"}, {244, "yes"}, {251, "2.45"}, {558, "2097152"},
               {565, "7.43", 2}, {409, "10"}, {2520, "0", 0},
           },
           band_run(883, {"0.52", "0.52", "0.49", "0.43", "0.4", "0.39", "0.36", "0.9", "1"}))},
      // Groove!
      {"Marlo - Groove!", groove_body, "0.9971428", "0.54", "yes",
       joined(
           {
               {6, "26.494"}, {227, "no"}, {260, "0"}, {2455, "yes"}, {2178, "7"}, {2731, "5.6"},
               {2729, "60.3"}, {1548, "-5.71", 57}, {829, "7"}, {1891, "3.0054028"}, {2703, "70"},
               {2466, "2.65"}, {1866, "0"}, {379, "8"}, {99, "19700"}, {400, "0"}, {279, "10"},
               {1004, "9", 55}, {565, "1.88", 0}, {565, "-7.51", 69}, {565, "-7.51", 73},
           },
           band_run(833, {"45.22152", "91.47567", "196.89256", "726.3897", "1660.7896", "5351.0234",
                                "14437.072", "18000", "21000"}))},
      // Uptown
      {"Marlo - Uptown", uptown_body, "1", "0.7", "no",
       joined(
           {
               {2868, "no"}, {358, "0.165"}, {3802, "All"}, {2782, "yes"}, {2784, "2"}, {6, "6.239"},
               {2176, "no"}, {2207, "763.4188"}, {2439, "0.00001062"},
               // Peak removal above the item's range is stored as given.
               {256, "99"}, {2728, "no"}, {2753, "100"}, {1548, "0", 158}, {1548, "-9.88", 250},
               // "RMS" picks the compatibility row, not "RMS (improved)".
               {3709, "Old"}, {1263, "3.0000002"}, {1532, "RMS"}, {2614, "1.5677999"}, {1266, "512"},
               {1275, "0", 100}, {2800, "yes"}, {2815, "2500"}, {1894, "yes"}, {3016, "1.35"},
               {1895, "42.857143", 26}, {1895, "0", 135},
               {3181, "Old"}, {3015, "yes"}, {3647, "no"}, {3051, "0.94483125"}, {2696, "5"}, {2676, "0.1"},
               {3182, "yes"}, {3193, "6"}, {3469, "0.000036354"}, {3693, "no"}, {3357, "Peak"},
               {253, "no"}, {2857, "0.5"}, {3699, "Old"}, {565, "-7.18", 211}, {565, "0", 212}, {2835, "16"},
               {389, "yes"}, {545, "0.005"}, {2844, "2"}, {279, "9.84"},
           },
           band_run(3327, {"18428.68", "11632.746", "8186.8237", "8192", "6925.8706", "5499.892", "8192",
                                 "8192", "8192"}))},
      // Orion
      {"Marlo - Orion", orion_body, "1", "1", "yes",
       joined(
           {
               {319, "7.5"}, {218, "2.8764298"}, {2178, "5"}, {2758, "yes"}, {2224, "64"}, {2218, "64"},
               {2234, "0.8"}, {2239, "0"}, {2611, "yes"}, {2753, "50.028694"}, {1548, "8.08", 195},
               {1885, "10"}, {1808, "yes"}, {1275, "-6.37", 62}, {231, "yes"}, {3018, "0.5"},
               {1895, "59.8", 0}, {1895, "0", 118}, {838, "24000"},
               // Its own coupling matrix (rows 1 and 2 used as stored): the
               // smallest entries survive the nine-decimal text.
               {2981, "no"}, {2983, "yes"}, {2882, "2.8277e-5"}, {2895, "2e-9"},
               // 44100/1024 x 4: must arrive exactly.
               {85, "1"}, {322, "172.265625"}, {3182, "no"}, {3193, "7"},
               {549, "no"}, {556, "510.22653"}, {565, "-11.92", 96}, {565, "-12.000001", 255}, {2835, "32"},
               {2839, "yes"}, {419, "73195"}, {205, "1.5"},
           },
           band_run(3207, {"40", "130", "330", "860", "2240", "5800", "15000", "18000", "21000"}))},
  };
  return cases;
}

// Both rows of each body, with what the dispatcher writes after it.
TEST(MarloBodies, RowsLeaveTheBodysValuesAndTheDispatchersWrites) {
  for (const MarloCase& c : marlo_cases()) {
    {
      SCOPED_TRACE(c.title);
      apply_titled_row(kWebCategory, c.title);
      for (const BodyValue& e : c.values) expect_body_value(e);
      expect_body_value({7, "0.95"});
      expect_body_value({10, "yes"});
      expect_body_value({539, "yes"});
      expect_body_value({278, "yes"});
      expect_body_value({257, c.rotator});
      expect_body_value({105, "no"});
      expect_body_value({107, c.body_pre_amp});
      expect_body_value({109, "no"});
      expect_body_value({263, "4096"});
    }
    {
      const std::string title = std::string(c.title) + " (soft)";
      SCOPED_TRACE(title);
      apply_titled_row(kGenericCategory, title);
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
}

TEST(MarloBodies, EveryRowReachesItsOwnBody) {
  for (const MarloCase& c : marlo_cases()) {
    for (const int32_t category : {kGenericCategory, kWebCategory}) {
      const std::string title = std::string(c.title) + (category == kGenericCategory ? " (soft)" : "");
      SCOPED_TRACE(title);
      const int32_t entry = row_titled(category, title);
      ASSERT_GE(entry, 0);
      const GenericWebRow* row = find_generic_web_row(presets().command_id_of(category, entry));
      ASSERT_NE(row, nullptr);
      const char* name =
          category == kGenericCategory && row->generic_body != nullptr ? row->generic_body : row->web_body;
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(find_preset_body(name).data(), c.body().data()) << name;
    }
  }
}

// Every curve a body starts is one unbroken ascending run of all its points;
// points that share a settings key carry one value, so a saved preset loads
// back unchanged; the last record is the last "PER" point at 0.
TEST(MarloBodies, CurvesAreWholeRunsThatSurviveTheSettingsFile) {
  for (const MarloCase& c : marlo_cases()) {
    SCOPED_TRACE(c.title);
    const std::span<const BodyRecord> body = c.body();
    std::map<int32_t, int32_t> runs;
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i].kind != RecordKind::kPoint) continue;
      if (body[i].element == 0) {
        EXPECT_EQ(runs.count(body[i].id), 0u) << body[i].id;
        runs[body[i].id] = 0;
      } else {
        ASSERT_GT(i, 0u);
        EXPECT_EQ(body[i - 1].id, body[i].id);
        EXPECT_EQ(body[i - 1].element + 1, body[i].element);
      }
      ++runs[body[i].id];
    }
    const std::map<int32_t, int32_t> expected = {{565, 256}, {1004, 256}, {1275, 256},
                                                 {1548, 256}, {1895, 256}, {2520, 64}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(body.back().kind, RecordKind::kPoint);
    EXPECT_EQ(body.back().id, 2520);
    EXPECT_EQ(body.back().element, 63);
    EXPECT_EQ(body.back().value(), "0");

    std::map<std::pair<int32_t, std::string>, std::string_view> by_key;
    for (const BodyRecord& r : body) {
      if (r.kind != RecordKind::kPoint) continue;
      auto* curve = static_cast<EqCurveParameter*>(registry().find_parameter(r.id));
      ASSERT_NE(curve, nullptr);
      const std::string key(curve->key_name(r.element));
      const auto [it, fresh] = by_key.try_emplace({r.id, key}, r.value());
      if (!fresh) {
        EXPECT_EQ(it->second, r.value()) << "curve " << r.id << " point " << r.element;
      }
    }
  }
}

std::vector<std::string_view> marlo_points(std::span<const BodyRecord> body, int32_t id) {
  std::vector<std::string_view> points;
  for (const BodyRecord& r : body)
    if (r.kind == RecordKind::kPoint && r.id == id) points.push_back(r.value());
  return points;
}

// Where the presets say two curves are the same, point for point.
TEST(MarloBodies, CurvesMeetWhereThePresetsSay) {
  const auto same_points = [](std::span<const BodyRecord> a, std::span<const BodyRecord> b, int32_t id,
                              size_t first, size_t last) {
    const auto pa = marlo_points(a, id);
    const auto pb = marlo_points(b, id);
    ASSERT_GT(pa.size(), last);
    ASSERT_GT(pb.size(), last);
    for (size_t i = first; i <= last; ++i) EXPECT_EQ(pa[i], pb[i]) << "curve " << id << " point " << i;
  };
  same_points(love_and_joy_body(), groove_body(), 1548, 0, 255);
  same_points(love_and_joy_body(), groove_body(), 1275, 0, 255);
  same_points(love_and_joy_body(), groove_body(), 1004, 116, 255);
  same_points(vodaziro_body(), love_and_joy_body(), 1275, 46, 255);
  same_points(vodaziro_body(), orion_body(), 1275, 0, 56);
  same_points(vodaziro_body(), orion_body(), 1275, 253, 255);
  same_points(vodaziro_body(), love_and_joy_body(), 565, 238, 255);
  same_points(vodaziro_body(), groove_body(), 565, 26, 57);
  same_points(love_and_joy_body(), groove_body(), 565, 101, 255);
}

// The older forms set no item of the newer sections: after them those items
// hold the scope reset's values, not what the preset before left.
TEST(MarloBodies, OlderFormsLeaveTheNewerItemsToTheReset) {
  // PNR, Dequantizer, Delossifier, flat band tops, new-style AGC, Stereo
  // Delay, Multiband Compressor 5, compressor types and their form-B items,
  // the clipper's pre-limiter.
  const int32_t ids[] = {2868, 3030, 3802, 2782, 2784, 2758, 2770, 2747, 2748, 2754, 2800, 2803, 3016,
                         3182, 3193, 3181, 3647, 3709, 3699, 3706, 2857, 2833, 2835, 2845};
  apply_titled_row(kWebCategory, "Marlo - Uptown");
  std::map<int32_t, std::string> reset_values;
  for (const int32_t id : ids) {
    Parameter* item = registry().find_parameter(id);
    ASSERT_NE(item, nullptr);
    item->reset_to_default(kResetToPresetDefault);
    reset_values[id] = std::string(item->value_text(0).value_or(""));
  }
  apply_titled_row(kWebCategory, "Marlo - Groove!");
  for (const int32_t id : ids)
    EXPECT_EQ(registry().find_parameter(id)->value_text(0).value_or(""), reset_values[id]) << id;
}

}  // namespace marlo_bodies_test
}  // namespace kalvora
