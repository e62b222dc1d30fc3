#include "dsp/fft/channel_delay.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "settings/filter_group_settings.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr int32_t kDelayPlaneStride = 6144;
constexpr int32_t kDelayMask = ChannelDelay::kRingLength - 1;

// Whole samples of delay for a setting in seconds; NaN and huge values end at
// the limit or at 0 instead of reaching the integer conversion.
int32_t delay_samples(float rate, float delay_seconds) {
  const float d = rate * std::fabs(delay_seconds);
  if (!(d >= 1.0f)) return 0;
  if (d > static_cast<float>(ChannelDelay::kMaxDelay)) return ChannelDelay::kMaxDelay;
  return static_cast<int32_t>(d);
}

}  // namespace

ChannelDelay::ChannelDelay(ChannelDelaySettings* settings_record) : settings(settings_record) {}

void ChannelDelay::restart_running_state() {
  std::fill(std::begin(input_copy), std::end(input_copy), 0.0f);
  std::fill(std::begin(ring), std::end(ring), 0.0f);
}

void ChannelDelay::process(const BlockContext* context, float* planes) {
  if (context == nullptr || planes == nullptr || settings == nullptr || context->window_masks == nullptr) return;
  const int32_t length = std::clamp(context->block_length, 0, kMaxBlockLength);
  const int32_t overlap = std::clamp(context->overlap, 0, length / 2);
  sample_rate = context->sample_rate;
  const WindowMasks& masks = *context->window_masks;
  const float* frame_weight = masks.shape_ratio_a;
  const float* block_window = masks.input_window;
  const float* reciprocal_window = masks.inverse_window;

  const int32_t d = delay_samples(context->sample_rate, settings->delay);
  if (d == 0) return;
  float* x = planes + (settings->delay > 0.0f ? kDelayPlaneStride : 0);
  const int32_t tail = length - overlap;

  // Overlap: join this block's head with the previous block's tail.
  for (int32_t i = 0; i < overlap; ++i) {
    ring[position] = x[i] * frame_weight[i] + input_copy[tail + i] * frame_weight[tail + i];
    input_copy[tail + i] = x[tail + i];
    x[i] = block_window[i] * ring[(position - d) & kDelayMask];
    position = (position + 1) & kDelayMask;
  }
  for (int32_t i = overlap; i < tail; ++i) {
    ring[position] = x[i];
    x[i] = block_window[i] * ring[(position - d) & kDelayMask];
    position = (position + 1) & kDelayMask;
  }
  // Provisional entries for the tail: the next block rewrites them from the
  // joined overlap, starting at the same position.
  for (int32_t k = 0; k < overlap; ++k) {
    const int32_t i = tail + k;
    ring[(position + k) & kDelayMask] = x[i] * reciprocal_window[i];
    x[i] = block_window[i] * ring[(position + k - d) & kDelayMask];
  }
}

}  // namespace kalvora
