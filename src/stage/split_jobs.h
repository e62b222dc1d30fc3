#pragma once
// Lets a stage hand parts of the work of its own process call to the chain's
// worker threads. The chain implements it over its workers; a stage only
// starts jobs and waits for them.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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
  // Takes back a started job its worker has not begun (still asleep, or not
  // given a processor yet): true means the caller runs that part itself and
  // does not wait for it. A worker that has begun keeps its job (false).
  virtual bool take_back(int32_t /*worker*/) { return false; }
};

// Most channels a split job spreads: channel 0 on the calling thread,
// channel w on worker w.
inline constexpr int32_t kSplitJobChannels = 8;

// Runs run_channel(c) for every channel c < channel_count: with `jobs` given,
// workers allowed and more than one channel, channel w on worker w (running
// `job`) and channel 0 here; returns when all are done. A channel whose
// worker cannot take it, or has not begun it by the time channel 0 is done,
// runs here, so the result is the same bits either way.
template <class Fn>
void run_split_channels(SplitJobs* jobs, int32_t job, int32_t channel_count, bool use_workers, Fn&& run_channel) {
  if (channel_count > kSplitJobChannels) channel_count = kSplitJobChannels;
  if (!use_workers || channel_count <= 1 || jobs == nullptr) {
    for (int32_t c = 0; c < channel_count; ++c) run_channel(c);
    return;
  }
  bool started[kSplitJobChannels] = {};
  for (int32_t w = 1; w < channel_count; ++w) started[w] = jobs->start(w, job);
  run_channel(0);
  for (int32_t w = 1; w < channel_count; ++w) {
    if (started[w] && jobs->take_back(w)) started[w] = false;
    if (!started[w]) run_channel(w);
  }
  for (int32_t w = 1; w < channel_count; ++w) {
    if (started[w]) jobs->wait(w);
  }
}

// Runs here() on the calling thread while worker `worker` runs `job`. When the
// worker cannot take the job, or has not begun it by the time here() is done,
// there() runs on the calling thread afterwards instead, so the bits are the
// same either way.
template <class Here, class There>
void run_beside(SplitJobs* jobs, int32_t worker, int32_t job, bool use_workers, Here&& here, There&& there) {
  const bool started = use_workers && jobs != nullptr && jobs->start(worker, job);
  here();
  if (started && !jobs->take_back(worker)) {
    jobs->wait(worker);
  } else {
    there();
  }
}

// Two passes over a block where the second needs, at each item, only what
// the first made up to that item: the calling thread runs the first pass in
// chunks and tells how far it got, worker 1 follows with the second pass as
// far as told, so both run at once. A worker that cannot take its part, or
// has not begun it when the first pass is done, leaves the second pass to the
// calling thread afterwards; each pass runs its chunks in order on one
// thread, so the bits are the same either way.
class PassHandOff {
 public:
  // Calling thread: first(begin, end), then second(begin, end), over [0, count).
  template <class First, class Second>
  void run(SplitJobs* jobs, int32_t job, bool use_workers, int32_t count, int32_t chunk, First&& first,
           Second&& second) {
    count_ = count;
    ready_.store(0, std::memory_order_relaxed);
    const bool started = use_workers && jobs != nullptr && count > 0 && jobs->start(1, job);
    const int32_t step = std::max(chunk, 1);
    for (int32_t begin = 0; begin < count; begin += step) {
      const int32_t end = std::min(begin + step, count);
      first(begin, end);
      ready_.store(end, std::memory_order_release);
    }
    if (!started || jobs->take_back(1)) {
      second(0, count);
      return;
    }
    jobs->wait(1);
  }
  // Worker 1, inside its job: the second pass, as far as the first has come.
  template <class Second>
  void follow(Second&& second) {
    int32_t done = 0;
    while (done < count_) {
      const int32_t ready = ready_.load(std::memory_order_acquire);
      if (ready == done) {
        pause();
        continue;
      }
      second(done, ready);
      done = ready;
    }
  }

 private:
  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
  }

  std::atomic<int32_t> ready_{0};
  int32_t count_ = 0;
};

}  // namespace kalvora
