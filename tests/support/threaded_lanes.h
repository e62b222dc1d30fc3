#pragma once
// Split jobs for stage tests: every started part runs on a thread of its own
// (joined by wait); a refused worker leaves its part to the caller, as a dead
// chain worker does.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

#include "stage/split_jobs.h"

namespace kalvora::test {

// How a stage test runs the stage: without split jobs, with both lanes on
// threads, or with a worker that refuses its part.
enum class Lanes { kNone, kThreads, kThreadsRefused };

class ThreadedLanes final : public SplitJobs {
 public:
  explicit ThreadedLanes(std::function<void(int32_t)> run, int32_t expected_job = 7)
      : run_(std::move(run)), expected_job_(expected_job) {}
  bool start(int32_t worker, int32_t job) override {
    EXPECT_EQ(job, expected_job_);
    if (refused[static_cast<size_t>(worker)]) return false;
    ++started;
    threads_[static_cast<size_t>(worker)] = std::thread([this, worker] { run_(worker); });
    return true;
  }
  void wait(int32_t worker) override { threads_[static_cast<size_t>(worker)].join(); }

  std::array<bool, 8> refused{};
  int32_t started = 0;

 private:
  std::function<void(int32_t)> run_;
  int32_t expected_job_;
  std::array<std::thread, 8> threads_;
};

}  // namespace kalvora::test
