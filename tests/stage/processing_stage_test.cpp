// Processing stage base: geometry, output ring, workspaces, stereo transforms.

#include "stage/processing_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/fft.h"

namespace kalvora {
namespace {

// The defaults fit together before any set_up call: 2^13 = 8192 is the transform size, and the
// read position 14337 is the last index of the default ring of 14338 floats, while writing starts
// at 0.
TEST(ProcessingStage, FreshGeometry) {
  ProcessingStage stage;
  EXPECT_EQ(stage.fft_order(), 13);
  EXPECT_EQ(stage.fft_size(), 8192);
  EXPECT_EQ(stage.hop(), 1024);
  EXPECT_EQ(stage.ring_read_position(), 14337);
  EXPECT_EQ(stage.ring_write_position(), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&stage) % 64, 0u);
}

// With N = 8192 the hop is 4096 >> 2 = 1024. A frame is 2N - 2 hops = 14336 floats, the ring is
// two floats longer, the second span is 2N - 4 hops = 12288, and the input span is 2N = 16384.
// Reading starts at the ring's last index.
TEST(ProcessingStage, RingLayoutForOverlapShiftTwoMatchesTheDefaults) {
  ProcessingStage stage;
  stage.set_up({.fft_order = 13, .overlap_shift = 2});
  EXPECT_EQ(stage.hop(), 1024);
  EXPECT_EQ(stage.frame_count(), 14336);
  EXPECT_EQ(stage.ring_capacity(), 14338);
  EXPECT_EQ(stage.second_span(), 12288);
  EXPECT_EQ(stage.ring_read_position(), 14337);
  EXPECT_EQ(stage.input_span(), 16384);
}

TEST(ProcessingStage, RingLayoutFollowsTheOrderAndShift) {
  // N = 2^11, hop = 1024 >> 1 = 512: frames of 2N - 2 hop floats.
  ProcessingStage stage;
  stage.set_up({.fft_order = 11, .overlap_shift = 1});
  EXPECT_EQ(stage.fft_size(), 2048);
  EXPECT_EQ(stage.half_size(), 1024);
  EXPECT_EQ(stage.hop(), 512);
  EXPECT_EQ(stage.frame_count(), 3072);
  EXPECT_EQ(stage.ring_capacity(), 3074);
  EXPECT_EQ(stage.second_span(), 2048);
  EXPECT_EQ(stage.ring_read_position(), 3073);
  // A later call with the order alone keeps the ring.
  stage.set_up({.fft_order = 12});
  // The transform size follows the new order while the ring stays at 3074, because the ring layout
  // is not rebuilt when no overlap shift is given.
  EXPECT_EQ(stage.fft_size(), 4096);
  EXPECT_EQ(stage.ring_capacity(), 3074);
}

TEST(ProcessingStage, FrameAppendWrapsAtTheRingEnd) {
  ProcessingStage stage;
  std::vector<float> frame(stage.frame_count());
  // Counting from 1 keeps each frame value apart from the zero fill of the ring and makes it tell
  // its own position in the frame.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<float>(i + 1);
  std::vector<float> ring(stage.ring_capacity(), 0.0f);
  stage.frame_input = frame.data();
  stage.output_ring = ring.data();
  stage.process_frame();
  EXPECT_EQ(stage.ring_write_position(), 14336);
  // The second frame starts at index 14336 of a ring of 14338, so two values fit before the end
  // and the third lands at index 0. The last value, 14336, lands at 14333, and the write position
  // becomes 28672 - 14338 = 14334.
  stage.process_frame();
  EXPECT_EQ(ring[14336], 1.0f);
  EXPECT_EQ(ring[14337], 2.0f);
  EXPECT_EQ(ring[0], 3.0f);
  EXPECT_EQ(ring[14333], 14336.0f);
  EXPECT_EQ(stage.ring_write_position(), (2 * 14336) % 14338);
}

TEST(ProcessingStage, ResetKeepsGeometryAndRing) {
  ProcessingStage stage;
  stage.set_up({.fft_order = 11});
  // Both buffers take their sizes from the stage after set_up, since process_frame reads and
  // writes them through raw pointers and depends on the caller for enough room.
  std::vector<float> frame(stage.frame_count(), 1.0f), ring(stage.ring_capacity(), 0.0f);
  stage.frame_input = frame.data();
  stage.output_ring = ring.data();
  stage.process_frame();
  // The position is taken after one frame, so it has moved from 0 and a reset that rewound the
  // ring would be noticed.
  const int32_t position = stage.ring_write_position();
  stage.reset();
  EXPECT_EQ(stage.fft_size(), 2048);
  EXPECT_EQ(stage.ring_write_position(), position);
  EXPECT_EQ(stage.band_count(), 0);
}

// Fills the FFT tables before each test, ahead of the transforms and workspaces that the tests
// use.
class StageWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override { init_fft_tables(); }
};

