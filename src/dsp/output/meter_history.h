#pragma once
// The recent past of the processor's meters: every 2048 samples of the
// processing rate one reading of each source goes into its ring of 2400
// entries, and several sources' meters are reset after the reading, so that
// each covers the stretch between two readings. Also the running input and
// output peak pairs (16-bit sample units) that the progress line reads.

#include <cstdint>
#include <memory>

#include "dsp/output/meter_sources.h"

namespace kalvora {

// Busy shares of the three CPU-load timers: mean and median each.
struct CpuLoadShares {
  float block_mean = 0.0f, block_median = 0.0f;
  float chain_mean = 0.0f, chain_median = 0.0f;
  float history_mean = 0.0f, history_median = 0.0f;
};

struct HistoryRing {
  static constexpr int32_t kEntries = 2400;
  float a[kEntries];
  float b[kEntries];
  float c[kEntries];
  int32_t index;
  float interval;  // seconds per entry; -1 without a rate
  float aux;
  uint8_t kind_b;

  void reset();
  // The fields besides the three arrays, as reset leaves them.
  void reset_header();
  void append(float first, float second, float third, float seconds);
};

class MeterHistory {
 public:
  static constexpr int32_t kRings = 173;
  // Ring numbers of the readings kept here.
  static constexpr int32_t kBandPeakRings = 0;    // 0..19
  static constexpr int32_t kGateRings = 20;       // 20..33
  static constexpr int32_t kAgcBandRings = 34;    // 34..39: AGC bands 1..3 x channels
  static constexpr int32_t kAgcOverallRing = 40;
  static constexpr int32_t kBassAgcRings = 41;         // 41, 42
  static constexpr int32_t kAgcCompressorRings = 43;  // 43, 44 (AG-C); 45, 46 (AG-C2)
  static constexpr int32_t kClipRings = 47;           // 47, 48
  static constexpr int32_t kStereoRatioRing = 49;
  static constexpr int32_t kSpectralStereoRings = 50;  // 50, 51
  static constexpr int32_t kClipBassRings = 52;        // 52, 53
  static constexpr int32_t kDeEsserRing = 54;
  static constexpr int32_t kBassBoostRings = 55;  // 55, 56
  static constexpr int32_t kTrueBassRings = 57;   // 57..60: processor 1, then 2
  static constexpr int32_t kDeclipperRings = 61;  // 61, 62
  static constexpr int32_t kSinglebandRings = 63;  // 63, 64
  static constexpr int32_t kHissRing = 70;
  static constexpr int32_t kInputTapRings = 71;   // 71, 72
  static constexpr int32_t kOutputTapRings = 73;  // 73, 74
  static constexpr int32_t kOutputLimiterRing = 75;
  static constexpr int32_t kLateCompressorRings = 76;  // 76, 77 (SB2); 78, 79 (ICN2)
  static constexpr int32_t kMultibandRings = 80;       // 80..97 (MB3), 98..115
  static constexpr int32_t kNaturalDynamicsRings = 116;  // 116..151
  static constexpr int32_t kPowerRing = 152;
  static constexpr int32_t kAgcExtraGainRings = 153;   // 153..156
  static constexpr int32_t kHeldRatioRings = 157;      // 157, 158
  static constexpr int32_t kSpectralStereoReadingRings = 159;  // 159..162
  static constexpr int32_t kCpuLoadRings = 163;  // block, chain, history timers
  static constexpr int32_t kStereoDelayRings = 166;  // 166, 167
  static constexpr int32_t kMainTapRing = 168;
  static constexpr int32_t kSideTapRings = 169;     // 169, 170: taps 12, 13
  static constexpr int32_t kHoleFillerRings = 171;  // 171, 172
  // Stereo statistics give ratios only from this many samples on.
  static constexpr int64_t kStereoRatioSamples = 10001;

  MeterHistory();

  // Raises each stored peak to the larger of itself and the given block peak.
  void raise_input_peaks(float channel0, float channel1);
  void raise_output_peaks(float channel0, float channel1);

  // One call per block of `count` output samples; takes the readings once
  // per 2048 samples of the processing rate. `engine_factor` is 1.0 or 0.99.
  // Sets back the meters that `sources` points at after reading them.
  void update(int32_t count, const MeterSources& sources, float engine_factor);

  // mode 1: z + b (1 - z); mode 2: 1 / (z + (1 - z) / b); otherwise b, with
  // b = x limited to 0..1.
  static float blend_gain(int32_t mode, float z, float x);

  // The median of the band's 128-bin gain histogram of `channel`, walked
  // on every ninth call and cached in between.
  static float band_gain_median(const BandMeterSource& band, int32_t channel);

  const HistoryRing& ring(int32_t number) const { return rings_[number]; }

  // Header, written before each update.
  float oversampling = 1.0f;
  float rate = -1.0f;  // the processing rate
  uint8_t fm_enabled = 0;
  uint8_t am_only = 0;
  // The engine's own output scale; the front end scales what it writes.
  float output_scale = 1.0f;
  float power = 0.0f;
  float power_fill = -1.0f;
  CpuLoadShares cpu_load;
  float tap_maxima[4] = {};
  uint8_t updated = 0;
  int32_t sample_accumulator = 0;

  float input_peak[2] = {};
  float output_peak[2] = {};

  // Trailing state: the held stereo-energy ratios and the hiss reading's
  // decaying maximum.
  float held_ratio[2] = {};
  float hiss_maximum = 0.0f;

 private:
  void read_stage_meters(const MeterSources& sources, float seconds);
  void read_level_stages(const MeterSources& sources, float seconds);
  void read_stereo_stages(const MeterSources& sources, float seconds);
  void read_repair_stages(const MeterSources& sources, float seconds);
  void read_natural_dynamics(const MultibandMeterSource& engine, float seconds);
  void read_band_stage(const BandMeterSource& band, int32_t first_ring, float seconds);
  void read_multiband(const MultibandMeterSource& engine, int32_t first_ring, float seconds);
  void read_taps(const AudioTapSet& taps, float engine_factor, float seconds);

  struct RingsDeleter {
    void operator()(HistoryRing* rings) const;
  };
  std::unique_ptr<HistoryRing[], RingsDeleter> rings_;
};

}  // namespace kalvora
