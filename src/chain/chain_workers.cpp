// Worker threads of the chain: creation, the wait-and-dispatch loop, per-block
// re-creation of faulted workers, thread affinities, and the dispatch calls
// of the stages that split channel work.

#include <exception>
#include <system_error>

#include "chain/difference_monitor.h"
#include "chain/processing_chain.h"
#include "chain/worker_faults.h"
#include "platform/fft.h"
#include "platform/float_modes.h"
#include "platform/threads.h"
#include "stage/block_context.h"
#include "stage/scratch_pool.h"

namespace kalvora {

namespace {

struct JobStatus {
  int32_t job;
  const char* status;
};

constexpr JobStatus kJobStatuses[] = {
    {kJobDeclip, "ProcessingChain A"},      {kJobNdSplit, "ProcessingChain B"},
    {kJobNdGains, "ProcessingChain C"},     {kJobMb3Split, "ProcessingChain D"},
    {kJobMb3Gains, "ProcessingChain E"},    {kJobClipChannel, "ProcessingChain F"},
    {kJobClipStereo, "ProcessingChain G"},  {kJobDequantize, "ProcessingChain A"},
    {kJobMb3bSplit, "ProcessingChain I"},   {kJobMb3bGains, "ProcessingChain J"},
    {kJobHighsFill, "ProcessingChain H"},   {kJobHoleFill, "ProcessingChain H"},
    {kJobNoiseGate, "ProcessingChain NG"},  {kJobHighsNoiseGate, "ProcessingChain NG"},
    {kJobTrueBass0, "ProcessingChain DZ"},  {kJobTrueBass1, "ProcessingChain DZ"},
    {kJobStereoBands, "ProcessingChain SB"},  {kJobPostAgcCompressor, "ProcessingChain AG"},
    {kJobSingleband2, "ProcessingChain S2"},
    {kJobPhaseEqualizer, "ProcessingChain PE"}, {kJobMainLowpass, "ProcessingChain LP"},
    {kJobOutputLowpass, "ProcessingChain LP"},  {kJobStereoImage, "ProcessingChain ST"},
    {kJobStereoImageB, "ProcessingChain ST"},   {kJobMultipathStereo, "ProcessingChain ST"},
    {kJobOutputStereoImage, "ProcessingChain ST"}, {kJobStereoDelay, "ProcessingChain SD"},
    {kJobNdFinish, "ProcessingChain C"},    {kJobMb3Finish, "ProcessingChain E"},
    {kJobMb3bFinish, "ProcessingChain J"},  {kJobDelossify, "ProcessingChain DL"},
    {kJobAgc, "ProcessingChain AG"},        {kJobInputHighpass, "ProcessingChain II"},
    {kJobBassHighpass, "ProcessingChain DZ"},  {kJobBassBoost, "ProcessingChain LP"},
    {kJobOutputLimiter, "ProcessingChain C/L"}, {kJobBassProtection, "ProcessingChain ILDP"},
    {kJobOutputTaps, "ProcessingChain TAPS"}, {kJobAgcSidechain, "ProcessingChain AG"},
    {kJobOutputPaths, "ProcessingChain PATHS"}, {kJobPostAgcBandB, "ProcessingChain AG"},
    {kJobSingleband2B, "ProcessingChain S2"},
};

void processing_chain_thread(WorkerSlot* slot) {
  ProcessingChain* chain = slot->owner;
  const int32_t index = slot->index;
  enable_flush_to_zero();
  const bool ready = prepare_fft_thread_scratch();
  slot->ready.store(ready);
  // The start-up allocation is over; create_worker may return.
  slot->done_event.set();
  if (!ready) return;
  chain->worker_status.store("ProcessingChain Thread");
  try {
    chain->worker_loop(index);
  } catch (...) {
    format_exception_text(chain->worker_status.load(), kCppExceptionCode, 0);
    chain->on_worker_exception(index);
  }
}

}  // namespace

const char* worker_job_status(int32_t job) {
  for (const JobStatus& entry : kJobStatuses) {
    if (entry.job == job) return entry.status;
  }
  return nullptr;
}

void start_worker_job(WorkerSlot& slot, int32_t job) {
  slot.job = job;
  slot.job_place = slot.next_place++;
  const int priority = current_thread_priority();
  if (priority != slot.applied_priority) {
    set_thread_priority(slot.thread, priority);
    slot.applied_priority = priority;
  }
  // A worker that died after its done signal was skipped leaves it set; it
  // must not end the wait of this dispatch early.
  slot.done_event.reset();
  // The job code is written before the state says there is a job to claim.
  slot.job_state.store(WorkerSlot::kJobPosted, std::memory_order_release);
  slot.start_event.set();
}

bool take_back_worker_job(WorkerSlot& slot) {
  uint8_t posted = WorkerSlot::kJobPosted;
  if (!slot.job_state.compare_exchange_strong(posted, WorkerSlot::kJobIdle, std::memory_order_acq_rel)) return false;
  // Withdraws the start signal too when the worker has not seen it yet, so
  // that it does not wake for nothing.
  slot.start_event.reset();
  return true;
}

void wait_worker_job(WorkerSlot& slot) {
  if (!slot.skip_wait.load()) slot.done_event.wait_spinning(kDispatcherSpinMicroseconds);
}

bool ProcessingChain::create_worker(int32_t i, int32_t mask) {
  WorkerSlot& slot = worker_slots[i];
  // A thread that ended by a fault is joined before its slot gets a new one.
  if (slot.thread.joinable()) slot.thread.join();
  slot.index = i;
  slot.owner = this;
  slot.skip_wait.store(0);
  slot.job_state.store(WorkerSlot::kJobIdle);
  slot.start_event.reset();
  slot.done_event.reset();
  slot.applied_priority = WorkerSlot::kNoPriorityApplied;
  slot.watch_plan = WorkerWatchPlan{};
  worker_faulted[i].store(0);
  slot.ready.store(false);
  try {
    const StopSignalsBlocked stop_signals_stay_with_the_main_thread;
    slot.thread = std::thread(processing_chain_thread, &slot);
  } catch (const std::system_error&) {
    // No thread this time: dispatchers run its channel themselves and the
    // next block tries again.
    worker_faulted[i].store(1);
    slot.skip_wait.store(1);
    return true;
  }
  // A thread the system starts late must not allocate while audio runs, nor
  // give its start-up signal after a job has been posted.
  slot.done_event.wait();
  if (!slot.ready.load()) {
    slot.thread.join();
    worker_faulted[i].store(1);
    slot.skip_wait.store(1);
    return false;
  }
  affinity_applied[i] = affinity_applied[i] || mask != -1;
  if (affinity_applied[i]) set_thread_affinity(slot.thread, affinity_bits(mask));
  return true;
}

void ProcessingChain::stop_workers() {
  exiting.store(1);
  for (int32_t w = 1; w < kChainThreadCount; ++w) worker_slots[w].start_event.set();
  for (int32_t w = 1; w < kChainThreadCount; ++w) {
    if (worker_slots[w].thread.joinable() && !worker_slots[w].skip_wait.load()) worker_slots[w].done_event.wait();
  }
  for (int32_t w = 1; w < kChainThreadCount; ++w) {
    if (worker_slots[w].thread.joinable()) worker_slots[w].thread.join();
  }
}

void ProcessingChain::worker_loop(int32_t w) {
  WorkerSlot& slot = worker_slots[w];
  // Until its first job a worker sleeps: the engine around it is still being
  // built then, and watching for work would only take processor time from
  // that. Place of the job run last; none yet.
  bool had_job = false;
  int32_t last_place = -1;
  while (!exiting.load()) {
    worker_status.store("ProcessingChain WAIT");
    const int64_t wait_began = performance_counter();
    if (had_job) {
      slot.start_event.wait_spinning(slot.watch_plan.watch_after(last_place));
      slot.watch_plan.note_gap(last_place, performance_counter() - wait_began);
    } else {
      slot.start_event.wait();
    }
    if (exiting.load()) break;
    // The start signal of a job its dispatcher took back (and ran itself)
    // may still wake the worker: it then has nothing to run or signal.
    uint8_t posted = WorkerSlot::kJobPosted;
    if (!slot.job_state.compare_exchange_strong(posted, WorkerSlot::kJobClaimed, std::memory_order_acq_rel)) {
      // A block is under way: watch as usual for its next job.
      last_place = -1;
      continue;
    }
    worker_status.store("ProcessingChain WAITED");
    had_job = true;
    last_place = slot.job_place;
    run_worker_job(slot.job, w);
    if (exiting.load()) break;
    worker_status.store("ProcessingChain H");
    slot.job_state.store(WorkerSlot::kJobIdle, std::memory_order_release);
    slot.done_event.set();
  }
  worker_status.store("ProcessingChain Exiting");
  slot.done_event.set();
}

void ProcessingChain::run_worker_job(int32_t job, int32_t channel) {
  const char* status = worker_job_status(job);
  if (!status) return;
  worker_status.store(status);
  const WorkerJobRoute& route = job_routes[job];
  if (route.run && route.object) route.run(route.object, channel);
}

void ProcessingChain::begin_block(BlockContext* context, int32_t n) {
  if (n < 1) n = 1;
  if (n > kChainThreadCount) n = kChainThreadCount;
  for (int32_t j = 1; j < n; ++j) {
    if (worker_faulted[j].load()) create_worker(j, affinity_masks[j]);
  }
  for (WorkerSlot& slot : worker_slots) slot.next_place = 0;
  block_context = context;
  channel_count = n;
  pool = context->scratch_pool;
  pool->release_all();
  diff_monitor->set_block(*context, n);
}

void ProcessingChain::apply_thread_affinities(const ThreadAffinitySetting* settings) {
  for (int32_t i = 0; i < kChainThreadCount; ++i) {
    const int32_t mask = affinity_mask_from_setting(settings[i]);
    affinity_applied[i] = affinity_applied[i] || mask != -1;
    if (!affinity_applied[i]) continue;
    if (i == 0) {
      set_current_thread_affinity(affinity_bits(mask));
    } else {
      set_thread_affinity(worker_slots[i].thread, affinity_bits(mask));
    }
  }
}

}  // namespace kalvora
