// How many assignments of each kind a built-in preset body makes, as each
// preset is counted to make them, against the records the body applies to
// the program's registry: a record dropped, doubled or turned into another
// kind changes a count.
//
// Where the preset has no value for some assignments, the body
// leaves them out and they keep the reset's preset defaults; `open_*` counts
// those, so the stated total is still the one checked.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "params/parameter_registry.h"
#include "preset_rig.h"
#include "presets/preset_body.h"

namespace kalvora {
namespace {

// One expected row. The first four counts are totals for the preset and include the values it
// lacks; a total less its open count is what the body's records must supply. Giving a body a value
// that was open therefore means lowering the open count by one and leaving the total alone.
struct StatedCounts {
  std::string_view body;
  int32_t flags;
  int32_t numbers;
  int32_t texts;
  // Points have no open count, so a body must supply the full number stated here.
  int32_t points;
  // Assignments the preset has no value for, which the body omits.
  int32_t open_flags = 0;
  int32_t open_numbers = 0;
  int32_t open_texts = 0;
};

// Rows are filled by position, and the three open counts stay 0 when a row stops after the points.
// A row with only open numbers therefore still writes a 0 for the flags before them. For
// preset_busy_box, 269 - 16 = 253 flags, 1513 - 918 = 595 numbers and 48 - 1 = 47 texts must come
// from the body.
constexpr StatedCounts kStatedCounts[] = {
    {"preset_sublime_fm", 283, 1534, 50, 1344, 0, 224, 0},
    {"preset_monkey_b", 139, 809, 36, 1344, 0, 130, 0},
    {"preset_analog_pleasure_fm_unveil_mod", 275, 1459, 50, 1344, 0, 378, 0},
    {"preset_analog_pleasure_big_fm_unveil_mod", 275, 1461, 50, 1344, 0, 168, 0},
    {"preset_ruror4e0r_fm", 272, 1463, 49, 1344},
    {"preset_za2_fm", 278, 1537, 47, 1344},
    {"preset_zuveridav_lakes_fm", 280, 1534, 48, 1344},
    {"preset_zuveridav_north_fm", 280, 1534, 48, 1344},
    {"preset_zuveridav_twin_cities_fm", 280, 1534, 48, 1344},
    {"preset_uptown_fm", 270, 1453, 49, 1344, 0, 826, 0},
    {"preset_candium_fm", 192, 920, 67, 1344, 0, 251, 0},
    {"preset_analog_mb_fm", 280, 1535, 48, 1344, 95, 853, 0},
    {"preset_omini_fm", 166, 907, 36, 1344, 0, 514, 0},
    {"preset_rave_fm", 133, 777, 35, 1344, 0, 325, 0},
    {"preset_p2gl_fm", 305, 1550, 50, 1344, 0, 874, 0},
    {"preset_busy_box_50_us", 282, 1533, 49, 1344, 0, 897, 0},
    {"preset_busy_box_75_us", 282, 1533, 49, 1344, 0, 897, 0},
    {"preset_kings_fire_fm", 121, 643, 34, 1280, 0, 160, 0},
    {"preset_kings_fire_2_fm", 121, 643, 34, 1280, 0, 156, 0},
    {"preset_sevdah_fm", 128, 753, 36, 1344, 0, 22, 0},
    {"preset_thorium6_fm_75_us", 133, 776, 35, 1344, 0, 84, 0},
    {"preset_thorium6_fm_50_us", 133, 776, 35, 1344, 0, 84, 0},
    {"preset_ibiza_fm", 138, 806, 35, 1344, 2, 352, 0},
    {"preset_unveil_fm", 169, 910, 35, 1344, 0, 131, 0},
    {"preset_unveil_fm_dutch_edit", 169, 910, 35, 1344, 0, 131, 0},
    {"preset_analog_pleasure_unveil_mod_soft", 261, 1439, 48, 1344, 35, 440, 0},
    {"preset_filter", 257, 1432, 47, 1344, 150, 846, 0},
    {"preset_microphone_processor_quenby", 159, 892, 34, 1344, 26, 447, 0},
    {"preset_coastal_dreams", 304, 1551, 50, 1344},
    {"preset_mountain_dreams", 304, 1550, 50, 1344},
    {"preset_potent_dreams", 304, 1550, 50, 1344},
    {"preset_powerhouse_dreams", 304, 1550, 50, 1344},
    {"preset_warm_open", 287, 1526, 49, 1344},
    {"preset_alpine_dreams", 304, 1550, 50, 1344},
    {"preset_soul_and_jazz", 287, 1526, 49, 1344},
    {"preset_the_return", 131, 794, 34, 1344},
    {"preset_vintage_hitradio", 287, 1526, 49, 1344},
    {"preset_vintage_voo", 287, 1526, 49, 1344},
    {"preset_beat_this", 133, 776, 34, 1344},
    {"preset_roverodiv", 130, 792, 34, 1344},
    {"preset_spideys_web", 126, 760, 33, 1344},
    {"preset_zuveridav_lakes", 273, 1522, 47, 1344},
    {"preset_zuveridav_north", 268, 1512, 47, 1344},
    {"preset_french_drive", 257, 1432, 47, 1344, 96, 968, 0},
    {"preset_c_city", 133, 776, 34, 1344, 0, 289, 0},
    {"preset_mark", 287, 1526, 49, 1344, 0, 1070, 0},
    {"preset_za2", 287, 1526, 49, 1344, 47, 700, 0},
    {"preset_busy_box", 269, 1513, 48, 1344, 16, 918, 1},
    {"preset_filter_soft", 257, 1432, 47, 1344, 24, 849, 2},
    {"preset_no_4350", 111, 624, 32, 1280, 16, 294, 0},
    {"preset_squashot", 264, 1442, 47, 1344, 28, 843, 2},
    {"preset_store_open", 258, 1432, 47, 1344, 24, 848, 2},
    {"preset_version_1", 126, 760, 33, 1344, 0, 243, 0},
    {"preset_diggy_down", 259, 1432, 47, 1344, 0, 580, 0},
    {"preset_enlightened", 119, 541, 15, 1344, 0, 237, 0},
    {"preset_kings_fire_2", 112, 624, 32, 1280, 0, 168, 0},
    {"preset_xmas_sensation", 119, 734, 33, 1344, 0, 73, 0},
    {"preset_ibiza", 126, 786, 33, 1344, 0, 350, 0},
    {"preset_ode_to_k_7_60", 257, 1432, 47, 1344, 27, 84, 0},
    {"preset_sevdah", 119, 734, 33, 1344, 0, 19, 0},
    {"preset_thorium6", 124, 760, 33, 1344, 1, 415, 0},
    {"preset_unveil", 156, 889, 34, 1344, 7, 443, 0},
    {"preset_smooth_ride_dab_soft", 131, 794, 34, 1344},
    {"preset_smooth_ride_v2", 141, 813, 36, 1344},
    {"preset_smooth_ride_v2_dab", 131, 794, 34, 1344},
};

// Starts at zero because applied_counts only adds to it.
struct AppliedCounts {
  int32_t flags = 0;
  int32_t numbers = 0;
  int32_t texts = 0;
  int32_t points = 0;
};

// Tallies the records by kind without applying them. It counts records, not parameters, so two
// records for the same parameter count twice.
AppliedCounts applied_counts(std::span<const BodyRecord> records) {
  const ParameterRegistry& registry = preset_test::registry();
  AppliedCounts counts;
  for (const BodyRecord& record : records) {
    // A record that does not fit the registry stays out of the tally, so it shows as a count one
    // too low instead of passing because the body lists it.
    if (!record_fits(registry, record)) continue;
    switch (record.kind) {
      case RecordKind::kFlag:
        ++counts.flags;
        break;
      case RecordKind::kNumber:
        ++counts.numbers;
        break;
      case RecordKind::kText:
        ++counts.texts;
        break;
      // Each record of this kind adds one, so the total is of single points, not of curves.
      case RecordKind::kPoint:
        ++counts.points;
        break;
      // Other kinds enter no total, so the test does not notice how many of them a body holds.
      default:
        break;
    }
  }
  return counts;
}

// Compares the four totals row by row. Only bodies named in the table are checked, so a new body
// needs a row of its own.
TEST(BodyCounts, EachBodyMakesTheAssignmentsItsPresetCounts) {
  for (const StatedCounts& stated : kStatedCounts) {
    SCOPED_TRACE(stated.body);
    const std::span<const BodyRecord> records = find_preset_body(stated.body);
    // A name that finds no records ends the whole test here and leaves the later rows unchecked,
    // while a mismatch in the EXPECT lines below is reported and the loop goes on.
    ASSERT_FALSE(records.empty());
    const AppliedCounts applied = applied_counts(records);
    // Adding the open count back gives the stated total: for preset_sublime_fm, 1310 applied
    // numbers and 224 open ones make 1534. One record more or fewer gives 1535 or 1533 and fails.
    EXPECT_EQ(applied.flags + stated.open_flags, stated.flags);
    EXPECT_EQ(applied.numbers + stated.open_numbers, stated.numbers);
    EXPECT_EQ(applied.texts + stated.open_texts, stated.texts);
    EXPECT_EQ(applied.points, stated.points);
  }
}

}  // namespace
}  // namespace kalvora
