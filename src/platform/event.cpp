#include "platform/event.h"

#include <chrono>

namespace kalvora {

void AutoResetEvent::set() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    signalled_ = true;
  }
  wake_.notify_one();
}

void AutoResetEvent::reset() {
  std::lock_guard<std::mutex> hold(lock_);
  signalled_ = false;
}

void AutoResetEvent::wait() {
  std::unique_lock<std::mutex> hold(lock_);
  wake_.wait(hold, [this] { return signalled_; });
  signalled_ = false;
}

bool AutoResetEvent::wait_for_ms(uint32_t milliseconds) {
  std::unique_lock<std::mutex> hold(lock_);
  if (!wake_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return signalled_; }))
    return false;
  signalled_ = false;
  return true;
}

bool AutoResetEvent::is_set() const {
  std::lock_guard<std::mutex> hold(lock_);
  return signalled_;
}

}  // namespace kalvora
