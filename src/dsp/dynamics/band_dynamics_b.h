#pragma once
// Band processor B: a compressor whose detector level follows the band with
// a slope of its own, with shaped attack and release, oil-temperature terms,
// a release gate, gain smoothing and a look-ahead limit stage. Runs
// stand-alone after the AGC and after the clipper's clean copy, and as the
// bands of the multiband engines.
//
// Per block: prepare_block (calling thread); prepare_weighted_signal,
// compute_band_gains and smooth_channel_gains per channel (any thread, one
// channel each); link_channel_gains, apply_channel_gains and
// release_block_buffers on the calling thread, or their halves as their
// comments allow.

#include <array>
#include <cstdint>
#include <memory>

#include "dsp/dynamics/band_b_output.h"
#include "dsp/dynamics/band_b_setup.h"
#include "dsp/dynamics/band_gain_loop.h"
#include "dsp/dynamics/band_median_cache.h"
#include "dsp/dynamics/crossover_weights.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class ScratchPool;
class SplitJobs;
struct CompressorEnvelopeSettings;

class BandDynamicsB : public ProcessingStage {
 public:
  BandDynamicsB(const StageWorkspace* thread_workspaces, CompressorEnvelopeSettings* settings);
  ~BandDynamicsB() override;

  // The stand-alone stage; `direction` picks the channel order and is inverted.
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* direction);
  // With use_workers, process runs the second of two channels on worker 1
  // (job `job_code`): its detector, gain loop and smoothing, and later its
  // output. Same bits as on one thread.
  void use_split_jobs(SplitJobs* jobs, int32_t job_code);
  void run_lane_job(int32_t lane);
  bool use_workers = false;

  // Block set-up; claims "normalized_" and "input_". False when the block
  // cannot be served; then nothing else may run this block.
  bool prepare_block(const BlockContext* context);
  // Drive into the band audio, detector signal into `detector_output`;
  // `split`, when known, is the spectrum of the channel's band audio.
  void prepare_weighted_signal(float* band_input, float* detector_output, int32_t channel, uint8_t* fft_work,
                               const SplitSpectrum& split = {});
  // Gain loop over [start, end) of one channel; `aux` (or unity when null)
  // weights the release per sample, `gain` multiplies it for this call only.
  void compute_band_gains(const float* detector_planes, int32_t channel, const float* aux, int32_t start,
                          int32_t end, float gain);
  // The same call as a member of a joint run (compute_band_gains_together)
  // with others of the same loop_switches() and loop_split_index(); false,
  // leaving `member` as it is, when this block has nothing to run.
  bool band_loop_member(const float* detector_planes, int32_t channel, const float* aux, int32_t start, int32_t end,
                        float gain, BandLoopMember& member);
  const BandLoopSwitches& loop_switches() const { return switches_; }
  int32_t loop_split_index() const { return split_index_; }
  void smooth_channel_gains(int32_t channel);
  // smooth_channel_gains of channels[k] of bands[k] for every k (at most
  // 16); those with the same smoothing radius average side by side,
  // neighbours or not. Same bits.
  static void smooth_gains_together(BandDynamicsB* const* bands, const int32_t* channels, int32_t count);
  void link_channel_gains(int32_t channel_count);
  // Whether link_channel_gains changes anything this block (a separation
  // below 1).
  bool links_channels() const;
  bool block_ready() const { return block_ready_; }
  // The detector hears the band from its weighted spectrum, not its samples
  // (set by prepare_block).
  bool detector_weighted() const { return weighting_; }
  // link_channel_gains over samples [first, first + length) only; each sample
  // is linked on its own, so ranges may run on different threads. The
  // channels must have been started (they are once their gains exist).
  void link_channel_gains(int32_t channel_count, int32_t first, int32_t length);
  void apply_channel_gains(float* audio_planes, int32_t channel, bool mono);
  // apply_channel_gains in two steps: the channel's audio, limit stage and
  // meters (any thread, one channel each), then its histogram count, which
  // advances the generator the channels share (the calling thread, channels
  // in order).
  void apply_channel_output(float* audio_planes, int32_t channel);
  void count_channel_output(int32_t channel, bool mono);
  void release_block_buffers();

  void reset() override;
  // reset() and the gain and detector buffers as construction left them: the
  // running state starts over completely.
  void restart_running_state();
  void clear_state();

  // "Singleband Drive" x "Output Level" of the compressor record.
  float output_gain() const;
  float* input_planes() const { return input_; }
  float* normalized_planes() const { return normalized_; }
  float* smoothed_gains(int32_t channel) {
    start_channel(channel);
    return smoothed_.get() + channel * kSmoothedStride;
  }
  float* coupled_gains(int32_t channel) {
    start_channel(channel);
    return coupled_.get() + channel * kBandLoopMaxSamples;
  }
  const BandLoopChannel& loop_channel(int32_t channel) const { return loop_[channel]; }
  const BandOutputChannel& output_channel(int32_t channel) const { return output_[channel]; }
  // The meter history sets the held gate meter back through this.
  BandOutputChannel& output_channel(int32_t channel) { return output_[channel]; }
  float release_step() const { return setup_.coefficients.release_step; }
  int32_t block_length() const { return block_length_; }

  static constexpr int32_t kSmoothedStride = 6144;

  CompressorEnvelopeSettings* settings;
  float threshold_scale = 1.0f;
  float limit_scale = 1.0f;
  float band_output_gain = 1.0f;
  // Set by a multiband engine for its bands: their block ends carry what the
  // band split spread there, so the limit stage hears them through the
  // cross-fade and a guarded window reciprocal.
  uint8_t split_band = 0;
  // Set by the engine for each block whose band audio it split with the
  // block's window taken out (take_window_out in
  // dsp/common/cross_fade_framing.h).
  uint8_t faded_split = 0;
  uint8_t coupled_valid[8] = {};
  BandMedianCache median_cache;

 private:
  float* raw_gains(int32_t channel) {
    start_channel(channel);
    return raw_.get() + channel * kBandLoopMaxSamples;
  }
  // A channel's gain rows (1.0) and detector tail (0) get their start values
  // when the channel is first used after construction or a restart, so that
  // channels and bands a run never uses stay untouched zero pages. Every
  // access to a channel's rows passes here; channels run on one thread each.
  void start_channel(int32_t channel) {
    if (!channel_started_[channel]) fill_channel_start_values(channel);
  }
  void fill_channel_start_values(int32_t channel);
  void build_sidechain_weights();
  BandOutputStep output_step() const;
  // The gains the output step applies: coupled where coupling ran.
  const float* applied_gains(int32_t channel);
  // What the channel keeps for the cross-fade with the next block (the
  // kept gains only where they were made in this block's geometry).
  BandLimitTail limit_tail(int32_t channel);
  // Whether this block meets the last one's kept gains and raw gains in the
  // cross-fade (a band of a multiband engine, the same geometry).
  bool carries_across_blocks(int32_t channel) const;
  // The smoothed gains' head averaged back into the last block's raw gains;
  // then keeps this block's raw gains before its overlap for the next one.
  void average_head_over_last_block(int32_t channel, const float* raw, float* smoothed);

  std::array<BandLoopChannel, 8> loop_{};
  std::array<BandOutputChannel, 8> output_{};
  BandBSetup setup_;
  BandLoopSwitches switches_;
  AlignedFloats raw_;
  AlignedFloats smoothed_;
  AlignedFloats coupled_;
  AlignedFloats detector_tail_;
  AlignedFloats limit_tail_;
  AlignedFloats limit_factor_tail_;
  // The gains applied past the overlap, and the raw gains before it, of the
  // last block.
  AlignedFloats gain_tail_;
  AlignedFloats raw_history_;
  struct KeptGeometry {
    int32_t block_length = -1;
    int32_t overlap = -1;
  };
  std::array<KeptGeometry, 8> kept_geometry_{};
  // The limit stage's fade where the next block starts, per channel.
  std::array<BandLimitRelease, 8> limit_release_{};
  AlignedFloats unity_;
  std::array<uint8_t, 8> channel_started_{};
  std::array<float, kBandLoopTableSize> gain_curve_table_{};
  std::array<float, kBandLoopTableSize> level_shape_table_{};
  std::array<float, kLimitRampSize> limit_ramp_{};
  std::array<float, kLimitRampSize> limit_ramp_grouped_{};
  std::array<float, kBandWeightBins> peq_curve_bins_{};
  std::array<float, kBandWeightBins> sidechain_weights_{};
  float curve_knee_key_ = -1.0f;
  float curve_ratio_key_ = -1.0f;
  float shape_key_ = -1.0f;
  int32_t limit_ramp_length_ = -1;
  int32_t ramp_block_key_ = -1;
  float weights_rate_ = -1.0f;
  int32_t weights_n_ = -1;
  uint8_t weights_head_ = 0;
  uint8_t weights_bass_ = 0;
  uint8_t weights_peq_ = 0;
  int32_t weights_counter_ = -1;
  uint32_t histogram_random_ = 0;

  const float* fade_table_ = nullptr;
  const float* tail_table_ = nullptr;
  const float* limit_restore_ = nullptr;
  const float* input_window_ = nullptr;
  ScratchPool* pool_ = nullptr;
  float* input_ = nullptr;
  float* normalized_ = nullptr;
  int32_t block_length_ = 0;
  int32_t lookahead_length_ = 0;
  int32_t split_index_ = 1;
  int32_t smoothing_radius_ = 0;
  int32_t hold_distance_ = 0;
  bool weighting_ = false;
  bool block_ready_ = false;

  // What process hands its lanes: lane c runs channel c.
  enum class LaneStep : uint8_t { kNone, kGains, kOutput };
  void run_lane(int32_t lane);
  void run_lane_step(LaneStep step);
  SplitJobs* split_jobs_ = nullptr;
  int32_t job_ = 0;
  LaneStep lane_step_ = LaneStep::kNone;
  float* lane_planes_ = nullptr;
};

}  // namespace kalvora
