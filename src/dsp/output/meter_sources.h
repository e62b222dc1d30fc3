#pragma once
// What the meter history reads of the chain's stages, filled by the chain
// before each history update. The stages keep their meters in fields of
// their own shapes; this record points at them (or carries a copy where a
// stage exposes values only), so the history needs none of the stage
// classes. A null pointer or a clear `present` byte means the stage is
// absent: its rings keep their cleared state. The pointers are written
// through only to set meters back after a reading.

#include <cstdint>

namespace kalvora {

class AudioTapSet;

struct MeterSources {
  static constexpr int32_t kBandPeaks = 20;  // ZA2: bands 1..10 x channels 0, 1
  static constexpr int32_t kGateGains = 14;  // NG ETC: bands 1..7 x channels 0, 1

  const AudioTapSet* taps = nullptr;

  // ZA2 multiband: held per-band clip peaks and the flags that clear them,
  // band-major (band 1 channel 0, band 1 channel 1, band 2 channel 0, ...).
  float* band_clip_peaks = nullptr;
  uint8_t* band_clip_resets = nullptr;

  // NG ETC noise gate: removal gain per band and channel, same order.
  uint8_t gate_present = 0;
  float gate_gains[kGateGains] = {};

  // Bass boost: recent bass levels before and after shaping (two channels
  // each) and the flag that restarts them at the next block.
  const float* boost_level_in = nullptr;
  const float* boost_level_out = nullptr;
  uint8_t* boost_restart = nullptr;

  // True bass, per band processor: accumulated bass and added levels, two
  // channels each; the history clears them after reading.
  float* bass_level[2] = {};
  float* added_level[2] = {};

  // The first output peak limiter's peak and minimum-gain meters.
  float* limiter_peak = nullptr;
  float* limiter_min_gain = nullptr;
};

}  // namespace kalvora
