#include "dsp/common/bin_gain_limit.h"

#include <cmath>

#include "dsp/common/bin_lanes.h"
#include "dsp/common/windowed_frames.h"
#include "platform/fft.h"

namespace kalvora {

void limit_bin_gains(float* x, const float* y, int32_t n, float factor) {
  int32_t k = 0;
#if defined(__SSE2__)
  // Four bins at a time with the plain loop's float operations in its order;
  // the square root instruction rounds as std::sqrt does, and a NaN magnitude
  // fails the comparison in both forms.
  const __m128 factor4 = _mm_set1_ps(factor);
  const __m128 one = _mm_set1_ps(1.0f);
  for (; k + 4 <= n / 2 + 1; k += 4) {
    __m128 x_re, x_im, y_re, y_im;
    split_bins(x + 2 * k, &x_re, &x_im);
    split_bins(y + 2 * k, &y_re, &y_im);
    const __m128 mx = lane_magnitudes(x_re, x_im);
    const __m128 my = lane_magnitudes(y_re, y_im);
    const __m128 limit = _mm_mul_ps(factor4, my);
    const __m128 above = _mm_cmpgt_ps(mx, limit);
    // A lane not above its limit divides by 1, so that a silent bin raises no
    // division flag the plain loop would not raise.
    const __m128 divisor = _mm_or_ps(_mm_and_ps(above, mx), _mm_andnot_ps(above, one));
    const __m128 gain = _mm_or_ps(_mm_and_ps(above, _mm_div_ps(limit, divisor)), _mm_andnot_ps(above, one));
    scale_bins(x + 2 * k, gain);
  }
#endif
  for (; k <= n / 2; ++k) {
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
  limit_frames_to_reference_within(scratch, n, signal, reference, output, factor, window, fft_work, 0, n);
}

void limit_frames_to_reference_within(float* scratch, int32_t n, const float* signal, const float* reference,
                                      float* output, float factor, const float* window, uint8_t* fft_work,
                                      int32_t first, int32_t end) {
  constexpr int32_t kFrame = 256;
  constexpr int32_t kHalf = 128;
  if (n < kFrame) return;
  const FftSpec* spec = fft_spec(8);
  if (spec == nullptr) return;
  float* frame_p = scratch;
  float* frame_q = scratch + 2304;
  // A frame's first half only adds to what the frame before left there, so
  // the first frame run starts a half below the span: that half is out of it.
  for (int32_t s = 0; s <= n - kFrame && s < end; s += kHalf) {
    if (s + kFrame <= first) continue;
    const bool first_frame = s == 0;
    const bool last = s == n - kFrame;
    copy_windowed(frame_p, signal + s, kFrame, kHalf, !first_frame, !last, window);
    copy_windowed(frame_q, reference + s, kFrame, kHalf, !first_frame, !last, window);
    fft_forward_in_place(frame_p, spec, fft_work);
    fft_forward_in_place(frame_q, spec, fft_work);
    limit_bin_gains(frame_p, frame_q, kFrame, factor);
    fft_inverse_in_place(frame_p, spec, fft_work);
    overlap_add_windowed(frame_p, output + s, kFrame, kHalf, !first_frame, !last, window);
  }
}

}  // namespace kalvora
