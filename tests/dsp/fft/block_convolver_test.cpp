// The block convolver in the chain's framing (blocks under the input window,
// half overlapping, joined by the output's cross-fade) is one linear filter:
// what comes out is the direct convolution of the signal with the kernel it
// keeps. A kernel that leads and lags by different reaches, and taps past
// what the convolver keeps on each side, show which side each reach is.

#include "dsp/fft/block_convolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "platform/fft.h"
#include "stage/block_context.h"
#include "stage/stage_workspace.h"
#include "stage/window_masks.h"

namespace kalvora {
namespace {

struct Tap {
  int32_t lag;  // samples after the input sample it scales; negative: before it (a lead)
  double gain;
  bool kept;  // within the reach the convolver keeps on its side
};

struct ConvolverCase {
  const char* name;
  int32_t order;
  bool symmetric;
  std::vector<Tap> taps;
};

void PrintTo(const ConvolverCase& c, std::ostream* os) { *os << c.name; }

// What the output makes of `signal` with the convolver on each block, as the
// chain frames it.
std::vector<double> run_blocks(BlockConvolver& convolver, int32_t order, const std::vector<double>& signal) {
  const int32_t n = 1 << order, overlap = n / 2, hop = n - overlap;
  auto masks = std::make_unique<WindowMasks>();
  BlockContext context(masks.get(), nullptr);
  context.block_length = n;
  context.overlap = context.second_overlap = overlap;
  context.fft_order = order;
  context.sample_rate = 44100.0f;
  masks->update(context, 0);
  std::vector<double> out(signal.size(), 0.0);
  std::vector<float> plane(6144, 0.0f);
  uint8_t order_flag = 0;
  for (size_t start = 0; start + n <= signal.size(); start += hop) {
    for (int32_t i = 0; i < n; ++i) plane[i] = static_cast<float>(signal[start + i]) * masks->input_window[i];
    EXPECT_TRUE(convolver.process(&context, plane.data(), 1, &order_flag));
    for (int32_t i = 0; i < n; ++i) out[start + i] += double(plane[i]) * masks->shape_ratio_a[i];
  }
  return out;
}

class BlockConvolverFilter : public ::testing::TestWithParam<ConvolverCase> {};

TEST_P(BlockConvolverFilter, JoinedBlocksAreTheDirectConvolutionWithTheKeptTaps) {
  const ConvolverCase& c = GetParam();
  init_fft_tables();
  const int32_t n = 1 << c.order;
  // The circular response of a block, time 0 first, leads wrapped to the end.
  std::vector<float> circular(n, 0.0f);
  for (const Tap& tap : c.taps) circular[(tap.lag + n) % n] += static_cast<float>(tap.gain);

  // White noise at some thousands RMS, 16-bit scale.
  std::mt19937 generator(11u);
  std::normal_distribution<double> noise(0.0, 4000.0);
  std::vector<double> signal(static_cast<size_t>(24 * n));
  for (double& x : signal) x = noise(generator);

  StageWorkspace workspace = make_stage_workspace(true);
  std::vector<double> out;
  {
    auto convolver = std::make_unique<BlockConvolver>(workspace);
    convolver->set_response(circular.data(), c.order, c.symmetric);
    ASSERT_EQ(convolver->response_order(), c.order);
    out = run_blocks(*convolver, c.order, signal);
  }
  free_stage_workspace(workspace);

  // Past the first blocks, whose past is silence, and before the last,
  // which no later block completes.
  double error = 0.0, reference = 0.0;
  for (size_t t = 4 * static_cast<size_t>(n); t < signal.size() - 2 * static_cast<size_t>(n); ++t) {
    double expected = 0.0;
    for (const Tap& tap : c.taps)
      if (tap.kept) expected += tap.gain * signal[t - tap.lag];
    error += (out[t] - expected) * (out[t] - expected);
    reference += expected * expected;
  }
  // The float transforms' rounding stays over 100 dB under the output; a
  // tap dropped, or one kept past its reach, leaves a tenth or more.
  EXPECT_LT(std::sqrt(error / reference), 1e-5);
}

// A response that is not real (the phase rotator's) keeps its causal part
// to three quarters of the block and its lead to the block's last sixteenth,
// fading out by the eighth; a real one keeps both sides to the block's
// eighth, fading out by the quarter. Taps sit where the reach is whole or
// nothing, none in the fades.
const ConvolverCase kConvolverCases[] = {
    {"LeadAndLag1024", 10, false,
     {{0, 0.5, true},
      {3, -0.25, true},
      {200, 0.2, true},
      {700, -0.1, true},
      {-1, 0.3, true},
      {-40, -0.15, true},
      {-64, 0.1, true},
      {-200, 0.2, false}}},
    {"LeadAndLag4096", 12, false,
     {{0, 0.6, true},
      {900, 0.2, true},
      {3000, -0.1, true},
      {-7, 0.3, true},
      {-256, -0.2, true},
      {-600, 0.15, false}}},
    {"Even1024", 10, true,
     {{0, 0.5, true},
      {5, 0.2, true},
      {-5, 0.2, true},
      {128, -0.1, true},
      {-128, -0.1, true},
      {400, 0.2, false},
      {-400, 0.2, false}}},
};

INSTANTIATE_TEST_SUITE_P(Kernels, BlockConvolverFilter, ::testing::ValuesIn(kConvolverCases),
                         [](const ::testing::TestParamInfo<ConvolverCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora
