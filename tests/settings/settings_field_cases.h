#pragma once
// Every settings field of the block with its start-up value and the resets
// that restore it, as a table the tests walk. A row says where its record
// lives (a plain function of the block and up to two indices) and where the
// field sits in that record, so the table is data rather than one accessor
// per field.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "settings/settings_block.h"

namespace kalvora::settings_test {

// Which resets write a field back to its start-up value.
enum class Reset {
  kAny,       // the partial reset before a preset and the full reset
  kFullOnly,  // only the full reset at start-up
  kNever,     // construction only
};

// Where a record lives in a block.
struct RecordRef {
  void* (*locate)(SettingsBlock&, int, int) = nullptr;
  int first = 0;
  int second = 0;
  void* in(SettingsBlock& block) const { return locate(block, first, second); }
};

template <class Record>
struct Rec : RecordRef {
  Record& of(SettingsBlock& block) const { return *static_cast<Record*>(in(block)); }
};

enum class ElementKind { kByte, kInt32, kFloat };

struct FieldCase {
  std::string name;
  Reset reset = Reset::kAny;
  std::vector<double> expected;  // start-up value of each element
  RecordRef record;
  std::ptrdiff_t offset = 0;  // of the field within its record
  ElementKind kind = ElementKind::kFloat;
  int count = 1;

  std::vector<double> read(SettingsBlock& block) const;
  // Writes a value no default uses into every element.
  void scribble(SettingsBlock& block) const;
};

// A block that only serves to find where fields sit.
SettingsBlock& probe_block();

template <class Element>
constexpr ElementKind element_kind() {
  static_assert(std::is_same_v<Element, uint8_t> || std::is_same_v<Element, int32_t> ||
                std::is_same_v<Element, float>);
  if constexpr (std::is_same_v<Element, uint8_t>) return ElementKind::kByte;
  if constexpr (std::is_same_v<Element, int32_t>) return ElementKind::kInt32;
  return ElementKind::kFloat;
}

double as_element(ElementKind kind, double value);

// `field` is a scalar or one-dimensional array inside the record at `record`
// of the probe block. One expected value stands for every element of an array.
template <class Field>
FieldCase member(std::string name, Reset reset, std::vector<double> expected, const RecordRef& record,
                 const Field& field) {
  using Element = std::remove_cv_t<std::remove_all_extents_t<Field>>;
  static_assert(std::rank_v<Field> <= 1);
  FieldCase c;
  c.name = std::move(name);
  c.reset = reset;
  c.record = record;
  c.offset = reinterpret_cast<const char*>(&field) - static_cast<const char*>(record.in(probe_block()));
  c.kind = element_kind<Element>();
  c.count = std::is_array_v<Field> ? static_cast<int>(std::extent_v<Field>) : 1;
  if (expected.size() == 1 && c.count > 1) expected.assign(c.count, expected[0]);
  // Compare in the field's own type: 0.000002096 means the nearest float.
  for (double& value : expected) value = as_element(c.kind, value);
  c.expected = std::move(expected);
  return c;
}

std::vector<FieldCase> settings_block_cases();

}  // namespace kalvora::settings_test
