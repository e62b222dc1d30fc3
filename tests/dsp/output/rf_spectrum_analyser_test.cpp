#include "dsp/output/rf_spectrum_analyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kalvora {
namespace {

// A sine of frequency fm deviating the carrier by beta x fm puts lines of
// |J_n(beta)| at n x fm from the carrier (relative to the unmodulated
// carrier); full scale 32768 deviates by 75 kHz. Display point 122 is the
// carrier; the display table steps by 5000 / 4 Hz of carrier offset per
// point.
TEST(RfSpectrumAnalyser, FmLinesFollowTheBesselFunctions) {
  const float rate = 192000.0f;
  const double fm = 20000.0;  // 16 display points
  for (double beta : {0.0, 1.0, 2.4048}) {
    auto analyser = std::make_unique<RfSpectrumAnalyser>(StageWorkspace{});
    analyser->sample_rate = rate;
    const double amplitude = 32768.0 * beta * fm / 75000.0;
    for (int i = 0; i < 2 * RfSpectrumAnalyser::kFrame; ++i)
      analyser->feed(static_cast<float>(amplitude * std::sin(2.0 * M_PI * fm * i / rate)));
    ASSERT_GE(analyser->view_count(), 1);
    const float* view = analyser->display_peaks();
    for (int n = 0; n <= 3; ++n) {
      const double expected = std::fabs(std::cyl_bessel_j(static_cast<double>(n), beta));
      EXPECT_NEAR(view[122 + 16 * n], expected, 0.03) << beta << " line " << n;
      EXPECT_NEAR(view[122 - 16 * n], expected, 0.03) << beta << " line -" << n;
    }
    // Far from the carrier nothing shows.
    EXPECT_LT(view[0], 0.01);
    EXPECT_LT(view[244], 0.01);
  }
}

// Nothing is analysed before a hop of samples has arrived.
TEST(RfSpectrumAnalyser, AnalysesOncePerHop) {
  auto analyser = std::make_unique<RfSpectrumAnalyser>(StageWorkspace{});
  analyser->sample_rate = 192000.0f;
  for (int i = 0; i < RfSpectrumAnalyser::kHop - 1; ++i) analyser->feed(0.0f);
  EXPECT_EQ(analyser->view_count(), 0);
  analyser->feed(0.0f);
  EXPECT_EQ(analyser->view_count(), 1);
}

}  // namespace
}  // namespace kalvora
