/*
 * Checks the seams that let a block be worked on as two halves. A split overwrites both ends of
 * the block with samples from around its middle, and a merge puts the original ends back, scaled
 * down where their composite would pass the limit. The seams object carries the saved samples
 * between the two calls, so a merge belongs to the split before it, with the same order and mode.
 */
#include "dsp/clipper/thread_split.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kalvora {
namespace {

TEST(SplitFadeGeometry, LengthAndHoldByOrder) {
  struct Case {
    int order;
    bool ssb;
    int length, hold;
  };
  // The hold is a quarter of the length in normal mode and half of it with ssb, as in 32 and 8
  // against 64 and 32 at order 12.
  for (const Case c : {Case{9, false, 16, 4}, Case{10, false, 24, 6}, Case{12, false, 32, 8}, Case{9, true, 32, 16},
                       Case{12, true, 64, 32}}) {
    const SplitFade f = split_fade_geometry(c.order, c.ssb);
    EXPECT_EQ(f.length, c.length) << c.order << c.ssb;
    EXPECT_EQ(f.hold, c.hold) << c.order << c.ssb;
  }
}

class ThreadSplitTest : public ::testing::Test {
 protected:
  static constexpr int kOrder = 12;
  static constexpr int kN = 1 << kOrder;
  void SetUp() override {
    for (int i = 0; i < kN; ++i) {
      left[i] = 3000.0f * std::sin(0.01f * i) + 100.0f;
      right[i] = 2000.0f * std::cos(0.023f * i);
    }
    // The subcarrier and the added signal run at four times the block's rate, hence 16384 values
    // for 4096 samples.
    for (int m = 0; m < 4 * kN; ++m) subcarrier[m] = std::cos(0.8f * m);
  }
  std::vector<float> left = std::vector<float>(kN);
  std::vector<float> right = std::vector<float>(kN);
  std::vector<float> window = std::vector<float>(kN, 1.0f);
  std::vector<float> subcarrier = std::vector<float>(4 * kN);
  std::vector<float> added = std::vector<float>(4 * kN, 0.0f);
  ThreadSplitSeams seams;
};

// Read as a loop, each half then runs on without a jump: sample 2047 is followed by sample 0,
// which now holds old sample 2048, and sample 2048 is preceded by 4095, which holds old 2047.
TEST_F(ThreadSplitTest, HeadTakesTheSecondHalfsStartAndTailTheFirstHalfsEnd) {
  const auto l0 = left;
  seams.split(left.data(), right.data(), kOrder, false);
  // L = 32, h = 8: samples 0 .. 8 are replaced outright, the fade ends just above 0.
  for (int i = 0; i <= 8; ++i) EXPECT_EQ(left[i], l0[kN / 2 + i]) << i;
  for (int i = 0; i <= 8; ++i) EXPECT_EQ(left[kN - 1 - i], l0[kN / 2 - 1 - i]) << i;
  EXPECT_NE(left[31], l0[31]);
  EXPECT_EQ(left[32], l0[32]);
  EXPECT_EQ(left[kN / 2], l0[kN / 2]);
}

TEST_F(ThreadSplitTest, SplitThenMergeOfUntouchedHalvesGivesTheBlockBack) {
  for (bool ssb : {false, true}) {
    // Refills the signals so that the second mode starts from fresh input and not from the rounded
    // result of the first.
    SetUp();
    const auto l0 = left, r0 = right;
    seams.split(left.data(), right.data(), kOrder, ssb);
    // The channels peak at about 3100 and 2000, far below 32768, so no gain applies and the ends
    // must return as they were.
    seams.merge(left.data(), right.data(), window.data(), 32768.0f, subcarrier.data(), added.data(), kOrder, ssb);
    for (int i = 0; i < kN; ++i) {
      ASSERT_NEAR(left[i], l0[i], 1e-2f) << ssb << " " << i;
      ASSERT_NEAR(right[i], r0[i], 1e-2f) << ssb << " " << i;
    }
  }
}

TEST_F(ThreadSplitTest, RestoredSamplesKeepTheirCompositeInsideTheLimit) {
  for (int i = 0; i < kN; ++i) {
    left[i] = 20000.0f;
    right[i] = 20000.0f;
  }
  for (float& s : subcarrier) s = 0.0f;
  seams.split(left.data(), right.data(), kOrder, false);
  // Mono 40000 against a limit of 30000: g = 4 x 30000 / (4 x 40000).
  seams.merge(left.data(), right.data(), window.data(), 30000.0f, subcarrier.data(), added.data(), kOrder, false);
  EXPECT_FLOAT_EQ(left[0], 15000.0f);
  EXPECT_FLOAT_EQ(right[kN - 1], 15000.0f);
  // Sample 100 lies beyond the 32-sample fade, so merge does not restore it and leaves its level
  // alone, although its mono sum is over the limit too.
  EXPECT_FLOAT_EQ(left[100], 20000.0f);
}

}  // namespace
}  // namespace kalvora
