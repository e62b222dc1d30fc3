/*
 * Checks cutting a frame out of a signal with its flanks weighted by a window, and putting it
 * back. The head is weighted only when there is a previous frame and the tail only when there is a
 * next one; where the two overlap, the tail's rule applies. Putting back overwrites the middle and
 * the tail and adds only to a head with a previous frame. Frames therefore go back in ascending
 * order, each tail laid down before the next head is added to it.
 */
#include "dsp/common/windowed_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/vector_width.h"
#include "stage/window.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

std::vector<float> ramp(int n) {
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = std::sin(0.01f * i * i) * 1000.0f + i;
  return x;
}

TEST(WindowedFrames, NoFlankOrNoNeighbourCopiesUnchanged) {
  const std::vector<float> signal = ramp(32);
  // A window of 0.25 changes any nonzero sample it touches, so equality shows it was left out; the
  // -1 in back shows that old output is overwritten, not added to.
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
  // 5 hops of 192 and a last frame of 256 give 1216 samples; samples 192..255 of a frame are the
  // next one's 0..63.
  const int total = hop * (frames - 1) + length;
  const std::vector<float> signal = ramp(total);
  std::vector<float> window(length);
  make_window(window.data(), length, flank);
  // The window is applied twice, on the cut and on the way back, so the square roots multiply to
  // the cross-fade window itself, whose two sides add up to one.
  for (float& w : window) w = std::sqrt(w);
  // The filler 12345 would show in the result if a frame added to samples that no earlier frame
  // had written.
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

// Every vector width gives the plain loops' bits: odd lengths leave
// remainders after the sixteen- and eight-float steps, and flanks over half
// the length make head and tail overlap.
TEST(WindowedFrames, EveryVectorWidthGivesThePlainLoopsBits) {
  struct Case {
    int length, flank;
  };
  // At {40, 29} the head is 0..28 and the tail 11..39, at {256, 128} no middle is left, at {1037,
  // 517} the middle is 3 samples, and at {1, 1} the one sample is both head and tail.
  const Case cases[] = {{1, 1}, {7, 3}, {37, 11}, {40, 29}, {256, 128}, {256, 64}, {1037, 517}};
  for (const Case& c : cases) {
    const std::vector<float> signal = ramp(c.length);
    std::vector<float> window(c.length), before(c.length);
    for (int i = 0; i < c.length; ++i) {
      window[i] = std::cos(0.37f * i) * 0.8f;
      before[i] = std::sin(0.11f * i) * 300.0f;
    }
    for (int flags = 0; flags < 4; ++flags) {
      const bool has_previous = flags & 1;
      const bool has_next = flags & 2;
      std::vector<float> want_frame(c.length), want_signal = before;
      for (int i = 0; i < c.length; ++i) {
        const bool head = i < c.flank;
        const bool tail = i >= c.length - c.flank;
        want_frame[i] = (tail && has_next) || (!tail && head && has_previous) ? signal[i] * window[i] : signal[i];
        if (tail) {
          want_signal[i] = has_next ? signal[i] * window[i] : signal[i];
        } else if (head) {
          want_signal[i] = has_previous ? before[i] + signal[i] * window[i] : signal[i];
        } else {
          want_signal[i] = signal[i];
        }
      }
      for (const int width : test::vector_widths_run_here({128, 256, 512})) {
        limit_vector_width(width);
        std::vector<float> frame(c.length, -1.0f), back = before;
        copy_windowed(frame.data(), signal.data(), c.length, c.flank, has_previous, has_next, window.data());
        // The raw signal goes in as the frame here, so the expected values carry the window once,
        // not squared.
        overlap_add_windowed(signal.data(), back.data(), c.length, c.flank, has_previous, has_next, window.data());
        // The limit outlasts the calls, so it goes back to 512 before the checks and whatever runs
        // next.
        limit_vector_width(512);
        EXPECT_EQ(std::memcmp(frame.data(), want_frame.data(), sizeof(float) * c.length), 0)
            << c.length << " " << c.flank << " " << flags << " " << width;
        EXPECT_EQ(std::memcmp(back.data(), want_signal.data(), sizeof(float) * c.length), 0)
            << c.length << " " << c.flank << " " << flags << " " << width;
      }
    }
  }
}

}  // namespace
}  // namespace kalvora
