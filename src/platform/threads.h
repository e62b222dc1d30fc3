#pragma once
// Thread priority and affinity, best effort: failures are ignored, since the
// program's results never depend on them.

#include <csignal>
#include <cstdint>
#include <thread>

namespace kalvora {

// Processors the program may run on (its affinity mask), at least 1.
int32_t processor_count();

// Opaque priority of the calling thread, to be copied onto a worker.
int current_thread_priority();
void set_thread_priority(std::thread& thread, int priority);

// Restricts a thread to the processors of `mask` (bit n = processor n).
// A mask with no bit of an existing processor leaves the thread as it is.
void set_thread_affinity(std::thread& thread, uint64_t mask);
void set_current_thread_affinity(uint64_t mask);

// While alive, the calling thread holds the stop signals (interrupt, terminate,
// hang-up) and the alarm a stop arms blocked; threads started meanwhile inherit
// that, so a stop and its alarm are always taken by the main thread, whose
// handlers and masks decide what is cleaned up and which wait is cut short.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Milliseconds since the program started, as a 32-bit wall-clock reading.
int32_t clock_ms();

// Monotonic high-resolution counter in nanosecond ticks.
int64_t performance_counter();

}  // namespace kalvora
