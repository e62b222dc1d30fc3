#pragma once
// Every settings field of the block with its start-up value and the resets
// that restore it, as a table the tests walk.

#include <cstdint>
#include <functional>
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

struct FieldCase {
  std::string name;
  Reset reset;
  std::vector<double> expected;  // start-up value of each element
  std::function<std::vector<double>(SettingsBlock&)> read;
  std::function<void(SettingsBlock&)> scribble;
};

// A value no default uses, of the field's type.
template <class T>
T scribble_value(int element) {
  if constexpr (std::is_same_v<T, uint8_t>) {
    return static_cast<uint8_t>(0xA5 + element);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return -4242 - element;
  } else {
    return 777.25f + static_cast<float>(element);
  }
}

// `access` maps a block to the field, a scalar or a one-dimensional array.
// One expected value stands for every element of an array.
template <class Access>
FieldCase field(std::string name, Reset reset, std::vector<double> expected, Access access) {
  using Field = std::remove_reference_t<decltype(access(std::declval<SettingsBlock&>()))>;
  using Element = std::remove_all_extents_t<Field>;
  constexpr int kCount = std::is_array_v<Field> ? static_cast<int>(std::extent_v<Field>) : 1;
  static_assert(std::rank_v<Field> <= 1);
  auto element = [access](SettingsBlock& b, int i) -> Element& {
    if constexpr (std::is_array_v<Field>) {
      return access(b)[i];
    } else {
      (void)i;
      return access(b);
    }
  };
  if (expected.size() == 1 && kCount > 1) expected.assign(kCount, expected[0]);
  // Compare in the field's own type: 0.000002096 means the nearest float.
  for (double& value : expected) value = static_cast<double>(static_cast<Element>(value));
  FieldCase c;
  c.name = std::move(name);
  c.reset = reset;
  c.expected = std::move(expected);
  c.read = [element](SettingsBlock& b) {
    std::vector<double> values;
    for (int i = 0; i < kCount; ++i) values.push_back(static_cast<double>(element(b, i)));
    return values;
  };
  c.scribble = [element](SettingsBlock& b) {
    for (int i = 0; i < kCount; ++i) element(b, i) = scribble_value<Element>(i);
  };
  return c;
}

std::vector<FieldCase> settings_block_cases();

}  // namespace kalvora::settings_test
