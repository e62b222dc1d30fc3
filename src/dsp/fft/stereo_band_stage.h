#pragma once
// Stereo boost: splits the block into five frequency bands in the FFT domain
// and, in the four upper bands, raises the side against the mid by a gain
// that follows the band's own level. An optional reverb protection holds the
// boosted block within the spectral envelope of the input.

#include <cstdint>
#include <memory>

#include "dsp/fft/stereo_fft_core.h"
#include "stage/split_jobs.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;

// Filled by the caller before every block (band b from multiband bands 2b - 1
// and 2b).
struct StereoBandSettings {
  static constexpr int32_t kBands = 5;
  float band_threshold[kBands];
  float band_release[kBands];
  float band_attack[kBands];
  float band_stereo_sensitivity;
  float band_stereo_max_gain;  // negative: no ceiling
  float band_stereo_amount;
  uint8_t band_stereo_no_narrowing;
  uint8_t band_stereo_enable;

  StereoBandSettings() { reset_defaults(); }
  void reset_defaults();
};

class StereoBandStage : public ProcessingStage {
 public:
  static constexpr int32_t kBands = StereoBandSettings::kBands;
  static constexpr int32_t kMaxSize = 4096;
  static constexpr int32_t kWeights = 2560;

  // Per band: the mid-level and side-level gain slots with their recovery
  // counters, and the band's level envelope.
  struct BandState {
    float g1 = 1.0f, g2 = 1.0f, q1 = 1.0f, q2 = 1.0f, e = 0.0f;
  };

  StereoBandStage(const StageWorkspace& workspace, const uint8_t* reverb_protect);

  // Settings back to their defaults with the band processing on.
  void reset() override;
  // Band signals cleared, gains capped at 1, counters 1, envelopes 0, tables
  // rebuilt at the next block.
  void reset_kernel();
  // The band gains and band signals back to their start.
  void restart_running_state();
  void set_fft_order(int32_t order);
  // Channels 0 and 1 of `planes` (6144 floats apart), in place. With workers
  // allowed, lane 1 (channel 1's band split, the gain slots a chunk behind
  // the levels, then the second half of the block's band outputs) runs on
  // worker 1 as `job`; the lanes share nothing within each step.
  void process(const BlockContext* context, float* planes);
  // The worker's part of the current step.
  void run_lane_job(int32_t lane);
  // Hands the steps and the reverb protection's frames `jobs` as `job`;
  // worker 1 transforms with the FFT buffer of thread_workspaces[1].
  void use_split_jobs(SplitJobs* jobs, int32_t job, const StageWorkspace* thread_workspaces);

  static constexpr int32_t kLanes = 2;

  StereoBandSettings band_settings;
  BandState bands[kBands];
  BandState saved_state[kBands];
  std::unique_ptr<StereoFftCore> core;
  const uint8_t* reverb_protect;
  SplitJobs* split_jobs = nullptr;  // null: every lane runs on the calling thread
  int32_t job = 0;
  bool use_workers = false;

 private:
  void process_spectrum(float* planes);
  void build_band_tables();
  void split_band(int32_t band, int32_t channel);
  // The channel's spectrum and its five band signals.
  void split_channel(int32_t channel);
  // The side gain of bands lane, lane + 2, ...
  void process_bands(int32_t lane);
  // Bands 1 to 4 in the four lanes of one vector, each with its own float
  // steps, in three passes: the level envelope and what each gain slot
  // compares with its threshold; the two gain slots, whose sample-to-sample
  // chains are then all that runs one after the other; the widened bands and
  // their sum into the planes, for the samples of one lane's half.
  void follow_band_levels(int32_t first, int32_t end);
  void follow_band_gains(int32_t first, int32_t end);
  void write_upper_bands(int32_t lane);
  void run_lane(int32_t lane);
  void run_step(int32_t step);

  enum Step : int32_t { kSplitChannels, kProcessBands, kFollowBands, kWriteBands, kLimitFrames };
  static constexpr int32_t kFollowChunk = 256;
  int32_t step_ = kSplitChannels;
  bool spread_ = false;  // the step under way may hand lane 1 to a worker
  float* block_planes_ = nullptr;

  float cached_rate = -1.0f;
  int32_t overlap = 0;
  int32_t frame_parity = 0;
  const float* frame_weight = nullptr;
  const float* stereo_weight = nullptr;
  int32_t band_edges[kBands][4] = {};
  int32_t rounded_ranges[kBands][4] = {};
  alignas(64) float spectrum[2][kMaxSize + 64] = {};
  alignas(64) float band_spectrum[2][kMaxSize + 64] = {};  // per channel
  alignas(64) float crossover_weight[kBands][kWeights] = {};
  // Two halves (current and previous block), per band one plane a channel.
  alignas(64) float band_signal[2][kBands][2][kMaxSize] = {};
  alignas(64) float band_output[kBands][2 * kMaxSize] = {};
  // Per sample, bands 1 to 4 side by side: the mid and side slots' level plus
  // threshold, then (in place) the slots' gains.
  alignas(64) float mid_slot_[kMaxSize][4] = {};
  alignas(64) float side_slot_[kMaxSize][4] = {};
  // The followers' running values between chunks: the envelopes; the two
  // slots' gains and recovery counters.
  float level_run_[4] = {};
  float gain_run_[4][4] = {};
  PassHandOff follow_;
};

}  // namespace kalvora
