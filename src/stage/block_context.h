#pragma once
// The geometry of the current block as one context sees it: lengths, overlaps,
// FFT order, rate, and the window tables and scratch pool its stages use.
// Filled by the engine's state refresh between blocks; -1 means "not yet".

#include <cstdint>

namespace kalvora {

class WindowMasks;
class ScratchPool;

class BlockContext {
 public:
  BlockContext(WindowMasks* window_masks, ScratchPool* scratch_pool)
      : window_masks(window_masks), scratch_pool(scratch_pool) {}

  // step := block length - overlap; then lets the window tables follow this
  // geometry. Returns the step.
  int32_t refresh(uint8_t variant_flag);

  int32_t block_length = -1;  // samples per block at this context's rate
  int32_t overlap = -1;
  int32_t second_overlap = -1;
  float quality = 0.0f;  // the quality factor the overlap was derived from
  int32_t fft_order = -1;
  float sample_rate = -1.0f;  // Hz
  WindowMasks* window_masks;
  ScratchPool* scratch_pool;
  int32_t step = 0;
};

}  // namespace kalvora
