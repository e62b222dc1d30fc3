#include "dsp/clipper/sm1268_mask_filter.h"

#include <algorithm>
#include <cmath>

#include "dsp/clipper/sm1268_mask_steps.h"
#include "dsp/clipper/sm1268_phase_walk.h"
#include "platform/fft.h"

#include "platform/vector_width.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kalvora {
namespace {

constexpr float kQuietCell = 0.04f;
// The Gaussian's width relative to its half-length per Hz of carrier rate:
// a fixed width in time.
constexpr float kWidthPerHz = 2.03125e-6f;

#if defined(__x86_64__) || defined(__i386__)
// The windowed frame, eight products at a time.
[[gnu::target("avx")]] void window_frame_avx(float* frame, const float* kernel, const float* phi, int length) {
  for (int j = 0; j < length; j += 8) {
    _mm256_storeu_ps(frame + j, _mm256_mul_ps(_mm256_loadu_ps(kernel + j), _mm256_loadu_ps(phi + j)));
  }
}

// Eight bins a step of largest_weighted_power from u; raises v and returns
// where it stopped. The largest of values of which none that is not a
// number wins does not depend on the order they are taken in.
[[gnu::target("avx")]] int largest_weighted_power_avx(const float* spectrum, const float* weight, int u, int end,
                                                      float& v) {
  __m256 lanes = _mm256_setzero_ps();
  for (; u + 8 <= end; u += 8) {
    const __m256 a = _mm256_loadu_ps(spectrum + 2 * u);      // bins u .. u + 3
    const __m256 b = _mm256_loadu_ps(spectrum + 2 * u + 8);  // bins u + 4 .. u + 7
    const __m256 low = _mm256_permute2f128_ps(a, b, 0x20);   // u, u + 1, u + 4, u + 5
    const __m256 high = _mm256_permute2f128_ps(a, b, 0x31);  // u + 2, u + 3, u + 6, u + 7
    const __m256 re = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 im = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 power = _mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im));
    lanes = _mm256_max_ps(_mm256_mul_ps(power, _mm256_loadu_ps(weight + u)), lanes);
  }
  // The lanes hold no NaN and no -0 (they start at +0 and only grow).
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(lanes), _mm256_extractf128_ps(lanes, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
  v = std::max(v, _mm_cvtss_f32(m));
  return u;
}
#endif

// The largest (re^2 + im^2) x weight over the bins [begin, end), 0 when
// none is larger; a product that is not a number never wins, as with
// std::max from 0.
float largest_weighted_power(const float* spectrum, const float* weight, int begin, int end,
                             [[maybe_unused]] bool wide) {
  float v = 0.0f;
  int u = begin;
#if defined(__x86_64__) || defined(__i386__)
  if (wide && end - u >= 8) u = largest_weighted_power_avx(spectrum, weight, u, end, v);
  if (end - u >= 4) {
    __m128 lanes = _mm_setzero_ps();
    for (; u + 4 <= end; u += 4) {
      const __m128 a = _mm_loadu_ps(spectrum + 2 * u);
      const __m128 b = _mm_loadu_ps(spectrum + 2 * u + 4);
      const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
      const __m128 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
      const __m128 power = _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im));
      // x > lanes ? x : lanes, as std::max(lanes, x).
      lanes = _mm_max_ps(_mm_mul_ps(power, _mm_loadu_ps(weight + u)), lanes);
    }
    alignas(16) float each[4];
    _mm_store_ps(each, lanes);
    for (const float x : each) v = std::max(v, x);
  }
#endif
  for (; u < end; ++u) {
    v = std::max(v, (spectrum[2 * u] * spectrum[2 * u] + spectrum[2 * u + 1] * spectrum[2 * u + 1]) * weight[u]);
  }
  return v;
}

}  // namespace

Sm1268MaskFilter::Sm1268MaskFilter(const StageWorkspace& first, const StageWorkspace& second)
    : modulated_{std::vector<float>(kMaxComposite, 0.0f), std::vector<float>(kMaxComposite, 0.0f)},
      frame_{std::vector<float>(kFrame + 2, 0.0f), std::vector<float>(kFrame + 2, 0.0f)},
      excess_{std::vector<float>(kMaxCells, 0.0f), std::vector<float>(kMaxCells, 0.0f)} {
  set_up({.workspace = &first});
  second_fft_work_ = second.fft_work_buffer;
  set_fft_order(kMaxOrder);
  Sm1268MaskFilter::reset();
}

void Sm1268MaskFilter::reset() {
  ProcessingStage::reset();
  reset_flag_ = 1;
}

