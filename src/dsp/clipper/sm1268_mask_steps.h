#pragma once
// The SM.1268 mask steps of the 16x composite pass: which iterations of the
// clip loop measure (the measurement is the mask filter's), the part of the
// block a run covers, and the limiter that cuts the sample-to-sample steps of
// the composite where the mask is exceeded.

#include <cstdint>
#include <vector>

#include "stage/block_part.h"

namespace kalvora {

// Which iterations of the clip loop measure and limit (d = count - first iteration).
struct MaskWindow {
  bool in_window = false;
  bool last = false;
  bool odd = false;
  int step = 0;
};
MaskWindow mask_window(int count, int first_iteration, int iterations, int strictness, bool wide_window);

// Samples of the 16x composite (16N per block) a run covers; `area` (0 < a <= 1)
// is the used fraction of the block.
SampleRange mask_run_range(BlockPart part, int block, float area);

struct SlewSettings {
  float bias = 0.0f;      // B of the step law
  float exponent = 0.0f;  // E
  float scale = 0.0f;     // C0
  float overshoot_allowance = 1.0f;
  bool ssb_on = false;
  int ssb_type = 3;
  float fs = 48000.0f;  // block rate
};

class CompositeSlewLimiter {
 public:
  static constexpr int kTableSize = 1024;

  CompositeSlewLimiter();

  // Rebuilds the step table when step is 0, the run is not the second half
  // and its inputs changed; then, in window, limits the steps of the run's
  // range of composite16 (16N samples) by the excess cells.
  void limit(BlockPart part, float* composite16, const float* envelope, int span, int step, const float* cells,
             bool in_window, float area, int block, const SlewSettings& settings);

  // The table rebuild of `limit` alone (step 0 only); a split run calls it
  // before its second half starts.
  void prepare(int span, int step, const SlewSettings& settings) {
    if (step == 0) build_table(span, settings);
  }

  float up(int i) const { return up_[i]; }
  float down(int i) const { return down_[i]; }

 private:
  void build_table(int span, const SlewSettings& settings);

  std::vector<float> up_;
  std::vector<float> down_;
  bool table_valid_ = false;
  float cached_v_ = 0.0f, cached_bias_ = 0.0f, cached_exponent_ = 0.0f, cached_c_ = 0.0f;
  std::vector<float> pairs_;  // down and up side by side, for the vector steps
};

}  // namespace kalvora
