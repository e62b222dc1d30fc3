#include "dsp/output/output_band_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "settings/bs412_settings.h"

namespace kalvora {
namespace {

std::vector<float> calibration_tone(int32_t n, int32_t bin, float amplitude) {
  std::vector<float> x(n + 2, 0.0f);
  for (int32_t i = 0; i < n; ++i) x[i] = amplitude * static_cast<float>(std::cos(2.0 * M_PI * bin * i / n));
  return x;
}

// (cosine, sine) amplitudes of one bin.
std::pair<double, double> bin_parts(const float* x, int32_t n, int32_t bin) {
  double c = 0.0, s = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    c += x[i] * std::cos(2.0 * M_PI * bin * i / n);
    s += x[i] * std::sin(2.0 * M_PI * bin * i / n);
  }
  return {2.0 * c / n, 2.0 * s / n};
}

TEST(OutputBandFilter, DefaultsOnlyRemoveTheNyquistComponent) {
  FmCalibration record;
  OutputBandFilter filter(StageWorkspace{}, &record);
  const int32_t n = 1024;
  std::vector<float> x(n);
  uint32_t seed = 3;
  double nyquist = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    x[i] = static_cast<float>(seed >> 8) / 16777216.0f * 2000.0f - 1000.0f;
    nyquist += (i % 2 ? -1.0 : 1.0) * x[i];
  }
  std::vector<float> y(n + 2);
  filter.band_step(10, 44100.0f, x.data(), y.data());
  for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(y[i], x[i] - (i % 2 ? -1.0 : 1.0) * nyquist / n, 0.01) << i;
}

// Phase of the pilot point (19 kHz) at 0.5: the pilot is delayed by 90
// degrees, a cosine becomes a sine.
TEST(OutputBandFilter, PilotPhaseDelaysThePilot) {
  FmCalibration record;
  record.phases[10] = 0.5f;
  OutputBandFilter filter(StageWorkspace{}, &record);
  const int32_t n = 4096;
  const float rate = 40960.0f;  // 19 kHz at bin 1900
  const std::vector<float> x = calibration_tone(n, 1900, 1000.0f);
  std::vector<float> y(n + 2);
  filter.band_step(12, rate, x.data(), y.data());
  const auto [c, s] = bin_parts(y.data(), n, 1900);
  EXPECT_NEAR(c, 0.0, 0.5);
  EXPECT_NEAR(s, 1000.0, 0.5);
}

// Test mode 4 keeps the lower sideband: 23 to 33 kHz doubled, 43 to 53 kHz
// removed, below 19 kHz and above 57 kHz unchanged.
TEST(OutputBandFilter, TestModeFourIsolatesTheLowerSideband) {
  FmCalibration record;
  record.test_mode = 4;
  OutputBandFilter filter(StageWorkspace{}, &record);
  const int32_t n = 16384;
  const float rate = 4 * 44100.0f;
  struct Case {
    double hz, gain;
  };
  for (const Case& c : {Case{10000.0, 1.0}, Case{28000.0, 2.0}, Case{48000.0, 0.0}, Case{70000.0, 1.0}}) {
    const int32_t bin = static_cast<int32_t>(std::lround(c.hz * n / rate));
    const std::vector<float> x = calibration_tone(n, bin, 1000.0f);
    std::vector<float> y(n + 2);
    filter.band_step(14, rate, x.data(), y.data());
    const auto [cosine, sine] = bin_parts(y.data(), n, bin);
    EXPECT_NEAR(std::hypot(cosine, sine), 1000.0 * c.gain, 1.0) << c.hz;
  }
}

TEST(OutputBandFilter, TestToneModes) {
  const int32_t n = 256;
  std::vector<float> planes(2 * OutputBandFilter::kPlaneStride, 123.0f);
  FmCalibration record;
  OutputBandFilter filter(StageWorkspace{}, &record);
  EXPECT_EQ(filter.write_test_tone(planes.data(), 2, n, 64, 1.0f), 0);
  EXPECT_EQ(planes[0], 123.0f) << "mode 0 writes nothing";

  // Mode 3 at 33 kHz: the tone sits at its baseband 5 kHz, anti-phase.
  record.test_mode = 3;
  record.test_frequency_index = 14;
  std::vector<float> dummy(n + 2, 0.0f), out(n + 2);
  filter.band_step(8, 48000.0f, dummy.data(), out.data());  // sets the rate
  EXPECT_EQ(filter.write_test_tone(planes.data(), 2, n, 64, 0.5f), 1);
  for (int32_t q = 16; q < n; ++q) ASSERT_EQ(planes[OutputBandFilter::kPlaneStride + q], -planes[q]) << q;
  // Step i sits at ring position i - 32; where consecutive steps meet
  // consecutive positions, a sine of 5 kHz at 48 kHz satisfies
  // s[q - 1] + s[q + 1] = 2 cos(w) s[q].
  const double two_cos = 2.0 * std::cos(2.0 * M_PI * 5000.0 / 48000.0);
  for (int32_t q = 17; q < 222; ++q)
    ASSERT_NEAR(planes[q - 1] + planes[q + 1], two_cos * planes[q], 0.05) << q;
  double peak = 0.0;
  for (int32_t q = 0; q < n; ++q) peak = std::max(peak, std::fabs(static_cast<double>(planes[q])));
  EXPECT_NEAR(peak, 0.5 * 32767.0, 0.05 * 32767.0);

  // Mode 1 generates 33 kHz directly, above half the rate: the phase is held
  // and both planes carry a constant.
  record.test_mode = 1;
  filter.write_test_tone(planes.data(), 2, n, 64, 1.0f);
  const float held = static_cast<float>(std::sin(0.707) * 32767.0);
  EXPECT_FLOAT_EQ(planes[100], held);
  EXPECT_FLOAT_EQ(planes[OutputBandFilter::kPlaneStride + 100], held);
}

}  // namespace
}  // namespace kalvora
