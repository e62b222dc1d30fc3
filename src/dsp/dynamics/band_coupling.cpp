#include "dsp/dynamics/band_coupling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include <immintrin.h>

#include "platform/vector_width.h"

namespace kalvora {

namespace {

// Largest rise or fall of an applied gain per sample.
constexpr float kGainSlewFactor = 1.0075f;

int clamped_bands(int32_t count) { return std::clamp<int32_t>(count, 0, kMaxBands); }

void write_identity(float rows[kMaxBands][kMaxBands]) {
  for (int r = 0; r < kMaxBands; ++r) {
    for (int k = 0; k < kMaxBands; ++k) rows[r][k] = r == k ? 1.0f : 0.0f;
  }
}

bool coupling_inputs_changed(const CouplingInputs& in, const float rows[kMaxBands][kMaxBands], int n,
                             CouplingCache& cache) {
  bool changed = false;
  for (int b = 0; b < n; ++b) {
    if (in.automatic[b] != cache.automatic[b] || in.normalize[b] != cache.normalize[b]) {
      cache.automatic[b] = in.automatic[b];
      cache.normalize[b] = in.normalize[b];
      changed = true;
    }
    if (in.automatic[b] == 0) {
      for (int k = 0; k < n; ++k) {
        if (!(rows[b][k] == cache.manual_rows[b][k])) {
          cache.manual_rows[b][k] = rows[b][k];
          changed = true;
        }
      }
    }
  }
  // Exact comparisons: a NaN never equals, so it rebuilds every block.
  if (!(in.coupling == cache.coupling) || n != cache.band_count || !(in.last_freedom == cache.last_freedom) ||
      !(in.first_freedom == cache.first_freedom)) {
    changed = true;
  }
  return changed;
}

// Weight with which band r listens to band k: the coupling raised to the
// distance of their centres in octaves, with the outer bands' freedoms.
void build_automatic_row(const CouplingInputs& in, int r, int n, float* m) {
  const float c0 = in.coupling;
  for (int k = 0; k < n; ++k) {
    const float a = std::max(in.center_hz[r], 1.0f);
    const float b = std::max(in.center_hz[k], 1.0f);
    const float octaves = std::log(std::max(a, b) / std::min(a, b)) * 1.442695f;
    m[k] = std::pow(c0, octaves);
  }
  const float l = in.last_freedom;
  if (l > 0.0f) {
    m[n - 1] += m[n - 1] * (1.0f - m[n - 1]) * l;
    if (r == n - 1 && n > 1) {
      for (int k = 0; k < n - 1; ++k) m[k] *= 1.0f - l;
    }
  }
  const float f = in.first_freedom;
  if (f > 0.0f) {
    m[0] += m[0] * (1.0f - m[0]) * f;
    if (r == 0 && n > 1) {
      for (int k = 1; k < n; ++k) m[k] *= 1.0f - f;
    }
  }
}

void finish_row(bool normalize, int r, int n, CouplingMatrix& matrix) {
  float* m = matrix.weights[r];
  float s = 0.0f;
  for (int k = 0; k < n; ++k) s += m[k];
  // A row that listens to nothing still hears every band a little.
  const float d = s == 0.0f ? 0.0001f : 0.0f;
  const float g = normalize && s > 0.0f ? 1.0f / s : 1.0f;
  for (int k = 0; k < n; ++k) m[k] = g * m[k] + d;

  float total = 0.0f;
  for (int k = 0; k < n; ++k) total += m[k];
  const float t = 0.005f * total;
  int first = -1, last = -1;
  for (int k = 0; k < n; ++k) {
    if (m[k] >= t) {
      if (first < 0) first = k;
      last = k;
    }
  }
  matrix.first[r] = first < 0 ? 0 : first;
  matrix.last[r] = last < 0 ? 0 : last;
}

}  // namespace

CouplingRefresh refresh_coupling_matrix(bool coupling_needed, const CouplingInputs& in,
                                        float settings_rows[kMaxBands][kMaxBands], CouplingCache& cache,
                                        CouplingMatrix& matrix) {
  CouplingRefresh result;
  if (!coupling_needed) {
    if (cache.was_active) {
      write_identity(settings_rows);
      result.matrix_changed = true;
    }
    cache.was_active = false;
    return result;
  }
  const int n = clamped_bands(in.band_count);
  if (coupling_inputs_changed(in, settings_rows, n, cache)) {
    cache.coupling = in.coupling;
    cache.band_count = n;
    cache.last_freedom = in.last_freedom;
    cache.first_freedom = in.first_freedom;
    for (int r = 0; r < n; ++r) {
      float* m = matrix.weights[r];
      if (in.automatic[r] != 0) {
        build_automatic_row(in, r, n, m);
        for (int k = 0; k < kMaxBands; ++k) settings_rows[r][k] = k < n ? m[k] : (k == r ? 1.0f : 0.0f);
        result.matrix_changed = true;
      } else {
        for (int k = 0; k < n; ++k) m[k] = settings_rows[r][k];
      }
      finish_row(in.normalize[r] != 0, r, n, matrix);
    }
    result.rebuilt = true;
  }
  cache.was_active = true;
  return result;
}

namespace {

// Whether any of g[0 .. n - 1] is NaN or infinite. Counted rather than
// or-ed into a bool, which stays a scalar loop.
bool any_non_finite(const float* g, int n) {
  int32_t non_finite = 0;
  for (int i = 0; i < n; ++i) non_finite += std::fabs(g[i]) <= FLT_MAX ? 0 : 1;
  return non_finite != 0;
}

// The same test eight at a time: the finite lanes' masks and-ed together
// (NaN compares false), the rest one at a time.
[[gnu::target("avx")]] bool any_non_finite_wide(const float* g, int n) {
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 largest = _mm256_set1_ps(FLT_MAX);
  __m256 finite = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 v = _mm256_and_ps(magnitude, _mm256_loadu_ps(g + i));
    finite = _mm256_and_ps(finite, _mm256_cmp_ps(v, largest, _CMP_LE_OQ));
  }
  if (_mm256_movemask_ps(finite) != 0xff) return true;
  return any_non_finite(g + i, n - i);
}

}  // namespace

