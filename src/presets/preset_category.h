#pragma once
// One category of the built-in preset catalogue: a name and its rows in order.

#include <string>
#include <vector>

#include "presets/preset_entry.h"

namespace kalvora {

struct PresetCategory {
  // Names are at most 63 bytes, code page 1252.
  static constexpr size_t kMaxNameLength = 63;

  std::string name;
  std::vector<PresetEntry> entries;
};

}  // namespace kalvora
