#include "dsp/common/windowed_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stage/window.h"

namespace kalvora {
namespace {

std::vector<float> ramp(int n) {
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = std::sin(0.01f * i * i) * 1000.0f + i;
  return x;
}

TEST(WindowedFrames, NoFlankOrNoNeighbourCopiesUnchanged) {
  const std::vector<float> signal = ramp(32);
  std::vector<float> window(32, 0.25f);
  std::vector<float> frame(32), back(32, -1.0f);
  copy_windowed(frame.data(), signal.data(), 32, 0, true, true, window.data());
  EXPECT_EQ(frame, signal);
  copy_windowed(frame.data(), signal.data(), 32, 8, false, false, window.data());
  EXPECT_EQ(frame, signal);
  overlap_add_windowed(frame.data(), back.data(), 32, 8, false, false, window.data());
  EXPECT_EQ(back, signal);
}

TEST(WindowedFrames, OverlappingHeadAndTailLetTheTailWin) {
  const std::vector<float> signal = ramp(8);
  std::vector<float> window(8);
  for (int i = 0; i < 8; ++i) window[i] = 0.1f * (i + 1);
  std::vector<float> frame(8);
  copy_windowed(frame.data(), signal.data(), 8, 6, true, false, window.data());
  // Positions 2..5 are both head and tail; the tail (no next frame) copies.
  for (int i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(frame[i], signal[i] * window[i]);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(frame[i], signal[i]);
}

// A chain of frames at hop length - flank, cut and put back with the square
// root of the cross-fade window on both sides, rebuilds the signal.
TEST(WindowedFrames, UnchangedFrameChainRebuildsTheSignal) {
  const int length = 256;
  const int flank = 64;
  const int hop = length - flank;
  const int frames = 6;
  const int total = hop * (frames - 1) + length;
  const std::vector<float> signal = ramp(total);
  std::vector<float> window(length);
  make_window(window.data(), length, flank);
  for (float& w : window) w = std::sqrt(w);
  std::vector<float> rebuilt(total, 12345.0f), frame(length);
  for (int f = 0; f < frames; ++f) {
    const bool has_previous = f > 0;
    const bool has_next = f < frames - 1;
    copy_windowed(frame.data(), signal.data() + f * hop, length, flank, has_previous, has_next, window.data());
    overlap_add_windowed(frame.data(), rebuilt.data() + f * hop, length, flank, has_previous, has_next,
                         window.data());
  }
  for (int i = 0; i < total; ++i) ASSERT_NEAR(rebuilt[i], signal[i], 2e-3f * (1.0f + std::fabs(signal[i]))) << i;
}

}  // namespace
}  // namespace kalvora
