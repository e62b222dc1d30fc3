#include "dsp/clipper/prelimiter.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/common/windowed_frames.h"
#include "platform/fft.h"
#include "platform/vector_width.h"

namespace kalvora {
namespace {

float bin_magnitude_of(const float* s, int k) {
  const float m = std::sqrt(s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]) + 1e-8f;
  return k == 0 ? 0.5f * m : m;
}

float squared_magnitude(const float* s, int k) { return s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]; }

void copy_bin(float* dst, const float* src, int k) {
  dst[2 * k] = src[2 * k];
  dst[2 * k + 1] = src[2 * k + 1];
}

struct PrelimitGate {
  float a;
  float threshold;
  float d;
  float floor;
  float smothering;
};

// Bins whose magnitudes blend_band keeps between its two loops: a frame of
// up to 4096 points.
constexpr int kStoredBins = 2049;

#if defined(__x86_64__) || defined(__i386__)
// Bins k .. k + 7 of a spectrum as real and imaginary lanes in bin order.
struct BinLanes {
  __m256 re;
  __m256 im;
};

[[gnu::target("avx")]] inline BinLanes load_bins(const float* s, int k) {
  const __m256 a0 = _mm256_loadu_ps(s + 2 * k);
  const __m256 a1 = _mm256_loadu_ps(s + 2 * k + 8);
  const __m256 low = _mm256_permute2f128_ps(a0, a1, 0x20);
  const __m256 high = _mm256_permute2f128_ps(a0, a1, 0x31);
  return {_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))};
}

[[gnu::target("avx")]] inline void store_bins(float* s, int k, const BinLanes& v) {
  const __m256 low = _mm256_unpacklo_ps(v.re, v.im);   // k, k+1 | k+4, k+5
  const __m256 high = _mm256_unpackhi_ps(v.re, v.im);  // k+2, k+3 | k+6, k+7
  _mm256_storeu_ps(s + 2 * k, _mm256_permute2f128_ps(low, high, 0x20));
  _mm256_storeu_ps(s + 2 * k + 8, _mm256_permute2f128_ps(low, high, 0x31));
}

// bin_magnitude_of for bins k > 0, eight at a time.
[[gnu::target("avx")]] inline __m256 lane_magnitudes(const BinLanes& v) {
  const __m256 squares = _mm256_add_ps(_mm256_mul_ps(v.re, v.re), _mm256_mul_ps(v.im, v.im));
  return _mm256_add_ps(_mm256_sqrt_ps(squares), _mm256_set1_ps(1e-8f));
}

[[gnu::target("avx")]] inline float largest_lane(__m256 v) {
  const __m128 half = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  const __m128 pair = _mm_max_ps(half, _mm_movehl_ps(half, half));
  return _mm_cvtss_f32(_mm_max_ss(pair, _mm_shuffle_ps(pair, pair, 1)));
}

// x_magnitude[k] for bins [first, end) from first > 0, eight at a time;
// returns where it stopped.
[[gnu::target("avx")]] int input_magnitudes_avx(const float* x, float* x_magnitude, int first, int end) {
  int k = first;
  for (; k + 8 <= end; k += 8) _mm256_storeu_ps(x_magnitude + k, lane_magnitudes(load_bins(x, k)));
  return k;
}

// The first loop of blend_band over bins [first, end) from first > 0, eight
// at a time: the magnitudes and the lanes' largest excess and strongest bin
// (a maximum comes out the same in any order; the sum of the excesses is
// left to the caller, which takes it in bin order). Returns where it stopped.
[[gnu::target("avx")]] int measure_band_avx(const float* reference, const float* x_magnitude, float* magnitude,
                                            float* excess, int first, int end, float& largest, float& strongest) {
  __m256 most = _mm256_set1_ps(largest);
  __m256 loudest = _mm256_set1_ps(strongest);
  int k = first;
  for (; k + 8 <= end; k += 8) {
    const __m256 mr = lane_magnitudes(load_bins(reference, k));
    _mm256_storeu_ps(magnitude + k, mr);
    const __m256 e = _mm256_sub_ps(_mm256_loadu_ps(x_magnitude + k), mr);
    _mm256_storeu_ps(excess + k, e);
    most = _mm256_max_ps(e, most);
    loudest = _mm256_max_ps(mr, loudest);
  }
  largest = largest_lane(most);
  strongest = largest_lane(loudest);
  return k;
}
#endif

