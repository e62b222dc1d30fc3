// The Insignia II Deluxe, Zoder UR, Love & Joy Space, Glassier Booty and
// Mirra bodies through their catalogue rows as -p applies them: given values
// read back from the registry (numbers outside their items' ranges among
// them), items the bodies leave to the reset, and what the dispatcher writes
// after each body on the GENERIC and WEB/DAB/HD rows.

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "body_expectations.h"
#include "presets/bodies/preset_bodies.h"
#include "presets/dispatch_tables.h"
#include "presets/preset_body.h"
#include "presets/preset_catalogue.h"

namespace kalvora {
namespace insignia_sorvik_bodies_test {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::band_run;
using preset_test::joined;
using preset_test::expect_body_value;
using preset_test::presets;
using preset_test::row_titled;

// One preset's expectations for both of its catalogue rows. Items that both rows leave alike go in
// the values list, while an item the GENERIC row overrides needs its own field, because a single
// expected text could not hold after both rows.
struct SorvikBodyCase {
  const char* title;             // WEB/DAB/HD title; the GENERIC row adds " (soft)"
  // Needs a field because it varies by preset (0.92 or 0.95), while the GENERIC row is expected at
  // 0.92 for all five.
  const char* web_post_amp;      // "Post amplifier" after the WEB/DAB/HD row
  // Differs from final_pre_amp in all five cases, 0.7 against 1 for Insignia II Deluxe for
  // example, so a GENERIC row that failed to override item 107 would be caught.
  const char* generic_pre_amp;   // live "Final Limiter" "Pre-amp" of the GENERIC row
  // The body's own values of the items the GENERIC row overrides live.
  const char* hard_limit;
  const char* lossy_enabled;
  const char* rotator_enabled;
  const char* final_pre_amp;
  // Each entry is an item number, its expected text and, for curves, a point index. A point
  // between two given ones lies on the straight line joining them: from -12 at 45 to -7.552914 at
  // 96 is 4.447086 over 51 steps, so point 70 reads -12 + 25 * 4.447086 / 51 = -9.820056.
  std::vector<BodyValue> values;
};
const std::vector<SorvikBodyCase>& sorvik_bodies() {
  // Built on the first call and kept until the program ends, so the returned reference and the
  // entries the tests loop over stay valid.
  static const std::vector<SorvikBodyCase> cases = {
      {"Cardell - Insignia II Deluxe", "0.95", "0.7", "no", "no", "yes", "1",
       joined(
           {
               {351, "yes"}, {352, "0.925"}, {371, "3"}, {2344, "0.015699999"}, {2244, "RMS (improved)"},
               {2621, "40"}, {18, "0.5"}, {2814, "240"}, {1893, "yes"},
               // Outside their items' ranges, stored unclamped.
               {2751, "300"}, {230, "1.1"}, {419, "2000000"},
               // Side chain: given points and one between 45 and 96.
               {1548, "-12", 0}, {1548, "-7.552914", 96}, {1548, "-9.820056", 70}, {1548, "-3", 255},
               {1275, "0", 212}, {565, "0", 153}, {1004, "0", 100}, {1895, "0", 255},
               {3181, "New"}, {963, "2067323"}, {3746, "yes"}, {3111, "0.025"}, {1884, "yes"}, {262, "no"},
               {2835, "2048"}, {2520, "0", 63},
               // Left to the reset: Duro Zizi stays off.
               {3915, "no"},
           },
           band_run(3207, {"40", "120", "240", "500", "1000", "2000", "4000", "8000", "16000"}))},
      {"Sorvik - Zoder UR", "0.92", "0.64", "no", "no", "no", "0.6",
       joined(
           {
               {2868, "no"}, {13, "0.10364759"}, {6, "12.594"}, {3975, "yes"}, {2178, "7"}, {2244, "Peak"},
               {1895, "40.408165", 0}, {1548, "-8.244898", 0}, {1004, "0.8367348", 20}, {3940, "Before Multibands"},
               {3916, "yes"}, {829, "7"},
               // The stored identity coupling and the default balance values.
               {2881, "1"}, {2882, "0"}, {3479, "0"}, {3850, "2.5"},
               {215, "100"}, {437, "yes"}, {1893, "no"}, {3942, "0"}, {1888, "0.4546302"}, {2520, "3.0225563", 63}, {2835, "128"},
           },
           band_run(3207, {"40", "130", "330", "860", "2240", "5800", "15000", "18000", "21000"}))},
      {"Sorvik - Love & Joy Space", "0.95", "0.55", "yes", "no", "no", "0.45",
       joined(
           {
               {2176, "no"}, {2254, "0.9"}, {2318, "yes"}, {2594, "2048"}, {3940, "After Multibands"},
               // The derived Multiband Compressor 5 rows, 0 toward bands 8 and 9.
               {3479, "0.114978395"}, {3467, "1"}, {3474, "0"},
               {3882, "2.5"}, {1895, "9.523809", 255}, {2520, "0.5136187", 0}, {543, "no"}, {97, "-0.028"},
               {2459, "3.09"},
           },
           band_run(2204, {"46.30255", "91.47525", "196.64749", "725.80695", "1661.2952", "5823.153",
                                  "14054.44"}))},
      {"Sorvik - Glassier Booty", "0.95", "0.55", "yes", "yes", "yes", "0.6",
       joined(
           {
               {2178, "5"}, {2224, "64"}, {22, "1"}, {2218, "64"}, {3915, "no"}, {3940, "Before Multibands"},
               {833, "29.976622"}, {873, "RMS (improved)"}, {3490, "0.39346996"}, {279, "7.07"},
               {1275, "0", 100}, {565, "3.265306", 33}, {565, "-11.918367", 255}, {2835, "2048"}, {549, "no"},
           },
           band_run(3207, {"79.74555", "175.33586", "419.70743", "849.93207", "1749.9779", "3600.1475",
                                  "7350.2153"}))},
      {"Sorvik - Mirra", "0.95", "0.55", "yes", "yes", "yes", "1",
       joined(
           {
               {2344, "0.015699999"}, {17, "60.000004"}, {1548, "0", 7}, {1275, "0", 200},
               {1895, "48.57143", 0}, {3698, "15.046763"}, {2717, "0.05"}, {206, "yes"}, {312, "0.07"},
               {411, "0.05"}, {3479, "0.2918682"}, {2835, "64"}, {3709, "Old"}, {1893, "no"},
           },
           band_run(933, {"25", "25", "25", "25", "25", "25", "25", "25", "25"}))},
  };
  return cases;
}

// Runs the WEB/DAB/HD row and then the GENERIC row of each preset, reading the registry back after
// each. The checks must directly follow their own apply call, since the next one changes the same
// items.
TEST(InsigniaSorvikBodies, RowsLeaveTheBodysValuesAndTheDispatchersWrites) {
  for (const SorvikBodyCase& c : sorvik_bodies()) {
    {
      // The trace lasts until its block closes, so the braces keep this title out of failures
      // reported for the GENERIC row below.
      SCOPED_TRACE(c.title);
      apply_titled_row(kWebCategory, c.title);
      for (const BodyValue& e : c.values) expect_body_value(e);
      expect_body_value({7, c.web_post_amp});
      // Items 10, 278, 257 and 107 should still hold the body's own values here; the GENERIC block
      // expects the override of the same four.
      expect_body_value({10, c.hard_limit});
      expect_body_value({539, "yes"});
      expect_body_value({278, c.lossy_enabled});
      expect_body_value({257, c.rotator_enabled});
      expect_body_value({105, "no"});
      expect_body_value({107, c.final_pre_amp});
      // This item, 2787 and 263 are checked on the WEB/DAB/HD row alone, with the same expectation
      // for all presets.
      expect_body_value({109, "no"});
      expect_body_value({2787, "no"});
      expect_body_value({263, "4096"});
    }
    {
      const std::string title = std::string(c.title) + " (soft)";
      SCOPED_TRACE(title);
      apply_titled_row(kGenericCategory, title);
      // The same list as after the WEB/DAB/HD row, so an entry added to it must hold on both.
      for (const BodyValue& e : c.values) expect_body_value(e);
      expect_body_value({7, "0.92"});
      // Fixed for all presets. Where the body says "yes", as Mirra does for 10, 278 and 257, this
      // shows the override; for Zoder UR those three are "no" on both rows, and item 107 going
      // from 0.6 to 0.64 shows it instead.
      expect_body_value({10, "no"});
      expect_body_value({539, "no"});
      expect_body_value({278, "no"});
      expect_body_value({257, "no"});
      expect_body_value({105, "yes"});
      expect_body_value({107, c.generic_pre_amp});
    }
  }
}

// Pairs a catalogue row with the body it must reach. The span only views the records, so their
// storage has to outlive the table.
struct SorvikRowBody {
  int32_t category;
  const char* title;
  std::span<const BodyRecord> body;
};

// Checks the link from row to body without applying anything: title to entry, entry to command id,
// command id to dispatch row, then body name to records.
TEST(InsigniaSorvikBodies, EveryRowReachesItsOwnBody) {
  const SorvikRowBody rows[] = {
      {kGenericCategory, "Cardell - Insignia II Deluxe (soft)", insignia_ii_deluxe_body()},
      {kWebCategory, "Cardell - Insignia II Deluxe", insignia_ii_deluxe_body()},
      {kGenericCategory, "Sorvik - Zoder UR (soft)", zoder_ur_body()},
      {kWebCategory, "Sorvik - Zoder UR", zoder_ur_body()},
      {kGenericCategory, "Sorvik - Love & Joy Space (soft)", love_and_joy_space_body()},
      {kWebCategory, "Sorvik - Love & Joy Space", love_and_joy_space_body()},
      {kGenericCategory, "Sorvik - Glassier Booty (soft)", glassier_booty_body()},
      {kWebCategory, "Sorvik - Glassier Booty", glassier_booty_body()},
      {kGenericCategory, "Sorvik - Mirra (soft)", mirra_body()},
      {kWebCategory, "Sorvik - Mirra", mirra_body()},
  };
  for (const SorvikRowBody& row : rows) {
    SCOPED_TRACE(row.title);
    const int32_t entry = row_titled(row.category, row.title);
    // An ASSERT leaves the whole test, so the rows after a failing one are not checked; it keeps a
    // negative entry from reaching command_id_of.
    ASSERT_GE(entry, 0);
    const GenericWebRow* gw = find_generic_web_row(presets().command_id_of(row.category, entry));
    ASSERT_NE(gw, nullptr);
    // A GENERIC row uses its own body if it names one and otherwise falls back to web_body; a
    // WEB/DAB/HD row takes web_body regardless.
    const char* name = row.category == kGenericCategory && gw->generic_body != nullptr ? gw->generic_body : gw->web_body;
    ASSERT_NE(name, nullptr);
    // Compares addresses, not contents, so a copy with equal records would fail. This relies on
    // the lookup and the body function returning views of the same storage.
    EXPECT_EQ(find_preset_body(name).data(), row.body.data()) << name;
  }
}

}  // namespace insignia_sorvik_bodies_test
}  // namespace kalvora
