#include "platform/event.h"

#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kalvora {

namespace {

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

void AutoResetEvent::set() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    signalled_.store(true, std::memory_order_release);
  }
  wake_.notify_one();
}

void AutoResetEvent::reset() {
  std::lock_guard<std::mutex> hold(lock_);
  signalled_.store(false, std::memory_order_relaxed);
}

void AutoResetEvent::wait() {
  std::unique_lock<std::mutex> hold(lock_);
  wake_.wait(hold, [this] { return try_take(); });
}

void AutoResetEvent::wait_spinning(uint32_t spin_microseconds) {
  if (try_take()) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(spin_microseconds);
  for (;;) {
    // The clock is read once per round of looks, not on every look. Between
    // rounds the processor goes to any other thread that is ready to run, so
    // that on a busy machine the watch does not hold up the thread it waits
    // for.
    for (int look = 0; look < 64; ++look) {
      if (try_take()) return;
      pause_briefly();
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::yield();
  }
  wait();
}

bool AutoResetEvent::wait_for_ms(uint32_t milliseconds) {
  std::unique_lock<std::mutex> hold(lock_);
  return wake_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return try_take(); });
}

bool AutoResetEvent::is_set() const { return signalled_.load(std::memory_order_acquire); }

}  // namespace kalvora
