#pragma once
// The gain computer shared by the level stages (AGC, bass AGC, BS.412,
// de-esser, single band). It measures a detector signal's energy in chunks of
// 256 stereo pairs, derives per-channel target gains from a level target,
// smooths them with attack/release logic (main path, optional fast path, hold
// counters, a short level history) and applies the result to an input block.
//
// Owners write the settings fields before each process() call and read the
// result fields afterwards. Nothing is allocated after construction. The
// applied gain never exceeds 1 while the owner's gain floors stay at or below
// gain_unit.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;

class DynamicsCore : public ProcessingStage {
 public:
  static constexpr int32_t kChunk = 256;
  static constexpr int32_t kMaxChunks = 16;
  static constexpr int32_t kMaxWindows = 16;
  static constexpr int32_t kMaxFrames = kChunk * kMaxChunks;
  static constexpr int32_t kDetectorHistory = 4608;
  static constexpr int32_t kCrossfadeMax = 2080;
  // Blends below this apply the computed gain as it is.
  static constexpr float kBlendThreshold = 0.0010015023f;

  explicit DynamicsCore(const StageWorkspace& workspace);

  // Smoothing state back to unity; owner settings back to their defaults.
  // The level history, level trail, peak gains and cached tables stay.
  void reset() override;
  // The gains, envelopes and level histories back to their start values;
  // the owner's configuration stays.
  void restart_running_state();

  // One block of `frames` interleaved pairs (a multiple of 256 or below 256,
  // at most 4096). `input`/`output` may both be null (detector-only call);
  // they may be the same buffer only when the block is one window.
  void process(const BlockContext& context, const float* detector, const float* input, float* output,
               int32_t frames, float blend, bool harmonic_blend);

  // ---- owner settings ----
  int32_t target_level[2];
  float release_rate;
  float attack_rate;
  float headroom[2];
  // ---- gain state ----
  float gain[2];
  float fast_gain[2];
  float combined_gain[2];
  // ---- per-window results and owner bounds ----
  float window_gain[kMaxWindows][2];
  float window_fast_gain[kMaxWindows][2];
  float window_combined_gain[kMaxWindows][2] = {};
  float gain_floor[kMaxWindows][2];
  float fast_gain_floor[kMaxWindows][2];
  float boost_reference[kMaxWindows][2];
  float window_gain_peak[kMaxWindows][2];
  float window_fast_gain_peak[kMaxWindows][2];
  float gain_ceiling[kMaxWindows][2];
  float fast_gain_ceiling[kMaxWindows][2];
  uint8_t use_gain_floor;
  uint8_t use_gain_ceiling;
  uint8_t use_boost;
  float boost_max;
  float boost_range;
  float release_level_ref;
  float release_scale;
  float release_level_ratio;
  uint8_t dual_gain;
  float overload_threshold;
  float overload_range;
  float chunk_ceiling[kMaxWindows][kMaxChunks][2] = {};
  float window_target[kMaxWindows][2] = {};
  // Per window: kMaxChunks owner-held (left, right) pairs.
  const float* external_limit[kMaxWindows];
  float window_limit[kMaxWindows][2];
  float limit_scale;
  float peak_gain[2] = {0.0f, 0.0f};
  // peak_gain chunk by chunk over the block, as the gain was applied there
  // (a block of windows holds peak_gain in every chunk).
  float chunk_peak_gain[kMaxChunks][2] = {};
  float link;
  uint8_t use_external_limit;
  uint8_t soft_ceiling;
  uint8_t chunk_ceiling_min;
  uint8_t percent_scale;
  float gain_growth;
  uint8_t stereo_gain_link;
  uint8_t mid_side;
  uint8_t mid_side_detect;
  uint8_t rate_limit;
  uint8_t boosted_release_target;
  int32_t window_length;
  uint8_t detect_max_link;
  float cross_feed;
  uint8_t cross_feed_max;
  // ---- carried state ----
  float level_history[8][2] = {};
  int32_t history_index = 0;
  float release_progress[2];
  float fast_release_progress[2];
  float release_speed[2];
  float fast_release_speed[2];
  float level_trail[5][2] = {};
  int32_t hold[2];
  float fast_mix[2];
  float fast_mix_memory[2];
  float rate_limit_state[2];
  int32_t crossfade_length = -1;
  // ---- per-call values ----
  float gain_scale = 1.0f;
  float gain_unit = 1.0f;
  float effective_target[2] = {0.0f, 0.0f};
  float release_coeff = 0.0f;
  float attack_coeff = 0.0f;
  // Set by a call whose mixed stereo level went beyond anything audio in
  // range gives (a link setting far outside 0..1): its gains then fall to
  // nothing, and the owner takes the block as out of range. Cleared by each call.
  uint8_t levels_out_of_range = 0;