void Sm1268MaskFilter::set_fft_order(int order) {
  order_ = std::clamp(order, kMinOrder, kMaxOrder);
  n_ = 1 << order_;
}

void Sm1268MaskFilter::configure(int order, float carrier_rate) {
  sample_rate = carrier_rate;
  composite_rate_ = 4.0f * carrier_rate;
  if (order != order_) set_fft_order(order);
}

void Sm1268MaskFilter::build_weights(int frame_multiple, float width) {
  weights_.build(frame_multiple, width, sample_rate, n_);
}

void Sm1268MaskFilter::build_measurement_weights() { build_weights(1, sample_rate * kWidthPerHz); }

float Sm1268MaskFilter::frame_excess(BlockPart part, const float* phi, int pos, int wrap_at, int wrap_back) {
  const float* kernel = weights_.kernel();
  float* frame = frame_[slot(part)].data();
  const bool wide = vector_width() >= 256;
  if (wrap_at <= 0 || pos + kFrame <= wrap_at) {
#if defined(__x86_64__) || defined(__i386__)
    if (wide) {
      window_frame_avx(frame, kernel, phi + pos, kFrame);
    } else {
      for (int j = 0; j < kFrame; ++j) frame[j] = kernel[j] * phi[pos + j];
    }
#else
    for (int j = 0; j < kFrame; ++j) frame[j] = kernel[j] * phi[pos + j];
#endif
  } else {
    for (int j = 0; j < kFrame; ++j) {
      int q = pos + j;
      // A half is taken as circular: past its end it continues at its start.
      if (q >= wrap_at) q -= wrap_back;
      frame[j] = kernel[j] * phi[q];
    }
  }
  fft_forward_in_place(frame, fft_spec(7), fft_work(part));
  const float* weight = weights_.weights();
  float v = 0.0f;
  for (const MaskBand band : {weights_.lower_band(), weights_.upper_band()}) {
    v = std::max(v, largest_weighted_power(frame, weight, band.start, std::min(band.end, kFrame / 2), wide));
  }
  return v;
}

void Sm1268MaskFilter::measure_excess(BlockPart part, const float* c, const float* inverse_window, float* cells,
                                      bool odd, bool last, float area) {
  const int block = n_;
  const int total = 16 * block;
  const int half = total / 2;
  const float kappa = 75000.0f / (4.0f * sample_rate);
  if (part != BlockPart::second_half) build_measurement_weights();
  records_[record_slot(part)] = Record{block, inverse_window[0]};

  const SampleRange range = mask_run_range(part, block, area);
  const int margin = part == BlockPart::second_half ? total - range.end : range.begin;
  const int s = slot(part);
  float* phi = modulated_[s].data();
  const float* sine = weights_.sine_table();
  int p = 0;
  // Ranges start on a 16-sample group, so each group keeps one window value.
  const auto modulate = [&](int begin, int end) {
    p = walk_carrier_phase(c, inverse_window, kappa, sine, phi, begin, end, p);
  };
  if (part == BlockPart::second_half && margin > 0) modulate(total - kFrame, total);
  modulate(range.begin, range.end);
  if (part == BlockPart::first_half && margin > 0) {
    for (int k = 0; k < 8; ++k) {
      const int inc = carrier_phase_increment(c[16 * k], inverse_window[k] * kappa);
      for (int j = 0; j < 16; ++j) {
        phi[16 * k + j] = sine[p];
        p = (p + inc) & 4095;
      }
    }
  }

  float* e = excess_[s].data();
  for (int i = range.begin / 32; i <= range.end / 32 + 3; ++i) e[i] = kQuietCell;
  auto mark = [&](int cell, float v) { e[cell] = std::max(e[cell], std::sqrt(v)); };
  const int hop = last ? 32 : 64;
  for (int pos = range.begin + (odd && !last ? 32 : 0); pos <= range.end - kFrame; pos += hop) {
    const float v = frame_excess(part, phi, pos, 0, 0);
    if (v > 1.0f) {
      for (int t = 0; t < 4; ++t) mark(pos / 32 + t, v);
    }
  }
  if (part != BlockPart::whole) {
    const int h = part == BlockPart::first_half ? half : total;
    for (int pos = h - kFrame; pos < h; pos += 32) {
      const float v = frame_excess(part, phi, pos, h, half);
      if (!(v > 1.0f)) continue;
      for (int t = 0; t < 4; ++t) {
        int cell_pos = pos + 32 * t;
        if (cell_pos >= h) cell_pos -= half;
        mark(cell_pos / 32, v);
      }
    }
  }
  for (int i = range.begin / 32; i < range.end / 32; ++i) cells[i] = e[i];
}

}  // namespace kalvora
