#pragma once
// Two presets that make the same assignments with the same values but a few
// hold those assignments once, as one table, and each body is that table
// joined with its own few records, at compile time.

#include <algorithm>
#include <array>
#include <cstddef>

#include "presets/preset_body.h"

namespace kalvora {

template <size_t... N>
constexpr std::array<BodyRecord, (N + ...)> joined_body(const BodyRecord (&... parts)[N]) {
  std::array<BodyRecord, (N + ...)> body{};
  size_t at = 0;
  ((std::copy(parts, parts + N, body.begin() + static_cast<std::ptrdiff_t>(at)), at += N), ...);
  return body;
}

}  // namespace kalvora
