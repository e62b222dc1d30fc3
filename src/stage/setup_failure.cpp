#include "stage/setup_failure.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/last_error.h"

namespace kalvora {

namespace {

void end_run(const char* message) {
  std::fprintf(stderr, "kalvora: %s\n", message);
  std::fflush(stderr);
  // Worker threads are blocked on their events; leave without running
  // destructors that would wait for them.
  std::_Exit(1);
}

std::atomic<SetupFailureHandler> current_handler{&end_run};

}  // namespace

void report_setup_failure(const char* message) {
  set_fatal_error(message);
  current_handler.load()(message);
}

SetupFailureHandler set_setup_failure_handler(SetupFailureHandler handler) {
  return current_handler.exchange(handler ? handler : &end_run);
}

}  // namespace kalvora
