// Every built body against the program's registry, and the dispatch tables
// against the catalogue.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "params/eq_curve_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "preset_rig.h"
#include "presets/dispatch_tables.h"
#include "presets/preset_body.h"
#include "presets/preset_catalogue.h"
#include "presets/preset_manager.h"

namespace kalvora {
namespace {

// The match is exact, letter case included. Rows with a null file_text are passed over first,
// because comparing a string_view with a null pointer is undefined.
bool list_has_row(const ListParameter& list, std::string_view text) {
  for (int32_t r = 0; r < list.row_count(); ++r)
    if (list.rows()[r].file_text != nullptr && text == list.rows()[r].file_text) return true;
  return false;
}

TEST(PresetBodies, EveryRecordRunsOnTheProgramRegistry) {
  const ParameterRegistry& registry = preset_test::registry();
  ASSERT_FALSE(built_preset_bodies().empty());
  for (const NamedBody& body : built_preset_bodies()) {
    SCOPED_TRACE(std::string(body.name));
    ASSERT_FALSE(body.records.empty());
    // Keyed by id and element, so the points of one curve do not count as repeats of each other.
    std::set<std::pair<int32_t, int32_t>> keys;
    int32_t next_point = 0;
    int32_t curve_id = -1;
    for (const BodyRecord& record : body.records) {
      SCOPED_TRACE(record.id);
      EXPECT_TRUE(record_fits(registry, record));
      // These kinds run a step instead of plainly assigning a value, so an id they name may also
      // be set by an ordinary record. The continue also skips the update of next_point, so one of
      // them between two points leaves the curve's run unbroken.
      if (record.kind == RecordKind::kCrossoverUpdate || record.kind == RecordKind::kLegacyDetection ||
          record.kind == RecordKind::kHalfOfOnePlus)
        continue;
      EXPECT_TRUE(keys.insert({record.id, record.element}).second) << "assigned twice";
      float number = 0.0f;
      switch (record.kind) {
        case RecordKind::kFlag:
          EXPECT_TRUE(record.value() == "0" || record.value() == "1");
          break;
        case RecordKind::kNumber:
          EXPECT_TRUE(parse_record_number(record.value(), number)) << record.value();
          break;
        case RecordKind::kText:
          // A list accepts only the text of one of its rows, a string parameter takes whatever it
          // is given, and for anything else the text must read as a number.
          if (const ListParameter* list = registry.find_list(record.id)) {
            EXPECT_TRUE(list_has_row(*list, record.value())) << record.value();
          } else if (registry.find_string(record.id) == nullptr) {
            EXPECT_TRUE(parse_record_number(record.value(), number)) << record.value();
          }
          break;
        case RecordKind::kPoint:
          EXPECT_TRUE(parse_record_number(record.value(), number)) << record.value();
          // A curve is one run, points in rising order from 0.
          if (record.element == 0) curve_id = record.id;
          EXPECT_EQ(record.id, curve_id);
          EXPECT_EQ(record.element, next_point);
          break;
        default:
          break;
      }
      // After point 4 the next point must be element 5, while an ordinary record sets the
      // expectation back to 0. Points 0 and 1, then a flag, then point 2 therefore fail, since 0
      // was expected.
      next_point = record.kind == RecordKind::kPoint ? record.element + 1 : 0;
    }
  }
}

// Every point of a curve a body starts is set.
TEST(PresetBodies, CurvesAreComplete) {
  const ParameterRegistry& registry = preset_test::registry();
  for (const NamedBody& body : built_preset_bodies()) {
    // The test above catches gaps inside a run but not a run that stops early: points 0 to 2 of a
    // four-point curve pass there and fail here at point 3.
    std::set<int32_t> curves;
    std::set<std::pair<int32_t, int32_t>> points;
    for (const BodyRecord& record : body.records) {
      if (record.kind != RecordKind::kPoint) continue;
      curves.insert(record.id);
      points.insert({record.id, record.element});
    }
    for (int32_t id : curves) {
      const auto* curve = static_cast<const EqCurveParameter*>(registry.find_parameter(id));
      for (int32_t i = 0; i < curve->point_count(); ++i)
        EXPECT_TRUE(points.count({id, i})) << body.name << " curve " << id << " point " << i;
    }
  }
}

TEST(PresetBodies, RunnerSkipsUnknownIdsAndWrongKinds) {
  ParameterRegistry& registry = preset_test::registry();
  using enum RecordKind;
  const BodyRecord records[] = {
      {kNumber, 1262, 0, "0.25"},
      {kFlag, 999999, 0, "1"},      // unknown id
      {kFlag, 1262, 0, "1"},        // a float item given a flag
      {kPoint, 1548, 256, "5"},     // past the curve's last point
      {kText, 351, 0, "1"},         // a flag given a text
      {kNumber, 875, 0, "4"},       // a choice given a number
  };
  EXPECT_TRUE(record_fits(registry, records[0]));
  for (size_t i = 1; i < std::size(records); ++i) EXPECT_FALSE(record_fits(registry, records[i])) << i;
  PresetManager& presets = preset_test::presets();
  // run_body works through this pointer. The manager is shared between tests, so the pointer is
  // cleared again once the run is over.
  presets.registry = &registry;
  // Known starting values make a wrongly applied record visible: 351 would turn on, and 875 would
  // leave Peak, its choice 0.
  registry.find_parameter(351)->set_value_text(0, "0");
  registry.find_parameter(875)->set_value_text(0, "Peak");
  presets.run_body(records);
  presets.registry = nullptr;
  EXPECT_EQ(preset_test::float_value(1262), 0.25f);
  EXPECT_FALSE(preset_test::flag_value(351));
  EXPECT_EQ(preset_test::choice_value(875), 0);
}

// Closing calls run where they stand, on the values set before them.
TEST(PresetBodies, ClosingCallRecords) {
  ParameterRegistry& registry = preset_test::registry();
  using enum RecordKind;
  // Order matters: 875 and 895 are set before kLegacyDetection, and 311 before kHalfOfOnePlus,
  // whose element field holds the source id instead of an index.
  const BodyRecord records[] = {
      {kText, 875, 0, "RMS"},
      {kNumber, 895, 0, "0.5"},
      {kNumber, 829, 0, "3"},
      {kLegacyDetection, 0, 0, ""},
      // Multiband Compressor 3 re-spaced for its three bands and reset.
      {kCrossoverUpdate, 0, 0, "1000"},
      {kNumber, 311, 0, "0.79"},
      {kHalfOfOnePlus, 546, 311, ""},
  };
  PresetManager& presets = preset_test::presets();
  presets.registry = &registry;
  presets.run_body(records);
  presets.registry = nullptr;
  EXPECT_EQ(preset_test::choice_value(875), 4);
  // The 0.5 from the record comes out scaled by 1.17499995. The product is taken in double and
  // rounded to float once, as the exact comparison needs.
  EXPECT_EQ(preset_test::float_value(895), static_cast<float>(0.5 * 1.17499995));
  EXPECT_EQ(preset_test::float_value(833), 40.0f);
  EXPECT_EQ(preset_test::float_value(834), 860.0f);
  EXPECT_EQ(preset_test::float_value(835), 15000.0f);
  // Half of one plus the value of 311: (1 + 0.79) / 2 = 0.895.
  EXPECT_EQ(preset_test::float_value(546), 0.895f);
}

// The whole text has to be a number: an empty text, trailing characters as in 1.5x, and nan are
// refused. Accepted values are compared exactly, so the parser must round to the same float as the
// compiler does for the literal.
TEST(PresetBodies, NumberTextsReadAsTheirFloat) {
  struct Case {
    const char* text;
    bool ok;
    float value;
  };
  const Case cases[] = {
      {"0.925", true, 0.925f}, {"-0.25", true, -0.25f}, {"2097152", true, 2097152.0f},
      {"0.000000054", true, 0.000000054f}, {"", false, 0.0f}, {"1.5x", false, 0.0f}, {"nan", false, 0.0f},
  };
  for (const Case& c : cases) {
    float value = 0.0f;
    EXPECT_EQ(parse_record_number(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// Every preset row of the catalogue has a row in its category's table, with a
// branch for its category.
TEST(PresetDispatch, EveryCatalogueRowHasItsTableRow) {
  const PresetManager& presets = preset_test::presets();
  for (int32_t c = 0; c < kCategoryCount; ++c) {
    if (c == kAmCategory) continue;
    const auto& entries = presets.categories[static_cast<size_t>(c)].entries;
    for (size_t r = 0; r < entries.size(); ++r) {
      if (!entries[r].is_preset()) continue;
      const int32_t id = presets.command_id_of(c, static_cast<int32_t>(r));
      SCOPED_TRACE(entries[r].title);
      if (c == kFmEuropeCategory || c == kFmUsCategory) {
        EXPECT_NE(find_fm_row(id), nullptr) << id;
        continue;
      }
      const GenericWebRow* row = find_generic_web_row(id);
      ASSERT_NE(row, nullptr) << id;
      // One row can serve both the generic and the web category. The flag tested is the one that
      // shuts out the current category, so a row closed only to the other one still passes.
      EXPECT_EQ(row->flags & (c == kGenericCategory ? kNoGenericRow : kNoWebRow), 0) << id;
    }
  }
}

}  // namespace
}  // namespace kalvora