uint32_t non_finite_gain_bands(const float* const* band_gains, int band_count, int n) {
  const bool wide = vector_width() >= 256;
  uint32_t found = 0;
  for (int k = 0; k < clamped_bands(band_count); ++k) {
    const bool non_finite = wide ? any_non_finite_wide(band_gains[k], n) : any_non_finite(band_gains[k], n);
    if (non_finite) found |= 1u << k;
  }
  return found;
}

namespace {

// The listened-to bands of one coupled band: weights and gain rows.
struct CouplingTerms {
  float weight[kMaxBands];
  const float* gains[kMaxBands];
  int count;
};

// Per sample 1 / (0 + w_0 / g_0 + w_1 / g_1 + ...), summed in band order,
// optionally held at the own gain; eight samples at a time. Return the
// samples done.
[[gnu::target("avx")]] int couple_wide(const CouplingTerms& t, const float* own, int n, bool only_pull_down,
                                       float* coupled) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 sum = _mm256_setzero_ps();
    for (int k = 0; k < t.count; ++k) {
      sum = _mm256_add_ps(sum, _mm256_div_ps(_mm256_set1_ps(t.weight[k]), _mm256_loadu_ps(t.gains[k] + i)));
    }
    __m256 c = _mm256_div_ps(_mm256_set1_ps(1.0f), sum);
    // std::min(c, own) is own < c ? own : c, which is minps(own, c).
    if (only_pull_down) c = _mm256_min_ps(_mm256_loadu_ps(own + i), c);
    _mm256_storeu_ps(coupled + i, c);
  }
  return i;
}

int couple_narrow(const CouplingTerms& t, const float* own, int begin, int n, bool only_pull_down, float* coupled) {
  int i = begin;
  for (; i + 4 <= n; i += 4) {
    __m128 sum = _mm_setzero_ps();
    for (int k = 0; k < t.count; ++k) {
      sum = _mm_add_ps(sum, _mm_div_ps(_mm_set1_ps(t.weight[k]), _mm_loadu_ps(t.gains[k] + i)));
    }
    __m128 c = _mm_div_ps(_mm_set1_ps(1.0f), sum);
    if (only_pull_down) c = _mm_min_ps(_mm_loadu_ps(own + i), c);
    _mm_storeu_ps(coupled + i, c);
  }
  return i;
}

bool wide_coupling() {
  static const bool wide = __builtin_cpu_supports("avx");
  return wide;
}

}  // namespace

