// IIR high-pass: its coefficient table and its block processing.

#include "dsp/fft/iir_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "settings/filter_group_settings.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora {
namespace {

constexpr int32_t kIirTestStride = 6144;

// Window tables and a 44.1 kHz block context of 2^order samples.
struct BlockRig {
  BlockRig(int32_t order, int32_t overlap) : masks(std::make_unique<WindowMasks>()), context(masks.get(), nullptr) {
    context.block_length = 1 << order;
    context.overlap = overlap;
    context.second_overlap = overlap;
    context.fft_order = order;
    context.sample_rate = 44100.0f;
    context.refresh(0);
  }
  std::unique_ptr<WindowMasks> masks;
  BlockContext context;
};

double iir_magnitude(const IirCoefficientSet& set, int32_t order, double f, double fs) {
  const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
  std::complex<double> h = set.gain;
  for (int32_t s = 0; s < order / 2; ++s)
    h *= (1.0 - 2.0 * z + z * z) / (1.0 + set.a[2 * s + 1] * z + set.a[2 * s] * z * z);
  return std::abs(h);
}

TEST(IirStage, DesignedOrderTwoRowsReproduceTheReferenceSets) {
  struct Row {
    int32_t quantised;
    double gain, a2, a1;
  };
  const Row rows[] = {
      {5, 0.999691514947719, 0.9993831419609577, -1.999382917829919},
      {100, 0.9947587148734152, 0.9895497521013461, -1.989485107392315},
      {380, 0.9803810194253731, 0.9612138185494921, -1.960310259152001},
      {600, 0.969077323725682, 0.9392749737916253, -1.937034321111103},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.quantised);
    const IirCoefficientSet& set = IirStage::table_set(2, row.quantised);
    // To the last bits of the printed values.
    EXPECT_NEAR(set.gain, row.gain, 1e-15);
    EXPECT_NEAR(set.a[0], row.a2, 1e-15);
    EXPECT_NEAR(set.a[1], row.a1, 1e-15);
    EXPECT_EQ(set.a[2], 0.0);
  }
  // The 600 Hz set: about 3.5 dB down at 300 Hz, flat from about 600 Hz.
  const IirCoefficientSet& top = IirStage::table_set(2, 600);
  EXPECT_NEAR(20.0 * std::log10(iir_magnitude(top, 2, 300.0, 44100.0)), -3.5, 0.1);
  EXPECT_NEAR(iir_magnitude(top, 2, 600.0, 44100.0), 1.0, 0.01);
}

TEST(IirStage, EveryTableSetIsAStableHighPassWithUnityGainAtNyquist) {
  int32_t previous = 0;
  for (int32_t q = 5; q <= 600; ++q) {
    if (IirStage::quantise_cutoff(static_cast<float>(q)) != q) continue;
    for (int32_t order : {2, 4, 6, 8}) {
      SCOPED_TRACE(testing::Message() << "q " << q << " order " << order);
      const IirCoefficientSet& set = IirStage::table_set(order, q);
      for (int32_t s = 0; s < order / 2; ++s) {
        const double a2 = set.a[2 * s], a1 = set.a[2 * s + 1];
        ASSERT_LT(a2, 1.0);  // poles inside the unit circle
        ASSERT_LT(std::fabs(a1), 1.0 + a2);
      }
      ASSERT_NEAR(iir_magnitude(set, order, 22050.0, 44100.0), 1.0, 1e-9);
      ASSERT_LT(iir_magnitude(set, order, q / 4.0, 44100.0), 0.5);
      ASSERT_GT(iir_magnitude(set, order, q * 4.0, 44100.0), 0.9);
    }
    EXPECT_GT(q, previous);
    previous = q;
  }
}

TEST(IirStage, CutoffQuantisationFollowsTheGrid) {
  struct Case {
    float x;
    int32_t q;
  };
  const Case cases[] = {{0.0f, 5},     {2.4f, 5},     {7.4f, 5},     {7.5f, 10},   {97.4f, 95},
                        {97.5f, 100},  {99.9f, 100},  {104.9f, 100}, {105.0f, 110}, {389.9f, 380},
                        {390.0f, 400}, {579.9f, 560}, {580.0f, 600}, {1e9f, 600},  {NAN, 5},
                        {-50.0f, 5}};
  for (const Case& c : cases) EXPECT_EQ(IirStage::quantise_cutoff(c.x), c.q) << c.x;

  // At 48 kHz, 100 Hz is looked up as 91.9 Hz: the 90 Hz set.
  OutputFilterGroup settings;
  settings.nonlinear_highpass_order = 2;
  auto stage = std::make_unique<IirStage>(&settings);
  stage->sample_rate = 48000.0f;
  stage->design_iir_coefficients(100.0f, 2);
  EXPECT_EQ(stage->coefficients.gain, IirStage::table_set(2, 90).gain);
  // Orders outside the choices use the nearest set that exists.
  stage->design_iir_coefficients(100.0f, 99);
  EXPECT_EQ(stage->filter_order, 8);
  stage->design_iir_coefficients(100.0f, -3);
  EXPECT_EQ(stage->filter_order, 2);
}

