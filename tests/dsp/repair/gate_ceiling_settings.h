// Noise gate settings whose ceiling sits at one level in every band entry, so
// that loud test signals make the bands clip.

#pragma once

#include <cstdint>

#include "dsp/repair/noise_gate.h"
#include "settings/band_level_settings.h"

namespace kalvora::test {

inline NoiseGateSettings gate_ceiling_settings(uint8_t ceiling, uint8_t smooth, float maximum_volume,
                                               float clip_position) {
  NoiseGateSettings s;
  s.clipping_enabled = ceiling;
  s.stereo_boost_never_reduce = smooth;
  for (int32_t b = 1; b < NoiseGate::kEntries; ++b) {
    s.maximum_volume[b] = maximum_volume;
    s.relative_clip_position[b] = clip_position;
  }
  return s;
}

}  // namespace kalvora::test
