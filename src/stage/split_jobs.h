#pragma once
// Lets a stage hand parts of the work of its own process call to the chain's
// worker threads. The chain implements it over its workers; a stage only
// starts jobs and waits for them.

#include <cstdint>

namespace kalvora {

class SplitJobs {
 public:
  virtual ~SplitJobs() = default;
  // Starts `job` on worker `worker` (1 .. 7). False when that worker cannot
  // take it (it has died, or there is none): the caller then runs the part
  // itself, so a fault costs time but never changes the result.
  virtual bool start(int32_t worker, int32_t job) = 0;
  // Returns when a started job is done (at once for a worker that died).
  virtual void wait(int32_t worker) = 0;
};

}  // namespace kalvora
