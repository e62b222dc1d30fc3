// The engine's stage reset before the presets that write live settings:
// the latency back at "4096", the reset objects back at their start, and
// what their resets keep kept.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/clipper/sm1268_mask_filter.h"
#include "dsp/output/audio_tap_set.h"
#include "dsp/output/power_meter_60s.h"
#include "engine/audio_engine.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

// The power meter starts its minute over; the tap set's SM.1268 filter is
// reset too, and its reset keeps the RF view it has drawn (its peaks only
// grow) while raising its flag.
TEST(StageReset, LatencyPowerMeterAndTheTapSetsMaskFilter) {
  init_fft_tables();
  auto engine = std::make_unique<AudioEngine>();
  engine->configuration.latency_order = 9;

  PowerMeter60s& meter = *engine->power_meter;
  meter.rate = 44100.0f;
  for (int i = 0; i < 4 * 1024; ++i) meter.add_sample(16000.0f);
  float fill = 0.0f;
  ASSERT_GT(meter.read(&fill), 0.0f);
  ASSERT_GT(fill, 0.0f);

  Sm1268MaskFilter& analyser = *engine->taps->rf_analyser;
  analyser.sample_rate = 192000.0f;
  for (int i = 0; i < Sm1268MaskFilter::kRfFrame; ++i)
    analyser.feed_rf_monitor(static_cast<float>(8000.0 * std::sin(2.0 * M_PI * 20000.0 * i / 192000.0)));
  const int32_t views = analyser.rf_view_count();
  ASSERT_GE(views, 1);
  const std::vector<float> view(analyser.rf_display_peaks(),
                                analyser.rf_display_peaks() + Sm1268MaskFilter::kRfDisplayPoints);

  engine->reset_stages_and_settings();

  EXPECT_EQ(engine->configuration.latency_order, 12);
  EXPECT_EQ(meter.read(&fill), 0.0f);
  EXPECT_EQ(fill, 0.0f);
  EXPECT_EQ(analyser.reset_flag(), 1);
  EXPECT_EQ(analyser.rf_view_count(), views);
  for (int u = 0; u < Sm1268MaskFilter::kRfDisplayPoints; ++u) ASSERT_EQ(analyser.rf_display_peaks()[u], view[u]) << u;
}

}  // namespace
}  // namespace kalvora
