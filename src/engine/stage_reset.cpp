// Engine reset before the presets that write live settings directly.

#include "dsp/clipper/sm1268_mask_filter.h"
#include "dsp/fft/fft_band_filter.h"
#include "dsp/output/audio_tap_set.h"
#include "dsp/output/output_stage.h"
#include "dsp/output/power_meter_60s.h"
#include "engine/audio_engine.h"
#include "fm/mpx_encoder.h"

namespace kalvora {

namespace {
// Row value of the latency choice "4096".
constexpr int32_t kLatencyOrder4096 = 12;
}  // namespace

void AudioEngine::reset_stages_and_settings() {
  configuration.latency_order = kLatencyOrder4096;
  // The first two band filters in construction order.
  if (input_band_filter) input_band_filter->reset();
  if (sca_band_filters[0]) sca_band_filters[0]->reset();
  for (auto& path : output_paths)
    if (path) path->reset();
  if (idle_output_path) idle_output_path->reset();
  if (mpx_encoder) mpx_encoder->reset();
  if (taps && taps->rf_analyser) taps->rf_analyser->reset();
  if (power_meter) power_meter->reset();
  reset_settings_defaults(false);
}

}  // namespace kalvora