TEST_F(StageWorkspaceTest, AttachWithAndWithoutWorkArea) {
  StageWorkspace full = make_stage_workspace(true);
  StageWorkspace bare = make_stage_workspace(false);
  ProcessingStage a, b;
  a.set_up({.workspace = &full});
  b.set_up({.workspace = &bare});
  // The parts are byte offsets into one allocation, not separate blocks. Without a work area they
  // must read as null rather than as an offset added to a null pointer.
  EXPECT_EQ(a.work_area_part2(), full.work_area + 528384);
  EXPECT_EQ(a.work_area_part3(), full.work_area + 790592);
  EXPECT_EQ(a.work_area()[kWorkAreaBytes - 1], 0);
  EXPECT_EQ(b.work_area(), nullptr);
  EXPECT_EQ(b.work_area_part2(), nullptr);
  EXPECT_EQ(b.work_area_part3(), nullptr);
  EXPECT_EQ(b.fft_work_buffer(), bare.fft_work_buffer);
  StageWorkspace list[kStageThreadBuffers];
  for (StageWorkspace& w : list) w = make_stage_workspace(false);
  // Only the thread buffers are named here, so the workspace pointer stays at its default in the
  // arguments. The stage must take that as no change and not as a request to detach.
  a.set_up({.thread_workspaces = list});
  for (int i = 0; i < kStageThreadBuffers; ++i) EXPECT_EQ(a.thread_fft_buffer(i), list[i].fft_work_buffer);
  EXPECT_EQ(a.work_area(), full.work_area) << "thread buffers alone keep the workspace";
  // The test created these workspaces and frees them itself, after the last check that reads
  // through the stages.
  for (StageWorkspace& w : list) free_stage_workspace(w);
  free_stage_workspace(full);
  free_stage_workspace(bare);
}

