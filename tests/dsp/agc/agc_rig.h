// A block context with its window tables for driving the level stages
// directly.
#pragma once

#include <memory>

#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora::test {

struct LevelRig {
  explicit LevelRig(int32_t frames, int32_t overlap = 0, float rate = 44100.0f, int32_t order = -1)
      : masks(std::make_unique<WindowMasks>()), context(masks.get(), nullptr) {
    int32_t o = order;
    if (o < 0) {
      o = 0;
      while ((1 << o) < frames) ++o;
    }
    context.block_length = frames;
    context.overlap = overlap;
    context.second_overlap = overlap;
    context.fft_order = o;
    context.sample_rate = rate;
    context.refresh(0);
  }
  std::unique_ptr<WindowMasks> masks;
  BlockContext context;
};

}  // namespace kalvora::test
