#pragma once
// Band processor A: a compressor and look-ahead limiter over one band signal
// per channel, in place, block by block. Runs stand-alone after the AGC and
// as the second single-band compressor, and as the bands of the multiband
// engines. Bands with the block detector take the punch path instead of the
// compressor and leave their gains for the caller.
//
// Per block: prepare_block (calling thread), prepare_weighted_signal per
// channel, link_channel_levels, begin_gain_step (calling thread), then
// dispatch_band_kernel per channel; channels may run on different threads
// between the calling-thread steps.

#include <array>
#include <cstdint>
#include <memory>

#include "dsp/dynamics/band_a_detector.h"
#include "dsp/dynamics/band_kernel_records.h"
#include "dsp/dynamics/band_median_cache.h"
#include "dsp/dynamics/crossover_weights.h"
#include "dsp/dynamics/punch_gain_path.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class SplitJobs;
struct CompressorDetectorSettings;

class BandDynamicsA : public ProcessingStage {
 public:
  BandDynamicsA(const StageWorkspace& workspace, CompressorDetectorSettings* settings);
  ~BandDynamicsA() override;

  // The stand-alone stage: the whole block in place. `order_toggle` is
  // inverted by each channel step (the channel order changes no result).
  // With split jobs given and workers allowed, lane 1 (channels 1, 3, ...)
  // of the detector and gain steps runs on worker 1.
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_toggle);
  // Lets the stand-alone stage split its channel steps over the chain's
  // worker 1, which uses the FFT buffer of its thread workspace.
  void use_split_jobs(SplitJobs* jobs, int32_t job_code, const StageWorkspace* thread_workspaces);
  // The worker's part of the current channel step.
  void run_lane_job(int32_t lane);

  static constexpr int32_t kLanes = 2;
  bool use_workers = false;

  // Block set-up: geometry, detector weights, detection flags, level
  // correction; claims the three peak buffers. False when the block cannot
  // be served (buffers or geometry); then nothing else may run this block.
  bool prepare_block(const BlockContext* context, float* planes, int32_t channel_count);
  // Detector pre-stage of one channel, with that channel's FFT work buffer;
  // `split`, when known, is the spectrum of the channel's band signal.
  void prepare_weighted_signal(int32_t channel, uint8_t* fft_work, const SplitSpectrum& split = {});
  void link_channel_levels();
  // link_channel_levels in two steps: samples [first, first + length) of the
  // detector levels (each sample is linked on its own, so ranges may run on
  // different threads), then, once every range is linked, the check of the
  // linked levels.
  void link_channel_levels(int32_t first, int32_t length);
  void check_linked_levels();
  // Coefficients and shared tables of the block, before the channels fan out.
  void begin_gain_step(bool descending);
  // The channel's gains; with `gains_only` they stay in gain_track.
  void dispatch_band_kernel(int32_t channel, bool gains_only);
  // dispatch_band_kernel of one channel in each of `bands` (at most
  // kMaxBands; gains_only[k] for bands[k]): three to eight bands whose calls
  // can be joined (four without AVX) run side by side, neighbours or not,
  // their peak envelopes built together first; two run one by one. Same
  // bits as one call each.
  static void dispatch_band_kernels_together(BandDynamicsA* const* bands, const bool* gains_only, int32_t count,
                                             int32_t channel);
  // The same for each of `channel_count` channels, for the thread that runs
  // them all: calls of different channels join as those of different bands
  // do (four bands of two channels in one eight-lane call). Same bits as one
  // call each.
  static void dispatch_band_kernels_together(BandDynamicsA* const* bands, const bool* gains_only, int32_t count,
                                             const int32_t* channels, int32_t channel_count);
  // Punch path: after every channel, hold and link the gains of all channels.
  void hold_and_link_gains();
  // Slope-limited application of gains left for the engine (coupled: the
  // engage track, else the gain track).
  void apply_linked_gains(int32_t channel, bool coupled);
  // A multiband band's own gains, which the kernel left in the gain track,
  // applied as the kernel would have applied them.
  void apply_band_gains(int32_t channel);
  // apply_linked_gains of one channel in each of `bands`, up to four of the
  // same block length side by side: the slope limits wait on the sample
  // before, four bands in lanes do not. Same bits as one call each.
  static void apply_linked_gains_together(BandDynamicsA* const* bands, int32_t count, int32_t channel, bool coupled);
  void release_block_buffers(const BlockContext* context);

  void reset() override;
  // Gain statistics after a preset.
  void clear_state();

  // "Singleband Drive" x "Output Level" of the compressor record.
  float output_gain() const;
  // Whether the last block's linked detector levels went beyond anything
  // audio in range gives (a channel separation far outside 0..1): the gains
  // then fall to nothing, and the block counts as out of range.
  bool levels_out_of_range() const { return levels_out_of_range_; }
  bool block_detector() const;
  // The detector hears the band from its weighted spectrum, not its samples
  // (set by prepare_block).
  bool detector_weighted() const { return detector_settings_.weighting; }
  float* gain_track(int32_t channel) { return channels_[channel].gain_track.data(); }
  float* engage_track(int32_t channel) { return channels_[channel].engage_track.data(); }
  const GainKernelChannel& kernel_channel(int32_t channel) const { return channels_[channel]; }
  // The meter history sets the held limiter minimum back through this.
  GainKernelChannel& kernel_channel(int32_t channel) { return channels_[channel]; }
  int32_t block_length() const { return block_length_; }

  CompressorDetectorSettings* settings;
  // Factor on the threshold; the chain sets the AGC target before the post-AGC stage.
  float threshold_scale = 1.0f;
  // Drive x output level x density x level correction: the stage's gain.
  float band_output_gain = 1.0f;
  float level_correction = 1.0f;
  float split_linked_gain[kGainKernelChannels] = {};
  float dynamics_estimate[kGainKernelChannels] = {};
  BandMedianCache median_cache;

 private:
  // reset() without clearing the detector storage, and with `channels_too`
  // false without the kernel channels (both fresh at construction).
  void reset_except_detector_storage(bool channels_too = true);
  void build_detector_weights();
  void run_punch_path(int32_t channel);
  // The punch path of the block-detector bands among `bands` for one
  // channel, bands of one geometry side by side.
  static void run_punch_paths_together(BandDynamicsA* const* bands, int32_t count, int32_t channel);
  PunchBand punch_band(int32_t channel);
  void finish_punch_path(int32_t channel);
  enum LaneStep : int32_t { kWeightSignal, kComputeGains };
  void run_lane(int32_t lane);
  void run_lane_step(int32_t step);
  float* peak_plane(float* buffer, int32_t channel) const;
  BandKernelPlanes kernel_planes(int32_t channel) const;
  void dispatch_kernel(int32_t channel, bool gains_only, bool envelope_ready);
  // A multiband band's final gains over the head, turned into the share that
  // cross-fades with the gains the last block applied to its tail into the
  // head's own; then this block's tail gains are kept.
  void complete_head_gains(int32_t channel, float* gains);

  std::unique_ptr<GainKernelChannel[]> channels_;
  std::unique_ptr<BandADetectorChannel[]> detector_;
  std::unique_ptr<PunchChannel[]> punch_;
  AlignedFloats detector_storage_;
  // Per channel: the gains the last block applied (multiband bands only).
  AlignedFloats kept_gains_;
  bool kept_valid_[kGainKernelChannels] = {};
  BandKernelShared shared_;
  BandKernelCoefficients coefficients_;
  PunchFades punch_fades_;
  PunchSettings punch_settings_;
  BandADetectorSettings detector_settings_;
  std::array<float, kBandWeightBins> detector_weights_{};
  std::array<float, kBandWeightBins> peq_curve_bins_{};

  // Detector weight keys.
  float weights_rate_ = -1.0f;
  int32_t weights_n_ = -1;
  uint8_t weights_head_ = 0;
  uint8_t weights_bass_ = 0;
  uint8_t weights_peq_ = 0;
  int32_t weights_counter_ = 0;

  const float* fade_table_ = nullptr;
  const float* tail_table_ = nullptr;
  const float* input_window_ = nullptr;
  bool complete_heads_ = false;  // a multiband band whose gains the engine applies
  int32_t kept_length_ = -1;     // the block geometry of the kept gains
  int32_t kept_overlap_ = -1;
  float* audio_planes_ = nullptr;
  float* raw_peak_ = nullptr;
  float* limiter_peak_ = nullptr;
  float* smooth_peak_ = nullptr;
  int32_t channel_count_ = 0;
  int32_t block_length_ = 0;
  int32_t overlap_length_ = 0;
  int32_t held_tail_ = 0;  // block detector: the block's end whose levels are held
  int32_t outweighed_tail_ = 0;  // block detector: the block's end where the next head outweighs it
  bool peak_detection_ = true;
  bool rms_detection_ = false;
  float detection_scale_ = 1.0f;
  bool block_ready_ = false;
  bool levels_out_of_range_ = false;
  SplitJobs* split_jobs_ = nullptr;
  int32_t job_ = 0;
  int32_t lane_step_ = kWeightSignal;
  bool lanes_open_ = false;  // a block's channel step is running
};

}  // namespace kalvora
