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
struct BandMedianCache;

// One band processor's meters, channels 0 and 1. Kind A keeps the main gain
// and the combined gain at the split as its two levels, the lowest limiter
// factor as its held gain and the linked gain as a third level; kind B its
// gain meter, total gain meter and held gate meter. A null held gain means
// no processor.
struct BandMeterSource {
  static constexpr int32_t kHistogramBins = 128;
  const float* level1[2] = {};
  const float* level2[2] = {};
  const float* level3[2] = {};  // kind A only
  float* held_gain[2] = {};
  const uint64_t* histogram[2] = {};
  const uint64_t* histogram_total[2] = {};
  BandMedianCache* median = nullptr;
  uint8_t kind_b = 0;
};

// A multiband engine's bands with the flags that tell coupled or linked
// bands (whose gains are shown as linked) and hide the histogram median.
struct MultibandMeterSource {
  static constexpr int32_t kBands = 9;
  uint8_t present = 0;
  uint8_t kind_b = 0;
  uint8_t coupled = 0;
  uint8_t band_linked[kBands] = {};
  uint8_t hide_median = 0;
  BandMeterSource bands[kBands];
};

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

  // Stand-alone band processors: AG-C (A), AG-C2 (B), SB2 (A), ICN2 (B).
  static constexpr int32_t kBandStages = 4;
  BandMeterSource band_stages[kBandStages];
  // Multiband engines: MB3 and the one after it.
  MultibandMeterSource multiband[2];

  // The first output peak limiter's peak and minimum-gain meters.
  float* limiter_peak = nullptr;
  float* limiter_min_gain = nullptr;
};

}  // namespace kalvora
