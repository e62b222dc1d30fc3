#include "dsp/dynamics/crossover_weights.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include "platform/vector_width.h"

namespace kalvora {

namespace {

// Octave position of a grid bin; bin 0 counts as -1.
float octave_of(int bin) { return bin >= 1 ? std::log2(static_cast<float>(bin)) : -1.0f; }

float db_to_gain(float db) { return std::pow(10.0f, db / 20.0f); }

int clamped_band_count(int32_t count) { return std::clamp<int32_t>(count, 0, kMaxBands); }

bool valid_fft_size(int32_t n) { return n >= 2 && n <= kCrossoverMaxFftSize && (n & (n - 1)) == 0; }

// Extreme settings (a negative steepness raises a negative base to a
// fractional power) can leave weights NaN or infinite: such a bin is taken
// out of its band, so one band's bad value cannot spoil every band's
// normalisation or the audio of the others.
void zero_non_finite(float* weights, int count) {
  for (int k = 0; k < count; ++k)
    if (!std::isfinite(weights[k])) weights[k] = 0.0f;
}

// One flank in dB at distance d (octaves from the halfway point m toward the
// centre); h is the halfway distance. Straight line of slope s below -6 dB,
// bent by the power term so that it reaches 0 dB at the centre.
float flank_db(float s, float d, float h, float power) {
  float db = s * d - 6.0f;
  // Centres that do not rise give h <= 0; the straight line then stands, at
  // most 0 dB.
  if (db > -6.0f) {
    if (h > 0.0f) {
      db -= (s * h - 6.0f) * std::pow(d / h, power);
    } else {
      db = std::min(db, 0.0f);
    }
  }
  return db;
}

struct TopRange {
  int first = -1;
  int last = -1;
  float slope = 0.0f;
};

TopRange find_top_range(const float* w) {
  TopRange r;
  for (int i = 0; i <= 8189; ++i) {
    if (w[i] >= 0.5f) {
      if (r.first < 0) {
        r.first = i;
        const int j = std::max(i, 1);
        r.slope = w[j] - w[j - 1];
      }
      r.last = i;
    }
  }
  if (w[8190] >= 0.5f) {
    r.last = 8190;
    if (r.first < 0) {
      r.first = 8190;
      r.slope = w[8190] - w[8189];
    }
  }
  return r;
}

void protect_top_shape(float* w, const TopRange& r) {
  // A top that starts at bin 0 has an endless log step there: no expected
  // slope (ln 0 is not taken).
  const float s_ln =
      r.first > 0 ? r.slope / (std::log(static_cast<float>(r.first + 1)) - std::log(static_cast<float>(r.first)))
                  : 0.0f;
  float f = 1.0f;
  for (int k = r.last - 1; k >= 0; --k) {
    if (w[k] > 0.5f && k >= 1) {
      const float expected = s_ln * (std::log(static_cast<float>(k + 1)) - std::log(static_cast<float>(k)));
      const float actual = std::max(0.0f, w[k + 1] / w[k] - 1.0f);
      if (actual > expected) f = std::max(1.0f, (w[k + 1] - expected) / w[k]);
    }
    w[k] *= f;
  }
}

void combine_bands_at(const CrossoverSettings& s, CrossoverWork& work, int count, int k) {
  if (s.flat_tops) {
    float sum = 0.0f;
    for (int b = 0; b < count; ++b) {
      work.split[b][k] = std::min(std::max(0.1f, s.flat_tops_values[b]), work.split[b][k]);
      sum += work.split[b][k];
    }
    // No band in use leaves nothing to correct (and no division by zero).
    work.tops[k] = sum > 0.0f ? 1.0f / sum : 1.0f;
    for (int b = 0; b < count; ++b) work.split[b][k] = s.drive * work.split[b][k];
    return;
  }
  float sum = 0.0f;
  for (int b = 0; b < count; ++b) sum += work.split[b][k] * work.flat[b][k];
  sum = std::max(1e-10f, sum);
  for (int b = 0; b < count; ++b) {
    if (s.flat_response > 0.0f) {
      work.split[b][k] = s.drive * work.split[b][k];
      work.flat[b][k] = work.flat[b][k] / sum;
    } else {
      work.split[b][k] = s.drive * work.split[b][k] / sum;
    }
  }
}

// Raises each band's split weight where it lies below the band's maximum and
// lowers its correction by the same factor, so their product stays.
void flat_response_pass(const CrossoverSettings& s, CrossoverWork& work, int count, int half) {
  for (int b = 0; b < count; ++b) {
    float peak = 0.0f;
    for (int k = 0; k <= half; ++k) peak = std::max(peak, work.split[b][k]);
    // A band with no weight anywhere has nothing to raise.
    if (!(peak > 0.0f)) continue;
    for (int k = 0; k <= half; ++k) {
      const float g = 1.0f + s.flat_response * (1.0f - work.split[b][k] / peak);
      work.flat[b][k] = work.flat[b][k] / g;
      work.split[b][k] = work.split[b][k] * g;
    }
  }
}

}  // namespace

void compute_center_bins(const float center_hz[kMaxBands], float sample_rate, int32_t bins[kMaxBands]) {
  const float rate = std::max(1.0f, sample_rate);
  for (int k = 0; k < kMaxBands; ++k) {
    float position = std::min(8192.0f, center_hz[k] * static_cast<float>(kCrossoverGridSize) / rate);
    // In float before the conversion: a negative centre lands on bin 0 and a
    // NaN on the grid too.
    if (!(position > 0.0f)) position = 0.0f;
    bins[k] = static_cast<int32_t>(0.5f + position);
  }
}

void build_prototype_weights(const int32_t center_bins[kMaxBands], int band, int band_count, float steepness_left,
                             float steepness_right, float* w) {
  const int c = center_bins[band];
  const float oc = octave_of(c);
  if (band == 0) {
    for (int j = 0; j < c; ++j) w[j] = 1.0f;
  } else {
    const float ol = octave_of(center_bins[band - 1]);
    const float m = (ol + oc) / 2.0f;
    const float h = oc - m;
    const float s = steepness_left / std::max(0.01f, oc - ol);
    const float power = 96.0f / (steepness_left + 24.0f);
    for (int j = 0; j < c; ++j) w[j] = db_to_gain(flank_db(s, octave_of(j) - m, h, power));
  }
  w[c] = 1.0f;
  if (band == band_count - 1) {
    for (int j = c + 1; j < kCrossoverGridBins; ++j) w[j] = 1.0f;
  } else {
    const float ou = octave_of(center_bins[band + 1]);
    const float m = (oc + ou) / 2.0f;
    const float h = m - oc;
    const float s = steepness_right / std::max(0.01f, ou - oc);
    const float power = 96.0f / (steepness_right + 24.0f);
    for (int j = c + 1; j < kCrossoverGridBins; ++j) w[j] = db_to_gain(flank_db(s, m - octave_of(j), h, power));
  }
}

void flatten_band_top(float* w, float top_value, bool protect) {
  const TopRange r = find_top_range(w);
  for (int i = r.first + 1; i < r.last; ++i) w[i] = 0.5f + top_value * (w[i] - 0.5f);
  if (protect && r.last >= 1) protect_top_shape(w, r);
}

void reduce_to_fft_bins(const float* grid_weights, int fft_size, float* bins) {
  const int q = kCrossoverGridSize / fft_size;
  const int half = fft_size / 2;
  for (int k = 0; k < half; ++k) {
    float sum = 0.0f;
    for (int i = 0; i < q; ++i) sum += grid_weights[k * q + i];
    bins[k] = sum / static_cast<float>(q);
  }
  bins[half] = grid_weights[kCrossoverGridBins - 1];
}

bool build_crossover_weights(const CrossoverSettings& s, CrossoverWork& work) {
  if (!valid_fft_size(s.fft_size)) return false;
  const int count = clamped_band_count(s.band_count);
  const int half = s.fft_size / 2;
  const bool corrected = s.flat_response > 0.0f && !s.flat_tops;
  compute_center_bins(s.center_hz, s.sample_rate, work.center_bins);
  for (int b = 0; b < count; ++b) {
    build_prototype_weights(work.center_bins, b, count, s.steepness_left[b], s.steepness_right[b], work.prototype);
    if (s.flat_tops) flatten_band_top(work.prototype, s.flat_tops_values[b], s.protect_shapes);
    reduce_to_fft_bins(work.prototype, s.fft_size, work.split[b]);
    zero_non_finite(work.split[b], half + 1);
    for (int k = 0; k <= half; ++k) work.flat[b][k] = corrected ? (work.split[b][k] > 0.0f ? 1.0f : 0.0f) : 1.0f;
  }
  for (int k = 0; k <= half; ++k) combine_bands_at(s, work, count, k);
  if (corrected) {
    flat_response_pass(s, work, count, half);
    flat_response_pass(s, work, count, half);
  }
  // What the whole-crossover values (drive, flat response, flat tops) can
  // still make non-finite.
  for (int b = 0; b < count; ++b) {
    zero_non_finite(work.split[b], half + 1);
    zero_non_finite(work.flat[b], half + 1);
  }
  zero_non_finite(work.tops, half + 1);
  return true;
}

bool crossover_inputs_changed(const CrossoverKeys& k, const CrossoverSettings& s, bool compatibility) {
  const auto differs = [](float a, float b) { return !(a == b); };
  if (k.fft_size != s.fft_size || k.band_count != s.band_count || differs(k.drive, s.drive) ||
      differs(k.sample_rate, s.sample_rate) || differs(k.flat_response, s.flat_response) ||
      k.compatibility != compatibility || k.flat_tops != s.flat_tops || k.protect_shapes != s.protect_shapes) {
    return true;
  }
  for (int b = 0; b < kMaxBands; ++b) {
    if (differs(k.flat_tops_values[b], s.flat_tops_values[b]) || differs(k.steepness_left[b], s.steepness_left[b]) ||
        differs(k.steepness_right[b], s.steepness_right[b]) || differs(k.center_hz[b], s.center_hz[b])) {
      return true;
    }
  }
  return false;
}

void store_crossover_keys(CrossoverKeys& k, const CrossoverSettings& s, bool compatibility) {
  k.fft_size = s.fft_size;
  k.band_count = s.band_count;
  k.drive = s.drive;
  k.sample_rate = s.sample_rate;
  k.flat_response = s.flat_response;
  k.compatibility = compatibility;
  k.flat_tops = s.flat_tops;
  k.protect_shapes = s.protect_shapes;
  for (int b = 0; b < kMaxBands; ++b) {
    k.flat_tops_values[b] = s.flat_tops_values[b];
    k.steepness_left[b] = s.steepness_left[b];
    k.steepness_right[b] = s.steepness_right[b];
    k.center_hz[b] = s.center_hz[b];
  }
}

bool refresh_crossover_tables(const CrossoverSettings& s, bool compatibility, CrossoverKeys& keys, CrossoverWork& work,
                              CrossoverTables& live) {
  if (!crossover_inputs_changed(keys, s, compatibility)) return false;
  if (!build_crossover_weights(s, work)) return false;
  store_crossover_keys(keys, s, compatibility);
  const int count = clamped_band_count(s.band_count);
  const int half = s.fft_size / 2;
  for (int b = 0; b < count; ++b) {
    std::copy(work.split[b], work.split[b] + half + 1, live.split[b]);
    std::copy(work.flat[b], work.flat[b] + half + 1, live.flat[b]);
  }
  std::copy(work.tops, work.tops + half + 1, live.tops);
  return true;
}

namespace {

// Four weights, each twice: the weights of four bins' re/im pairs.
[[gnu::target("avx")]] inline __m256 pair_weights(const float* w) {
  const __m128 four = _mm_loadu_ps(w);
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_unpacklo_ps(four, four)), _mm_unpackhi_ps(four, four), 1);
}

