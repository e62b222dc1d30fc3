#pragma once
// The single-band stage SB1: an RMS-style loudness stage and a peak-style
// compressor, one of which runs.
//
// Stand-in: the interface the chain drives; the buffer passes unchanged.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct SinglebandRmsSettings;
struct SinglebandCompressorSettings;

class SinglebandLoudnessStage : public ProcessingStage {
 public:
  SinglebandLoudnessStage(const StageWorkspace& workspace, SinglebandRmsSettings* settings);
  void process(const BlockContext* context, float* workspace, float* input, float* output,
               float* reference, int32_t block_length);

  SinglebandRmsSettings* settings;
};

class SinglebandCompressor : public ProcessingStage {
 public:
  explicit SinglebandCompressor(SinglebandCompressorSettings* settings);
  void process(const BlockContext* context, float* interleaved, int32_t block_length);
  // Gains back to 1.0, smoothing states to 0 (after a geometry change).
  void reset_dynamics_state();

  SinglebandCompressorSettings* settings;
  float gains[2] = {1.0f, 1.0f};
  float smoothing[2] = {0.0f, 0.0f};
};

}  // namespace kalvora
