#pragma once
// Counts the RDS groups built since start; the group builders measure the air
// time of a segment with it.

#include <algorithm>
#include <cstdint>

namespace kalvora {

struct RdsGroupCounter {
  // One group of 104 bits at 1187.5 bit/s.
  static constexpr float kGroupSeconds = 0.087578945f;

  int32_t count = 0;

  void reset() { count = 0; }
  void increment() { ++count; }
  // Air time of the groups sent since `start`, the current one included.
  float seconds_since(int32_t start) const {
    return static_cast<float>(std::max(count - start, 0) + 1) * kGroupSeconds;
  }
};

}  // namespace kalvora
