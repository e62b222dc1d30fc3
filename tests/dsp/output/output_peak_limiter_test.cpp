#include "dsp/output/output_peak_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/output/output_stage.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"
#include "support/true_peak.h"

namespace kalvora {
namespace {

constexpr int kLimiterStride = OutputStage::kPlaneStride;
constexpr int kLimiterWide = OutputStage::kWidePlaneStride;
constexpr float kLimiterRate = 44100.0f;
constexpr double kTwoPi = 6.283185307179586;

// Samples at 0.92 of full scale, true peaks at 1.3: only a 4x measurement
// sees them.
float intersample_peaks(int t, int c) {
  const double quarter = 1.5707963267948966;
  return static_cast<float>(1.3 * 32767.0 * std::sin(quarter * t + 0.785398 + quarter * c));
}

// Bass, mid tones and decaying high bursts, peaking near 1.7 x full scale.
float music_like(int t, int c) {
  const double s = t / static_cast<double>(kLimiterRate);
  const double burst_phase = std::fmod(s * 3.1 + 0.2 * c, 1.0);
  const double burst = std::exp(-burst_phase * 9.0);
  return static_cast<float>(14000.0 * std::sin(kTwoPi * 62.0 * s + c) + 11000.0 * std::sin(kTwoPi * 441.0 * s) +
                            8000.0 * std::sin(kTwoPi * 2960.0 * s + 0.5 * c) +
                            22000.0 * burst * std::sin(kTwoPi * (9100.0 + 300.0 * c) * s));
}

// The chain's last stage and the main output path as the engine runs them:
// blocks windowed as the input ring delivers them, the limiter's gains handed
// to the path as its per-sample ceilings.
struct LimitedPath {
  LimitedPath(int32_t order, int32_t overlap)
      : masks(std::make_unique<WindowMasks>()),
        output_masks(std::make_unique<WindowMasks>()),
        context(masks.get(), nullptr),
        output_context(output_masks.get(), nullptr),
        limiter(std::make_unique<OutputPeakLimiter>(StageWorkspace{}, nullptr)),
        path(std::make_unique<OutputStage>(StageWorkspace{}, nullptr)),
        planes(8 * kLimiterStride, 0.0f) {
    n = 1 << order;
    hop = n - overlap;
    context.block_length = n;
    context.overlap = overlap;
    context.second_overlap = overlap;
    context.fft_order = order;
    context.sample_rate = kLimiterRate;
    context.quality = 1.0f;
    context.refresh(0);
    output_context.block_length = n;
    output_context.sample_rate = kLimiterRate;
  }

  // Interleaved output of `blocks` blocks.
  template <class Signal>
  std::vector<float> run(int blocks, Signal&& signal, bool limited) {
    std::vector<float> out;
    for (int block = 0; block < blocks; ++block) {
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < n; ++k) planes[c * kLimiterStride + k] = signal(block * hop + k, c) * masks->input_window[k];
      limiter->process(context, planes.data(), nullptr, 2, false, nullptr, &order_flag);
      path->ceiling_enabled = limited ? 1 : 0;
      path->process(context, output_context, planes.data(), limiter->gain[0], nullptr, 0, 0, nullptr, 1.0f, 0);
      for (int k = 0; k < hop; ++k)
        for (int c = 0; c < 2; ++c) out.push_back(path->gained[c * kLimiterWide + k]);
    }
    return out;
  }

