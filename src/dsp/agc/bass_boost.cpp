#include "dsp/agc/bass_boost.h"

#include <algorithm>
#include <cmath>

#include "dsp/agc/bass_split.h"
#include "settings/dynamics_group_settings.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr float kBoostHalfPi = 1.5707964f;

float boost_shape(float x, float g, float ceiling) {
  return std::sin(std::clamp(x * g, -kBoostHalfPi, kBoostHalfPi)) * ceiling;
}

}  // namespace

void clip_to_envelope(float* x, const float* envelope, int32_t n, float level) {
  const int32_t groups = 2 * n / 4;
  for (int32_t i = 0; i < 4 * groups; ++i) {
    const float c = level * envelope[i];
    x[i] = std::max(-c, std::min(c, x[i]));
  }
}

BassBoost::BassBoost(const StageWorkspace& workspace, float* shared, BassBoostSettings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
  extended_ = std::make_unique<float[]>(4 * 512);
  low_ = std::make_unique<float[]>(2 * kMaxPairs);
  spectrum_ = std::make_unique<float[]>(2 * kMaxPairs + 8);
  BassBoost::reset();
}

void BassBoost::reset() {
  for (int c = 0; c < 2; ++c) input_peak[c] = input_recent[c] = output_peak[c] = output_recent[c] = 0.0f;
  input_fresh = output_fresh = 0;
  clip_level = 32768.0f;
  meter_restart = 1;
}

void BassBoost::process(const BlockContext* context, float*, float* block) {
  const BassBoostSettings& s = *settings;
  sample_rate = context->sample_rate;
  if (context->fft_order != fft_order()) set_up({.fft_order = context->fft_order});
  const int32_t n = fft_size();
  if (work_area() == nullptr || context->block_length != n || n > kMaxPairs || n < 4 || !(sample_rate > 0.0f))
    return;

  const float strength = s.strength;
  const float P = 2.0f * std::max(s.drive, 0.01f);
  const float V = 1.0f / P;
  const bool mirrored = fft_order() <= 9;
  const int32_t k = mirrored ? 2 : 1;
  const int32_t order = fft_order() + (mirrored ? 1 : 0);
  const WindowMasks* masks = context->window_masks;
  const float* Z = masks ? masks->inverse_floored_window_pairs : nullptr;  // frees the block of its window
  const float* W = masks ? masks->floored_window_pairs : nullptr;          // 1 / Z
  const float* S = masks ? masks->input_window_pairs : nullptr;            // the block's window
  auto z = [Z](int32_t i) { return Z ? Z[i] : 1.0f; };
  auto w = [W](int32_t i) { return W ? W[i] : 1.0f; };
  float* low = low_.get();
  float* spectrum = spectrum_.get();
  const float rate = sample_rate;

  // Pre-gain. The mirrored half is taken from the already scaled pairs, so it
  // carries the factor P twice; the mirror only feeds the filters' edges,
  // and it is kept as the processor has always done it.
  float* x = block;
  if (mirrored) {
    x = extended_.get();
    for (int32_t i = 0; i < 2 * n; ++i) x[i] = P * z(i) * block[i];
    for (int32_t m = 0; m < n; ++m) {
      x[2 * (n + m)] = P * x[2 * (n - 1 - m)];
      x[2 * (n + m) + 1] = P * x[2 * (n - 1 - m) + 1];
    }
  } else {
    for (int32_t i = 0; i < 2 * n; ++i) x[i] *= P;
  }
  const int32_t floats = 2 * n * k;

  double e_in[2] = {0.0, 0.0};
  bass_lowpass(*this, spectrum, order, rate, s.input_lowpass_start, s.input_lowpass_end, x, low);
  if (!s.preserve_louder_peaks && strength > 0.99f && strength < 1.01f) {
    // The whole low band leaves; the shaped one comes back with share s.
    for (int32_t i = 0; i < floats; ++i) x[i] -= low[i];
    for (int32_t i = 0; i < 2 * n; ++i) e_in[i & 1] += double(low[i]) * low[i];
  } else {
    if (s.preserve_louder_peaks) {
      // Peaks above the ceiling stay in the block untouched.
      if (mirrored) {
        for (int32_t i = 0; i < floats; ++i) low[i] = std::clamp(low[i], -clip_level, clip_level);
      } else if (S) {
        clip_to_envelope(low, S, n, clip_level);
      } else {
        for (int32_t i = 0; i < floats; ++i) low[i] = std::clamp(low[i], -clip_level, clip_level);
      }
      bass_lowpass(*this, spectrum, order, rate, s.input_lowpass_start, s.input_lowpass_end, low, low);
    }
    for (int32_t i = 0; i < 2 * n; ++i) {
      e_in[i & 1] += double(low[i]) * low[i];
      x[i] -= strength * low[i];
    }
  }

  const float g = kBoostHalfPi / std::max(clip_level, 0.000001f);
  if (mirrored) {
    for (int32_t i = 0; i < floats; ++i) low[i] = boost_shape(low[i], g, clip_level);
  } else {
    for (int32_t i = 0; i < floats; ++i) low[i] = boost_shape(low[i] * z(i), g, clip_level) * w(i);
  }
  bass_lowpass(*this, spectrum, order, rate, s.output_lowpass_start, s.output_lowpass_end, low, low);

  double e_out[2] = {0.0, 0.0};
  for (int32_t i = 0; i < 2 * n; ++i) {
    e_out[i & 1] += double(low[i]) * low[i];
    const float restore = mirrored ? w(i) : 1.0f;
    block[i] = s.difference ? V * strength * low[i] * restore : (x[i] + strength * low[i]) * V * restore;
  }

  const float T = std::max(clip_level, 0.00001f);
  constexpr double kMeterScale = 1.4144272;
  for (int c = 0; c < 2; ++c) {
    const double rms_in = std::sqrt(e_in[c] / n);
    const double rms_out = std::sqrt(e_out[c] / n);
    const float in = static_cast<float>(kMeterScale * rms_in / T);
    const float out = static_cast<float>(kMeterScale * ((1.0 - strength) * rms_in + strength * rms_out) / T);
    input_peak[c] = std::max(input_peak[c], in);
    output_peak[c] = std::max(output_peak[c], out);
    input_recent[c] = meter_restart ? in : std::max(input_recent[c], in);
    output_recent[c] = meter_restart ? out : std::max(output_recent[c], out);
  }
  meter_restart = 0;
  input_fresh = output_fresh = 1;
}

}  // namespace kalvora