struct BandBlend {
  float q;
  float strongest;
  float largest;
  float smothering;
  float gain;  // 1 + smothering
};

// The second loop of blend_band for bin k.
void blend_bin(float* reference, const float* x, float mi, float mr, int k, const BandBlend& b) {
  const float ex = std::max(0.0f, mi - std::max(mr, b.strongest));
  const float g = b.q * std::max(0.0f, ex * b.gain / b.largest - b.smothering);
  reference[2 * k] = (1.0f - g) * x[2 * k] + g * reference[2 * k];
  reference[2 * k + 1] = (1.0f - g) * x[2 * k + 1] + g * reference[2 * k + 1];
}

#if defined(__x86_64__) || defined(__i386__)
// The same for bins [first, end), eight at a time, std::max with its
// operands in the plain step's order; returns where it stopped.
[[gnu::target("avx")]] int blend_bins_avx(float* reference, const float* x, const float* x_magnitude,
                                          const float* magnitude, int first, int end, const BandBlend& b) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 q = _mm256_set1_ps(b.q);
  const __m256 strongest = _mm256_set1_ps(b.strongest);
  const __m256 largest = _mm256_set1_ps(b.largest);
  const __m256 smothering = _mm256_set1_ps(b.smothering);
  const __m256 gain = _mm256_set1_ps(b.gain);
  int k = first;
  for (; k + 8 <= end; k += 8) {
    const __m256 top = _mm256_max_ps(strongest, _mm256_loadu_ps(magnitude + k));
    const __m256 ex = _mm256_max_ps(_mm256_sub_ps(_mm256_loadu_ps(x_magnitude + k), top), zero);
    const __m256 share = _mm256_sub_ps(_mm256_div_ps(_mm256_mul_ps(ex, gain), largest), smothering);
    const __m256 g = _mm256_mul_ps(q, _mm256_max_ps(share, zero));
    const __m256 keep = _mm256_sub_ps(one, g);
    const BinLanes in = load_bins(x, k);
    const BinLanes ref = load_bins(reference, k);
    store_bins(reference, k,
               {_mm256_add_ps(_mm256_mul_ps(keep, in.re), _mm256_mul_ps(g, ref.re)),
                _mm256_add_ps(_mm256_mul_ps(keep, in.im), _mm256_mul_ps(g, ref.im))});
  }
  return k;
}
#endif

// Measures the band's excess over its strongest clipped bin and blends the
// reference toward the input where the input does not stick out. x_magnitude
// holds bin_magnitude_of(x, k) at k (x is not written here); the reference's
// are kept from the first loop for the second, whose bin k is read before
// it is written.
void blend_band(float* reference, const float* x, const float* x_magnitude, int from, int to,
                const PrelimitGate& gate) {
  float reference_magnitude[kStoredBins];
  float excess[kStoredBins];
  const bool wide = vector_width() >= 256;
  float largest = 1.0f;
  float total = 1.0f;
  float strongest = 1.0f;
  int k = from;
  // Bin 0 counts half, so it takes the plain step.
  const auto measure = [&](int bin) {
    const float mr = bin_magnitude_of(reference, bin);
    reference_magnitude[bin] = mr;
    const float e = x_magnitude[bin] - mr;
    largest = std::max(largest, e);
    total += std::max(e, 0.0f);
    strongest = std::max(strongest, mr);
  };
  if (k == 0 && k < to) measure(k++);
#if defined(__x86_64__) || defined(__i386__)
  if (wide) {
    const int first = k;
    k = measure_band_avx(reference, x_magnitude, reference_magnitude, excess, first, to, largest, strongest);
    for (int i = first; i < k; ++i) total += std::max(excess[i], 0.0f);
  }
#endif
  for (; k < to; ++k) measure(k);
  const float q = std::clamp((largest / total - gate.a * gate.threshold) / gate.d, 0.0f, 1.0f);
  const BandBlend blend{q, std::max(strongest, gate.floor), largest, gate.smothering, 1.0f + gate.smothering};
  k = from;
#if defined(__x86_64__) || defined(__i386__)
  if (wide) k = blend_bins_avx(reference, x, x_magnitude, reference_magnitude, from, to, blend);
#endif
  for (; k < to; ++k) blend_bin(reference, x, x_magnitude[k], reference_magnitude[k], k, blend);
}

}  // namespace

