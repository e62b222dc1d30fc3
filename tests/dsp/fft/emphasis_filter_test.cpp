// Emphasis filter responses against the first-order emphasis formulas.

#include "dsp/fft/emphasis_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/fft.h"
#include "settings/eq_curve.h"

namespace kalvora {
namespace {

// Measures the filter by sending an impulse through it and taking single DFT bins of the answer,
// and checks that de-emphasis undoes pre-emphasis on a two-channel block. EmphasisRig holds the
// curve slot and the workspace that its filters share, so a test sets the slot's mode, makes a
// filter, adjusts the filter's fields and then calls apply. The round trip also shows that apply
// flips the order byte it is given.
constexpr int32_t kEmphasisTestStride = 6144;

struct EmphasisRig {
  EmphasisRig() {
    init_fft_tables();
    workspace = make_stage_workspace(true);
  }
  // The tests declare the rig before the filters made from it, so the filters are destroyed first,
  // while the workspace and the slot they were given still exist.
  ~EmphasisRig() { free_stage_workspace(workspace); }
  std::unique_ptr<EmphasisFilter> make(int32_t direction, int32_t order, float rate) {
    auto filter = std::make_unique<EmphasisFilter>(workspace, direction, nullptr, &slot);
    filter->sample_rate = rate;
    filter->set_fft_order(order);
    return filter;
  }
  EqCurveSlot slot;
  StageWorkspace workspace{};
};

// Complex response of bin k from the filter's answer to an impulse.
std::complex<double> impulse_bin(const std::vector<float>& y, int32_t n, int32_t k) {
  // An impulse at t = 0 has the value 1 in every bin, so this sum is directly the filter's gain
  // and phase at k.
  std::complex<double> sum = 0.0;
  for (int32_t t = 0; t < n; ++t) sum += static_cast<double>(y[t]) * std::polar(1.0, -2.0 * std::numbers::pi * k * t / n);
  return sum;
}

TEST(EmphasisFilter, MagnitudeFollowsTheTimeConstant) {
  struct Case {
    const char* name;
    int32_t mode;
    uint8_t custom;
    float tau_us;
    int32_t direction;
    double expected_tau;  // seconds; 0 = flat
  };
  const Case cases[] = {
      {"50 us pre-emphasis", 0, 0, 0.0f, 1, 50e-6},
      {"75 us pre-emphasis", 1, 0, 0.0f, 1, 75e-6},
      {"50 us de-emphasis", 0, 0, 0.0f, 0, 50e-6},
      {"custom 25 us de-emphasis", 0, 1, 25.0f, 0, 25e-6},
      {"no emphasis", 2, 0, 0.0f, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmphasisRig rig;
    rig.slot.mode = c.mode;
    const int32_t order = 9, n = 1 << order;
    const float rate = 44100.0f;
    auto filter = rig.make(c.direction, order, rate);
    // Mode 0 alone means 50 us; with this flag set, the 25 us value has to win over the mode.
    filter->custom_tau_on = c.custom;
    filter->custom_tau_us = c.tau_us;
    std::vector<float> x(kEmphasisTestStride, 0.0f), y(kEmphasisTestStride, 0.0f);
    x[0] = 1.0f;
    uint8_t order_flag = 0;
    filter->apply(x.data(), y.data(), 1, &order_flag);
    EXPECT_EQ(x[0], 1.0f);  // source left untouched
    for (int32_t k = 0; k < n / 2; k += 7) {
      // Bin 35 is 3014.6 Hz, so 50 us gives w = 0.947 and s = 1.377: pre-emphasis must show 1.377
      // and de-emphasis 0.726. The flat case has w = 0 and expects 1.
      const double w = 2.0 * std::numbers::pi * k * rate / n * c.expected_tau;
      const double s = std::sqrt(1.0 + w * w);
      const double expected = c.direction ? s : 1.0 / s;
      const std::complex<double> h = impulse_bin(y, n, k);
      ASSERT_NEAR(h.real(), expected, 2e-5 * expected) << k;
      // A real gain means that the default form shifts no phase.
      ASSERT_NEAR(h.imag(), 0.0, 1e-5) << k;
    }
  }
}

TEST(EmphasisFilter, PreThenDeEmphasisRestoresTheBlockInPlace) {
  EmphasisRig rig;
  rig.slot.mode = 1;
  const int32_t order = 10, n = 1 << order;
  auto pre = rig.make(1, order, 48000.0f);
  auto de = rig.make(0, order, 48000.0f);
  std::vector<float> planes(2 * kEmphasisTestStride, 0.0f);
  for (int32_t c = 0; c < 2; ++c)
    for (int32_t t = 0; t < n; ++t)
      planes[c * kEmphasisTestStride + t] = static_cast<float>(3000.0 * std::sin(0.05 * t * (c + 1)) + 700.0 * std::sin(1.3 * t));
  const std::vector<float> before = planes;
  uint8_t order_flag = 0;
  // The two gains are s and 1 / s in each bin, so their product is 1 and the block must return
  // within rounding.
  pre->apply(planes.data(), planes.data(), 2, &order_flag);
  EXPECT_EQ(order_flag, 1);
  de->apply(planes.data(), planes.data(), 2, &order_flag);
  EXPECT_EQ(order_flag, 0);
  for (int32_t c = 0; c < 2; ++c)
    for (int32_t t = 0; t < n; ++t)
      ASSERT_NEAR(planes[c * kEmphasisTestStride + t], before[c * kEmphasisTestStride + t], 0.05) << c << " " << t;
}

TEST(EmphasisFilter, NonLinearPhaseDeEmphasisIsAFirstOrderLowPass) {
  EmphasisRig rig;
  rig.slot.mode = 0;  // 50 us: corner 3183 Hz
  const int32_t order = 10, n = 1 << order;
  const float rate = 44100.0f;
  auto filter = rig.make(0, order, rate);
  filter->non_linear_phase = 1;
  std::vector<float> y(kEmphasisTestStride, 0.0f);
  y[0] = 1.0f;
  uint8_t order_flag = 0;
  filter->apply(y.data(), y.data(), 1, &order_flag);
  EXPECT_EQ(filter->complex_on, 1);
  // Bin 74 is 3187 Hz, next to the corner, where the magnitude is about 0.707 and the phase about
  // -45 degrees.
  for (int32_t k : {1, 20, 74, 200, 400}) {
    const double f = static_cast<double>(k) * rate / n;
    const std::complex<double> analogue = 1.0 / std::complex<double>(1.0, f / 3183.0989);
    const std::complex<double> h = impulse_bin(y, n, k);
    EXPECT_NEAR(std::abs(h) / std::abs(analogue), 1.0, 0.02) << k;
    EXPECT_NEAR(std::arg(h), std::arg(analogue), 2e-2) << k;
  }
  // A real block can only hold a real value in bin n / 2, so the filter is expected to leave zero
  // there, not the analogue magnitude of about 0.14.
  EXPECT_NEAR(std::abs(impulse_bin(y, n, n / 2)), 0.0, 1e-5);
  // Pre-emphasis never takes the complex form.
  auto pre = rig.make(1, order, rate);
  pre->non_linear_phase = 1;
  pre->apply(y.data(), y.data(), 1, &order_flag);
  EXPECT_EQ(pre->complex_on, 0);
}

}  // namespace
}  // namespace kalvora
