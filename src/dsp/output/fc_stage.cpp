#include "dsp/output/fc_stage.h"

#include <algorithm>

#include "settings/dynamics_group_settings.h"
#include "stage/block_context.h"

namespace kalvora {

FcStage::FcStage(const FinalLimiterSettings* final_limiter) : settings(final_limiter) { FcStage::reset(); }

void FcStage::reset() {
  last_preamp = 1.0f;
  active = 0;
}

void FcStage::set_fft_order(int32_t order) { set_up({.fft_order = order}); }

void FcStage::process(const BlockContext& context, float* planes, int32_t channel_count, uint8_t*) {
  sample_rate = context.sample_rate;
  if (context.fft_order != fft_order()) set_fft_order(context.fft_order);
  const float preamp = settings ? settings->pre_amp : 1.0f;
  last_preamp = preamp;
  active = settings && settings->enabled;
  output_gain = unity_output ? 1.0f : preamp;
  const int32_t length = std::clamp(context.block_length, 0, kPlaneStride);
  for (int32_t c = 0; c < std::clamp(channel_count, 0, kMaxChannels); ++c)
    for (int32_t i = 0; i < length; ++i) planes[c * kPlaneStride + i] *= preamp;
}

}  // namespace kalvora