void couple_band_gains(const CouplingMatrix& matrix, int band, const float* const* band_gains, uint32_t left_out,
                       int n, bool only_pull_down, float* coupled) {
  const float* own = band_gains[band];
  CouplingTerms t;
  t.count = 0;
  for (int k = std::max(0, matrix.first[band]); k <= std::min(kMaxBands - 1, matrix.last[band]); ++k) {
    t.weight[t.count] = matrix.weights[band][k];
    t.gains[t.count] = ((left_out >> k) & 1u) != 0 ? own : band_gains[k];
    ++t.count;
  }
  // One pass over the samples with the sum in registers; each sample reads
  // its gains before its coupled gain is written, as the band-by-band sum did.
  int i = wide_coupling() ? couple_wide(t, own, n, only_pull_down, coupled) : 0;
  i = couple_narrow(t, own, i, n, only_pull_down, coupled);
  for (; i < n; ++i) {
    float sum = 0.0f;
    for (int k = 0; k < t.count; ++k) sum += t.weight[k] / t.gains[k][i];
    const float c = 1.0f / sum;
    coupled[i] = only_pull_down ? std::min(c, own[i]) : c;
  }
}

namespace {

[[gnu::always_inline]] inline void neighbour_link(float* target, const float* source, int n, float x,
                                                  bool non_linear) {
  if (x > 0.995f) {
    for (int i = 0; i < n; ++i) target[i] = std::min(target[i], source[i]);
  }
  if (non_linear) {
    for (int i = 0; i < n; ++i) target[i] = std::min(target[i], 1.0f - (1.0f - source[i]) * x);
  } else {
    for (int i = 0; i < n; ++i) target[i] = x * std::min(target[i], source[i]) + (1.0f - x) * target[i];
  }
}

// The same steps eight samples at a time (no FMA: nothing is contracted).
[[gnu::target("avx")]] void neighbour_link_wide(float* target, const float* source, int n, float x,
                                                bool non_linear) {
  neighbour_link(target, source, n, x, non_linear);
}

}  // namespace

void apply_neighbour_link(float* target, const float* source, int n, float amount, bool non_linear) {
  if (vector_width() >= 256) {
    neighbour_link_wide(target, source, n, amount, non_linear);
  } else {
    neighbour_link(target, source, n, amount, non_linear);
  }
}

bool mark_linked_bands(const NeighbourLinks& links, int band_count, uint8_t band_linked[kMaxBands + 1]) {
  const int n = clamped_bands(band_count);
  for (int b = 1; b <= kMaxBands; ++b) band_linked[b] = 0;
  const auto mark = [&](int band) {
    if (band >= 1 && band <= n) band_linked[band] = 1;
  };
  if (links.two_to_one > 0.0f && n >= 2) {
    mark(1);
    mark(2);
  }
  if (links.n1_to_n > 0.0f && n >= 2) {
    mark(n);
    if (n >= 3) mark(n - 1);
  }
  if (links.three_to_two > 0.0f && n >= 4) {
    mark(2);
    mark(3);
  }
  if (links.n2_to_n1 > 0.0f && n >= 4) {
    mark(n - 2);
    mark(n - 1);
  }
  bool any = false;
  for (int b = 1; b <= kMaxBands; ++b) any = any || band_linked[b] != 0;
  return any;
}

float spectral_balance_factor(float mean_gain, float band_gain, float threshold, float slope, float power,
                              bool start_from_full) {
  const float r = std::max(1.0f, mean_gain / std::max(1e-7f, band_gain));
  const float t = threshold;
  float shaped = r;
  if (r > t + 1.0f) {
    shaped = std::max(1.0f, r - t + 1.0f);
  } else if (r > 1.0f) {
    if (start_from_full) {
      // (r/u)^u rather than r^u / u^u: neither power overflows, and r/u <= 1 here.
      const float u = t + 1.0f;
      shaped = 1.0f + std::pow(r / u, u);
    } else {
      shaped = std::max(1.0f, r - t + 1.0f);
    }
  }
  return std::pow((shaped - 1.0f) * slope + 1.0f, power);
}

void apply_linked_gains(float* gains, float* audio, int n, float output_gain) {
  if (n <= 0) return;
  for (int i = n - 2; i >= 0; --i) gains[i] = std::min(gains[i], kGainSlewFactor * gains[i + 1]);
  float previous = gains[0];
  for (int i = 0; i < n; ++i) {
    const float h = std::min(gains[i], kGainSlewFactor * previous);
    audio[i] *= h * output_gain;
    previous = h;
  }
}

}  // namespace kalvora
