// Channel delay over the chain's overlapping blocks.

#include "dsp/fft/channel_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "settings/filter_group_settings.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora {
namespace {

// Feeds a two-channel test signal through the delay stage in windowed, overlapping blocks,
// rebuilds each channel's stream and compares it with the same signal shifted by whole samples.
// DelayRun owns the masks and the block context, and its run drives one stage through consecutive
// blocks, so the stage can carry delayed samples from one block to the next. The last test calls
// the stage once, without windowing.
constexpr int32_t kDelayStride = 6144;

float delay_source(int64_t t, int c) {
  // A delayed channel has to stay silent until its first input sample arrives, so a negative time
  // can be compared like any other.
  if (t < 0) return 0.0f;
  return static_cast<float>(1000.0 * std::sin(0.0131 * t + c) + 300.0 * std::sin(0.377 * t * (c + 1)));
}

// Runs blocks as the chain delivers them (windowed, one step apart) and
// reconstructs each channel's stream from the overlapping outputs.
struct DelayRun {
  DelayRun(int32_t order, int32_t overlap, float rate)
      : masks(std::make_unique<WindowMasks>()), context(masks.get(), nullptr) {
    context.block_length = 1 << order;
    context.overlap = overlap;
    context.second_overlap = overlap;
    context.fft_order = order;
    context.sample_rate = rate;
    context.refresh(0);
  }

  // out[c][t] for t below blocks x step.
  std::vector<std::vector<double>> run(ChannelDelay& stage, int blocks) {
    const int32_t n = context.block_length, step = context.step, o = context.overlap;
    // Block b writes up to b x step + n - 1, so one extra step is enough while a block is no
    // longer than two steps.
    std::vector<std::vector<double>> out(2, std::vector<double>(static_cast<size_t>(blocks + 1) * step, 0.0));
    std::vector<float> planes(2 * kDelayStride);
    for (int b = 0; b < blocks; ++b) {
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < n; ++k)
          planes[c * kDelayStride + k] = delay_source(int64_t{b} * step + k, c) * masks->input_window[k];
      stage.process(&context, planes.data());
      // Unweighting and cross-fading the overlap gives back the stream.
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < n; ++k) {
          const double v = planes[c * kDelayStride + k];
          const size_t t = static_cast<size_t>(b) * step + k;
          // The tail of one block and the head of the next fall on the same t, so their weighted
          // parts are added. The middle belongs to one block alone and only needs its window
          // divided out.
          if (k < o || k >= step) {
            out[c][t] += v * masks->shape_ratio_a[k];
          } else {
            out[c][t] = v / masks->input_window[k];
          }
        }
    }
    return out;
  }

  std::unique_ptr<WindowMasks> masks;
  BlockContext context;
};

TEST(ChannelDelay, DelaysTheChosenChannelByAnExactWholeNumberOfSamples) {
  struct Case {
    float delay;
    float rate;
    int delayed_channel;
    int64_t samples;
  };
  const Case cases[] = {
      {0.01f, 44100.0f, 1, 441},
      {-0.01f, 44100.0f, 0, 441},
      {0.0005f, 48000.0f, 1, 24},
      {0.1f, 192000.0f, 1, 16383},  // asks for 19200, limited to the ring
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay);
    ChannelDelaySettings settings;
    settings.delay = c.delay;
    auto stage = std::make_unique<ChannelDelay>(&settings);
    DelayRun run(10, 256, c.rate);
    const int blocks = 40;
    const auto out = run.run(*stage, blocks);
    // Stops at the start of the last block, before its tail, which has no successor to complete
    // the cross-fade.
    const int64_t end = int64_t{blocks - 1} * run.context.step;
    for (int ch = 0; ch < 2; ++ch) {
      const int64_t shift = ch == c.delayed_channel ? c.samples : 0;
      for (int64_t t = run.context.overlap; t < end; ++t) {
        // The first block's head has no predecessor to cross-fade with.
        const int64_t u = t - shift;
        // The incomplete head moves with the delay: at 441 samples, t from 441 to 696 is skipped,
        // while earlier t must still be silent.
        if (u >= 0 && u < run.context.overlap) continue;
        ASSERT_NEAR(out[ch][t], delay_source(u, ch), 0.05) << "channel " << ch << " t " << t;
      }
    }
  }
}

TEST(ChannelDelay, BlockPassesUntouchedBelowOneSampleAndForNaN) {
  // At 44.1 kHz, 0.00001 s is 0.44 of a sample.
  for (float delay : {0.0f, 0.00001f, NAN}) {
    ChannelDelaySettings settings;
    settings.delay = delay;
    auto stage = std::make_unique<ChannelDelay>(&settings);
    DelayRun run(10, 256, 44100.0f);
    std::vector<float> planes(2 * kDelayStride);
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<float>(i % 97) - 40.0f;
    const std::vector<float> before = planes;
    stage->process(&run.context, planes.data());
    EXPECT_EQ(planes, before);
  }
}

}  // namespace
}  // namespace kalvora
