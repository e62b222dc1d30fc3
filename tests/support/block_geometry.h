#pragma once
// The block geometry most stage tests run on: 2^order samples, a quarter of
// them overlapping the previous block.

#include <cstdint>

#include "stage/block_context.h"

namespace kalvora::test {

inline void set_quarter_overlap_block(BlockContext& context, int32_t order = 10, float rate = 44100.0f) {
  context.block_length = 1 << order;
  context.overlap = context.second_overlap = context.block_length / 4;
  context.fft_order = order;
  context.sample_rate = rate;
  context.refresh(0);
}

}  // namespace kalvora::test
