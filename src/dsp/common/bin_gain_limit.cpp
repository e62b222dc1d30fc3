#include "dsp/common/bin_gain_limit.h"

#include <cmath>

#include "dsp/common/windowed_frames.h"
#include "platform/fft.h"

namespace kalvora {

void limit_bin_gains(float* x, const float* y, int32_t n, float factor) {
  for (int32_t k = 0; k <= n / 2; ++k) {
    const float mx = std::sqrt(x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);
    const float my = std::sqrt(y[2 * k] * y[2 * k] + y[2 * k + 1] * y[2 * k + 1]);
    // Only a bin above its limit is scaled, so a silent bin of x is never
    // divided by: it stays as it is.
    const float limit = factor * my;
    const float gain = mx > limit ? limit / mx : 1.0f;
    x[2 * k] *= gain;
    x[2 * k + 1] *= gain;
  }
}

void limit_frames_to_reference(float* scratch, int32_t n, const float* signal, const float* reference, float* output,
                               float factor, const float* window, uint8_t* fft_work) {
  constexpr int32_t kFrame = 256;
  constexpr int32_t kHalf = 128;
  if (n < kFrame) return;
  const FftSpec* spec = fft_spec(8);
  if (spec == nullptr) return;
  float* frame_p = scratch;
  float* frame_q = scratch + 2304;
  for (int32_t s = 0; s <= n - kFrame; s += kHalf) {
    const bool first = s == 0;
    const bool last = s == n - kFrame;
    copy_windowed(frame_p, signal + s, kFrame, kHalf, !first, !last, window);
    copy_windowed(frame_q, reference + s, kFrame, kHalf, !first, !last, window);
    fft_forward_in_place(frame_p, spec, fft_work);
    fft_forward_in_place(frame_q, spec, fft_work);
    limit_bin_gains(frame_p, frame_q, kFrame, factor);
    fft_inverse_in_place(frame_p, spec, fft_work);
    overlap_add_windowed(frame_p, output + s, kFrame, kHalf, !first, !last, window);
  }
}

}  // namespace kalvora
