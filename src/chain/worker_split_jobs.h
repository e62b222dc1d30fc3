/*
 * Lets a stage start, await and take back jobs on the chain's workers through the SplitJobs
 * interface; worker numbers outside 1 to 7 and a null slot array are turned away.
 */
#pragma once
// The chain's workers as the split-job service of a stage.

#include "chain/worker_slot.h"
#include "stage/split_jobs.h"

namespace kalvora {

static_assert(kSplitJobChannels == kChainThreadCount, "a split job spreads over every chain thread");

class WorkerSplitJobs final : public SplitJobs {
 public:
  explicit WorkerSplitJobs(WorkerSlot* slots) : slots_(slots) {}

  bool start(int32_t worker, int32_t job) override {
    // On false nothing was handed over, so there is no done signal to wait for.
    if (!slots_ || worker < 1 || worker >= kChainThreadCount || slots_[worker].skip_wait.load()) return false;
    start_worker_job(slots_[worker], job);
    return true;
  }
  void wait(int32_t worker) override {
    if (slots_ && worker >= 1 && worker < kChainThreadCount) wait_worker_job(slots_[worker]);
  }
  bool take_back(int32_t worker) override {
    return slots_ && worker >= 1 && worker < kChainThreadCount && take_back_worker_job(slots_[worker]);
  }

 private:
  WorkerSlot* slots_;
};

}  // namespace kalvora
