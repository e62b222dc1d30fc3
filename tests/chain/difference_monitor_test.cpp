// Difference listening: gain x input - output around a stage.

#include "chain/difference_monitor.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/last_error.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"
#include "support/chain_rig.h"

namespace kalvora {
namespace {

// Exercises a monitor that brackets a processing stage: capture_input copies the planes into a
// pool slot, the stage changes them, and apply_difference replaces them with gain x copy - output
// and frees the slot. The fixture plays the stage with a plain multiplication and keeps an
// untouched copy of the ramps in input. The tests check the resulting samples and, through the
// pool's claimed count, who holds a slot at which point.
class DifferenceMonitorTest : public ::testing::Test {
 protected:
  static constexpr int32_t kLength = 512;
  static constexpr int32_t kChannels = 3;

  void SetUp() override {
    context.block_length = kLength;
    monitor.set_block(context, kChannels);
    planes.assign(kMaxChannels * kPlaneStride, 0.0f);
    for (int32_t c = 0; c < kChannels; ++c) {
      for (int32_t i = 0; i < kLength; ++i) plane(planes.data(), c)[i] = 0.25f * i - 3.0f * c + 1.0f;
    }
    input = planes;
  }

  // A stage that multiplies every sample by `factor`.
  void stage(float factor) {
    for (int32_t c = 0; c < kChannels; ++c) {
      for (int32_t i = 0; i < kLength; ++i) plane(planes.data(), c)[i] *= factor;
    }
  }

  // The pool is declared before the monitor and so destroyed after it, because a monitor that
  // still holds a snapshot gives it back in its destructor.
  ScratchPool pool;
  BlockContext context{nullptr, &pool};
  DifferenceMonitor monitor;
  std::vector<float> planes, input;
};

TEST_F(DifferenceMonitorTest, StageThatOnlyChangesLevelGivesSilence) {
  struct Case {
    float stage_factor, gain;
  };
  // The gain equals the stage's factor, and powers of two scale floats without rounding, so the
  // result is exactly 0 and can be tested for equality.
  for (const Case& c : {Case{1.0f, 1.0f}, Case{0.5f, 0.5f}, Case{2.0f, 2.0f}}) {
    SCOPED_TRACE(c.stage_factor);
    // The previous case left silence in the planes, so the ramps are restored first.
    planes = input;
    monitor.capture_input(planes.data(), 1);
    stage(c.stage_factor);
    monitor.apply_difference(planes.data(), c.gain);
    for (int32_t ch = 0; ch < kChannels; ++ch) {
      for (int32_t i = 0; i < kLength; ++i) ASSERT_EQ(plane(planes.data(), ch)[i], 0.0f);
    }
    EXPECT_EQ(monitor.snapshot, nullptr);
    EXPECT_EQ(pool.claimed_count(), 0);
  }
}

// At gain 1 a stage of 0.75 leaves 0.25 of the input: channel 1 at i = 100 holds 23, the stage
// makes it 17.25, and the difference is 5.75.
TEST_F(DifferenceMonitorTest, DifferenceIsWhatTheStageRemoved) {
  monitor.capture_input(planes.data(), 1);
  stage(0.75f);
  monitor.apply_difference(planes.data(), 1.0f);
  for (int32_t i = 0; i < kLength; ++i) {
    EXPECT_FLOAT_EQ(plane(planes.data(), 1)[i], 0.25f * plane(input.data(), 1)[i]);
  }
  // Planes beyond the channel count are not touched.
  EXPECT_EQ(plane(planes.data(), kChannels)[0], 0.0f);
}

TEST_F(DifferenceMonitorTest, DisabledBracketPassesTheStageOutput) {
  monitor.capture_input(planes.data(), 0);
  EXPECT_EQ(pool.claimed_count(), 0);
  stage(0.5f);
  monitor.apply_difference(planes.data(), 1.0f);
  EXPECT_EQ(plane(planes.data(), 0)[4], 0.5f * plane(input.data(), 0)[4]);
}

// Channel 0 at i = 4 goes from 2 to 1. The first copy gives 2 - 1 = 1; had the second capture
// overwritten it, the result would be 1 - 1 = 0.
TEST_F(DifferenceMonitorTest, SecondCaptureKeepsTheFirstCopy) {
  monitor.capture_input(planes.data(), 1);
  stage(0.5f);
  monitor.capture_input(planes.data(), 1);
  EXPECT_EQ(pool.claimed_count(), 1);
  monitor.apply_difference(planes.data(), 1.0f);
  EXPECT_EQ(pool.claimed_count(), 0);
  EXPECT_EQ(plane(planes.data(), 0)[4], 0.5f * plane(input.data(), 0)[4]);
}

TEST_F(DifferenceMonitorTest, NoChannelsReleasesWithoutTouchingPlanes) {
  monitor.set_block(context, 0);
  monitor.capture_input(planes.data(), 1);
  monitor.apply_difference(planes.data(), 1.0f);
  EXPECT_EQ(planes, input);
  EXPECT_EQ(pool.claimed_count(), 0);
}

TEST_F(DifferenceMonitorTest, DestroyingWithASnapshotGivesItBack) {
  {
    DifferenceMonitor bracketing;
    bracketing.set_block(context, kChannels);
    bracketing.capture_input(planes.data(), 1);
    EXPECT_EQ(pool.claimed_count(), 1);
  }
  EXPECT_EQ(pool.claimed_count(), 0);
}

// With each slot already claimed the capture gets no copy, and apply_difference must then leave
// the stage's output as it is.
TEST_F(DifferenceMonitorTest, ExhaustedPoolSkipsTheBracket) {
  clear_last_error();
  const test::ScopedLogDirectory no_log("/nonexistent-kalvora-dir");  // keep the check out of any real log
  for (int32_t i = 0; i < kMaxScratchSlots; ++i) claim_ss(&pool);
  monitor.capture_input(planes.data(), 1);
  stage(0.5f);
  monitor.apply_difference(planes.data(), 1.0f);
  EXPECT_EQ(plane(planes.data(), 0)[4], 0.5f * plane(input.data(), 0)[4]);
}

}  // namespace
}  // namespace kalvora