void prelimit_spectrum(float* full, float* low, float* mid, float* x, int length, float floor,
                       const PrelimitShape& shape) {
  const int h = length / 2;
  if (h <= 0 || h >= kStoredBins || !(shape.fs > 0.0f)) return;
  const float l = static_cast<float>(length);
  const float inv_fs = 1.0f / shape.fs;
  auto capped = [h](float v) { return v < static_cast<float>(h) ? static_cast<int>(v) : h; };
  const int b45 = capped(l * 4500.0f * inv_fs);
  int b8 = capped(l * 800.0f * inv_fs + 2.0f);
  if (h < 64) b8 = b45;
  b8 = std::min(b8, b45);

  const float a = shape.tones / 2.0f;
  const PrelimitGate gate{a, shape.threshold, std::max(1e-9f, a * std::max(0.01f, 1.0f - shape.threshold)),
                          floor * static_cast<float>(h), shape.smothering};
  float x_magnitude[kStoredBins];
  x_magnitude[0] = bin_magnitude_of(x, 0);
  int k = 1;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) k = input_magnitudes_avx(x, x_magnitude, 1, h + 1);
#endif
  for (; k <= h; ++k) x_magnitude[k] = bin_magnitude_of(x, k);
  blend_band(low, x, x_magnitude, 0, b45, gate);
  blend_band(mid, x, x_magnitude, b8, b45, gate);
  blend_band(full, x, x_magnitude, 0, h + 1, gate);

  for (int k = 0; k < b8; ++k) copy_bin(x, low, k);
  for (int k = b8; k < b45; ++k) copy_bin(x, squared_magnitude(mid, k) <= squared_magnitude(low, k) ? mid : low, k);
  for (int k = b45; k <= h; ++k) copy_bin(x, full, k);
}

void prelimit_framed(const PrelimitFrameBuffers& frames, const PrelimitFraming& framing, const float* full,
                     const float* low, const float* mid, const float* input, float* output,
                     const PrelimitShape& shape) {
  const int order = std::clamp(framing.order, 2, 11);
  const int f = 1 << order;
  const int n = framing.block_size;
  const int flank = f / 2;
  const FftSpec* spec = fft_spec(order);
  if (!spec) return;
  for (int pos = 0; pos <= n - f; pos += f - flank) {
    const bool has_previous = pos != 0;
    const bool has_next = pos != n - f;
    copy_windowed(frames.full, framing.envelope + pos, f, flank, has_previous, has_next, framing.window);
    float sum = 0.0f;
    for (int i = 0; i < f; ++i) sum += frames.full[i];
    const float floor = 32768.0f * framing.floor_factor * (1.0f / static_cast<float>(f)) * framing.level * sum;

    copy_windowed(frames.full, full + pos, f, flank, has_previous, has_next, framing.window);
    copy_windowed(frames.low, low + pos, f, flank, has_previous, has_next, framing.window);
    copy_windowed(frames.mid, mid + pos, f, flank, has_previous, has_next, framing.window);
    copy_windowed(frames.input, input + pos, f, flank, has_previous, has_next, framing.window);
    for (float* frame : {frames.full, frames.low, frames.mid, frames.input}) {
      fft_forward_in_place(frame, spec, framing.fft_work);
    }
    prelimit_spectrum(frames.full, frames.low, frames.mid, frames.input, f, floor, shape);
    fft_inverse_in_place(frames.input, spec, framing.fft_work);
    overlap_add_windowed(frames.input, output + pos, f, flank, has_previous, has_next, framing.window);
  }
}

}  // namespace kalvora
