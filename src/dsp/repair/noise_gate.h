#pragma once
// Seven-band downward gate for stereo block planes; also the gate of the
// absolute-highs step. Each channel is split into seven overlapping bands in
// the FFT domain; every band is followed sample by sample in the time domain
// and the part that stays below the band's threshold is removed.
//
// The gate reads its record of the compressor-shaped band settings as:
// threshold = maximum_volume, recovery = attack_speed, reduction =
// decay_speed, ceiling = relative_clip_position, use-factors switch =
// equalizer_enabled, threshold scaling = equalize_after_compression, detector
// offset = above_top_limiter, ceiling switch = clipping_enabled, forced
// spectral recombination = postprocessing_enabled, bandwidth-limit switch =
// spare_flag, bandwidth limit = top_frequency, smooth shapes =
// stereo_boost_never_reduce, watched values = center_frequency, band factors
// = equalizer_position.

#include <cstdint>
#include <vector>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class SplitJobs;
struct NoiseGateSettings;

class NoiseGate : public ProcessingStage {
 public:
  static constexpr int32_t kEntries = 8;  // entry 0 is carried, bands 1..7 run
  static constexpr int32_t kMaxOrder = 12;
  static constexpr int32_t kMaxSize = 1 << kMaxOrder;
  static constexpr int32_t kTableFloats = 2560;
  static constexpr int32_t kHistogramBins = 128;

  struct BandLayout {
    int32_t a = 0, b = 0, c = 0, d = 0;  // rise a..b-1, flat b..c-1, fall c..d-1
    float rise_step = 0.0f;
    float fall_step = 0.0f;
    int32_t rounded[4] = {};  // a and c down, b and d up, to multiples of 8
  };

  NoiseGate(const StageWorkspace& workspace, NoiseGateSettings* settings);

  // keep 1: the block keeps the gated signal; 0: the block becomes what the
  // gate removed. Orders outside 4..12 leave the block as it is.
  void process(const BlockContext* context, float* planes, int32_t channel_count, int32_t keep);
  void reset() override;
  void reset_dynamics_state() { reset(); }
  void set_fft_order(int32_t order);

  void process_spectrum(float* planes, int32_t keep);
  void process_spectrum_part();

  int32_t order() const { return order_; }
  const BandLayout& band_layout(int32_t band) const { return layout_[band]; }
  const float* band_table(int32_t band) const { return tables_.data() + band * kTableFloats; }
  float removal_gain(int32_t band, int32_t channel) const { return gain_[band][channel]; }
  uint64_t histogram(int32_t band, int32_t channel, int32_t bin) const {
    return histogram_[(band * 2 + channel) * kHistogramBins + bin];
  }
  uint64_t save_points() const { return save_points_; }
  int32_t limit_count(int32_t band) const { return limit_count_[band]; }
  uint8_t processed = 0;

  NoiseGateSettings* settings;
  // Channel 1's band split, gate and recombination may run on worker 1 as
  // `job`; the result is the same bits either way.
  SplitJobs* split_jobs = nullptr;
  int32_t job = 0;
  bool use_workers = false;

  // The split job: channel `lane`'s part of the current step.
  void run_lane_job(int32_t lane);

 private:
  enum class LaneStep : uint8_t {
    kGateAndRecombine,  // the recombination needs nothing from the other channel
    kGate,
    kRecombine,  // after both gates: the fades read both channels' limit counts
  };

  // One channel's buffers; a lane touches only its own.
  struct Channel {
    Channel();
    std::vector<float> input;          // the block's spectrum, N + 2 floats used
    std::vector<float> band_spectrum;  // a removed band's spectrum
    // A band's share of the input: zero but for the bins of the band being
    // split, so that no band clears the whole spectrum.
    ZeroedFloats band_share;
    // Zero pages, sized for the largest order: touched only as far as used.
    ZeroedFloats band_times;        // band signals one plane per entry (kMaxSize apart)
    ZeroedFloats removed_sum;       // time-domain sum of the removed bands
    ZeroedFloats removed_spectrum;  // spectral sum of the removed bands, 2 N + 2
    ZeroedFloats recombined;        // removed_spectrum back in the time domain
  };

  // reset() without clearing the band signals and the histogram.
  void reset_running_state();
  bool recombination_reads_limit_counts() const;
  void count_limits();
  void run_lane(int32_t lane);
  void run_step(LaneStep step);
  // One channel's band split and gate.
  void gate_channel(int32_t channel);
  void split_band(int32_t band, const float* input, float* spectrum, float* time);
  void gate_samples(int32_t channel);
  void recombine_channel(int32_t channel);
  // A channel's bands side by side, sample after sample (kEntries floats a
  // sample, entry 0 idle), so that the gate steps every band at once; each
  // channel's area apart from the other's, so that their writers never share
  // a cache line.
  float* band_signals(int32_t set, int32_t channel) {
    return band_signals_.data() + (set * 2 + channel) * kEntries * kMaxSize;
  }
  float* removed_signals(int32_t channel) { return removed_.data() + channel * kEntries * kMaxSize; }
  float* smooth_rise(int32_t band) { return smooth_edges_.data() + band * 2 * kTableFloats; }
  float* smooth_fall(int32_t band) { return smooth_rise(band) + kTableFloats; }

  int32_t order_ = 0;
  int32_t n_ = 0;
  int32_t h_ = 0;
  int32_t overlap_ = 0;
  const float* window_a_ = nullptr;  // smooth weight: shapes the ceiling
  const float* window_b_ = nullptr;  // overlap weight: cross-fade and detector
  const float* window_c_ = nullptr;  // tail weight: kept, not read
  const float* tail_restore_ = nullptr;  // guarded inverse window: the detector's tail

  float gain_[kEntries][2] = {};
  float ramp_[kEntries][2] = {};
  float saved_gain_[kEntries][2] = {};
  float saved_ramp_[kEntries][2] = {};
  float removal_factor_[kEntries][2] = {};
  float ceiling_meter_[kEntries][2] = {};
  float ceiling_meter_cleared_[kEntries][2] = {};
  uint8_t clear_request_[kEntries][2] = {};
  float threshold_[kEntries] = {};
  int32_t limit_count_[kEntries] = {};
  int32_t channel_limit_count_[kEntries][2] = {};
  float* block_planes_ = nullptr;
  int32_t keep_ = 1;
  LaneStep step_ = LaneStep::kGateAndRecombine;
  int32_t limit_bin_ = 0;
  ZeroedVector<uint64_t> histogram_;
  uint64_t save_points_ = 0;

  BandLayout layout_[kEntries];
  ZeroedFloats tables_;
  // The smooth recombination's weights of each band's rising and falling
  // edge bins, made with the layout.
  ZeroedFloats smooth_edges_;
  float factor_cache_[kEntries] = {};
  float watched_cache_[kEntries] = {};
  float rate_cache_ = -1.0f;
  uint8_t smooth_cache_ = 0;
  int32_t parity_ = 0;

  Channel channels_[2];
  ZeroedFloats silent_band_;   // entry 0's band signal: zeros, never written
  ZeroedFloats band_signals_;  // 2 sets x 2 channels x N samples x 8 bands
  ZeroedFloats removed_;       // 2 channels x N samples x 8 bands
};

}  // namespace kalvora
