/*
 * Turns a stage's output into the difference between its input and that output. set_block supplies
 * the pool and the clamped sizes, capture_input copies the planes into a claimed slot, and
 * apply_difference subtracts and gives the slot back. Between the two calls a non-null snapshot is
 * the one sign that a difference is due.
 */
#include "chain/difference_monitor.h"

#include <algorithm>
#include <cstring>

#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"

namespace kalvora {

DifferenceMonitor::DifferenceMonitor() = default;

DifferenceMonitor::~DifferenceMonitor() {
  if (snapshot && pool) release_ss(pool, snapshot);
  snapshot = nullptr;
}

void DifferenceMonitor::set_block(const BlockContext& context, int32_t channels) {
  pool = context.scratch_pool;
  // The planes hold at most kPlaneStride samples and kMaxChannels channels.
  block_length = std::clamp(context.block_length, 0, kPlaneStride);
  channel_count = std::clamp(channels, 0, kMaxChannels);
}

void DifferenceMonitor::capture_input(const float* planes, uint8_t enabled) {
  if (!enabled || snapshot || !pool) return;
  snapshot = claim_scratch_a(pool, "DIFF_MUS");
  if (!snapshot) return;
  for (int32_t c = 0; c < channel_count; ++c) {
    std::memcpy(plane(snapshot, c), plane(planes, c), sizeof(float) * static_cast<size_t>(block_length));
  }
}

void DifferenceMonitor::apply_difference(float* planes, float gain) {
  if (!snapshot) return;
  if (channel_count > 0 && block_length > 0) {
    for (int32_t c = 0; c < channel_count; ++c) {
      const float* before = plane(snapshot, c);
      float* after = plane(planes, c);
      // With gain 1, an input sample of 1000 and an output of 900 leave 100, the part the stage
      // took away.
      for (int32_t i = 0; i < block_length; ++i) after[i] = gain * before[i] - after[i];
    }
  }
  release_scratch_a(pool, snapshot);
  snapshot = nullptr;
}

}  // namespace kalvora
