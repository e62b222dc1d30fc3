/*
 * Keeps one process-wide error record behind free functions. A mutex guards the text, while the
 * flags and the count are separate atomics, so text and flags do not change as one step. Formatted
 * and fatal errors both go through set_last_error, which stores the text before raising the flag.
 */
#include "platform/last_error.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kalvora {
namespace {

constexpr size_t kErrorBufferSize = 1024;

struct LastErrorState {
  std::mutex text_lock;
  char buffer[kErrorBufferSize] = {};
  std::atomic<bool> error{false};
  std::atomic<bool> fatal{false};
  std::atomic<int32_t> count{0};
};

LastErrorState& state() {
  // Built on first use, so code that runs during static initialisation can already report errors.
  static LastErrorState instance;
  return instance;
}

void store_text(const char* text) {
  LastErrorState& s = state();
  std::lock_guard<std::mutex> hold(s.text_lock);
  const char* source = text ? text : "";
  // One byte stays free for the terminator: a 2000-character text keeps its first 1023.
  const size_t length = strnlen(source, kErrorBufferSize - 1);
  std::memcpy(s.buffer, source, length);
  s.buffer[length] = '\0';
}

}  // namespace

void clear_last_error() {
  LastErrorState& s = state();
  s.error = false;
  s.fatal = false;
  s.count = 0;
  store_text("");
}

void set_last_error(const char* text) {
  store_text(text);
  set_error_flag();
}

void set_fatal_error(const char* text) {
  set_last_error(text);
  set_fatal_flag();
}

void format_last_error(const char* format, ...) {
  char composed[kErrorBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(composed, sizeof composed, format, args);
  va_end(args);
  set_last_error(composed);
}

void set_error_flag() { state().error = true; }
void set_fatal_flag() { state().fatal = true; }
void increment_error_count() { ++state().count; }

std::string last_error_text() {
  LastErrorState& s = state();
  std::lock_guard<std::mutex> hold(s.text_lock);
  // The returned string is built before the lock is released, so later writers cannot alter it.
  return s.buffer;
}

bool error_flag() { return state().error; }
bool fatal_error_flag() { return state().fatal; }
int32_t error_count() { return state().count; }

}  // namespace kalvora
