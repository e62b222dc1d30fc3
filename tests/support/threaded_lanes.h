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

#include "platform/fft.h"
#include "stage/processing_stage.h"
#include "stage/split_jobs.h"
#include "stage/stage_workspace.h"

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

// The work areas of the stage's own thread buffers, for as long as the test
// runs the stage.
struct ThreadWorkspaces {
  ThreadWorkspaces() {
    init_fft_tables();
    for (auto& w : all) w = make_stage_workspace(true);
  }
  ~ThreadWorkspaces() {
    for (auto& w : all) free_stage_workspace(w);
  }
  ThreadWorkspaces(const ThreadWorkspaces&) = delete;
  ThreadWorkspaces& operator=(const ThreadWorkspaces&) = delete;
  StageWorkspace all[kStageThreadBuffers]{};
};

}  // namespace kalvora::test
