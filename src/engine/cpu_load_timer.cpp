/*
 * Measures in counter ticks how long each block runs and how long the gap before it was, then
 * turns the stored pairs into busy shares. Call start() before a block and record() after it,
 * because the next start() takes its idle time from the last record(). load_readout() derives one
 * share from sums and one from histogram medians.
 */
#include "engine/cpu_load_timer.h"

#include <algorithm>
#include <cmath>

#include "platform/threads.h"
#include "stage/float_index.h"

namespace kalvora {

// counter_ is declared before last_record_, so it is already callable when the first reading is
// taken.
CpuLoadTimer::CpuLoadTimer(Counter counter)
    : counter_(counter ? counter : &performance_counter), last_record_(counter_()) {}

void CpuLoadTimer::start() {
  start_ = counter_();
  idle_ = static_cast<float>(start_ - last_record_);
}

void CpuLoadTimer::record() {
  last_record_ = counter_();
  const float elapsed = static_cast<float>(last_record_ - start_);
  if (elapsed >= 0.0f && idle_ >= 0.0f) {
    busy_[index_] = elapsed;
    idle_ring_[index_] = idle_;
    index_ = (index_ + 1) % kRingSize;
  }
}

namespace {

// Median of the counted entries in units of 1/128 of their mean, from a
// 256-bin histogram, interpolated inside the bin that crosses half.
float histogram_median(const float* values, const float* busy, const float* idle, float mean, int32_t half) {
  float bins[256] = {};
  for (int32_t k = 0; k < CpuLoadTimer::kRingSize; ++k) {
    // The same test gives n in load_readout(), so the running count passes half whenever n is
    // above 0.
    if (!(busy[k] > 0.0f || idle[k] > 0.0f)) continue;
    const float position = std::min(values[k] * 128.0f / mean, 255.0f);
    bins[float_index(position, 0, 255)] += 1.0f;
  }
  float below = 0.0f;
  for (int32_t k = 0; k < 256; ++k) {
    const float through = std::trunc(below + bins[k]);
    // With half 2, 1 entry below and 3 through bin 100, the result is 99 + 1/2 = 99.5.
    if (through > static_cast<float>(half))
      return std::max(static_cast<float>(k - 1) + (static_cast<float>(half) - below) / (through - below), 0.0f);
    below = through;
  }
  return 0.0f;
}

}  // namespace

void CpuLoadTimer::load_readout(float* mean_share, float* median_share) const {
  int32_t n = 0;
  float busy_sum = 1.0f;
  float idle_sum = 1.0f;
  for (int32_t k = 0; k < kRingSize; ++k) {
    if (!(busy_[k] > 0.0f || idle_ring_[k] > 0.0f)) continue;
    ++n;
    busy_sum += busy_[k];
    idle_sum += idle_ring_[k];
  }
  *mean_share = busy_sum / std::max(busy_sum + idle_sum, 1.0f);
  if (n > 0) {
    busy_sum /= static_cast<float>(n);
    idle_sum /= static_cast<float>(n);
  }
  const int32_t half = n / 2;
  // Both medians keep the histogram's factor of 128, which cancels in their ratio.
  const float busy_median = busy_sum * histogram_median(busy_, busy_, idle_ring_, busy_sum, half);
  const float idle_median = idle_sum * histogram_median(idle_ring_, busy_, idle_ring_, idle_sum, half);
  *median_share = busy_median / std::max(busy_median + idle_median, 1.0f);
}

}  // namespace kalvora
