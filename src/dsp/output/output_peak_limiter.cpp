#include "dsp/output/output_peak_limiter.h"

#include <algorithm>

#include "stage/block_context.h"

namespace kalvora {

OutputPeakLimiter::OutputPeakLimiter(const StageWorkspace& workspace, const ClipperSettings* limiter_settings)
    : settings(limiter_settings) {
  set_up({.workspace = &workspace});
  for (auto& plane : gain) std::fill(plane, plane + kGainStride, 1.0f);
  OutputPeakLimiter::reset();
}

void OutputPeakLimiter::reset() {
  fixed_composite_share = 0.0f;
  ceilings_first_channel_only = 0;
  ceiling_positive = 1.0f;
  ceiling_negative = 1.0f;
  peak_meter = 0.0f;
  min_gain_meter = 1.0f;
}

void OutputPeakLimiter::set_fft_order(int32_t order) { set_up({.fft_order = order}); }

void OutputPeakLimiter::process(const BlockContext& context, float*, ProcessingStage*, int32_t channel_count, bool,
                                MpxEncoder*, uint8_t*) {
  sample_rate = context.sample_rate;
  if (context.fft_order != fft_order()) set_fft_order(context.fft_order);
  const int32_t length = std::clamp(context.block_length, 0, kGainStride);
  for (int32_t c = 0; c < std::clamp(channel_count, 0, kMaxChannels); ++c)
    std::fill(gain[c], gain[c] + length, 1.0f);
}

}  // namespace kalvora
