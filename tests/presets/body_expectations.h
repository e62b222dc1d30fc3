#pragma once
// Values a preset row must leave in the registry, typed in as the preset's
// own values, and the check that reads them back after the row ran.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>
#include <string>
#include <string_view>

#include "frontend/text_encoding.h"
#include "params/bool_parameter.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/parameter.h"
#include "params/parameter_registry.h"
#include "preset_rig.h"
#include "presets/preset_manager.h"

namespace kalvora::preset_test {

// `value` as the preset sets it: "yes"/"no", a number, a list's
// file text or an integer's digits. `point` >= 0 addresses a curve point.
struct BodyValue {
  int32_t id;
  const char* value;
  int32_t point = -1;
};

// The catalogue position of the row titled `title` (UTF-8, as typed on the
// command line) in `category`; -1 when there is none.
inline int32_t row_titled(int32_t category, std::string_view title) {
  // The catalogue holds code page 1252 bytes.
  const std::string cp1252 = utf8_to_cp1252(title);
  const auto& entries = presets().categories[static_cast<size_t>(category)].entries;
  for (size_t e = 0; e < entries.size(); ++e)
    if (entries[e].title == cp1252) return static_cast<int32_t>(e);
  return -1;
}

// Applies the row as the -p option does: by position, with the read-back.
inline void apply_titled_row(int32_t category, std::string_view title) {
  const int32_t entry = row_titled(category, title);
  ASSERT_GE(entry, 0) << title;
  presets().apply_preset_by_index(registry(), engine(), category, entry);
}

inline void expect_body_value(const BodyValue& e) {
  SCOPED_TRACE(testing::Message() << "id " << e.id << (e.point >= 0 ? " point " : "")
                                  << (e.point >= 0 ? std::to_string(e.point) : std::string()));
  Parameter* item = registry().find_parameter(e.id);
  ASSERT_NE(item, nullptr);
  const float number = std::strtof(e.value, nullptr);
  switch (item->type_code()) {
    case kTypeBool:
      EXPECT_EQ(registry().find_bool(e.id)->value(), std::string_view(e.value) == "yes");
      break;
    case kTypeFloat:
    case kTypeScaledFloat:
    case kTypeTimeConstant:
      EXPECT_EQ(registry().find_float(e.id)->value(), number) << e.value;
      break;
    case kTypeEqCurve:
      ASSERT_GE(e.point, 0);
      EXPECT_EQ(static_cast<EqCurveParameter*>(item)->curve().points[e.point], number) << e.value;
      break;
    default:
      EXPECT_EQ(item->value_text(0).value_or("<none>"), e.value);
      break;
  }
}

// Per-band run: `first` and the ids after it hold `values` in band order.
inline std::vector<BodyValue> band_run(int32_t first, std::initializer_list<const char*> values) {
  std::vector<BodyValue> run;
  for (const char* v : values) run.push_back({first++, v});
  return run;
}

inline std::vector<BodyValue> joined(std::initializer_list<std::vector<BodyValue>> parts) {
  std::vector<BodyValue> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline std::vector<BodyValue> joined(std::vector<BodyValue> a, const std::vector<BodyValue>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::vector<BodyValue> with(std::vector<BodyValue> values, std::initializer_list<BodyValue> more) {
  values.insert(values.end(), more);
  return values;
}

// Every value of every item by (id, index), as its text: two rows compared
// item by item.
inline std::map<std::pair<int32_t, int32_t>, std::string> registry_texts() {
  std::map<std::pair<int32_t, int32_t>, std::string> texts;
  ParameterRegistry& r = registry();
  for (int32_t p = 0; p < r.size(); ++p) {
    Parameter* item = r.at(p);
    if (item == nullptr || !item->has_value()) continue;
    for (int32_t i = 0; i < item->value_count(); ++i)
      if (const auto text = item->value_text(i)) texts[{item->id(), i}] = std::string(*text);
  }
  return texts;
}

}  // namespace kalvora::preset_test
