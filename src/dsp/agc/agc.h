#pragma once
// The input AGC ("Pre Compressor"), single or dual band.
//
// Stand-in: the interface the chain drives; its output equals its input and
// its gains stay at 1.0.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct PreCompressorSettings;

class Agc : public ProcessingStage {
 public:
  Agc(const StageWorkspace& workspace, float* shared_area, PreCompressorSettings* settings);

  // Dual-band input measurement into `combined` (interleaved).
  void process_input(const BlockContext* context, float* workspace, float* input_a, float* input_b,
                     float* combined);
  // The AGC into `output` (interleaved); the input buffer keeps its contents.
  void process(const BlockContext* context, float* workspace, float* input_a, float* input_b,
               float* output);
  // Makes the next block start from gain `x` instead of the running state.
  void set_startup_gain(float x);

  float* shared_area;
  PreCompressorSettings* settings;
  uint8_t bs412 = 0;
  float input_gain = 1.0f;
  float main_gains[2] = {1.0f, 1.0f};
  float bass_gains[2] = {1.0f, 1.0f};
  float highs_gains[2] = {1.0f, 1.0f};
  static constexpr int32_t kSubStages = 7;
  float sub_stage_gains[kSubStages][4] = {};
  float gain_values[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

}  // namespace kalvora