// Bins 0 .. 4m - 1 of the loops below with AVX, each float with the same
// product as the plain loop; every pair is read before it is written, so
// `weighted` may be the spectrum itself. Returns the bins done.
[[gnu::target("avx")]] int apply_bin_weights_wide(const float* spectrum, const float* weights, int bins,
                                                  float* weighted) {
  int k = 0;
  for (; k + 4 <= bins; k += 4) {
    _mm256_storeu_ps(weighted + 2 * k, _mm256_mul_ps(_mm256_loadu_ps(spectrum + 2 * k), pair_weights(weights + k)));
  }
  return k;
}

[[gnu::target("avx")]] int weigh_split_spectrum_wide(const float* x, const float* split, const float* weights,
                                                     float scale, int bins, float* weighted) {
  const __m128 factor = _mm_set1_ps(scale);
  int k = 0;
  for (; k + 4 <= bins; k += 4) {
    const __m128 four = _mm_mul_ps(factor, _mm_loadu_ps(weights + k));
    const __m256 w =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_unpacklo_ps(four, four)), _mm_unpackhi_ps(four, four), 1);
    const __m256 banded = _mm256_mul_ps(_mm256_loadu_ps(x + 2 * k), pair_weights(split + k));
    _mm256_storeu_ps(weighted + 2 * k, _mm256_mul_ps(banded, w));
  }
  return k;
}

}  // namespace

