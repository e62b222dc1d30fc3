// Block geometry of the chain's repair half for the repair stage tests:
// a context of N = 2^order samples with the given overlap, its window tables
// and scratch pool, and a workspace with a work area.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/fft.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"
#include "stage/stage_workspace.h"
#include "stage/window_masks.h"

namespace kalvora::test {

struct RepairRig {
  RepairRig(int32_t order, int32_t overlap, float rate = 44100.0f)
      : masks(std::make_unique<WindowMasks>()),
        pool(std::make_unique<ScratchPool>()),
        context(masks.get(), pool.get()),
        shared(196608, 0.0f),
        planes(2 * kPlaneStride, 0.0f) {
    init_fft_tables();
    workspace = make_stage_workspace(true);
    context.block_length = 1 << order;
    context.overlap = overlap;
    context.second_overlap = overlap;
    context.fft_order = order;
    context.sample_rate = rate;
    context.refresh(0);
  }
  ~RepairRig() { free_stage_workspace(workspace); }
  RepairRig(const RepairRig&) = delete;
  RepairRig& operator=(const RepairRig&) = delete;

  int32_t size() const { return context.block_length; }
  int32_t step() const { return context.block_length - context.overlap; }

  // Loads block `index` of an interleaved stereo signal into the planes, as
  // the chain hands it over: overlapping by the overlap, times the input window.
  void load(const std::vector<float>& signal, int32_t index) {
    const int32_t n = size();
    const int64_t start = static_cast<int64_t>(index) * step();
    for (int32_t j = 0; j < n; ++j) {
      const int64_t t = start + j;
      for (int32_t c = 0; c < 2; ++c) {
        const float x = 2 * t + c < static_cast<int64_t>(signal.size()) ? signal[2 * t + c] : 0.0f;
        planes[c * kPlaneStride + j] = x * masks->input_window[j];
      }
    }
  }

  std::unique_ptr<WindowMasks> masks;
  std::unique_ptr<ScratchPool> pool;
  BlockContext context;
  StageWorkspace workspace;
  std::vector<float> shared;
  std::vector<float> planes;
};

}  // namespace kalvora::test
