// The SM.1268 mask steps of the 16x composite pass, judged from outside:
// the clipped block is encoded again, frequency-modulated onto a carrier
// and its RF spectrum measured far from the carrier.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "composite_rig.h"

namespace kalvora {
namespace {

using test::CompositeRig;

// Raises x (n samples) by `factor` through the FFT, keeping its amplitude.
std::vector<float> raised_by_fft(const std::vector<float>& x, int order, int factor_order) {
  const int n = 1 << order;
  const int m = n << factor_order;
  std::vector<float> s(static_cast<size_t>(m) + 2, 0.0f);
  fft_forward(x.data(), s.data(), fft_spec(order), nullptr);
  s[static_cast<size_t>(n)] = s[static_cast<size_t>(n) + 1] = 0.0f;  // no Nyquist bin to split
  std::vector<float> y(static_cast<size_t>(m) + 2, 0.0f);
  fft_inverse(s.data(), y.data(), fft_spec(order + factor_order), nullptr);
  for (float& v : y) v *= static_cast<float>(1 << factor_order);
  y.resize(static_cast<size_t>(m));
  return y;
}

// Share of the RF power farther than `offset_hz` from the carrier, for the
// composite of the clipped block at 75 kHz deviation for full modulation.
double far_power_share(const CompositeRig& rig, double offset_hz) {
  const int order = CompositeRig::kOrder;
  const int n = 1 << order;
  std::vector<float> l(rig.clip.output.begin(), rig.clip.output.begin() + n);
  std::vector<float> r(rig.clip.output.begin() + kPlaneStride, rig.clip.output.begin() + kPlaneStride + n);
  const std::vector<float> l4 = raised_by_fft(l, order, 2);
  const std::vector<float> r4 = raised_by_fft(r, order, 2);
  std::vector<float> c4(static_cast<size_t>(4 * n));
  for (int m = 0; m < 4 * n; ++m) {
    c4[m] = (l4[m] + r4[m]) + (l4[m] - r4[m]) * rig.mpx->subcarrier[m] +
            2.0f * rig.mpx->additive[m] * rig.composite_masks->input_window[m];
  }
  const std::vector<float> c16 = raised_by_fft(c4, order + 2, 2);
  const int total = 16 * n;
  const double rate = 16.0 * CompositeRig::kRate;
  const double carrier = rate / 4.0;
  std::vector<float> rf(static_cast<size_t>(total) + 2, 0.0f);
  double phase = 0.0;
  for (int m = 0; m < total; ++m) {
    phase += 2.0 * M_PI * (carrier + 75000.0 * c16[m] / 65536.0) / rate;
    const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * m / total);
    rf[m] = static_cast<float>(hann * std::cos(phase));
  }
  std::vector<float> s(static_cast<size_t>(total) + 2);
  fft_forward(rf.data(), s.data(), fft_spec(order + 4), nullptr);
  double far = 0.0, all = 0.0;
  for (int k = 0; k <= total / 2; ++k) {
    const double p = static_cast<double>(s[2 * k]) * s[2 * k] + static_cast<double>(s[2 * k + 1]) * s[2 * k + 1];
    all += p;
    if (std::fabs(k * rate / total - carrier) > offset_hz) far += p;
  }
  return far / all;
}

double clip_and_measure(bool mask, double offset_hz) {
  CompositeRig rig;
  rig.mpx->mask_enabled = mask ? 1 : 0;
  // Loud with strong highs in the difference signal: wide FM sidebands.
  auto loud = [](int t, int channel) {
    const float x = static_cast<float>(t) / CompositeRig::kRate;
    const float side = channel == 0 ? 1.0f : -1.0f;
    return 40000.0f * std::sin(6.2831853f * 220.0f * x) + side * 25000.0f * std::sin(6.2831853f * 9100.0f * x) +
           side * 20000.0f * std::sin(6.2831853f * 14300.0f * x + 0.5f);
  };
  rig.clip.load(0, [&](int t) { return loud(t, 0); });
  rig.clip.load(1, [&](int t) { return loud(t, 1); });
  rig.run(true);
  rig.run(true);
  return far_power_share(rig, offset_hz);
}

TEST(ClipStereoMask, TheMaskLowersTheRfPowerFarFromTheCarrier) {
  for (const double offset : {100000.0, 150000.0}) {
    const double off = clip_and_measure(false, offset);
    const double on = clip_and_measure(true, offset);
    EXPECT_LT(on, 0.8 * off) << offset;
  }
}

}  // namespace
}  // namespace kalvora
