#include "engine/cpu_load_timer.h"

#include "platform/threads.h"

namespace kalvora {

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

}  // namespace kalvora
