#pragma once
// Block timing for the CPU load readout: how long each block ran and how long
// the processing thread was idle before it, in counter ticks, over the last
// 128 recorded blocks.

#include <cstdint>

namespace kalvora {

class CpuLoadTimer {
 public:
  static constexpr int kRingSize = 128;

  using Counter = int64_t (*)();

  // `counter` is any monotonic tick source; the default is the platform's
  // high-resolution counter.
  explicit CpuLoadTimer(Counter counter = nullptr);

  void start();
  // Stores one busy/idle pair; a negative difference (a record without a
  // start, a counter jump) is dropped.
  void record();

  // Busy share of the recorded time (both sums start at one tick, so an
  // empty timer reads 0.5) and the same share from the busy and idle
  // medians (0 when empty).
  void load_readout(float* mean_share, float* median_share) const;

  const float* busy_ring() const { return busy_; }
  const float* idle_ring() const { return idle_ring_; }
  int32_t index() const { return index_; }
  // Scratch space of the load readout.
  float* histogram() { return histogram_; }

 private:
  Counter counter_;
  int64_t start_ = 0;
  int64_t last_record_ = 0;
  float idle_ = 0.0f;
  float busy_[kRingSize] = {};
  float idle_ring_[kRingSize] = {};
  int32_t index_ = 0;
  float histogram_[256] = {};
};

}  // namespace kalvora