 private:
  // Gains back to unity and release, hold and mix tracks to their start.
  void restart_gain_tracks();

  enum class Form { kPlain, kLinear, kHarmonic };

  struct Snapshot {
    float gain[2], fast_gain[2], combined_gain[2];
    float release_progress[2], fast_release_progress[2];
    float release_speed[2], fast_release_speed[2];
    float level_trail[5][2];
    int32_t hold[2];
    float fast_mix_memory[2];
    float rate_limit_state[2];
  };

  void run_block(const float* detector, const float* input, float* output, int32_t frames, float blend,
                 bool harmonic_blend);
  void detect(const float* detector, int32_t frames, int32_t chunk_length);
  void kernel(int32_t w, const float* input, float* output, int32_t n, float (*energy)[2], float blend,
              Form form);
  void release_path(int32_t c, float g, float target, float rc, int32_t n, float& progress, float& speed,
                    float boosted_target, float& result) const;
  void apply_window(int32_t w, const float* input, float* output, int32_t n, const float (*share)[2],
                    const float pc[2], const float ramp_start[2], float blend, Form form);
  // Whether a window of n frames carries the last block's overlap: it
  // runs that block's gain envelope again over its head.
  bool runs_carried_head(int32_t n) const;
  void take_snapshot(Snapshot& s) const;
  void restore_snapshot(const Snapshot& s);

  int32_t overlap_ = 0;
  int32_t step_ = 0;
  const float* smooth_weight_ = nullptr;
  const float* overlap_weight_ = nullptr;
  const float* detector_weight_ = nullptr;
  int32_t norm_frames_ = -1;
  int32_t norm_overlap_ = -1;
  float chunk_norm_[kMaxChunks] = {};
  float chunk_level_norm_[kMaxChunks] = {};  // sqrt of chunk_norm_
  // Whether the peak ceilings scale each chunk's level by its norm (a block
  // that is one window; the windows' energies carry the norm already).
  bool ceiling_normed_ = false;
  float chunk_energy_[kMaxChunks][2] = {};
  float window_energy_[kMaxChunks][2] = {};
  float attack_share_[kMaxChunks][2] = {};
  float ramp_step_[kMaxChunks][2] = {};
  float previous_detector_[kDetectorHistory][2] = {};
  float crossfade_[kCrossfadeMax] = {};
  // A block that is one window hands its overlap to the next block: where
  // its gain envelope stood at the start of the overlap, the move and the
  // chunk shares it ran with there, and where it ended. Valid for the
  // geometry they were made in.
  bool whole_block_ = false;
  int32_t carried_frames_ = -1;
  int32_t carried_overlap_ = -1;
  float carried_env_[2] = {1.0f, 1.0f};
  float carried_overlap_env_[2] = {1.0f, 1.0f};
  float carried_move_[2] = {0.0f, 0.0f};
  float carried_share_[kMaxChunks][2] = {};
};

// Whether any of a stage's cores set levels_out_of_range in its last call.
template <size_t N>
bool any_levels_out_of_range(const std::unique_ptr<DynamicsCore> (&cores)[N]) {
  for (const auto& core : cores)
    if (core->levels_out_of_range) return true;
  return false;
}

}  // namespace kalvora
