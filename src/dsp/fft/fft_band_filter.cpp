#include "dsp/fft/fft_band_filter.h"

#include <algorithm>

#include "platform/fft.h"

namespace kalvora {

FftBandFilter::FftBandFilter(const StageWorkspace& workspace, int32_t order_arg, float* shared_buffer,
                             OutputFilterSettings* settings_record)
    : settings(settings_record ? settings_record : &own_settings), buffer(shared_buffer), order_argument(order_arg) {
  set_up({.workspace = &workspace});
  spectrum = alloc_filled_floats(kSpectrumFloats, 0.0f);
}

FftBandFilter::~FftBandFilter() { free_aligned_64(spectrum); }

void FftBandFilter::set_fft_order(int32_t order, int32_t band_spacing_value) {
  set_up({.fft_order = order});
  band_spacing = band_spacing_value;
}

void FftBandFilter::fft_lowpass(float*, int32_t, uint8_t*) {}

void FftBandFilter::resample_band_limited(const float* source, int32_t input_order, float* destination,
                                          int32_t output_order, float cutoff, float rate) {
  if (input_order < kMinFftOrder || input_order > kMaxFftOrder || output_order < kMinFftOrder ||
      output_order > kMaxFftOrder) {
    return;
  }
  forward_fft(input_order, source, spectrum);
  const int32_t g = 1 << output_order;
  const int32_t input_size = 1 << input_order;
  // The cut-off comes from settings: a NaN or huge value must not become the index.
  float cutoff_bin = static_cast<float>(input_size) * cutoff / rate;
  if (!(cutoff_bin == cutoff_bin)) cutoff_bin = 0.0f;
  cutoff_bin = std::clamp(cutoff_bin, -1.0e6f, 1.0e6f);
  int32_t h = static_cast<int32_t>(cutoff_bin) + 12;
  h = std::min(h, g / 2 - 1);
  h = std::max(h, 0);
  // The spectrum buffer holds bins up to 2^15, so every g/2 fits.
  for (int32_t k = h; k <= g / 2; ++k) spectrum[2 * k] = spectrum[2 * k + 1] = 0.0f;
  last_cutoff_bin = h;
  last_half_output_length = g / 2;
  inverse_fft(output_order, spectrum, destination);
}

}  // namespace kalvora
