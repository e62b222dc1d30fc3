#include "dsp/common/bin_gain_limit.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/common/bin_lanes.h"
#include "dsp/common/windowed_frames.h"
#include "platform/fft.h"
#include "platform/vector_width.h"

namespace kalvora {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Bins [0, 8m) of limit_bin_gains, eight to a vector, with the four-bin loop's
// operations in its order; returns the first bin left. The real and the
// imaginary parts come apart in the lane order (0 1 4 5 | 2 3 6 7), which the
// unpacking of the gains undoes.
[[gnu::target("avx")]] int32_t limit_bin_gains_avx(float* x, const float* y, int32_t bins, float factor) {
  const __m256 factor8 = _mm256_set1_ps(factor);
  const __m256 one = _mm256_set1_ps(1.0f);
  int32_t k = 0;
  for (; k + 8 <= bins; k += 8) {
    const __m256 x_low = _mm256_loadu_ps(x + 2 * k);
    const __m256 x_high = _mm256_loadu_ps(x + 2 * k + 8);
    const __m256 y_low = _mm256_loadu_ps(y + 2 * k);
    const __m256 y_high = _mm256_loadu_ps(y + 2 * k + 8);
    const __m256 x_re = _mm256_shuffle_ps(x_low, x_high, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 x_im = _mm256_shuffle_ps(x_low, x_high, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 y_re = _mm256_shuffle_ps(y_low, y_high, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 y_im = _mm256_shuffle_ps(y_low, y_high, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 mx = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(x_re, x_re), _mm256_mul_ps(x_im, x_im)));
    const __m256 my = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(y_re, y_re), _mm256_mul_ps(y_im, y_im)));
    const __m256 limit = _mm256_mul_ps(factor8, my);
    const __m256 above = _mm256_cmp_ps(mx, limit, _CMP_GT_OS);
    // Selections by and/or, which GCC keeps in vector registers (blendv it
    // takes apart lane by lane).
    const __m256 divisor = _mm256_or_ps(_mm256_and_ps(above, mx), _mm256_andnot_ps(above, one));
    const __m256 gain = _mm256_or_ps(_mm256_and_ps(above, _mm256_div_ps(limit, divisor)), _mm256_andnot_ps(above, one));
    _mm256_storeu_ps(x + 2 * k, _mm256_mul_ps(x_low, _mm256_unpacklo_ps(gain, gain)));
    _mm256_storeu_ps(x + 2 * k + 8, _mm256_mul_ps(x_high, _mm256_unpackhi_ps(gain, gain)));
  }
  return k;
}
#endif

}  // namespace

void limit_bin_gains(float* x, const float* y, int32_t n, float factor) {
  int32_t k = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) k = limit_bin_gains_avx(x, y, n / 2 + 1, factor);
#endif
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