  std::unique_ptr<WindowMasks> masks, output_masks;
  BlockContext context, output_context;
  std::unique_ptr<OutputPeakLimiter> limiter;
  std::unique_ptr<OutputStage> path;
  std::vector<float> planes;
  uint8_t order_flag = 0;
  int n = 0;
  int hop = 0;
};

double sample_peak(const std::vector<float>& out) {
  double peak = 0.0;
  for (float v : out) peak = std::max(peak, std::fabs(static_cast<double>(v)) / 32768.0);
  return peak;
}

// The true peak that an independent meter reads stays under the ceiling.
// The ceiling scales each true peak twice (presets were tuned with it), so a
// ceiling of 0.9 holds the peaks near 0.81: the 4x points are held at
// ceiling^2 x 32767 / 1.0013. A peak between two 4x points passes by up to
// 1 - cos(pi f / 4 fs) of a component at f: 1.4 % of the 9.4 kHz bursts,
// 0.4 of the music's peak, so 0.6 %; with the meter's 0.15 %, ceiling^2 x
// 1.006. Short windows let the gain fall within a few dozen samples and
// change this by less than 0.05 %.
TEST(OutputPeakLimiter, TruePeakStaysUnderTheCeiling) {
  struct Case {
    const char* name;
    float (*signal)(int, int);
    float ceiling;
    int32_t order, overlap;
    uint8_t short_windows = 0;
  };
  const Case cases[] = {{"intersample", intersample_peaks, 1.0f, 12, 1024},
                        {"music", music_like, 1.0f, 12, 1024},
                        {"music, ceiling 0.9", music_like, 0.9f, 12, 1024},
                        {"intersample, ceiling 0.9", intersample_peaks, 0.9f, 11, 512},
                        {"music, order 10", music_like, 1.0f, 10, 256},
                        {"music, short windows", music_like, 1.0f, 12, 2048, 1},
                        {"intersample, short windows", intersample_peaks, 1.0f, 12, 2048, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LimitedPath rig(c.order, c.overlap);
    const int blocks = 70000 / rig.hop;
    rig.limiter->true_peak_mode = 1;
    rig.limiter->short_windows = c.short_windows;
    rig.limiter->output_scale = 1.0013123f;
    rig.limiter->ceiling_positive = rig.limiter->ceiling_negative = c.ceiling;
    const double unlimited = test::interpolated_true_peak(LimitedPath(c.order, c.overlap).run(blocks, c.signal, false));
    ASSERT_GT(unlimited, 1.25);
    const double peak = test::interpolated_true_peak(rig.run(blocks, c.signal, true));
    EXPECT_LE(peak, c.ceiling * c.ceiling * 1.006);
    EXPECT_GT(peak, 0.9 * c.ceiling * c.ceiling) << "limited, not muted";
    EXPECT_LT(rig.limiter->min_gain_meter, 0.9f);
    EXPECT_GT(rig.limiter->peak_meter, 32768.0f);
  }
}

// Without the 4x measurement the limiter holds the samples themselves.
TEST(OutputPeakLimiter, PlainWayHoldsSamplePeaks) {
  LimitedPath rig(12, 1024);
  rig.limiter->output_scale = 1.0007019f;
  const std::vector<float> out = rig.run(20, music_like, true);
  EXPECT_LE(sample_peak(out), 1.0);
  EXPECT_GT(sample_peak(out), 0.9);
  // Intersample peaks pass: the samples of this signal are under full scale.
  LimitedPath second(12, 1024);
  EXPECT_LT(sample_peak(second.run(20, intersample_peaks, true)), 1.0);
}

// Only channel 0 takes the ceilings when asked: channel 1 is held at full
// scale, channel 0 at the ceiling (applied once: the plain way measures the
// samples unscaled).
TEST(OutputPeakLimiter, CeilingsOfTheFirstChannelOnly) {
  LimitedPath rig(12, 1024);
  rig.limiter->ceiling_positive = rig.limiter->ceiling_negative = 0.8f;
  rig.limiter->ceilings_first_channel_only = 1;
  const std::vector<float> out = rig.run(20, music_like, true);
  double peaks[2] = {};
  for (size_t i = 0; i < out.size(); ++i) peaks[i % 2] = std::max(peaks[i % 2], std::fabs(out[i]) / 32768.0);
  EXPECT_LE(peaks[0], 0.8 + 1e-3);
  EXPECT_GT(peaks[0], 0.75);
  EXPECT_LE(peaks[1], 1.0);
  EXPECT_GT(peaks[1], 0.9);
}

TEST(OutputPeakLimiter, WindowGeometryByOrderQualityAndMode) {
  struct Case {
    int32_t order;
    float quality;
    uint8_t true_peak, short_windows;
    bool composite;
    int32_t a_length, a_decimation, b_length, b_decimation;
  };
  const Case cases[] = {
      {12, 1.0f, 0, 0, false, 1024, 256, 512, 128},  {12, 1.0f, 1, 0, false, 1024, 256, 1024, 256},
      {12, 1.0f, 1, 0, true, 1024, 256, 2048, 512},  {11, 0.3f, 0, 0, false, 256, 32, 64, 16},
      {12, 1.0f, 0, 1, false, 512, 128, 32, 8},      {9, 1.0f, 1, 0, false, 256, 16, 128, 32},
  };
  for (const Case& c : cases) {
    LimitedPath rig(c.order, 1 << (c.order - 2));
    rig.context.quality = c.quality;
    rig.limiter->true_peak_mode = c.true_peak;
    rig.limiter->short_windows = c.short_windows;
    uint8_t order_flag = 0;
    rig.limiter->process(rig.context, rig.planes.data(), nullptr, 2, c.composite, nullptr, &order_flag);
    SCOPED_TRACE(::testing::Message() << "order " << c.order << " quality " << c.quality);
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(rig.limiter->window_a(ch).length, c.a_length);
      EXPECT_EQ(rig.limiter->window_a(ch).decimation, c.a_decimation);
      EXPECT_EQ(rig.limiter->window_b(ch).length, c.b_length);
      EXPECT_EQ(rig.limiter->window_b(ch).decimation, c.b_decimation);
    }
    EXPECT_EQ(order_flag, 1) << "the channel order toggles";
  }
}

// The composite way gives both channels one gain from the peaks of the
// composite (L + R, measured at half: a mono programme reads its own level).
TEST(OutputPeakLimiter, CompositeWayGivesBothChannelsOneGain) {
  LimitedPath rig(12, 1024);
  rig.limiter->true_peak_mode = 1;
  auto mono = [](int t, int) { return music_like(t, 0); };
  uint8_t order_flag = 0;
  float lowest = 1.0f;
  float loudest = 0.0f;
  for (int block = 0; block < 12; ++block) {
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < rig.n; ++k)
        rig.planes[c * kLimiterStride + k] = mono(block * rig.hop + k, c) * rig.masks->input_window[k];
    rig.limiter->process(rig.context, rig.planes.data(), nullptr, 2, true, nullptr, &order_flag);
    const float* g0 = rig.limiter->gain[0];
    const float* g1 = rig.limiter->gain[1];
    EXPECT_TRUE(std::equal(g0, g0 + rig.n, g1)) << block;
    // The first block's overlap joins silence; it is not what the gains hold.
    for (int k = block == 0 ? rig.n - rig.hop : 0; k < rig.hop; ++k) {
      lowest = std::min(lowest, g0[k]);
      loudest = std::max(loudest, std::fabs(mono(block * rig.hop + k, 0)) * g0[k]);
    }
  }
  // The programme peaks near 1.6 x full scale and is held at full scale.
  EXPECT_LT(lowest, 0.7f);
  EXPECT_LE(loudest, 32768.0f);
  EXPECT_GT(loudest, 30000.0f);
}

}  // namespace
}  // namespace kalvora