void apply_bin_weights(const float* spectrum, const float* weights, int n, float* weighted) {
  int k = vector_width() >= 256 ? apply_bin_weights_wide(spectrum, weights, n / 2 + 1, weighted) : 0;
  for (; k <= n / 2; ++k) {
    weighted[2 * k] = spectrum[2 * k] * weights[k];
    weighted[2 * k + 1] = spectrum[2 * k + 1] * weights[k];
  }
}

void weigh_split_spectrum(const SplitSpectrum& band, const float* weights, float scale, int n, float* weighted) {
  const float* x = band.channel_spectrum;
  const float* split = band.split_weights;
  int k = vector_width() >= 256 ? weigh_split_spectrum_wide(x, split, weights, scale, n / 2 + 1, weighted) : 0;
  for (; k <= n / 2; ++k) {
    const float w = scale * weights[k];
    weighted[2 * k] = (x[2 * k] * split[k]) * w;
    weighted[2 * k + 1] = (x[2 * k + 1] * split[k]) * w;
  }
}

void split_band(const float* spectrum, const float* weights, int n, const FftSpec* fft, uint8_t* fft_work,
                float* scratch, float* band) {
  apply_bin_weights(spectrum, weights, n, scratch);
  fft_inverse(scratch, band, fft, fft_work);
}

void weight_block_in_place(float* block, const float* weights, int n, const FftSpec* fft, uint8_t* fft_work) {
  fft_forward_in_place(block, fft, fft_work);
  apply_bin_weights(block, weights, n, block);
  fft_inverse_in_place(block, fft, fft_work);
}

float crossover_unity_response(const CrossoverSettings& s, const CrossoverWork& work, int bin) {
  const int count = clamped_band_count(s.band_count);
  float sum = 0.0f;
  for (int b = 0; b < count; ++b) sum += work.split[b][bin] * work.flat[b][bin];
  return s.flat_tops ? sum * work.tops[bin] : sum;
}

}  // namespace kalvora
