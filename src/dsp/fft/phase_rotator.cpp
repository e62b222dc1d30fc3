#include "dsp/fft/phase_rotator.h"

#include <algorithm>
#include <cmath>

#include "platform/fft.h"
#include "settings/filter_group_settings.h"

namespace kalvora {

FftFilter::FftFilter(const StageWorkspace& workspace, PhaseRotatorSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &workspace, .overlap_shift = 0});
  sample_rate = 0.0f;
  set_fft_order(12);
  new_data = 0;
  build_response();
}

void FftFilter::set_fft_order(int32_t order) {
  if (order < 1 || order > 12) return;
  set_up({.fft_order = order});
}

void FftFilter::build_response() {
  if (settings == nullptr) return;
  const float a = std::max(settings->start_frequency, 1.0f);
  const float b = std::max(settings->start_speed, 1.0f);
  const float w = settings->smoothness;
  const float h = settings->rotations;
  const int32_t n = fft_size();
  if (sample_rate == cached_rate && n == cached_n && a == cached_start && b == cached_speed && w == cached_smooth &&
      h == cached_rotations) {
    return;
  }
  cached_rate = sample_rate;
  cached_n = n;
  cached_start = a;
  cached_speed = b;
  cached_smooth = w;
  cached_rotations = h;

  const float fs = sample_rate == 0.0f ? 44100.0f : sample_rate;
  const int32_t half = half_size();
  const float df = fs * 0.5f / static_cast<float>(half);
  const double pi = std::acos(-1.0);
  float c = a;
  double wobble_phase = 0.0;
  for (int32_t k = 0; k < half; ++k) {
    const float f = static_cast<float>(k) * df;
    // One-pole smoothing of the frequency along the bins.
    c = c * w + std::max(a, f) * (1.0f - w);
    double wobble = 0.0;
    if (fft_order() >= 11) {
      const double l = std::max(f - 200.0f, 0.0f);
      wobble_phase += 40.96 / (n * (0.0005 * l + 0.2));
      wobble = std::min(0.0000875 * l, 1.0) * std::sin(2.0 * pi * wobble_phase);
    }
    const double phase = wobble + 2.0 * h * (1.0 - b / (b + c - a));
    cos_table[k] = static_cast<float>(std::cos(pi * phase));
    sin_table[k] = static_cast<float>(std::sin(pi * phase));
    double shown = phase * n / 4096.0;
    // Wrapping a non-finite value would never end.
    if (!std::isfinite(shown)) shown = 0.0;
    shown = std::remainder(shown, 2.0);
    phase_display[k] = static_cast<float>(shown);
  }
  new_data = 1;
  const double below = 10000.0 / fs * n;
  bins_below_10k = std::min(half, below == below ? static_cast<int32_t>(std::clamp(below, 0.0, 1e6)) : 0);
}

void FftFilter::multiply_spectrum(float* spectrum) const {
  const int32_t half = half_size();
  for (int32_t k = 0; k < half; ++k) {
    const float co = cos_table[k], si = sin_table[k];
    const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
    spectrum[2 * k] = re * co + im * si;
    spectrum[2 * k + 1] = im * co - re * si;
  }
}

void FftFilter::apply(float* planes, int32_t channel_count, uint8_t* order_flag) {
  if (planes == nullptr || channel_count < 1) return;
  const bool descending = order_flag != nullptr && *order_flag != 0;
  if (order_flag != nullptr) *order_flag = descending ? 0 : 1;
  for (int32_t j = 0; j < channel_count; ++j) {
    const int32_t c = descending ? channel_count - 1 - j : j;
    float* x = planes + static_cast<size_t>(c) * 6144;
    fft_forward_in_place(x, fft_spec(fft_order()), fft_work_buffer());
    multiply_spectrum(x);
    fft_inverse_in_place(x, fft_spec(fft_order()), fft_work_buffer());
  }
}

ImpulseResponseStereo::ImpulseResponseStereo(const StageWorkspace& workspace,
                                             PhaseRotatorSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &workspace});
}

void ImpulseResponseStereo::process(const BlockContext*, float*, int32_t, FftFilter*, uint8_t*) {}

}  // namespace kalvora
