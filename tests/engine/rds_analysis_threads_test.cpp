// The background RDS analysis on its own thread, and the input ring between
// that thread and the processing thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "engine/audio_engine.h"
#include "fm/rds_encoder.h"

namespace kalvora {
namespace {

TEST(RdsAnalysisThreads, AHandedBlockFillsTheRingAndTeardownIsPrompt) {
  auto engine = std::make_unique<AudioEngine>();
  std::vector<float> block(4096);
  for (size_t i = 0; i < block.size(); ++i) block[i] = 1000.0f * std::sin(0.37f * static_cast<float>(i));
  engine->start_rds_input_analysis(block.data(), static_cast<int32_t>(block.size()), 192000.0f);
  engine->wait_rds_input_analysis();
  EXPECT_EQ(engine->rds_encoder->input_pending(), 4096);
  EXPECT_NE(engine->rds_encoder->input_lock_state(), -1);
  // A second hand-over after the wait does not block.
  engine->start_rds_input_analysis(block.data(), 256, 192000.0f);
  engine->wait_rds_input_analysis();
  EXPECT_EQ(engine->rds_encoder->input_pending(), 4096 + 256);

  const auto start = std::chrono::steady_clock::now();
  engine.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The engine goes while the worker still analyses the largest block: the
// worker stops before the RDS encoder and the filters it reads are destroyed
// (the sanitizer builds see a use after free otherwise).
TEST(RdsAnalysisThreads, TeardownWaitsForAnAnalysisUnderWay) {
  auto engine = std::make_unique<AudioEngine>();
  std::vector<float> block(RdsInputAnalysis::kMaxBlock);
  for (size_t i = 0; i < block.size(); ++i) block[i] = 1000.0f * std::sin(0.37f * static_cast<float>(i));
  engine->start_rds_input_analysis(block.data(), static_cast<int32_t>(block.size()), 192000.0f);
  engine.reset();
  SUCCEED();
}

TEST(RdsAnalysisThreads, TheInputRingHandsOverInOrderWithoutLocks) {
  auto rds = std::make_unique<RdsEncoder>();
  constexpr int kCount = 200000;
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) {
      while (rds->input_pending() > RdsEncoder::kInputRingLength - 16) std::this_thread::yield();
      const float v = static_cast<float>(i);
      rds->push_input_carriers(v, v + 0.25f, v + 0.5f, v + 0.75f, -v);
    }
  });
  int received = 0;
  bool in_order = true;
  float p, s, c, d, q;
  while (received < kCount) {
    if (rds->input_pending() == 0) {
      std::this_thread::yield();
      continue;
    }
    rds->next_carriers(&p, &s, &c, &d, &q);
    const float v = static_cast<float>(received);
    in_order = in_order && p == v && s == v + 0.25f && c == v + 0.5f && d == v + 0.75f && q == -v;
    ++received;
  }
  producer.join();
  EXPECT_TRUE(in_order);
  EXPECT_EQ(rds->input_pending(), 0);
}

}  // namespace
}  // namespace kalvora
