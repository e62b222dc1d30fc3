// The auto-reset event across threads, with and without the watching phase
// of wait_spinning.

#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/threads.h"

namespace kalvora {
namespace {

// A value handed back and forth: every hand-off must arrive, and what was
// written before set() must be seen after the wait, whether the waiter caught
// the signal while watching (long watch) or asleep (no watch).
TEST(AutoResetEventThreads, PingPongDeliversEveryHandOff) {
  for (uint32_t spin_microseconds : {0u, 200u}) {
    SCOPED_TRACE(spin_microseconds);
    AutoResetEvent ping, pong;
    int value = 0;  // plain memory: ordered by the events alone
    std::atomic<bool> stop{false};
    constexpr int kHandOffs = 2000;
    std::thread partner([&] {
      for (int i = 0; i < kHandOffs; ++i) {
        ping.wait_spinning(spin_microseconds);
        if (stop.load()) break;
        value += 1;
        pong.set();
      }
    });
    bool all_arrived = true;
    for (int i = 0; i < kHandOffs && all_arrived; ++i) {
      value += 1;
      ping.set();
      all_arrived = pong.wait_for_ms(5000);
    }
    if (!all_arrived) {  // let the partner end rather than hang
      stop.store(true);
      ping.set();
    }
    partner.join();
    ASSERT_TRUE(all_arrived);
    EXPECT_EQ(value, 2 * kHandOffs);
  }
}

// One set releases exactly one of several watching or sleeping waiters.
TEST(AutoResetEventThreads, OneSetReleasesOneOfSeveralWaiters) {
  AutoResetEvent event;
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (uint32_t spin_microseconds : {0u, 0u, 20000u, 20000u}) {
    waiters.emplace_back([&, spin_microseconds] {
      event.wait_spinning(spin_microseconds);
      released.fetch_add(1);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (int expected = 1; expected <= 4; ++expected) {
    event.set();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (released.load() < expected && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(released.load(), expected);
  }
  for (std::thread& waiter : waiters) waiter.join();
}


// A stop signal must reach the main thread, whose mask guards the temporary
// file's creation; a worker taking it would end the program before cleanup.
TEST(StopSignalsThreads, ThreadsStartedUnderTheGuardHoldStopSignalsAndTheCallerGetsItsMaskBack) {
  bool worker_blocks_term = false, worker_blocks_hup = false;
  {
    const StopSignalsBlocked guard;
    std::thread worker([&] {
      sigset_t mask;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      worker_blocks_term = sigismember(&mask, SIGTERM) == 1;
      worker_blocks_hup = sigismember(&mask, SIGHUP) == 1;
    });
    worker.join();
  }
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_TRUE(worker_blocks_term);
  EXPECT_TRUE(worker_blocks_hup);
  EXPECT_EQ(sigismember(&mask, SIGTERM), 0);
}

}  // namespace
}  // namespace kalvora
