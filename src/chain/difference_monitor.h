#pragma once
// "Difference" listening for a stage: the sequence brackets the stage with
// capture_input and apply_difference; with the stage's difference setting on,
// the block then holds gain x input - output, what the stage changed.

#include <cstdint>

#include "stage/processing_stage.h"

namespace kalvora {

class BlockContext;
class ScratchPool;

class DifferenceMonitor : public ProcessingStage {
 public:
  DifferenceMonitor();
  // Gives back a snapshot still held.
  ~DifferenceMonitor() override;

  // Once per block, after the pool was released.
  void set_block(const BlockContext& context, int32_t channel_count);
  // Copies the planes when `enabled`; an outer bracket's copy is kept.
  void capture_input(const float* planes, uint8_t enabled);
  // planes := gain x snapshot - planes when a snapshot was taken; releases it.
  void apply_difference(float* planes, float gain);

  float* snapshot = nullptr;  // scratch planes "DIFF_MUS" while bracketing
  ScratchPool* pool = nullptr;
  int32_t block_length = 0;
  int32_t channel_count = 0;
};

}  // namespace kalvora
