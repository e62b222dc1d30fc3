#pragma once
// Sample-in, sample-out band-pass over 8192-point FFT frames at 50 % overlap:
// every bin below the lower cut-off and above the upper cut-off is removed.
// The output is the input delayed by exactly 8192 samples. Used by the
// composite encoder, the side-channel generator and the background analysis,
// each filter from one thread only.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BandLimitFilter : public ProcessingStage {
 public:
  static constexpr int32_t kOrder = 13;
  static constexpr int32_t kLength = 1 << kOrder;
  static constexpr int32_t kHop = kLength / 2;

  explicit BandLimitFilter(const StageWorkspace& workspace);

  // Stores x and returns the filtered sample leaving the filter now. The rate
  // must be set before the first frame completes (every 4096 calls).
  float process_sample(float x);

  float upper_cutoff = 0.0f;  // Hz
  float lower_cutoff = 0.0f;  // Hz; 0 keeps the low end
  float rate = -1.0f;         // Hz, set by the user before filtering
  int32_t position = 0;       // samples stored in the current input block
  int32_t current_block = 0;  // input block being filled, 0 or 1

  // sqrt of a Hann window sampled half a sample off the grid: applied before
  // the forward and after the inverse transform, the two add to unity.
  float window[kLength];

 private:
  float input_blocks_[2][kHop] = {};
  float output_block_[kHop] = {};
  alignas(64) float spectra_[2][kLength + 32] = {};
};

}  // namespace kalvora
