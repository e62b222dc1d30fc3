#pragma once
// Stereo-delay widener: band-limits the block's sum and difference, follows
// their levels sample by sample, and adds a delayed, gain-weighted copy of
// the band-limited difference back into the side (L gains it, R loses it),
// so that L + R stays untouched.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/split_jobs.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct StereoDelaySettings;
class WindowMasks;

class FftStereoStage : public ProcessingStage {
 public:
  static constexpr int32_t kMaxBlockLength = 4096;
  static constexpr int32_t kMaxDelay = 16383;
  // Longer than the largest delay by more than an overlap, so the tail's
  // provisional entries ahead of the position are never read as delayed.
  static constexpr int32_t kRingLength = 32768;
  static constexpr int32_t kSteps = 201;

  // Per-sample states carried from block to block.
  struct States {
    float follow_sum = 1.0f, follow_diff = 1.0f, follow_sum_fast = 1.0f, follow_diff_fast = 1.0f;
    float attenuation = 1.0f, width_gain = 1.0f, stereo_speed = 2.0f, punch_rise = 0.0f;
    float punch_gate = 1.0f, punch_sum = 1.0f, punch_diff = 1.0f, punch_sum_slow = 1.0f;
    float punch_sum_prev = 1.0f, punch_diff_prev = 1.0f, punch_sum_env = 1.0f, punch_diff_env = 1.0f;
  };

  FftStereoStage(const StageWorkspace& workspace, StereoDelaySettings* settings);
  // States back to their start values; the delay line and overlaps stay.
  void reset() override;
  // The followers, the delay line and the overlap tails back to their start.
  void restart_running_state();
  // Channels 0 and 1 of the block (planes 6144 floats apart), in place.
  // With workers allowed, the difference signal is band-limited on worker 1
  // while the sum is here, and worker 1 follows the level recurrences with
  // the gain recurrences a chunk behind.
  void process(const BlockContext* context, float* planes);
  // Lets process spread its two band limits: `jobs` starts `job` on worker
  // 1, which transforms with the FFT buffer of thread_workspaces[1]
  // (kStageThreadBuffers of them).
  void use_split_jobs(SplitJobs* jobs, int32_t job, const StageWorkspace* thread_workspaces);
  // Worker 1's part of the process call under way: the difference's band
  // limit, or the gain recurrences.
  void run_band_limit_job(int32_t lane);

  StereoDelaySettings* settings;
  States states;
  int32_t ring_pos = 0;
  float tail_side[4608] = {};
  float delay_ring[kRingLength] = {};
  float overlap_sum[kMaxBlockLength] = {};
  float overlap_diff[kMaxBlockLength] = {};
  void set_use_workers(bool allowed) { use_workers_ = allowed; }

 private:
  void band_limit(float* plane, int32_t order, float rate, uint8_t* fft_buffer) const;
  // Lane 0 band-limits the sum plane, lane 1 the difference plane.
  void band_limit_lane(int32_t lane);

  // The per-sample followers in two passes over chunks of the block: the
  // level recurrences; then what the gain recurrences take from the levels,
  // the gain recurrences and each sample's multiplier.
  void follow_levels(int32_t first, int32_t end);
  void level_terms(int32_t first, int32_t end);
  // level_terms of samples first .. first + 3, and with AVX of first ..
  // first + 7.
  void level_terms_of_four(int32_t first);
  void level_terms_of_eight(int32_t first);
  void follow_gains(int32_t first, int32_t end);
  // The block-end states of the first and the third pass.
  void keep_level_states(const States& x);
  void keep_gain_states(const States& x);

  // The block's length, overlap, starting states and follower constants.
  struct Block {
    int32_t n = 0, ov = 0;
    States start;
    float rf, af, rf2, af2, rp, rp2, pa, pf, pm, cp, cm, m1, pv, b, lb, cs, cw, wr;
  };
  // Per sample of the block, one array a value, so that level_terms reads
  // and writes four samples at a time.
  struct LevelTracks {
    float follows[kMaxBlockLength][4];  // follow_sum, follow_diff, follow_sum_fast, follow_diff_fast
    float punch_rise[kMaxBlockLength];
    float punch_sum_env[kMaxBlockLength];
    float punch_sum_slow[kMaxBlockLength];
    float punch_diff_env[kMaxBlockLength];
    float punch_diff[kMaxBlockLength];
  };
  struct GainTerms {
    float gate_target[kMaxBlockLength];
    float floor_ratio[kMaxBlockLength];
    float width_target[kMaxBlockLength];
    float speed_target[kMaxBlockLength];
    int32_t step[kMaxBlockLength];
  };
  enum Step : uint8_t { kBandLimits, kFollowers };
  static constexpr int32_t kFollowChunk = 256;
  struct FollowerLanes;

  float release_steps[kSteps] = {};
  float attack_steps[kSteps] = {};
  float speed_steps[kSteps] = {};
  float built_release = -1.0f;
  float built_attack = -1.0f;
  float built_speed = -1.0f;
  // Transformed in place: on a 64-byte boundary they take FFTW's vector plans.
  alignas(64) float sum_plane[kMaxBlockLength + 2] = {};
  alignas(64) float diff_plane[kMaxBlockLength + 2] = {};
  float multiply_values[kMaxBlockLength] = {};
  Block block_;
  const WindowMasks* masks_ = nullptr;  // of the process call under way
  Step step_ = kBandLimits;
  // Each pass's running states between its chunks.
  States level_state_;
  States gain_state_;
  PassHandOff followers_;
  float squared_sum_[kMaxBlockLength] = {};
  float squared_diff_[kMaxBlockLength] = {};
  LevelTracks levels_ = {};
  GainTerms terms_ = {};
  int32_t limit_order_ = 0;  // the FFT order of the band limits under way; 0 before any
  SplitJobs* split_jobs_ = nullptr;  // null: both band limits run on the calling thread
  int32_t job_ = 0;
  bool use_workers_ = false;
};

}  // namespace kalvora
