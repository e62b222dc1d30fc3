#include "engine/cpu_load_timer.h"

#include <gtest/gtest.h>

#include <memory>

namespace kalvora {
namespace {

int64_t fake_now = 0;
int64_t fake_counter() { return fake_now; }

TEST(CpuLoadTimer, RecordsBusyAndIdleTicksInARingOf128) {
  fake_now = 1000;
  auto timer = std::make_unique<CpuLoadTimer>(&fake_counter);
  for (int i = 0; i < CpuLoadTimer::kRingSize; ++i) {
    EXPECT_EQ(timer->busy_ring()[i], 0.0f);
    EXPECT_EQ(timer->idle_ring()[i], 0.0f);
  }
  for (int block = 0; block < 129; ++block) {
    fake_now += 10 + block;  // idle before the block
    timer->start();
    fake_now += 100 + block;  // the block
    timer->record();
  }
  // The 129th record (block 128) overwrote entry 0.
  EXPECT_EQ(timer->index(), 1);
  EXPECT_EQ(timer->busy_ring()[0], 228.0f);
  EXPECT_EQ(timer->idle_ring()[0], 138.0f);
  EXPECT_EQ(timer->busy_ring()[1], 101.0f);
  EXPECT_EQ(timer->idle_ring()[1], 11.0f);
}

TEST(CpuLoadTimer, NegativeDifferencesAreDropped) {
  fake_now = 500;
  auto timer = std::make_unique<CpuLoadTimer>(&fake_counter);
  fake_now = 600;
  timer->start();
  fake_now = 550;  // the counter went back
  timer->record();
  EXPECT_EQ(timer->index(), 0);
  EXPECT_EQ(timer->busy_ring()[0], 0.0f);
  fake_now = 400;
  timer->start();  // idle since the last record is negative
  fake_now = 450;
  timer->record();
  EXPECT_EQ(timer->index(), 0);
}

// Busy and idle durations (ticks) per block, and the busy share a reader
// expects: the time shares for a steady load, the medians' share for a load
// with rare long blocks (which the mean share overstates).
TEST(CpuLoadTimer, LoadReadout) {
  fake_now = 0;
  auto empty = std::make_unique<CpuLoadTimer>(&fake_counter);
  float mean = -1.0f, median = -1.0f;
  empty->load_readout(&mean, &median);
  EXPECT_EQ(mean, 0.5f);
  EXPECT_EQ(median, 0.0f);

  struct Case {
    int busy, idle, spike_every, spike_busy;
    double mean_share, median_share;
  };
  const Case cases[] = {
      {3000, 1000, 0, 0, 0.75, 0.75},
      {1000, 3000, 0, 0, 0.25, 0.25},
      // Every eighth block takes 20 times as long: time share (112 x 1000 +
      // 16 x 20000) / (that + 128 x 3000) = 432 / 816; the median block
      // still shows a share of 0.25.
      {1000, 3000, 8, 20000, 432.0 / 816.0, 0.25},
  };
  for (const Case& c : cases) {
    auto timer = std::make_unique<CpuLoadTimer>(&fake_counter);
    for (int block = 0; block < CpuLoadTimer::kRingSize; ++block) {
      fake_now += c.idle;
      timer->start();
      fake_now += c.spike_every && block % c.spike_every == 0 ? c.spike_busy : c.busy;
      timer->record();
    }
    timer->load_readout(&mean, &median);
    EXPECT_NEAR(mean, c.mean_share, 0.002) << c.busy;
    EXPECT_NEAR(median, c.median_share, 0.03) << c.busy;
  }
}

}  // namespace
}  // namespace kalvora
