/*
 * Wraps the system's calls for processor count, thread priority, affinity and signal masks, and
 * reads the steady clock. A priority read by current_thread_priority is handed to
 * set_thread_priority, which applies it under the target thread's own scheduling policy. Threads
 * that are not joinable are left alone, having no handle to act on.
 */
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>

namespace kalvora {
namespace {

// Taken during static initialisation; clock_ms counts from here.
const auto program_start = std::chrono::steady_clock::now();

void apply_affinity(pthread_t handle, uint64_t mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const unsigned processors = std::thread::hardware_concurrency();
  bool any = false;
  // Mask 0x5 asks for processors 0 and 2; with two processors, bit 2 is skipped and only 0
  // remains. Stopping at 64 keeps the shift within the mask's width.
  for (unsigned cpu = 0; cpu < 64 && cpu < CPU_SETSIZE; ++cpu) {
    if ((mask >> cpu) & 1u) {
      // A count of 0 means unknown, and then no bit is filtered out.
      if (processors != 0 && cpu >= processors) continue;
      CPU_SET(cpu, &set);
      any = true;
    }
  }
  if (any) pthread_setaffinity_np(handle, sizeof set, &set);
}

}  // namespace

int32_t processor_count() {
  // The processors this process may run on (taskset, a container's share),
  // not those the machine has: workers beyond them only take turns.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : static_cast<int32_t>(processors);
}

int current_thread_priority() {
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return 0;
  return param.sched_priority;
}

void set_thread_priority(std::thread& thread, int priority) {
  if (!thread.joinable()) return;
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(thread.native_handle(), &policy, &param) != 0) return;
  param.sched_priority = priority;
  pthread_setschedparam(thread.native_handle(), policy, &param);
}

void set_thread_affinity(std::thread& thread, uint64_t mask) {
  if (thread.joinable()) apply_affinity(thread.native_handle(), mask);
}

void set_current_thread_affinity(uint64_t mask) { apply_affinity(pthread_self(), mask); }

StopSignalsBlocked::StopSignalsBlocked() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  // A stopped run's alarm must interrupt the main thread's waiting write.
  sigaddset(&stop, SIGALRM);
  // The earlier mask is saved so that the destructor puts back exactly that, leaving signals
  // blocked beforehand still blocked. Masks belong to a thread, so the object must be destroyed on
  // the thread that made it.
  pthread_sigmask(SIG_BLOCK, &stop, &previous_);
}

StopSignalsBlocked::~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int32_t clock_ms() {
  const auto elapsed = std::chrono::steady_clock::now() - program_start;
  // 32 bits hold 2147483647 ms, about 24.8 days.
  return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

int64_t performance_counter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace kalvora
