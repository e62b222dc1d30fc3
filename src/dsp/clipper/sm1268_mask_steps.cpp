#include "dsp/clipper/sm1268_mask_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/clipper/sm1268_mask_filter.h"
#include "platform/vector_width.h"
#include "stage/float_index.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace kalvora {

MaskWindow mask_window(int count, int first_iteration, int iterations, int strictness, bool wide_window) {
  const int d = count - first_iteration;
  const int span = iterations - first_iteration;
  MaskWindow w;
  w.step = d;
  if (wide_window) {
    const int a = iterations <= 8 ? 1 : iterations <= 10 ? 2 : 3;
    const int b0 = span - a;
    int length = b0 + 1;
    if (strictness == 0) length = 1;
    if (strictness == 1) length = (b0 + 2) / 2;
    if (strictness == 2) length = (2 * b0 + 6) / 3;
    w.in_window = d >= 0 && d <= length - 1;
    w.last = d == length - 1;
    w.odd = d % 2 != 0;
    return w;
  }
  int last = 4;
  if (strictness == 0) {
    last = 0;
  } else if (strictness == 1 || span < 6) {
    last = 2;
  } else if (strictness == 3 && span > 7) {
    last = 7;
  }
  w.in_window = d >= 0 && d <= last;
  w.last = d == last;
  w.odd = w.in_window && d % 2 != 0 && d != last;
  return w;
}

SampleRange mask_run_range(BlockPart part, int block, float area) {
  const int total = 16 * block;
  const float unused = (1.0f - std::clamp(area, 0.0f, 1.0f)) / 2.0f * static_cast<float>(total);
  const int margin = static_cast<int>(unused) / 512 * 512;
  switch (part) {
    case BlockPart::first_half: return {margin, total / 2};
    case BlockPart::second_half: return {total / 2, total - margin};
    case BlockPart::whole: break;
  }
  return {margin, total - margin};
}

CompositeSlewLimiter::CompositeSlewLimiter()
    : up_(kTableSize, 0.0f),
      down_(kTableSize, 0.0f),
      pairs_(2 * kTableSize, 0.0f) {}

void CompositeSlewLimiter::build_table(int span, const SlewSettings& s) {
  float bias = s.bias;
  if (s.ssb_on) {
    if (s.ssb_type == 1 || s.ssb_type == 4) bias *= 1.1f;
    if (s.ssb_type == 2) bias *= 1.05f;
    if (s.ssb_type == 3) bias *= 1.025f;
  }
  const float base = span >= 6 ? 0.70700002f : 0.6f;
  const int n = span > 3 ? span : 3;
  const float tau = 0.3066038f / (std::pow(base, static_cast<float>(n)) + 1.0f);
  const float v = s.fs * 1.1067708e-5f * tau;
  const float c = s.overshoot_allowance * s.scale;
  if (table_valid_ && v == cached_v_ && bias == cached_bias_ && s.exponent == cached_exponent_ && c == cached_c_) {
    return;
  }
  table_valid_ = true;
  cached_v_ = v;
  cached_bias_ = bias;
  cached_exponent_ = s.exponent;
  cached_c_ = c;
  const double d = 1.0 / std::pow(static_cast<double>(bias) + 1.0, static_cast<double>(s.exponent));
  const float k = tau * 5.2083333e-6f * s.fs * c;
  for (int i = 0; i < kTableSize; ++i) {
    const float x = (static_cast<float>(i) - 512.0f + 0.5f) / 512.0f;
    for (int direction = 0; direction < 2; ++direction) {
      float sigma = direction ? 0.5f : -0.5f;
      float h = direction ? 0.25f : -0.25f;
      for (int step = 0; step < 16; ++step) {
        const double g = std::fabs(sigma) * std::pow(std::fabs(x + sigma / 2.0f) + bias, s.exponent) * d;
        sigma = g <= k ? sigma + h : sigma - h;
        h /= 2.0f;
      }
      (direction ? up_ : down_)[i] = sigma;
    }
  }
  int steepest = 1;
  for (int i = 2; i < kTableSize; ++i) {
    if (up_[i] - up_[i - 1] > up_[steepest] - up_[steepest - 1]) steepest = i;
  }
  if (steepest > 32 && up_[steepest] - up_[steepest - 1] > 0.01f) {
    const float bound = std::fabs(up_[steepest - 32]);
    for (int i = 0; i < kTableSize; ++i) {
      up_[i] = std::clamp(up_[i], -bound, bound);
      down_[i] = std::clamp(down_[i], -bound, bound);
    }
  }
  for (int i = 0; i < kTableSize; ++i) {
    pairs_[2 * i] = down_[i];
    pairs_[2 * i + 1] = up_[i];
  }
}

