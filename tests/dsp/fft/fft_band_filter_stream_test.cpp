// The FFT band filter fed sample by sample: short-time frames that rebuild
// their input N pairs later.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/fft/fft_band_filter.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

// Pushes interleaved left and right samples through the filter one at a time and compares the
// output with the input N pairs, or 2N floats, earlier. StreamRig keeps one filter for a whole
// run, so the frames build up across calls, and a new rig starts from an empty history. The
// cut-off is set after the rig is built and before the first sample. The destructor drops the
// filter before freeing the workspace it uses.
struct StreamRig {
  explicit StreamRig(int32_t order) : shared(65536) {
    init_fft_tables();
    workspace = make_stage_workspace(true);
    filter = std::make_unique<FftBandFilter>(workspace, order, shared.data(), nullptr);
    filter->set_fft_order(order, 8);
    filter->sample_rate = 48000.0f;
  }
  ~StreamRig() {
    filter.reset();
    free_stage_workspace(workspace);
  }
  std::vector<float> run(const std::vector<float>& input) {
    std::vector<float> out(input.size());
    for (size_t i = 0; i < input.size(); ++i) out[i] = filter->push_sample(input[i]);
    return out;
  }
  std::vector<float> shared;
  StageWorkspace workspace{};
  std::unique_ptr<FftBandFilter> filter;
};

std::vector<float> stream_pairs(int32_t pairs, double dc, double low_hz, double high_hz) {
  std::vector<float> x(2 * static_cast<size_t>(pairs));
  for (int32_t t = 0; t < pairs; ++t)
    for (int32_t c = 0; c < 2; ++c) {
      const double w = 2.0 * std::numbers::pi * t / 48000.0;
      x[2 * t + c] = static_cast<float>(dc * (c ? -1.0 : 1.0) + 1000.0 * std::sin(w * low_hz + c) +
                                        300.0 * std::sin(w * high_hz));
    }
  return x;
}

TEST(FftBandFilterStream, OpenCurveRebuildsTheInputExactlyNPairsLater) {
  for (int32_t order : {9, 10}) {
    SCOPED_TRACE(order);
    StreamRig rig(order);
    rig.filter->cutoff() = 100000.0f;
    const int32_t n = 1 << order, hop = n / 2;
    const std::vector<float> input = stream_pairs(6 * n, 250.0, 440.0, 9000.0);
    const std::vector<float> out = rig.run(input);
    // Silence lasts longer than the delay of N pairs, because the first frame is discarded: at
    // order 9 it is 2 x (1024 - 256) = 1536 floats, or 768 pairs. The stretch from there to 3N
    // pairs is not compared.
    const size_t silent = 2 * static_cast<size_t>(2 * n - hop);
    for (size_t i = 0; i < silent; ++i) ASSERT_NEAR(out[i], 0.0f, 1e-3) << i;
    // Frames after the discarded first one carry the input.
    for (size_t i = 2 * static_cast<size_t>(3 * n); i < out.size(); ++i)
      ASSERT_NEAR(out[i], input[i - 2 * n], 0.02) << i;
  }
}

TEST(FftBandFilterStream, CurveRemovesTheBandAboveTheStopFrequency) {
  StreamRig rig(10);
  rig.filter->cutoff() = 4000.0f;
  const int32_t n = 1024;
  const std::vector<float> input = stream_pairs(8 * n, 100.0, 300.0, 12000.0);
  // A high tone of 0 Hz is sin(0), so this is the same signal without its 12 kHz part.
  const std::vector<float> kept = stream_pairs(8 * n, 100.0, 300.0, 0.0);
  const std::vector<float> out = rig.run(input);
  // The even offset of 2n floats keeps left compared with left and right with right.
  for (size_t i = 2 * static_cast<size_t>(4 * n); i < out.size(); ++i)
    ASSERT_NEAR(out[i], kept[i - 2 * n], 0.5) << i;
}

}  // namespace
}  // namespace kalvora
