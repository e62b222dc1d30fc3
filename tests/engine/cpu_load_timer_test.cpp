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

}  // namespace
}  // namespace kalvora
