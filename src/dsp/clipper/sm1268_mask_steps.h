#pragma once
// Keeps the RF spectrum of the 16x composite inside the SM.1268 mask: the
// composite is frequency-modulated onto a carrier at a quarter of its rate,
// 128-point Gaussian frames measure how far each stretch of 32 samples lets
// the spectrum exceed the mask, and where it does the sample-to-sample steps
// of the composite are limited.

#include <cstdint>
#include <vector>

#include "dsp/clipper/sm1268_mask_weights.h"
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

class Sm1268MaskMeter {
 public:
  static constexpr int kMaxBlock = 4096;
  static constexpr int kMaxComposite = 16 * kMaxBlock;

  Sm1268MaskMeter();

  // Fills cells (one per 32 composite samples) over the run's range with
  // 0.04 where no frame exceeds the mask, else the largest amplitude ratio by
  // which a frame covering the cell exceeds it. composite16 holds 16N samples,
  // inverse_window N values; carrier_rate R is 4 x the block rate.
  void measure(BlockPart part, const float* composite16, const float* inverse_window, float* cells, bool odd,
               bool last, float area, int block, float carrier_rate);

  const Sm1268MaskWeights& weights() const { return weights_; }
  // Builds the weights a measurement of this block and carrier rate reads;
  // a split run calls it before its second half starts.
  void prepare(int block, float carrier_rate);

 private:
  float frame_excess(const float* modulated, int pos, int wrap_at, int wrap_back, int slot);

  Sm1268MaskWeights weights_;
  std::vector<float> modulated_[2];  // per half: the FM signal at the composite positions
  std::vector<float> frame_[2];
  std::vector<float> excess_[2];
};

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
  std::vector<float> output_[2];
};

}  // namespace kalvora