TEST_F(StageWorkspaceTest, StereoTransformsInterleaveBinsAndRoundTrip) {
  constexpr int32_t kOrder = 8;
  constexpr int32_t n = 1 << kOrder;
  StageWorkspace workspace = make_stage_workspace(true);
  ProcessingStage stage;
  stage.set_up({.workspace = &workspace});
  std::vector<float> pairs(2 * n), left(n), right(n);
  for (int32_t i = 0; i < n; ++i) {
    left[i] = std::sin(0.1f * i) + 0.25f;
    right[i] = std::cos(0.37f * i) * 0.5f;
    pairs[2 * i] = left[i];
    pairs[2 * i + 1] = right[i];
  }
  // A real transform of n = 256 samples has n / 2 + 1 = 129 complex bins. Both channels together
  // need 4 floats per bin, 516 in all, and one channel alone needs n + 2 = 258.
  std::vector<float> bins(4 * (n / 2 + 1)), left_spectrum(n + 2), right_spectrum(n + 2);
  stage.forward_fft_stereo(bins.data(), kOrder, pairs.data());
  fft_forward(left.data(), left_spectrum.data(), fft_spec(kOrder), nullptr);
  fft_forward(right.data(), right_spectrum.data(), fft_spec(kOrder), nullptr);
  // In-place and out-of-place plans may round differently.
  for (int32_t k = 0; k <= n / 2; ++k) {
    // Each bin holds left real, left imaginary, right real, right imaginary, so bin k starts at
    // 4k. The separate mono transforms act as the reference for both channels.
    ASSERT_NEAR(bins[4 * k], left_spectrum[2 * k], 1e-4f);
    ASSERT_NEAR(bins[4 * k + 1], left_spectrum[2 * k + 1], 1e-4f);
    ASSERT_NEAR(bins[4 * k + 2], right_spectrum[2 * k], 1e-4f);
    ASSERT_NEAR(bins[4 * k + 3], right_spectrum[2 * k + 1], 1e-4f);
  }
  std::vector<float> back(2 * n);
  stage.inverse_fft_stereo(bins.data(), kOrder, back.data());
  // The samples come back at their first level with no division here, so the scaling by 1/n is
  // part of the stereo inverse.
  for (int32_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(back[i], pairs[i], 1e-5f);
  free_stage_workspace(workspace);
}

// DC on the left channel lands in bin 0 of channel 0 only; a spectrum that
// carries only channel 1 gives a silent channel 0; one buffer may be both
// input and output; the largest order round-trips within the work planes.
TEST_F(StageWorkspaceTest, StereoTransformEdgeCases) {
  StageWorkspace workspace = make_stage_workspace(true);
  ProcessingStage stage;
  stage.set_up({.workspace = &workspace});
  {
    constexpr int32_t kOrder = 6;
    constexpr int32_t n = 1 << kOrder;
    std::vector<float> pairs(2 * n, 0.0f), bins(2 * n + 8, -7.0f);
    for (int32_t i = 0; i < n; ++i) pairs[2 * i] = 1.0f;
    stage.forward_fft_stereo(bins.data(), kOrder, pairs.data());
    // The forward transform is unscaled: 64 left samples of 1.0 add up to 64 in bin 0. All the
    // other floats of the 33 bins must be near zero, which also shows that nothing leaks into the
    // right channel.
    EXPECT_NEAR(bins[0], float(n), 1e-4f);
    for (int32_t q = 1; q < 4 * (n / 2 + 1); ++q) ASSERT_NEAR(bins[q], 0.0f, 1e-4f) << q;

    // Only channel 1 in the spectrum.
    for (int32_t k = 0; k <= n / 2; ++k) bins[4 * k] = bins[4 * k + 1] = 0.0f;
    // Index 14 is the real part of channel 1 in bin 3. The inverse divides by n and the mirrored
    // bin contributes as much again, so a value of n yields a cosine of amplitude 2.
    bins[4 * 3 + 2] = float(n);  // cos at bin 3 in channel 1
    std::vector<float> back(2 * n, -7.0f);
    stage.inverse_fft_stereo(bins.data(), kOrder, back.data());
    for (int32_t i = 0; i < n; ++i) {
      ASSERT_EQ(back[2 * i], 0.0f);
      ASSERT_NEAR(back[2 * i + 1], 2.0 * std::cos(2.0 * M_PI * 3 * i / n), 1e-5);
    }
  }
  {
    constexpr int32_t kOrder = 9;
    constexpr int32_t n = 1 << kOrder;
    // The spectrum takes 4 * 257 = 1028 floats, more than the 1024 samples, so a buffer used in
    // place needs room beyond its signal.
    std::vector<float> pairs(2 * n + 8), separate(2 * n + 8), back(2 * n);
    for (int32_t i = 0; i < 2 * n; ++i) pairs[i] = std::sin(0.013f * i * i) * 100.0f;
    // The in-place forward call overwrites the input, so the round trip needs its own copy to
    // compare with.
    const std::vector<float> original(pairs.begin(), pairs.begin() + 2 * n);
    stage.forward_fft_stereo(separate.data(), kOrder, pairs.data());
    stage.forward_fft_stereo(pairs.data(), kOrder, pairs.data());
    // Exact equality is asked for here, unlike in the comparison with the mono transforms: sharing
    // one buffer must not change a single result.
    for (int32_t q = 0; q < 4 * (n / 2 + 1); ++q) ASSERT_EQ(pairs[q], separate[q]);
    stage.inverse_fft_stereo(separate.data(), kOrder, back.data());
    stage.inverse_fft_stereo(pairs.data(), kOrder, pairs.data());
    for (int32_t i = 0; i < 2 * n; ++i) {
      ASSERT_EQ(pairs[i], back[i]);
      ASSERT_NEAR(pairs[i], original[i], 1e-3f);
    }
  }
  {
    constexpr int32_t kOrder = 16;
    constexpr int32_t n = 1 << kOrder;
    std::vector<float> pairs(2 * n), bins(2 * n + 8);
    for (int32_t i = 0; i < 2 * n; ++i) pairs[i] = static_cast<float>((i * 37) % 101) - 50.0f;
    const std::vector<float> original = pairs;
    stage.forward_fft_stereo(bins.data(), kOrder, pairs.data());
    stage.inverse_fft_stereo(bins.data(), kOrder, pairs.data());
    for (int32_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(pairs[i], original[i], 1e-3f);
  }
  free_stage_workspace(workspace);
}

}  // namespace
}  // namespace kalvora
