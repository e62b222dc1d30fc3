#include "engine/processing_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kalvora {
namespace {

TEST(InputDecimation, KeepsTheProcessingRateBelow63kHz) {
  const std::pair<float, int32_t> cases[] = {{44100.0f, 1}, {48000.0f, 1}, {62999.0f, 1}, {63000.0f, 2},
                                              {96000.0f, 2}, {125999.0f, 2}, {126000.0f, 4}, {192000.0f, 4},
                                              {0.0f, 1}, {-5.0f, 1}};
  for (const auto& [rate, decimation] : cases) EXPECT_EQ(input_decimation(rate), decimation) << rate;
}

TEST(CompositeOversampling, RaisesTheCompositeTowards120kHz) {
  struct Case {
    float rate;
    bool fm;
    bool computed;
    int32_t k;
  };
  const Case cases[] = {
      {48000.0f, true, true, 4},   // 96 kHz is still below 120 kHz: doubled again
      {44100.0f, true, true, 4},
      {32000.0f, true, true, 4},   // 128 kHz: stays 4
      {24000.0f, true, true, 1},   // would be 8
      {96000.0f, true, true, 2},
      {192000.0f, true, true, 1},
      {48000.0f, false, true, 1},
      {48000.0f, true, false, 1},
      {0.0f, true, true, 1},
      {NAN, true, true, 1},
      {1e-30f, true, true, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(composite_oversampling(c.fm, c.computed, c.rate), c.k) << c.rate;
}

TEST(BaseOverlap, SixteenTimesTheQualityShareOfTheBlock) {
  EXPECT_EQ(base_overlap(4096, 1.0f), 2048);
  EXPECT_EQ(base_overlap(4096, 0.5f), 1024);
  EXPECT_EQ(base_overlap(512, 0.2f), 16 * 3);
  // Outside input: limited to the setting's range 0.2..1 (16 x trunc(128 x
  // 0.2) = 400 at 4096), non-finite is the default 1.
  EXPECT_EQ(base_overlap(4096, 0.0f), 400);
  EXPECT_EQ(base_overlap(4096, 0.1f), 400);
  EXPECT_EQ(base_overlap(4096, 1e30f), 2048);
  EXPECT_EQ(base_overlap(4096, -3.0f), 400);
  EXPECT_EQ(base_overlap(4096, NAN), 2048);
  EXPECT_EQ(base_overlap(4096, -INFINITY), 2048);
}

TEST(InternalRate, WithoutIgnoringHighsTheChainRunsAtTheDecimatedRate) {
  const InternalRate r = compute_internal_rate(false, 4096, 44100.0f, 38000);
  EXPECT_EQ(r.internal_rate, 44100);
  EXPECT_EQ(r.input_block_size, 4096);
}

TEST(InternalRate, IgnoringHighsFindsTheFirstRateWhoseBlockIsAMultipleOf32) {
  // f = 16 kHz at 44.1 kHz, order 12: c starts at max(32000, 29400).
  const int64_t product = 44100LL * 4096;
  const InternalRate r = compute_internal_rate(true, 4096, 44100.0f, 32000);
  ASSERT_GE(r.internal_rate, 32000);
  EXPECT_EQ(product % r.internal_rate, 0);
  EXPECT_EQ((product / r.internal_rate) % 32, 0);
  for (int64_t c = 32000; c < r.internal_rate; ++c) ASSERT_FALSE(product % c == 0 && (product / c) % 32 == 0) << c;
  EXPECT_EQ(r.input_block_size, product / r.internal_rate);
  EXPECT_GT(r.input_block_size, 4096);
  EXPECT_LE(r.input_block_size, 6144);
}

TEST(InternalRate, TheSearchStopsAtTheDecimatedRate) {
  // A cut-off above the rate: c starts at or above r_d.
  const InternalRate r = compute_internal_rate(true, 4096, 44100.0f, 90000);
  EXPECT_EQ(r.internal_rate, 44100);
  EXPECT_EQ(r.input_block_size, 4096);
  // Two thirds of the rate is the lowest start: the block at most 1.5 N.
  const InternalRate low = compute_internal_rate(true, 4096, 44100.0f, 0);
  EXPECT_EQ(low.internal_rate, 29400);
  EXPECT_EQ(low.input_block_size, 6144);
}

TEST(InternalRate, DegenerateRatesKeepTheBlockInRange) {
  for (float rate : {0.0f, -44100.0f, NAN, 1e30f, INFINITY}) {
    for (int32_t cutoff : {0, 32000, 2000000000}) {
      const InternalRate r = compute_internal_rate(true, 4096, rate, cutoff);
      EXPECT_GE(r.input_block_size, 4096) << rate;
      EXPECT_LE(r.input_block_size, 6144) << rate;
    }
  }
}

TEST(BlockOverlap, SmallestMultipleOf16WithTheInputBlockAligned) {
  // L = N: the base overlap (a multiple of 16) already qualifies.
  EXPECT_EQ(compute_block_overlap(2048, 4096, 4096), 2048);
  EXPECT_EQ(compute_block_overlap(0, 4096, 4096), 0);
  // L = 6144 = 1.5 N: 6144 J a multiple of 32768 needs J a multiple of 16.
  EXPECT_EQ(compute_block_overlap(1040, 6144, 4096), 1040);
  // L = 4160 (65 x 64): J must be a multiple of 512.
  EXPECT_EQ(compute_block_overlap(1040, 4160, 4096), 1536);
  // Nothing up to N / 2 qualifies: 0 does.
  EXPECT_EQ(compute_block_overlap(1040, 4097, 4096), 0);
}

}  // namespace
}  // namespace kalvora
