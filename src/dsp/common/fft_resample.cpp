#include "dsp/common/fft_resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/fft.h"

namespace kalvora {

namespace {

int factor_shift(int factor) { return factor == 2 ? 1 : factor == 4 ? 2 : -1; }

}  // namespace

bool upsample_in_place(float* buffer, int factor, int order, uint8_t* work) {
  const int shift = factor_shift(factor);
  if (shift < 0) return false;
  const FftSpec* short_spec = fft_spec(order);
  const FftSpec* long_spec = fft_spec(order + shift);
  if (!short_spec || !long_spec) return false;
  const int n = 1 << order;
  fft_forward_in_place(buffer, short_spec, work);
  // The old Nyquist value at float n stays as a full-weight bin of the long
  // spectrum; everything above it is cleared.
  std::memset(buffer + n + 2, 0, sizeof(float) * static_cast<size_t>(factor * n + 8 - (n + 2)));
  fft_inverse_in_place(buffer, long_spec, work);
  return true;
}

bool downsample_in_place(float* buffer, int factor, int order, bool spectrum_only, uint8_t* work) {
  const int shift = factor_shift(factor);
  if (shift < 0) return false;
  const FftSpec* short_spec = fft_spec(order);
  const FftSpec* long_spec = fft_spec(order + shift);
  if (!short_spec || !long_spec) return false;
  fft_forward_in_place(buffer, long_spec, work);
  if (!spectrum_only) fft_inverse_in_place(buffer, short_spec, work);
  return true;
}

int resample_band_limited(float* spectrum, const float* source, int input_order, float* destination,
                          int output_order, float cutoff_hz, float rate_hz, uint8_t* work) {
  const FftSpec* input_spec = fft_spec(input_order);
  const FftSpec* output_spec = fft_spec(output_order);
  if (!input_spec || !output_spec || output_order > input_order) return -1;
  fft_forward(source, spectrum, input_spec, work);
  const int half_output = (1 << output_order) / 2;
  // NaN or a non-positive rate keeps nothing but the lowest 12 bins.
  const double bins = static_cast<double>(1 << input_order) * static_cast<double>(cutoff_hz) / rate_hz;
  const double clamped = std::isfinite(bins) ? std::clamp(bins, 0.0, static_cast<double>(half_output)) : 0.0;
  const int first_zeroed = std::min(static_cast<int>(clamped) + 12, half_output - 1);
  std::fill(spectrum + 2 * first_zeroed, spectrum + 2 * half_output + 2, 0.0f);
  fft_inverse(spectrum, destination, output_spec, work);
  return first_zeroed;
}

}  // namespace kalvora
