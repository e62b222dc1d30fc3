#pragma once
// Thread priority and affinity, best effort: failures are ignored, since the
// program's results never depend on them.

#include <cstdint>
#include <thread>

namespace kalvora {

// Opaque priority of the calling thread, to be copied onto a worker.
int current_thread_priority();
void set_thread_priority(std::thread& thread, int priority);

// Restricts a thread to the processors of `mask` (bit n = processor n).
// A mask with no bit of an existing processor leaves the thread as it is.
void set_thread_affinity(std::thread& thread, uint64_t mask);
void set_current_thread_affinity(uint64_t mask);

// Milliseconds since the program started, as a 32-bit wall-clock reading.
int32_t clock_ms();

// Monotonic high-resolution counter in nanosecond ticks.
int64_t performance_counter();

}  // namespace kalvora
