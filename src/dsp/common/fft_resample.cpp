#include "dsp/common/fft_resample.h"

#include <cstring>

#include "platform/fft.h"

namespace kalvora {

int rate_factor_shift(int factor) { return factor == 1 ? 0 : factor == 2 ? 1 : factor == 4 ? 2 : -1; }

bool upsample_in_place(float* buffer, int factor, int order, uint8_t* work) {
  const int shift = rate_factor_shift(factor);
  if (shift < 1) return false;
  const FftSpec* short_spec = fft_spec(order);
  const FftSpec* long_spec = fft_spec(order + shift);
  if (!short_spec || !long_spec) return false;
  const int n = 1 << order;
  fft_forward_in_place(buffer, short_spec, work);
  // The old Nyquist value at float n stays as a full-weight bin of the long
  // spectrum; every bin above it is zero (read as such, not cleared), and the
  // floats past the long block end as zeros.
  fft_inverse_padded_in_place(buffer, n / 2 + 1, long_spec, work);
  std::memset(buffer + factor * n, 0, sizeof(float) * 8);
  return true;
}

bool downsample_in_place(float* buffer, int factor, int order, bool spectrum_only, uint8_t* work) {
  const int shift = rate_factor_shift(factor);
  if (shift < 1) return false;
  const FftSpec* short_spec = fft_spec(order);
  const FftSpec* long_spec = fft_spec(order + shift);
  if (!short_spec || !long_spec) return false;
  fft_forward_in_place(buffer, long_spec, work);
  if (!spectrum_only) fft_inverse_in_place(buffer, short_spec, work);
  return true;
}

}  // namespace kalvora
