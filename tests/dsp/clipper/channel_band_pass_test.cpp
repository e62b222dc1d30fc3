// The band pass's whole-block limit acts bin by bin: a bin more than the
// block limit times the reference's same bin comes out at that bound, even
// beside a louder partial that the signal and the reference share; a bin the
// reference does not carry at all is silenced. Both the block's one gain per
// bin and the form that runs it as a line over the block give those levels.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <ostream>
#include <vector>

#include "dsp/clipper/clip_channel.h"
#include "platform/fft.h"
#include "stage/stage_workspace.h"
#include "stage/window.h"

namespace kalvora {
namespace {

constexpr int kOrder = 12;
constexpr int kN = 1 << kOrder;
constexpr float kBlockLimit = 1.125f;
// Far above anything the second frame clip could meet, so that only the
// first frame clip and the whole-block limit act.
constexpr float kFrameLimit = 100.0f;

// Tones on whole bins of the block, so that each is one bin of its spectrum.
// Two loud ones a few 256-point frame bins apart (bins 128 and 176, frame
// bins 8 and 11) keep the frame ceilings between them high, so the first
// frame clip leaves the partials there as they are: bin 154 (shared) and
// bin 152, the one the reference holds quieter.
constexpr int kLoudLow = 128;
constexpr int kLoudHigh = 176;
constexpr int kShared = 154;
constexpr int kTested = 152;
constexpr double kLoud = 12000.0;
constexpr double kSharedLevel = 3000.0;
constexpr double kTestedLevel = 1000.0;

double tone(int bin, double amplitude, int i, double phase) {
  return amplitude * std::cos(2.0 * std::numbers::pi * bin * i / kN + phase);
}

std::vector<float> block(double tested_level) {
  std::vector<float> x(kN + 2, 0.0f);
  for (int i = 0; i < kN; ++i) {
    x[i] = static_cast<float>(tone(kLoudLow, kLoud, i, 0.3) + tone(kLoudHigh, kLoud, i, 1.9) +
                              tone(kShared, kSharedLevel, i, 0.7) + tone(kTested, tested_level, i, 2.4));
  }
  return x;
}

// Amplitude of the whole-bin tone `bin` in x (kN samples).
double amplitude_at(const std::vector<float>& x, int bin) {
  std::complex<double> sum = 0.0;
  for (int i = 0; i < kN; ++i) sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * bin * i / kN);
  return 2.0 * std::abs(sum) / kN;
}

struct LimitCase {
  const char* name;
  double reference_level;  // of the tested bin; the signal holds kTestedLevel there
  double expected;         // what the tested bin comes out at
  double tolerance;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class ChannelBandPassLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ChannelBandPassLimit, TestedBinTakesItsOwnLimit) {
  const LimitCase& c = GetParam();
  init_fft_tables();
  StageWorkspace workspace = make_stage_workspace(true);
  {
    ClipChannel channel(workspace);
    channel.set_fft_order(kOrder);
    std::vector<float> window(ClipChannel::kBandPassFrame);
    make_window(window.data(), ClipChannel::kBandPassFrame, ClipChannel::kBandPassFrame / 2);
    for (float& v : window) v = std::sqrt(v);
    const std::vector<float> flat(kN, 1.0f);
    for (const float spread : {0.0f, ClipChannel::band_pass_trend_spread(flat.data(), flat.data(), kN)}) {
      std::vector<float> signal = block(kTestedLevel);
      std::vector<float> reference = block(c.reference_level);
      const BandPassLimits limits{.single_stage = false,
                                  .block_limit = kBlockLimit,
                                  .frame_limit = kFrameLimit,
                                  .trend_spread = spread};
      channel.spectral_band_pass(signal.data(), reference.data(), window.data(), limits, true);
      const char* form = spread > 0.0f ? "gain as a line over the block" : "one gain over the block";
      EXPECT_NEAR(amplitude_at(signal, kTested), c.expected, c.tolerance) << form;
      // The partial beside it, not over its limit, and the loud ones pass.
      EXPECT_NEAR(amplitude_at(signal, kShared), kSharedLevel, 0.01 * kSharedLevel) << form;
      EXPECT_NEAR(amplitude_at(signal, kLoudLow), kLoud, 0.01 * kLoud) << form;
    }
  }
  free_stage_workspace(workspace);
}

// Over its limit: 1.125 x 200 = 225, though the bins round it (bins 150 to
// 154) hold (200² + 3000²) / (1000² + 3000²) of the signal's energy there,
// a ratio whose root times 1.125 is above 1. Not over it: 1000 is under
// 1.125 x 950. A reference silent there silences the bin.
const LimitCase kLimitCases[] = {
    {"over_its_limit_beside_a_shared_partial", 200.0, kBlockLimit * 200.0, 0.02 * kBlockLimit * 200.0},
    {"reference_silent_there", 0.0, 0.0, 2.0},
    {"under_its_limit", 950.0, kTestedLevel, 0.01 * kTestedLevel},
};

INSTANTIATE_TEST_SUITE_P(Bins, ChannelBandPassLimit, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora
