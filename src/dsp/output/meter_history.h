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
  static constexpr int32_t kAgcCompressorRings = 43;  // 43, 44 (AG-C); 45, 46 (AG-C2)
  static constexpr int32_t kBassBoostRings = 55;  // 55, 56
  static constexpr int32_t kTrueBassRings = 57;   // 57..60: processor 1, then 2
  static constexpr int32_t kInputTapRings = 71;   // 71, 72
  static constexpr int32_t kOutputTapRings = 73;  // 73, 74
  static constexpr int32_t kOutputLimiterRing = 75;
  static constexpr int32_t kLateCompressorRings = 76;  // 76, 77 (SB2); 78, 79 (ICN2)
  static constexpr int32_t kMultibandRings = 80;       // 80..97 (MB3), 98..115
  static constexpr int32_t kPowerRing = 152;
  static constexpr int32_t kCpuLoadRings = 163;  // block, chain, history timers
  static constexpr int32_t kMainTapRing = 168;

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
  float power = 0.0f;
  float power_fill = -1.0f;
  CpuLoadShares cpu_load;
  float tap_maxima[4] = {};
  uint8_t updated = 0;
  int32_t sample_accumulator = 0;

  float input_peak[2] = {};
  float output_peak[2] = {};

 private:
  void read_stage_meters(const MeterSources& sources, float seconds);
  void read_band_stage(const BandMeterSource& band, int32_t first_ring, float seconds);
  void read_multiband(const MultibandMeterSource& engine, int32_t first_ring, float seconds);
  void read_taps(const AudioTapSet& taps, float engine_factor, float seconds);

  struct RingsDeleter {
    void operator()(HistoryRing* rings) const;
  };
  std::unique_ptr<HistoryRing[], RingsDeleter> rings_;
};

}  // namespace kalvora
