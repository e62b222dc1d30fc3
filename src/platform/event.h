#pragma once
// Auto-reset event: set() releases exactly one wait (or the next one to come);
// a successful wait clears the event again.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kalvora {

class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool initially_set = false) : signalled_(initially_set) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void set();
  void reset();
  void wait();
  // Watches the event for up to `spin_microseconds` without giving up the
  // processor, then waits as wait() does. For hand-offs that usually come
  // within microseconds, where a sleep and wake-up would cost more than the
  // work handed over.
  void wait_spinning(uint32_t spin_microseconds);
  // Returns false when the timeout passed without the event being set.
  bool wait_for_ms(uint32_t milliseconds);
  // Non-blocking look (for tests and diagnostics); does not clear the event.
  bool is_set() const;

 private:
  // Clears the event if it is set; true when this call cleared it.
  bool try_take() {
    return signalled_.load(std::memory_order_relaxed) && signalled_.exchange(false, std::memory_order_acquire);
  }

  mutable std::mutex lock_;
  std::condition_variable wake_;
  // Written under lock_ by set(), so that a sleeping wait cannot miss it;
  // taken with an atomic exchange, so that only one wait consumes it.
  std::atomic<bool> signalled_;
};

}  // namespace kalvora
