// The RF spectrum view that the SM.1268 mask filter keeps for the output
// monitor: FM lines against the Bessel functions, one analysis per hop, and
// a view that a reset leaves standing.

#include "dsp/clipper/sm1268_mask_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kalvora {
namespace {

std::unique_ptr<Sm1268MaskFilter> rf_filter(float rate) {
  auto filter = std::make_unique<Sm1268MaskFilter>(StageWorkspace{}, StageWorkspace{});
  filter->sample_rate = rate;
  return filter;
}

void feed_tone(Sm1268MaskFilter& filter, double amplitude, double frequency, int count) {
  for (int i = 0; i < count; ++i)
    filter.feed_rf_monitor(static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * i / filter.sample_rate)));
}

// A sine of frequency fm deviating the carrier by beta x fm puts lines of
// |J_n(beta)| at n x fm from the carrier (relative to the unmodulated
// carrier); full scale 32768 deviates by 75 kHz. Display point 122 is the
// carrier; the display table steps by 5000 / 4 Hz of carrier offset per
// point.
TEST(Sm1268RfMonitor, FmLinesFollowTheBesselFunctions) {
  const double fm = 20000.0;  // 16 display points
  for (double beta : {0.0, 1.0, 2.4048}) {
    auto filter = rf_filter(192000.0f);
    feed_tone(*filter, 32768.0 * beta * fm / 75000.0, fm, 2 * Sm1268MaskFilter::kRfFrame);
    ASSERT_GE(filter->rf_view_count(), 1);
    const float* view = filter->rf_display_peaks();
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
TEST(Sm1268RfMonitor, AnalysesOncePerHop) {
  auto filter = rf_filter(192000.0f);
  for (int i = 0; i < Sm1268MaskFilter::kRfHop - 1; ++i) filter->feed_rf_monitor(0.0f);
  EXPECT_EQ(filter->rf_view_count(), 0);
  filter->feed_rf_monitor(0.0f);
  EXPECT_EQ(filter->rf_view_count(), 1);
}

// The filter's reset raises its flag and nothing more: the display peaks
// only ever grow and the input ring keeps its samples, so the analysis after
// a reset continues from the samples fed before it.
TEST(Sm1268RfMonitor, ResetLeavesTheViewAndTheRingStanding) {
  const double fm = 20000.0;
  auto reset_one = rf_filter(192000.0f);
  auto untouched = rf_filter(192000.0f);
  const double amplitude = 32768.0 * 1.0 * fm / 75000.0;
  feed_tone(*reset_one, amplitude, fm, Sm1268MaskFilter::kRfFrame);
  feed_tone(*untouched, amplitude, fm, Sm1268MaskFilter::kRfFrame);
  const std::vector<float> before(reset_one->rf_display_peaks(),
                                  reset_one->rf_display_peaks() + Sm1268MaskFilter::kRfDisplayPoints);
  const int32_t views = reset_one->rf_view_count();
  ASSERT_GE(views, 1);

  reset_one->reset();
  EXPECT_EQ(reset_one->reset_flag(), 1);
  EXPECT_EQ(reset_one->rf_view_count(), views);
  for (int u = 0; u < Sm1268MaskFilter::kRfDisplayPoints; ++u) ASSERT_EQ(reset_one->rf_display_peaks()[u], before[u]) << u;

  // Silence after the reset: the next analyses still see the tone in the
  // ring, exactly as the filter that was never reset.
  for (int i = 0; i < Sm1268MaskFilter::kRfFrame; ++i) {
    reset_one->feed_rf_monitor(0.0f);
    untouched->feed_rf_monitor(0.0f);
  }
  EXPECT_EQ(reset_one->rf_view_count(), untouched->rf_view_count());
  for (int u = 0; u < Sm1268MaskFilter::kRfDisplayPoints; ++u)
    ASSERT_EQ(reset_one->rf_display_peaks()[u], untouched->rf_display_peaks()[u]) << u;
}

}  // namespace
}  // namespace kalvora
