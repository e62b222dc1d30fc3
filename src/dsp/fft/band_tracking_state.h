#pragma once
// Running per-band values of the gate-style band stages (the noise gates and
// the second multiband stage): current values that follow their targets, and
// smoothing states. A geometry change restarts them from their targets.

#include <cstdint>

namespace kalvora {

template <int32_t Bands>
struct BandTrackingState {
  struct Pair {
    float a = 0.0f;
    float b = 0.0f;
  };
  struct Band {
    Pair current, target;
    Pair second_current, second_target;
    Pair smoothing[2];
  };
  Band bands[Bands];
  Pair groups[4][6];

  void restart_from_targets() {
    for (auto& group : groups) {
      for (Pair& pair : group) pair = Pair{};
    }
    for (Band& band : bands) {
      band.current = band.target;
      band.smoothing[0] = band.smoothing[1] = Pair{};
      band.second_current = band.second_target;
    }
  }
};

}  // namespace kalvora