namespace {

// What one run of 16 samples of the four chains reads: per chain the held
// envelope (x 4096), 1 / (1.01 e), 2.5 x the excess cell, and the chain's
// start in the composite.
struct SlewGroup {
  float e16[4];
  float rho[4];
  float xs[4];
  float* start[4];
};

// The step of one chain at one sample, as the plain loop writes it.
inline float slew_step(float y, float cq, float e16, float rho, float xs, const float* up_table,
                       const float* down_table) {
  const int i = float_index(y * rho * 512.0f, -512, 511);  // NaN: -512, as the vector step
  const float up = up_table[i + 512] * e16;
  const float down = down_table[i + 512] * e16;
  const float delta = cq - y;
  const float bounded = std::max(down, std::min(up, delta));
  const float ratio = delta / (xs * bounded);
  const float stretch = ratio > 1.0f ? ratio : 1.0f;  // 1 where the quotient is not a number
  return std::max(y + stretch * down, std::min(y + stretch * up, cq));
}

void slew_group_plain(const SlewGroup& g, int length, float y[4], const float* up_table, const float* down_table) {
  for (int j = 0; j < length; ++j) {
    for (int k = 0; k < 4; ++k) {
      y[k] = slew_step(y[k], g.start[k][j], g.e16[k], g.rho[k], g.xs[k], up_table, down_table);
      g.start[k][j] = y[k];
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen samples of the four chains, one chain a lane. Each lane takes the
// plain step's float operations in its order: the min and max operands are
// placed so that a NaN picks what std::min and std::max pick, and y x rho x
// 512 is y x (rho x 512) since the factor 512 is exact (the caller checks
// that rho x 512 is finite); the index is clamped as a float before the
// conversion, which truncates to the same integer in every case.
// Returns false, doing nothing, where rho x 512 is not finite.
[[gnu::always_inline]] inline bool slew_group_lanes(const SlewGroup& g, float y[4], const float* pair_table) {
  const __m128 e = _mm_loadu_ps(g.e16);
  const __m128 rho512 = _mm_mul_ps(_mm_loadu_ps(g.rho), _mm_set1_ps(512.0f));
  if (_mm_movemask_ps(_mm_cmple_ps(rho512, _mm_set1_ps(3.4028235e38f))) != 15) return false;
  const __m128 xs = _mm_loadu_ps(g.xs);
  __m128 c[16];
  for (int j = 0; j < 16; j += 4) {
    __m128 r0 = _mm_loadu_ps(g.start[0] + j);
    __m128 r1 = _mm_loadu_ps(g.start[1] + j);
    __m128 r2 = _mm_loadu_ps(g.start[2] + j);
    __m128 r3 = _mm_loadu_ps(g.start[3] + j);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    c[j] = r0;
    c[j + 1] = r1;
    c[j + 2] = r2;
    c[j + 3] = r3;
  }
  const __m128 low = _mm_set1_ps(-512.0f);
  const __m128 high = _mm_set1_ps(511.0f);
  const __m128 one = _mm_set1_ps(1.0f);
  __m128 yv = _mm_loadu_ps(y);
  // The (down, up) pair of index i, -512 <= i <= 511, as one 8-byte load.
  const double* pairs = reinterpret_cast<const double*>(pair_table) + 512;
  for (int j = 0; j < 16; ++j) {
    const __m128 v = _mm_min_ps(_mm_max_ps(_mm_mul_ps(yv, rho512), low), high);
    alignas(16) int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(v));
    // The (down, up) pairs of the four lanes.
    const __m128 p01 = _mm_castpd_ps(_mm_unpacklo_pd(_mm_load_sd(pairs + index[0]), _mm_load_sd(pairs + index[1])));
    const __m128 p23 = _mm_castpd_ps(_mm_unpacklo_pd(_mm_load_sd(pairs + index[2]), _mm_load_sd(pairs + index[3])));
    const __m128 down = _mm_mul_ps(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)), e);
    const __m128 up = _mm_mul_ps(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)), e);
    const __m128 cq = c[j];
    const __m128 delta = _mm_sub_ps(cq, yv);
    const __m128 bounded = _mm_max_ps(_mm_min_ps(delta, up), down);
    const __m128 stretch = _mm_max_ps(_mm_div_ps(delta, _mm_mul_ps(xs, bounded)), one);
    const __m128 lower = _mm_add_ps(yv, _mm_mul_ps(stretch, down));
    const __m128 upper = _mm_add_ps(yv, _mm_mul_ps(stretch, up));
    yv = _mm_max_ps(_mm_min_ps(cq, upper), lower);
    c[j] = yv;
  }
  _mm_storeu_ps(y, yv);
  for (int j = 0; j < 16; j += 4) {
    __m128 r0 = c[j];
    __m128 r1 = c[j + 1];
    __m128 r2 = c[j + 2];
    __m128 r3 = c[j + 3];
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(g.start[0] + j, r0);
    _mm_storeu_ps(g.start[1] + j, r1);
    _mm_storeu_ps(g.start[2] + j, r2);
    _mm_storeu_ps(g.start[3] + j, r3);
  }
  return true;
}

