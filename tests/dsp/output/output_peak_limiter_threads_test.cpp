// The output peak limiter's second channel on worker 1: the same gains and
// meters as on the calling thread alone, the plain way and the true-peak way,
// also when the worker refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/output/output_peak_limiter.h"
#include "platform/fft.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/stage_workspace.h"
#include "stage/window_masks.h"
#include "support/threaded_lanes.h"

namespace kalvora {
namespace {

using test::Lanes;

struct LimiterRun {
  std::vector<float> gains;
  std::vector<float> meters;
  int32_t started = 0;
  float smallest_gain = 1.0f;
};

// Six blocks of a loud chord, different in each channel and beyond full
// scale in places, through the limiter with the first channel's ceilings
// only, so that the channels' gains differ.
LimiterRun run_limiter(Lanes lanes, bool true_peak) {
  init_fft_tables();
  test::ThreadWorkspaces workspaces;
  auto masks = std::make_unique<WindowMasks>();
  BlockContext context(masks.get(), nullptr);
  const int32_t n = 4096, overlap = 1024;
  context.block_length = n;
  context.overlap = context.second_overlap = overlap;
  context.fft_order = 12;
  context.sample_rate = 44100.0f;
  context.quality = 1.0f;
  context.refresh(0);
  auto limiter = std::make_unique<OutputPeakLimiter>(workspaces.all[0], nullptr);
  test::ThreadedLanes jobs([&limiter](int32_t channel) { limiter->run_channel_job(channel); });
  if (lanes == Lanes::kThreadsRefused) jobs.refused[1] = true;
  limiter->use_split_jobs(lanes == Lanes::kNone ? nullptr : &jobs, 7, workspaces.all);
  limiter->use_workers = true;
  limiter->true_peak_mode = true_peak ? 1 : 0;
  limiter->ceilings_first_channel_only = 1;
  limiter->ceiling_positive = 0.8f;
  limiter->ceiling_negative = 0.7f;

  std::vector<float> planes(2 * kPlaneStride, 0.0f);
  uint8_t order_flag = 0;
  LimiterRun run;
  for (int32_t b = 0; b < 6; ++b) {
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(b * (n - overlap) + k);
        planes[c * kPlaneStride + k] = static_cast<float>(
            (26000.0 * std::sin(0.0213 * t + c) + 11000.0 * std::sin(0.71 * t * (c + 1))) * masks->input_window[k]);
      }
    limiter->process(context, planes.data(), nullptr, 2, false, nullptr, &order_flag);
    for (int32_t c = 0; c < 2; ++c) {
      run.gains.insert(run.gains.end(), limiter->gain[c], limiter->gain[c] + n);
      for (int32_t k = 0; k < n; ++k) run.smallest_gain = std::min(run.smallest_gain, limiter->gain[c][k]);
    }
    run.meters.insert(run.meters.end(), {limiter->peak_meter, limiter->min_gain_meter});
  }
  run.started = jobs.started;
  return run;
}

TEST(OutputPeakLimiterLanes, SecondChannelOnTheWorkerMatchesOneThread) {
  for (const bool true_peak : {false, true}) {
    SCOPED_TRACE(true_peak ? "true peak" : "plain");
    const LimiterRun serial = run_limiter(Lanes::kNone, true_peak);
    const LimiterRun threaded = run_limiter(Lanes::kThreads, true_peak);
    EXPECT_EQ(threaded.started, 6);
    EXPECT_EQ(threaded.gains, serial.gains);
    EXPECT_EQ(threaded.meters, serial.meters);
    EXPECT_EQ(run_limiter(Lanes::kThreadsRefused, true_peak).gains, serial.gains);
    EXPECT_LT(serial.smallest_gain, 0.9f) << "the limiter took gain off";
  }
}

}  // namespace
}  // namespace kalvora
