#pragma once
// The two multiplex-power stages. Stage 1 limits the block against a target
// that follows the long-term gain stage 2 left behind; stage 2 keeps the
// 60-second mean multiplex power within the budget of the level reference.
//
// The output monitor feeds the power of what actually leaves the processor,
// sample by sample, into a 60-second history of 256-sample entries and a
// running energy; stage 2 reads the history's total as the 60-second power
// and takes the energy gathered since its last block into its look-back ring.

#include <cstdint>
#include <memory>

#include "dsp/agc/dynamics_core.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class EmphasisFilter;
struct Bs412Settings;

class Bs412Stage : public ProcessingStage {
 public:
  static constexpr int32_t kCores = 6;
  static constexpr int32_t kHistoryArrays = 10;
  static constexpr int32_t kHistoryLength = 345600;  // quarter seconds in 24 hours
  // Ring capacity: 60 s of blocks at up to 384 kHz with a hop of 128 or more.
  static constexpr int32_t kMaxRingLength = 384000 * 60 / 128;
  // Samples per entry of the output power history, and its capacity: 60 s at
  // up to 384 kHz.
  static constexpr int32_t kOutputEntrySamples = 256;
  static constexpr int32_t kMaxOutputLength = 384000 * 60 / kOutputEntrySamples;

  Bs412Stage(const StageWorkspace& workspace, float* shared_area, Bs412Settings* settings);

  void reset() override;
  // Clears the power ring and the stage-2 gains; remembers the power rate and
  // sample rate the ring is for.
  void reset_power_history();
  // The cores, the power window and the gains the two stages carry back to
  // their start; the window of what went on air (fed already in range) stays.
  void restart_running_state();
  // Whether a core of the last stage call had its levels out of range.
  bool levels_out_of_range() const;

  void process_stage1(const BlockContext* context, float* workspace, float* interleaved,
                      EmphasisFilter* preemphasis, EmphasisFilter* deemphasis);
  // `interleaved` holds 2^fft_order pairs.
  void process_stage2(const BlockContext* context, float* interleaved);

  // The output monitor's feed, one call per output sample at the power rate,
  // in 16-bit units: a left/right pair counts as the multiplex it would make,
  // M^2 + S^2 / 2 with the difference on a double-sideband subcarrier; a
  // composite sample counts as x^2.
  void feed_output_pair(float left, float right);
  void feed_output_sample(float x);

  // Number of ring slots in use; -1 before stage 2 sized the ring.
  int32_t power_ring_length() const { return power_ring_length_; }
  // The fed power of the last 60 seconds (whole 256-sample entries, each
  // truncated to an integer), the entries in use (-1 before the first) and
  // the energy fed since stage 2 last took it.
  int64_t output_total() const { return output_total_; }
  int32_t output_length() const { return output_length_; }
  float output_energy() const { return output_energy_; }
  // One of the display history arrays: -1.0 where nothing was recorded yet, up
  // to a stretch past history_index(); entries beyond that read 0 until the
  // history comes near them.
  const float* history(int32_t index) const { return history_[index].get(); }
  int32_t history_index() const { return history_index_; }

  float* shared_area;
  Bs412Settings* settings;

  float long_term_gain = 1.0f;
  float long_term_level = 0.0f;
  float applied_gain = 1.0f;
  float level_reference = 32768.0f;
  uint8_t preemphasis_mode = 0;
  uint8_t history_updated[2] = {0, 0};
  float recovery_gain = 1.0f;
  float candidate_limit = 1.0f;
  float gain_ceiling_state = 1.0f;
  float ceiling_speed = 0.0f;
  std::unique_ptr<DynamicsCore> core[kCores];

 private:
  void update_geometry(const BlockContext& context);
  float power_rate() const;
  void add_output_power(float power);
  void update_history(float level, int32_t new_samples);
  // W: the loudness-weighted (or, in compatibility mode, 300 Hz faded) copy
  // of the block's N pairs.
  void weighted_copy(const float* block, float* weighted);
  float debass(float* block, int32_t frames);
  // Blends in the pre-emphasised block where a limiter judging the
  // pre-emphasised version limits harder than one judging the block.
  void preemphasis_branch(float* block, int32_t frames, EmphasisFilter& preemphasis);

  // Fills the display history with -1.0 a stretch ahead of history_index_,
  // so that a run touches only the part of the 24 hours it reaches.
  void fill_history_ahead();
  static constexpr int32_t kHistoryFillStretch = 4096;  // entries: 17 minutes

  AlignedFloats history_[kHistoryArrays];
  int32_t history_index_ = 0;
  int32_t history_filled_ = 0;  // entries below this carry the -1.0 fill
  float history_time_ = 0.0f;
  AlignedFloats power_ring_;
  int32_t power_ring_length_ = -1;
  int32_t power_ring_pos_ = 0;
  ZeroedVector<int64_t> output_history_;
  int64_t output_total_ = 0;
  int32_t output_length_ = -1;
  int32_t output_position_ = 0;
  float output_energy_ = 0.0f;
  int32_t output_count_ = 0;
  float output_partial_ = 0.0f;
  float cached_power_rate_ = -1.0f;
  float cached_sample_rate_ = -1.0f;
  bool low_rate_reported_ = false;
  // De-basser buffers (N pairs each, N up to 4096) and its weighting table,
  // kept per (rate, N, mode).
  static constexpr int32_t kMaxPairs = DynamicsCore::kMaxFrames;
  AlignedFloats weighted_;
  AlignedFloats plain_limited_;
  AlignedFloats weighted_limited_;
  AlignedFloats spectrum_;
  // Pre-emphasis branch: the limited block, the two limited copies' inputs
  // and the two pre-emphasised copies.
  AlignedFloats branch_[3];
  float weights_[kMaxPairs / 2] = {};
  float weights_rate_ = -1.0f;
  int32_t weights_size_ = -1;
  int32_t weights_mode_ = -1;
  const BlockContext* current_context_ = nullptr;
};

}  // namespace kalvora
