#pragma once
// The single-band stage SB1: an RMS-style loudness stage and a peak-style
// compressor, one of which runs.
//
// The RMS-style form levels the block with one dynamics core; the compressor
// form is a per-sample peak compressor with a linked stereo gain.

#include <cstdint>
#include <memory>

#include "dsp/agc/dynamics_core.h"

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct SinglebandRmsSettings;
struct SinglebandCompressorSettings;

class SinglebandLoudnessStage : public ProcessingStage {
 public:
  SinglebandLoudnessStage(const StageWorkspace& workspace, SinglebandRmsSettings* settings);
  // The core back to its defaults, unlinked gating, hard ceiling, gains in
  // hundredths.
  void reset() override;
  // The core's gains and envelopes back to their start.
  void restart_running_state() { core->restart_running_state(); }
  // Levels `input` into `output`, detecting on `detector` (the chain passes
  // the block as all three).
  void process(const BlockContext* context, float* workspace, float* detector, float* input, float* output,
               int32_t block_length);

  SinglebandRmsSettings* settings;
  std::unique_ptr<DynamicsCore> core;
};

class SinglebandCompressor : public ProcessingStage {
 public:
  static constexpr int32_t kMaxPairs = 4096;

  explicit SinglebandCompressor(SinglebandCompressorSettings* settings);
  // Release progress back to full; the gain and the saved state stay, so the
  // next block starts again from the saved state.
  void reset() override;
  // `block_length` pairs in place (at most kMaxPairs).
  void process(const BlockContext* context, float* interleaved, int32_t block_length);
  // Gains back to 1.0, release progress to 0 (after a geometry change).
  void reset_dynamics_state();

  SinglebandCompressorSettings* settings;
  float gain[2] = {1.0f, 1.0f};
  int32_t channel_mask = 1;
  float release_progress[2] = {1.0f, 1.0f};
  float saved_gain[2] = {1.0f, 1.0f};
  float saved_progress[2] = {1.0f, 1.0f};
  int32_t state_index = 1;
  int32_t overlap = 0;

 private:
  void compute_gain(float x);

  float tail_[kMaxPairs][2] = {};
};

}  // namespace kalvora
