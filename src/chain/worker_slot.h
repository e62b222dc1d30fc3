#pragma once
// The record of one chain worker and the dispatch protocol of the stages that
// split a block's channels over the workers: channel 0 runs on the calling
// thread, channel w on worker w.

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/event.h"

namespace kalvora {

class ProcessingChain;

inline constexpr int32_t kChainThreadCount = 8;  // index 0 = processing thread
// How long a worker watches for its next job before going to sleep: a
// block's split jobs come close together, and a sleep and wake-up each costs
// more than many of them take. The watch holds the worker's processor, which
// on a shared host is time taken from other work, so it is kept short: 3 ms
// spent a tenth of a heavy preset's processor time watching, 300 us about
// two thirds of that, with no wall clock difference this host could tell
// apart (the watch yields to other threads between its looks).
inline constexpr uint32_t kWorkerSpinMicroseconds = 300;
// How long the dispatcher watches for a worker's done signal. It has nothing
// else to run until the worker is done, so it watches longer.
inline constexpr uint32_t kDispatcherSpinMicroseconds = 3000;

// Where the watch cannot win, a worker sleeps at once. A block's split jobs
// come in the same order block after block, so a worker notes, by the job's
// place in its block, after which jobs the next one came later than the
// watch lasts (the last job of a block when the input arrives slower than it
// is processed, or before a long stretch of work on the processing thread):
// after those it does not watch, until such a gap turns out short again.
class WorkerWatchPlan {
 public:
  static constexpr int32_t kTrackedJobs = 64;
  // How long to watch after the job at `place` (a job's place in its block,
  // counted from 0; larger places are not tracked and always watch).
  uint32_t watch_after(int32_t place) const {
    return tracked(place) && watch_cannot_win_[place] ? 0 : kWorkerSpinMicroseconds;
  }
  // The wait for the next job after the job at `place` took `waited_ns`.
  void note_gap(int32_t place, int64_t waited_ns) {
    if (tracked(place)) watch_cannot_win_[place] = waited_ns > int64_t{kWorkerSpinMicroseconds} * 1000;
  }

 private:
  static bool tracked(int32_t place) { return place >= 0 && place < kTrackedJobs; }
  bool watch_cannot_win_[kTrackedJobs] = {};
};

struct WorkerSlot {
  ProcessingChain* owner = nullptr;
  int32_t index = 0;  // 1..7: the channel the worker takes in a split job
  std::thread thread;
  AutoResetEvent start_event;
  AutoResetEvent done_event;
  int32_t job = 0;  // written before start_event is set
  // The job's place among the jobs posted to this worker since the block
  // began (written with `job`); the count the next post takes (processing
  // thread only; the chain restarts it at every block).
  int32_t job_place = 0;
  int32_t next_place = 0;
  // Worker thread only.
  WorkerWatchPlan watch_plan;
  // Priority last given to the thread by a dispatch; a dispatch at the same
  // priority skips the system call.
  int32_t applied_priority = kNoPriorityApplied;
  static constexpr int32_t kNoPriorityApplied = INT32_MIN;
  // Written by the worker before its start-up signal: it has its transform
  // scratch (false: it ended at once).
  std::atomic<bool> ready{false};
  // Set when the worker's thread ended by a fault: nobody waits for it then.
  std::atomic<uint8_t> skip_wait{0};
  // Who owns the job handed over last: its dispatcher may take it back until
  // the worker claims it, so that a worker slow to wake is never waited for.
  static constexpr uint8_t kJobIdle = 0;     // none, done, or taken back
  static constexpr uint8_t kJobPosted = 1;   // handed over, not begun
  static constexpr uint8_t kJobClaimed = 2;  // the worker runs it
  std::atomic<uint8_t> job_state{kJobIdle};
};

// Hands `job` to worker `slot`: copies the calling thread's priority to it,
// clears a done signal left over from a fault, then starts it.
void start_worker_job(WorkerSlot& slot, int32_t job);
// Waits for the worker's done signal unless the worker has died.
void wait_worker_job(WorkerSlot& slot);
// Takes back a started job the worker has not claimed: true means it will
// not run it and signals nothing; the caller runs that part and must not
// wait. False: the worker has it; wait as usual.
bool take_back_worker_job(WorkerSlot& slot);

// Runs run_channel(c) for every channel c < channel_count. With workers
// allowed and more than one channel, workers 1..n-1 run `job` (their channel)
// while this thread runs channel 0; returns when all are done. The channel of
// a worker that has died since the block began, or that has not begun its
// job once channel 0 is done, is run here too, so a fault or a late worker
// costs time but never leaves a channel unprocessed; the result is the same
// bits either way.
template <class Fn>
void run_split_job(WorkerSlot* slots, int32_t job, int32_t channel_count, uint8_t use_workers,
                   Fn&& run_channel) {
  if (channel_count > kChainThreadCount) channel_count = kChainThreadCount;
  if (!use_workers || channel_count <= 1 || !slots) {
    for (int32_t c = 0; c < channel_count; ++c) run_channel(c);
    return;
  }
  bool started[kChainThreadCount] = {};
  for (int32_t w = 1; w < channel_count; ++w) {
    if (slots[w].skip_wait.load()) continue;
    start_worker_job(slots[w], job);
    started[w] = true;
  }
  run_channel(0);
  for (int32_t w = 1; w < channel_count; ++w) {
    if (started[w] && take_back_worker_job(slots[w])) started[w] = false;
    if (!started[w]) run_channel(w);
  }
  for (int32_t w = 1; w < channel_count; ++w) {
    if (started[w]) wait_worker_job(slots[w]);
  }
}

}  // namespace kalvora