// The stage over overlapping windowed blocks gives the same stream as one
// continuous run of the cascade.
TEST(IirStage, BlocksJoinIntoOneContinuousFilterRun) {
  const int32_t order = 10, n = 1 << order, overlap = 256, step = n - overlap;
  const BlockRig rig(order, overlap);
  const WindowMasks* masks = rig.masks.get();
  const BlockContext& context = rig.context;

  OutputFilterGroup settings;
  settings.nonlinear_highpass_order = 4;
  auto stage = std::make_unique<IirStage>(&settings);
  stage->frequency = 200.0f;
  auto source = [](int64_t t, int c) {
    return static_cast<float>(2000.0 + 800.0 * std::sin(0.003 * t + c) + 500.0 * std::sin(0.4 * t));
  };
  const int blocks = 12;
  std::vector<double> out(static_cast<size_t>(blocks + 1) * step, 0.0);
  std::vector<float> planes(2 * kIirTestStride);
  uint8_t order_flag = 0;
  for (int b = 0; b < blocks; ++b) {
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < n; ++k) planes[c * kIirTestStride + k] = source(int64_t{b} * step + k, c) * masks->input_window[k];
    stage->process(&context, planes.data(), 2, &order_flag);
    for (int k = 0; k < n; ++k) {
      const double v = planes[k] - 1e-10;
      const size_t t = static_cast<size_t>(b) * step + k;
      if (k < overlap || k >= step) {
        out[t] += v * masks->shape_ratio_a[k];
      } else {
        out[t] = v / masks->input_window[k];
      }
    }
  }
  // Reference: the table set run in double precision over the stream.
  const IirCoefficientSet& set = IirStage::table_set(4, 200);
  double w[4] = {};
  for (int64_t t = 0; t < int64_t{blocks - 1} * step; ++t) {
    // The first block's head is its own signal, but for the few samples whose
    // window is too small to take out: there the cross-fade with the (silent)
    // block before it stands in.
    const double fade = t < overlap && masks->input_window[t] < 0.03f
                            ? masks->shape_ratio_a[t] * masks->input_window[t]
                            : 1.0;
    double y = set.gain * source(t, 0) * fade;
    for (int s = 0; s < 2; ++s) {
      const double v = y - set.a[2 * s] * w[2 * s] - set.a[2 * s + 1] * w[2 * s + 1];
      y = w[2 * s] - 2.0 * w[2 * s + 1] + v;
      w[2 * s] = w[2 * s + 1];
      w[2 * s + 1] = v;
    }
    if (t >= overlap) {
      ASSERT_NEAR(out[t], y, 0.05) << t;
    }
  }
}

// Over the overlap a plane that carries the block window is filtered as the
// block's own samples, the window taken out: what the last block held past
// the point its state was kept at does not reach this block's head. A plane
// made in the block (the bass enhancer's added bass), which carries no
// window, is filtered as the cross-fade of both blocks there: the head hears
// the last block's tail at its frame weight. A change to that tail at 10 kHz,
// where the 20 Hz high-pass passes it untouched, shows which.
TEST(IirStage, OverlapHearsTheLastTailOnlyForPlanesWithoutTheWindow) {
  const int32_t order = 10, n = 1 << order, overlap = 256, step = n - overlap;
  const BlockRig rig(order, overlap);
  const WindowMasks* masks = rig.masks.get();
  const BlockContext& context = rig.context;
  const float* w = masks->input_window;
  const float* v = masks->shape_ratio_a;
  const auto change = [](int32_t k) {
    return 3000.0f * std::sin(2.0f * std::numbers::pi_v<float> * 10000.0f * static_cast<float>(k) / 44100.0f);
  };
  for (const bool windowed : {true, false}) {
    SCOPED_TRACE(windowed ? "windowed plane" : "plane without the window");
    std::vector<float> head[2];
    for (int run = 0; run < 2; ++run) {
      OutputFilterGroup settings;
      settings.nonlinear_highpass_order = 4;
      auto stage = std::make_unique<IirStage>(&settings);
      stage->windowed_input = windowed;
      stage->frequency = 20.0f;
      uint8_t order_flag = 0;
      std::vector<float> plane(kIirTestStride, 0.0f);
      for (int32_t k = 0; k < n; ++k) plane[k] = 1000.0f * std::sin(0.01f * static_cast<float>(k)) * w[k];
      // The second run's first block differs only past the point where the
      // next block begins.
      if (run == 1)
        for (int32_t k = step; k < n; ++k) plane[k] += change(k);
      stage->process(&context, plane.data(), 1, &order_flag);
      for (int32_t k = 0; k < n; ++k) plane[k] = 1000.0f * std::sin(0.01f * static_cast<float>(k + step)) * w[k];
      stage->process(&context, plane.data(), 1, &order_flag);
      head[run].assign(plane.begin(), plane.begin() + overlap);
    }
    for (int32_t i = 0; i < overlap; ++i) {
      const float heard = head[1][i] - head[0][i];
      const float tail = windowed && w[i] >= 0.03f ? 0.0f : change(step + i) * v[step + i] * w[i];
      ASSERT_NEAR(heard, tail, 0.01f * 3000.0f) << i;
    }
  }
}

TEST(IirStage, RunawayStateRecoversAtTheNextBlock) {
  const BlockRig rig(9, 128);
  const BlockContext& context = rig.context;
  OutputFilterGroup settings;
  auto stage = std::make_unique<IirStage>(&settings);
  stage->frequency = 50.0f;
  std::vector<float> planes(kIirTestStride, 0.0f);
  planes[300] = NAN;  // poisons the state before the block's rewind point
  uint8_t order_flag = 0;
  stage->process(&context, planes.data(), 1, &order_flag);
  EXPECT_EQ(order_flag, 1);
  EXPECT_TRUE(std::isnan(planes[400]));
  std::fill(planes.begin(), planes.end(), 0.0f);
  stage->process(&context, planes.data(), 1, &order_flag);
  EXPECT_EQ(order_flag, 0);
  for (int32_t i = 0; i < 512; ++i) ASSERT_NEAR(planes[i], 0.0f, 1e-6f) << i;
}

}  // namespace
}  // namespace kalvora