bool slew_group_sse(const SlewGroup& g, float y[4], const float* pair_table) {
  return slew_group_lanes(g, y, pair_table);
}

// The same instructions in their three-operand AVX encoding, which spares
// the register copies of the two-operand one.
[[gnu::target("avx")]] bool slew_group_vex(const SlewGroup& g, float y[4], const float* pair_table) {
  return slew_group_lanes(g, y, pair_table);
}
#endif

}  // namespace

void CompositeSlewLimiter::limit(BlockPart part, float* c, const float* envelope, int span, int step,
                                 const float* cells, bool in_window, float area, int block,
                                 const SlewSettings& settings) {
  if (step == 0 && part != BlockPart::second_half) build_table(span, settings);
  if (!in_window) return;
  block = std::clamp(block, 16, Sm1268MaskFilter::kMaxBlock);
  const SampleRange range = mask_run_range(part, block, area);
  const int s = range.begin;
  const int t = range.end;
  const int q_len = (t - s) / 4;
  // The four quarters are independent chains; stepping them side by side
  // lets their sample-to-sample dependencies overlap. Each chain takes the
  // same float steps as when run alone. Every sample is read by its own
  // chain before that chain writes it, and each chain's start value is read
  // first, so the steps write in place.
  constexpr int kStreams = 4;
  float y[kStreams];
  if (q_len > 0) {
    y[0] = part == BlockPart::second_half ? c[t - 1] : c[s];
    for (int k = 1; k < kStreams; ++k) y[k] = c[s + k * q_len - 1];
  }
#if defined(__x86_64__) || defined(__i386__)
  const auto group_lanes = vector_width() >= 256 ? slew_group_vex : slew_group_sse;
#endif
  for (int offset = 0; offset < q_len; offset += 16) {
    SlewGroup g;
    int p[kStreams];
    for (int k = 0; k < kStreams; ++k) {
      p[k] = s + k * q_len + offset;
      g.start[k] = c + p[k];
    }
#if defined(__x86_64__) || defined(__i386__)
    // The four chains' values side by side, each lane as the plain lines
    // below: the min and max operands placed for NaN as std::min and
    // std::max, the negation a sign flip, and 0 where the envelope is not above 0.
    const __m128 e16 = _mm_mul_ps(
        _mm_setr_ps(envelope[p[0] / 16], envelope[p[1] / 16], envelope[p[2] / 16], envelope[p[3] / 16]),
        _mm_set1_ps(4096.0f));
    _mm_storeu_ps(g.e16, e16);
    _mm_storeu_ps(y, _mm_max_ps(_mm_min_ps(_mm_loadu_ps(y), e16), _mm_xor_ps(e16, _mm_set1_ps(-0.0f))));
    const __m128 rho = _mm_div_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(1.01f), e16));
    _mm_storeu_ps(g.rho, _mm_and_ps(_mm_cmpgt_ps(e16, _mm_setzero_ps()), rho));
    _mm_storeu_ps(g.xs, _mm_mul_ps(_mm_set1_ps(2.5f), _mm_setr_ps(cells[p[0] / 32], cells[p[1] / 32],
                                                                   cells[p[2] / 32], cells[p[3] / 32])));
#else
    for (int k = 0; k < kStreams; ++k) {
      g.e16[k] = envelope[p[k] / 16] * 4096.0f;
      y[k] = std::max(-g.e16[k], std::min(g.e16[k], y[k]));
      g.rho[k] = g.e16[k] > 0.0f ? 1.0f / (1.01f * g.e16[k]) : 0.0f;
      g.xs[k] = 2.5f * cells[p[k] / 32];
    }
#endif
    const int length = std::min(16, q_len - offset);
#if defined(__x86_64__) || defined(__i386__)
    if (length == 16 && group_lanes(g, y, pairs_.data())) continue;
#endif
    slew_group_plain(g, length, y, up_.data(), down_.data());
  }
}

}  // namespace kalvora
