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
  const float* band_gain[2] = {};  // kind A: the punch path's dynamics estimate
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

// A dynamics core's gains per channel: the main and fast paths in the
// core's own units (a hundredth with its percent scale) and the largest gain
// it applied in its last window.
struct CoreMeterSource {
  uint8_t present = 0;
  float gain[2] = {};
  float fast_gain[2] = {};
  float applied[2] = {};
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

  // AGC: the cores of its three level bands, the ratio and harmonic flag
  // its cores blend with, the largest gain applied over its bands, and the
  // extra gains of its input step (bass channels 0, 1, highs channels 0, 1).
  uint8_t agc_present = 0;
  CoreMeterSource agc_bands[3];
  float agc_ratio = 1.0f;
  uint8_t agc_harmonic = 0;
  float agc_applied[2] = {};
  float agc_extra_gains[4] = {};
  // Bass AGC.
  CoreMeterSource bass_agc;

  // Clipper: the output energy ratios, bass targets and raised bass targets
  // of channels 0 and 1, as the clipper hands them to the meters.
  uint8_t clip_present = 0;
  float clip_energy_ratio[2] = {};
  float clip_bass_target[2] = {};
  float clip_bass_target_raised[2] = {};

  // ZA2's stereo statistics: sums of mid level, side level and processed
  // side level with their sample count. Setting the flag restarts them.
  const double* stereo_mid_sum = nullptr;
  const double* stereo_side_sum = nullptr;
  const double* stereo_processed_side_sum = nullptr;
  const int64_t* stereo_samples = nullptr;
  uint8_t* stereo_restart = nullptr;

  // The stereo-image processor of stage ST: separation sum, level sum,
  // separation gain and azimuth delay state.
  uint8_t spectral_stereo_present = 0;
  float spectral_stereo[4] = {};

  // De-esser, the form that runs: the plain form's applied gains, or the
  // pre-emphasis form's smallest mix factor (set back to 1 after reading).
  uint8_t de_esser_present = 0;
  float de_esser_applied[2] = {};
  float* preemphasis_min_factor = nullptr;

  // Declipper: peak-held input peaks of channels 0, 1, then output peaks,
  // and the flag that restarts the hold.
  float* declip_status = nullptr;
  uint8_t* declip_restart = nullptr;

  // Single-band stage SB1: the loudness form's core, or the compressor's
  // gain and its release target.
  uint8_t singleband_present = 0;
  uint8_t singleband_loudness = 0;
  CoreMeterSource singleband_core;
  float singleband_gain = 1.0f;
  float singleband_reference = 1.0f;

  // FM hiss remover: input and removed magnitude sums of its last frame.
  uint8_t hiss_present = 0;
  float hiss_input = 0.0f;
  float hiss_removed = 0.0f;

  // Stereo delay stage: its followed sum and difference levels and its
  // attenuation.
  uint8_t stereo_delay_present = 0;
  float stereo_delay_levels[2] = {};
  float stereo_delay_gain = 1.0f;

  // Hole filler of stage DL: the tracked top bin of channels 0 and 1.
  uint8_t hole_filler_present = 0;
  float hole_filler_top_bin[2] = {};

  // The Razediz Uvazaduv engine's kind-A bands.
  MultibandMeterSource natural_dynamics;
};

}  // namespace kalvora
