#include "dsp/agc/bass_protection.h"

#include <algorithm>
#include <cmath>

#include "dsp/agc/bass_split.h"
#include "settings/dynamics_group_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/sample_range.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr float kProtectionHalfPi = 1.5707964f;

}  // namespace

BassProtection::BassProtection(const StageWorkspace& workspace, float* shared,
                               BassProtectionSettings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
  first_spectral_filter = std::make_unique<BassProtectionFilter>(workspace);
  second_spectral_filter = std::make_unique<BassProtectionFilter>(workspace);
  low_ = std::make_unique<float[]>(2 * kMaxPairs);
  high_ = std::make_unique<float[]>(2 * kMaxPairs);
  spectrum_ = std::make_unique<float[]>(2 * kMaxPairs + 8);
  reference_ = std::make_unique<float[]>(2 * kMaxPairs + 8);
  bins_ = std::make_unique<float[]>(2 * kMaxPairs + 8);
}

void BassProtection::lowpass(float lower_hz, float upper_hz, const float* input, float* low) {
  bass_lowpass(*this, spectrum_.get(), fft_order(), sample_rate, lower_hz, upper_hz, input, low);
}

void BassProtection::spectral_step(BassProtectionFilter& filter, ScratchPool* pool, const float* processed,
                                   float* destination, const float* reference, int32_t mode) {
  if (filter.fft_order() != fft_order()) filter.set_up({.fft_order = fft_order(), .overlap_shift = 0});
  filter.sample_rate = sample_rate;
  // The block as it is first: without scratch buffers the filter skips the
  // frame and leaves the destination alone.
  if (mode == BassProtectionFilter::kOutputSpectrum) {
    forward_fft_stereo(destination, fft_order(), processed);
  } else {
    std::copy(processed, processed + 2 * fft_size(), destination);
  }
  if (pool != nullptr) filter.process_stereo_frame(pool, bins_.get(), processed, destination, reference, mode, 1);
}

void BassProtection::process(const BlockContext* context, float*, float* input, float* output) {
  const BassProtectionSettings& s = *settings;
  if (context->fft_order != fft_order()) set_up({.fft_order = context->fft_order});
  sample_rate = context->sample_rate;
  const int32_t n = fft_size();
  if (work_area() == nullptr || context->block_length != n || n > kMaxPairs || n < 4 || !(sample_rate > 0.0f) ||
      n / 2 > BassProtectionFilter::kMaxHalfSize) {
    copy_interleaved(input, output, plane_length(context));
    return;
  }
  const WindowMasks* masks = context->window_masks;
  const float* S = masks ? masks->input_window_pairs : nullptr;
  const float* Z = masks ? masks->inverse_floored_window_pairs : nullptr;
  const float* W = masks ? masks->floored_window_pairs : nullptr;
  auto smooth = [S](int32_t j) { return S ? S[j] : 1.0f; };
  ScratchPool* pool = context->scratch_pool;

  const float first_lower = s.two_steps ? 62.5f : 125.0f;
  const float first_upper = s.two_steps ? 87.5f : 175.0f;
  const float clip_percent = finite_or(s.clip_level, 0.0f);
  const float deep_percent = finite_or(s.deep_bass_boost, 0.0f);
  // A drive at or below zero would make the ceiling infinite (NaN in the
  // deep-bass curve).
  const float drive = drive_offset + 1.0f;
  const float d = 327.68f / (drive > 1e-6f ? drive : 1.0f) * clip_percent;
  const float q = std::sqrt(std::max(0.01f * deep_percent, 0.0f));
  const float a = d / (std::sin(q * kProtectionHalfPi) + 1e-25f);
  const float b = kProtectionHalfPi / (d + 1e-25f) * q;
  const int32_t floats = 2 * n;

  float* low = low_.get();
  float* high = high_.get();
  float* reference = reference_.get();
  forward_fft_stereo(reference, fft_order(), input);
  lowpass(first_lower, first_upper, input, low);
  for (int32_t j = 0; j < floats; ++j) high[j] = input[j] - low[j];

  // The ceiling follows the window, flattened toward d when the block's ends
  // already carry bass above it.
  const float u0 = std::fabs(low[0]) - d * smooth(0);
  const float u1 = std::fabs(low[floats - 1]) - d * smooth(floats - 1);
  const float t = std::min(1.0f, std::max({0.0f, u0, u1}) / std::max(1.0f, d));
  for (int32_t j = 0; j < floats; ++j) {
    const float c = d * (t + (1.0f - t) * smooth(j));
    low[j] = std::min(c, std::max(-c, low[j]));
  }
  lowpass(2.0f * first_lower, 2.0f * first_upper, low, low);
  for (int32_t j = 0; j < floats; ++j) low[j] += high[j];

  if (deep_percent > 0.0f) {
    // The filter hands back a spectrum; the deep split starts from it.
    float* deep = input;  // the input is work space from here on
    spectral_step(*first_spectral_filter, pool, low, spectrum_.get(), reference,
                  BassProtectionFilter::kOutputSpectrum);
    inverse_fft_stereo(spectrum_.get(), fft_order(), deep);
    lowpass(0.0f, 125.0f, deep, low);
    for (int32_t j = 0; j < floats; ++j) high[j] = deep[j] - low[j];
    // Slope (q pi/2) / sin(q pi/2) at zero; an input of d maps to d.
    for (int32_t j = 0; j < floats; ++j) {
      const float zj = Z ? Z[j] : 1.0f;
      const float wj = W ? W[j] : 1.0f;
      low[j] = std::sin(std::clamp(low[j] * b * zj, -kProtectionHalfPi, kProtectionHalfPi)) * a * wj;
    }
    lowpass(125.0f, 250.0f, low, low);
    for (int32_t j = 0; j < floats; ++j) output[j] = low[j] + high[j];
  } else {
    spectral_step(*first_spectral_filter, pool, low, output, reference, 2);
  }

  if (s.two_steps) {
    forward_fft_stereo(reference, fft_order(), output);
    lowpass(125.0f, 175.0f, output, low);
    for (int32_t j = 0; j < floats; ++j) {
      high[j] = output[j] - low[j];
      const float c = d * smooth(j);
      low[j] = std::min(c, std::max(-c, low[j]));
    }
    lowpass(250.0f, 350.0f, low, low);
    for (int32_t j = 0; j < floats; ++j) low[j] += high[j];
    spectral_step(*second_spectral_filter, pool, low, input, reference, 2);
    std::copy(input, input + floats, output);
  }
}

float BassProtection::level_factor() const {
  const float c = finite_or(settings->clip_level, 0.0f);
  const float p = finite_or(settings->deep_bass_boost, 0.0f);
  const float s = std::sqrt(std::max(0.01f * p, 0.0f));
  const float w = 327.68f * c;
  const float x = std::clamp(kProtectionHalfPi * s / (w + 1e-25f) * 0.0001f, -kProtectionHalfPi, kProtectionHalfPi);
  const float e = w / (std::sin(kProtectionHalfPi * s) + 1e-25f) * std::sin(x) * 10000.0f;
  return 1.0f + 1.4f * (std::max(e, 1.0f) - 1.0f);
}

}  // namespace kalvora
