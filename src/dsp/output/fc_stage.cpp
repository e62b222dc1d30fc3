/*
 * Applies the output gain to the channels in place, either as a plain multiplication or through a
 * look-ahead peak window that also limits. The process method derives the levels and the channel
 * order from the settings, then hands each windowed channel to limit_channel, which also keeps the
 * gain and peak meters. One window serves the channels in turn, so it is primed again for each of
 * them.
 */
#include "dsp/output/fc_stage.h"

#include <algorithm>
#include <cmath>

#include "settings/dynamics_group_settings.h"
#include "stage/block_context.h"

namespace kalvora {

namespace {

constexpr int32_t kWindowLength = 2048;
constexpr int32_t kWindowDecimation = 512;
constexpr int32_t kHistorySlotSamples = 2048;

}  // namespace

FcStage::FcStage(const FinalLimiterSettings* final_limiter) : settings(final_limiter) {
  window_.init();
  window_.length = kWindowLength;
  window_.decimation = kWindowDecimation;
  FcStage::reset();
}

void FcStage::reset() {
  last_preamp = 1.0f;
  active = 0;
}

void FcStage::restart_running_state() {
  window_.init();
  reset();
}

void FcStage::set_fft_order(int32_t order) { set_up({.fft_order = order}); }

void FcStage::process(const BlockContext& context, float* planes, int32_t channel_count, uint8_t* order_flag) {
  sample_rate = context.sample_rate;
  if (context.fft_order != fft_order()) set_fft_order(context.fft_order);
  if (!settings) return;
  const FinalLimiterSettings& s = *settings;
  const bool reduced = s.reduced_cpu && !final_clip_skipped;
  const bool is_active = s.enabled != 0;
  const bool windowed = is_active && (s.pre_limiter_enabled || reduced);
  const float preamp = s.pre_amp;
  // The output factor multiplies this back later. Relative volume 0.5 with pre-amp 2 gives 0.25:
  // peaks are held at 32767 * 0.25 and leave at 32767 * 0.5 = 16383.5.
  float volume = is_active ? s.pre_limiter_relative_volume / std::max(0.01f, preamp) : 1.0f;
  // A volume of 0 (or not a number) would divide the window's input by 0;
  // the tiniest volume gives the silence it asks for.
  if (!(volume >= 1e-9f)) volume = 1e-9f;
  last_preamp = preamp;
  active = is_active ? 1 : 0;
  const float factor = unity_output ? 1.0f : preamp;
  output_gain = factor;

  const int32_t channels = std::clamp(channel_count, 0, kMaxChannels);
  const int32_t length = std::min(1 << std::clamp(context.fft_order, 0, 12), kPlaneStride);
  const bool descending = order_flag && *order_flag != 0;
  // The flag flips on each call, so channels run upwards in one block and downwards in the next.
  if (order_flag) *order_flag = descending ? 0 : 1;
  for (int32_t i = 0; i < channels; ++i) {
    const int32_t c = descending ? channels - 1 - i : i;
    float* plane = planes + static_cast<size_t>(c) * kPlaneStride;
    if (!windowed) {
      for (int32_t k = 0; k < length; ++k) plane[k] *= factor;
      continue;
    }
    limit_channel(plane, c, length, volume, factor, s.difference && reduced, is_active && meters_on && c < 2);
  }
}

void FcStage::limit_channel(float* plane, int32_t channel, int32_t length, float volume, float output_factor,
                            bool subtract, bool keep_meters) {
  const int32_t e = length;
  window_.subtract_mode = subtract ? 1 : 0;
  window_.configure();
  const int32_t half = window_.delay();
  const float u = volume * output_factor;
  // The window limits at 32767; dividing by the volume sets the level it
  // holds the peaks at.
  float g = 1.0f;
  // Primes the window with the samples around the block's start. Negative indices wrap to its end
  // (-1 becomes e - 1), which needs a power-of-two length. This has to come before the plane is
  // overwritten.
  for (int32_t i = -half; i < half; ++i) window_.process(plane[i & (e - 1)] / volume, &g);

  float lowest = 1e16f;
  const int32_t fed = std::max(0, e - half);
  for (int32_t i = 0; i < fed; ++i) {
    const float y = window_.process(plane[half + i] / volume, &g);
    lowest = std::min(lowest, g);
    // The output lags the input by `half` samples, so writing at i never destroys a sample still
    // to be read at half + i.
    plane[i] = y * u;
  }
  for (int32_t i = fed; i < e; ++i) plane[i] = window_.process(0.0f, &g) * u;
  if (channel < 2) {
    // If no sample was fed above, lowest is still 1e16 and both minima stay as they are.
    min_gain_a[channel] = std::min(min_gain_a[channel], lowest);
    min_gain_b[channel] = std::min(min_gain_b[channel], lowest);
  }
  if (!keep_meters) return;
  for (int32_t i = 0; i < e; ++i) {
    const float v = std::fabs(plane[i]);
    peak_a[channel] = std::max(peak_a[channel], v);
    peak_b[channel] = std::max(peak_b[channel], v);
    if (++history_counter >= kHistorySlotSamples) {
      history_counter = 0;
      history_slot = (history_slot + 1) & 63;
      peak_history[0][history_slot] = 0.0f;
      peak_history[1][history_slot] = 0.0f;
    }
    peak_history[channel][history_slot] = std::max(peak_history[channel][history_slot], v);
  }
}

}  // namespace kalvora
