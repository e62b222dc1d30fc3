#pragma once
// Block context, window tables, scratch pool and workspace for the stereo and
// spectral multiband stage tests, with stereo test blocks built from a mid and
// a side signal and the side-to-mid energy ratio of a block.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/fft.h"
#include "stage/block_context.h"
#include "stage/scratch_pool.h"
#include "stage/stage_workspace.h"
#include "stage/window_masks.h"

namespace kalvora::stereo_test {

inline constexpr int32_t kStride = 6144;

struct StereoRig {
  explicit StereoRig(int32_t order, float rate = 44100.0f)
      : masks(std::make_unique<WindowMasks>()), pool(std::make_unique<ScratchPool>()), context(masks.get(), pool.get()) {
    init_fft_tables();
    workspace = make_stage_workspace(true);
    const int32_t n = 1 << order;
    context.block_length = n;
    context.overlap = n / 4;
    context.second_overlap = n / 4;
    context.fft_order = order;
    context.sample_rate = rate;
    context.refresh(0);
    planes.assign(2 * kStride, 0.0f);
  }
  ~StereoRig() { free_stage_workspace(workspace); }
  int32_t n() const { return context.block_length; }
  int32_t step() const { return context.block_length - context.overlap; }

  // Block b of the overlapping block sequence: sample k holds
  // (mid(t) + side(t), mid(t) - side(t)) at t = b x step + k, times the block
  // window the chain's blocks carry when `windowed`.
  void fill(int32_t block, const std::function<double(double)>& mid, const std::function<double(double)>& side,
            bool windowed = true) {
    for (int32_t k = 0; k < n(); ++k) {
      const double t = static_cast<double>(block) * step() + k;
      const double w = windowed ? masks->input_window[k] : 1.0;
      planes[k] = static_cast<float>((mid(t) + side(t)) * w);
      planes[kStride + k] = static_cast<float>((mid(t) - side(t)) * w);
    }
  }

  float* left() { return planes.data(); }
  float* right() { return planes.data() + kStride; }

  std::unique_ptr<WindowMasks> masks;
  std::unique_ptr<ScratchPool> pool;
  BlockContext context;
  StageWorkspace workspace{};
  std::vector<float> planes;
};

// Side energy over mid energy of samples [from, to) of a block.
inline double side_to_mid(const float* left, const float* right, int32_t from, int32_t to) {
  double mid = 0.0, side = 0.0;
  for (int32_t k = from; k < to; ++k) {
    const double m = 0.5 * (left[k] + right[k]), s = 0.5 * (left[k] - right[k]);
    mid += m * m;
    side += s * s;
  }
  return side / mid;
}

inline double tone(double amplitude, double hz, double t, double rate = 44100.0) {
  return amplitude * std::sin(2.0 * 3.14159265358979 * hz * t / rate);
}

}  // namespace kalvora::stereo_test
