#pragma once
// Auto-reset event: set() releases exactly one wait (or the next one to come);
// a successful wait clears the event again.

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
  // Returns false when the timeout passed without the event being set.
  bool wait_for_ms(uint32_t milliseconds);
  // Non-blocking look (for tests and diagnostics); does not clear the event.
  bool is_set() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool signalled_;
};

}  // namespace kalvora
