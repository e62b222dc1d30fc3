#pragma once
// Per-bin emphasis filter (pre-emphasis, de-emphasis and the emphasis limit
// filters of the chain).
//
// Stand-in: apply hands the input planes on to the output unchanged.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

struct EqCurveSlot;

class EmphasisFilter : public ProcessingStage {
 public:
  // `direction` 1 emphasises, 0 de-emphasises.
  EmphasisFilter(const StageWorkspace& workspace, int32_t direction, float* shared_area, EqCurveSlot* curve);

  void set_fft_order(int32_t order);
  // Filters `channel_count` planes of 2^fft_order samples from input into output.
  void apply(const float* input, float* output, int32_t channel_count, uint8_t* order_flag);

  int32_t direction;
  float* shared_area;
  EqCurveSlot* curve;
  int32_t control_word = 0;
  uint8_t mode = 0;
  uint8_t flag_byte = 0;
  float gain = 0.0f;
};

}  // namespace kalvora
