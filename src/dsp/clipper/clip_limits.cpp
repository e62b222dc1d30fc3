/*
 * Turns spectra into per-bin ceilings, once for a whole block and once for each short overlapping
 * frame cut from it. The band curves and allowances are cached tables that have to be brought up
 * to date first, since both limit builders multiply each bin's magnitude by them. The block pass
 * also yields the LimitFactors that the frame pass takes as input, so it comes before the frames,
 * and the hold over neighbouring frames works on the finished frame store. Work vectors are
 * members shared between these steps: the block and the frames use the same harmonic floor, and
 * the frames and the hold use the same two frame buffers. One object therefore cannot run two of
 * these steps at the same time.
 */
#include "dsp/clipper/clip_limits.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/common/windowed_frames.h"
#include "platform/fft.h"
#include "platform/vector_width.h"
#include "stage/float_index.h"

namespace kalvora {
namespace {

// Odd-harmonic spread of a bass fundamental, weights by offset from the
// harmonic's centre bin, as multiples of the fundamental's magnitude.
struct HarmonicSpread {
  int harmonic;
  int half_width;
  // Only the first 2 x half_width + 1 entries count; 19 is what the widest row, half_width 9,
  // needs. Shorter rows are filled up with zeros.
  float weights[19];
};

constexpr HarmonicSpread kHarmonicKernel[] = {
    {3, 3, {1 / 12.0f, 2 / 12.0f, 4 / 12.0f, 4 / 12.0f, 4 / 12.0f, 2 / 12.0f, 1 / 12.0f}},
    {5, 5, {1 / 60.0f, 3 / 60.0f, 7 / 60.0f, 9 / 60.0f, 10 / 60.0f, 10 / 60.0f, 10 / 60.0f, 9 / 60.0f, 7 / 60.0f,
            3 / 60.0f, 1 / 60.0f}},
    {7, 7, {1 / 90.0f, 2 / 90.0f, 4 / 90.0f, 6 / 90.0f, 9 / 90.0f, 10 / 90.0f, 10 / 90.0f, 10 / 90.0f, 10 / 90.0f,
            10 / 90.0f, 9 / 90.0f, 6 / 90.0f, 4 / 90.0f, 2 / 90.0f, 1 / 90.0f}},
    {9, 9, {1 / 120.0f, 2 / 120.0f, 3.5f / 120.0f, 5.5f / 120.0f, 7.5f / 120.0f, 9 / 120.0f, 10 / 120.0f, 10 / 120.0f,
            10 / 120.0f, 10 / 120.0f, 10 / 120.0f, 10 / 120.0f, 10 / 120.0f, 9 / 120.0f, 7.5f / 120.0f, 5.5f / 120.0f,
            3.5f / 120.0f, 2 / 120.0f, 1 / 120.0f}},
};

#if defined(__x86_64__) || defined(__i386__)
// floor[i] := max(floor[i], weights[i] x m) for i < count, eight floats a
// step, the last step masked: max_ps(w m, floor) is std::max(floor, w m).
[[gnu::target("avx")]] void raise_floor_avx(float* floor, const float* weights, int count, float m) {
  const __m256 m8 = _mm256_set1_ps(m);
  const __m256 lane = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 raised = _mm256_mul_ps(_mm256_loadu_ps(weights + i), m8);
    _mm256_storeu_ps(floor + i, _mm256_max_ps(raised, _mm256_loadu_ps(floor + i)));
  }
  // The remainder goes through masked loads and stores, so nothing past `count` is read or
  // written. With a count of 11, one full step leaves i = 8 and the mask opens lanes 0 to 2.
  if (i < count) {
    const __m256i mask = _mm256_castps_si256(
        _mm256_cmp_ps(lane, _mm256_set1_ps(static_cast<float>(count - i)), _CMP_LT_OQ));
    const __m256 raised = _mm256_mul_ps(_mm256_maskload_ps(weights + i, mask), m8);
    _mm256_maskstore_ps(floor + i, mask, _mm256_max_ps(raised, _mm256_maskload_ps(floor + i, mask)));
  }
}
#endif

// floor[j] := max(floor[j], weight x m) around 3kk, 5kk, 7kk and 9kk; positions above `top` dropped.
// `wide`: the processor runs AVX (vector_width() >= 256).
void spread_harmonics(float* floor, int kk, float m, int top, bool wide) {
  for (const HarmonicSpread& h : kHarmonicKernel) {
    const int centre = h.harmonic * kk;
    const int first = std::max(centre - h.half_width, 0);
    const int last = std::min(centre + h.half_width, top);
    if (first > last) continue;
    // Skips the weights of positions cut off at the low end, so that weights[0] belongs to
    // `first`. Example: kk = 20 with harmonic 3 covers 57 to 63; a top of 60 leaves 57 to 60 and
    // the first four weights.
    const float* weights = h.weights + (first - centre + h.half_width);
#if defined(__x86_64__) || defined(__i386__)
    if (wide) {
      raise_floor_avx(floor + first, weights, last - first + 1, m);
      continue;
    }
#endif
    for (int j = first; j <= last; ++j) floor[j] = std::max(floor[j], weights[j - first] * m);
  }
}

// Bins are stored as pairs, the real part at 2k and the imaginary part at 2k + 1, so a spectrum of
// n/2 + 1 bins takes n + 2 floats.
float magnitude_at(const float* s, int k) { return std::sqrt(s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]); }

// trunc(x) for a non-negative bin product, capped at `cap` before the conversion.
int capped_bin(float x, int cap) { return float_index(x, 0, cap); }

// The band-limit bin: trunc(hz x n / fs) with the product formed in integers.
int band_limit_bin(int hz, int n, float fs, int cap) {
  // A negative frequency counts as 0, and the 64-bit product cannot overflow. Example: 15000 Hz
  // with n = 4096 gives 61440000, and at fs = 192000 bin 320.
  const long long product = static_cast<long long>(std::max(hz, 0)) * n;
  return capped_bin(static_cast<float>(product) / fs, cap);
}

}  // namespace

// Sizes follow the largest transform, n = 4096: 2049 bins, one more entry for the running sums,
// and two floats per bin in bin_limits_. The curves start at 1, which means no extra distortion is
// allowed.
ClipLimits::ClipLimits()
    : band_curve_(kMaxHalf + 1, 1.0f),
      band_curve_256_(129, 1.0f),
      band_curve_1024_(513, 1.0f),
      allowance_(kMaxHalf + 1, 1.0f),
      allowance_256_(129, 1.0f),
      allowance_1024_(513, 1.0f),
      imd_ratio_(kMaxHalf + 1, 0.0f),
      magnitude_sums_(kMaxHalf + 2, 0.0),
      harmonic_floor_(kMaxHalf + 1, 0.0f),
      harmonic_decay_(kMaxHalf + 1, 0.0f),
      magnitudes_(kMaxHalf + 1, 0.0f),
      frame_raw_(513, 0.0f),
      frame_out_(513, 0.0f),
      shaping_(kMaxHalf + 1, 1.0f),
      bin_limits_(2 * kMaxHalf + 2, 0.0f) {}

void ClipLimits::reset() {
  // The default key has n = -1, which no real transform matches. The default latch is on with n =
  // -1, so both branches of update_allowances see a change and refill their curves. The harmonic
  // decay table is kept, as it depends on n alone.
  band_key_ = BandCurveKey{};
  latch_ = AllowanceLatch{};
}

void ClipLimits::build_band_curve(float* curve, int n, float fs, float dirty_bass, float dirty_mids,
                                  float dirty_highs) {
  const float bin_hz = fs / static_cast<float>(n);
  for (int k = 0; k <= n / 2; ++k) {
    const float f = static_cast<float>(k) * bin_hz;
    float low = 0.0f, mid = 0.0f, high = 0.0f;
    // The three weights add up to 1 at every frequency, with linear crossfades from 150 to 350 Hz
    // and from 3 to 5 kHz. At 250 Hz low and mid are both 0.5, so dirty_bass 0.4 and dirty_mids
    // 0.2 give 1.3.
    if (f < 150.0f) {
      low = 1.0f;
    } else if (f < 350.0f) {
      low = (350.0f - f) * 0.005f;
      mid = 1.0f - low;
    } else if (f < 3000.0f) {
      mid = 1.0f;
    } else if (f < 5000.0f) {
      mid = (5000.0f - f) * 0.0005f;
      high = 1.0f - mid;
    } else {
      high = 1.0f;
    }
    curve[k] = 1.0f + low * dirty_bass + mid * dirty_mids + high * dirty_highs;
  }
}

float ClipLimits::highs_dominance(const float* spectrum, int n, float fs) {
  const float r = std::max(1.0f, fs);
  const int top = n / 2 - 1;
  const int ka = capped_bin(2000.0f * static_cast<float>(n) / r, top);
  const int kb = capped_bin(2500.0f * static_cast<float>(n) / r, top);
  // Both sums start at 1, so silence gives 0 and the division below has no zero divisor. Bins
  // between 2 and 2.5 kHz count on neither side.
  float low = 1.0f;
  for (int k = 0; k < ka; ++k) low += spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
  float high = 1.0f;
  for (int k = kb; k <= top; ++k) high += spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
  low = std::sqrt(low);
  high = std::sqrt(high);
  // The sums are amplitudes after the roots: low = 100 and high = 150 give 0.5.
  return std::min(1.0f, std::max(0.0f, high - low) / low);
}

void ClipLimits::update_band_curves(const ClipLimitSettings& s, int order, float fs, bool windows_rebuilt) {
  const int n = 1 << std::clamp(order, 1, kMaxOrder);
  const BandCurveKey key{n, s.dirty_bass, s.dirty_mids, s.dirty_highs, fs, s.brilliance, s.sparkling_highs};
  if (!windows_rebuilt && key == band_key_) return;
  band_key_ = key;
  const int frame_threshold = s.small_filter_1024 ? 9 : 10;
  // The whole-block curve gets the full brilliance only for orders above the threshold: from 1024
  // points with small_filter_1024, otherwise from 2048. The 1024-point curve gets half of it and
  // the 256-point curve none.
  const float block_extra = s.sparkling_highs && order > frame_threshold ? s.brilliance : 0.0f;
  const float long_frame_extra = s.sparkling_highs ? s.brilliance / 2.0f : 0.0f;
  build_band_curve(band_curve_.data(), n, fs, s.dirty_bass, s.dirty_mids, s.dirty_highs + block_extra);
  build_band_curve(band_curve_256_.data(), 256, fs, s.dirty_bass, s.dirty_mids, s.dirty_highs);
  build_band_curve(band_curve_1024_.data(), 1024, fs, s.dirty_bass, s.dirty_mids, s.dirty_highs + long_frame_extra);
}

void ClipLimits::update_allowances(const ClipLimitSettings& s, int n, const float* excess_curve,
                                   bool& curve_rebuilt) {
  n = std::clamp(n, 2, 2 * kMaxHalf);
  if (!s.controlled_distortion) {
    // While the control is off the curves are filled with 1 once; later calls return early until n
    // changes or the control comes on.
    if (latch_.on || latch_.n != n) {
      latch_.on = false;
      latch_.n = n;
      std::fill(allowance_.begin(), allowance_.end(), 1.0f);
      std::fill(allowance_256_.begin(), allowance_256_.end(), 1.0f);
      std::fill(allowance_1024_.begin(), allowance_1024_.end(), 1.0f);
    }
    return;
  }
  // The sensitivity belongs to the test because analyse_intermodulation overwrites allowance_ when
  // it is above 0. Going back to 0 must therefore refill the curve from the excess, or the last
  // analysis would stay in it.
  if (latch_.on && latch_.n == n && !curve_rebuilt && latch_.sensitivity == s.imd_sensitivity) return;
  latch_ = AllowanceLatch{true, n, s.imd_sensitivity};
  curve_rebuilt = false;
  auto excess = [&](int k) { return excess_curve ? excess_curve[std::min(k, n / 2)] : 0.0f; };
  for (int k = 0; k <= n / 2; ++k) allowance_[k] = 1.0f + excess(k);
  // The frame curves pick every (n / 256)th or (n / 1024)th block bin, which lies at the same
  // frequency. With n = 4096 the steps are 16 and 4, and the last entry of each lands on bin 2048.
  for (int j = 0; j <= 128; ++j) allowance_256_[j] = 1.0f + excess(j * (n / 256));
  for (int j = 0; j <= 512; ++j) allowance_1024_[j] = 1.0f + excess(j * (n / 1024));
}

void ClipLimits::analyse_intermodulation(const float* m, int n, float fs, float sensitivity, float threshold,
                                         const float* excess_curve) {
  const int h = n / 2;
  const float nf = static_cast<float>(n);
  // Half-widths in bins: about 250 Hz for the surroundings, and a fifth of that, at most 2 bins,
  // for the core. With n = 4096 at 192 kHz they are 5 and 1.
  const int wide = std::max(2, capped_bin(nf * 250.0f / fs, h));
  const int narrow = std::min(2, std::max(0, wide / 5));
  // Recovery per bin, which amounts to 0.5 per 200 Hz whatever the transform length.
  const float step = 0.5f / (nf * 200.0f / fs);

  double* sums = magnitude_sums_.data();  // sums[i] = sum of m[0 .. i - 1]
  sums[0] = 0.0;
  for (int k = 0; k <= h; ++k) sums[k + 1] = sums[k] + m[k];
  // Running sums make each window one subtraction, whatever its width. They are doubles because
  // the difference of two large totals would lose small magnitudes in float.
  auto window_sum = [&](int k, int half) { return static_cast<float>(sums[k + half + 1] - sums[k - half]); };
  std::fill(imd_ratio_.begin(), imd_ratio_.begin() + h + 1, 0.0f);
  // The edges are left at ratio 0, which keeps k - wide and k + wide + 1 inside the sums.
  for (int k = wide; k < h - wide; ++k) {
    const float s_narrow = window_sum(k, narrow);
    const float s_wide = window_sum(k, wide);
    // How far a bin stands out of its surroundings: a core of 100 within a ring of 25 gives 4. The
    // divisor of at least 1 keeps near-silence from producing huge ratios.
    imd_ratio_[k] = s_narrow / std::max(1.0f, s_wide - s_narrow);
  }
  float largest = 0.0f;
  const float top = nf * 5000.0f / fs;
  for (int k = capped_bin(nf * 300.0f / fs, h); static_cast<float>(k) < top && k <= h; ++k) {
    largest = std::max(largest, imd_ratio_[k]);
  }
  const float scaled = std::min(largest, 2.0f) * sensitivity;

  float v = 1.0f;
  for (int k = 0; k <= h; ++k) {
    // Upward pass: a prominent bin pulls v down at once, and v then climbs back by `step` per bin.
    // With threshold 1 and sensitivity 0.5, a ratio of 4 gives -1, and v needs about 400 Hz to
    // reach 0 again. Going below 0 thus prolongs the hold.
    v = std::clamp(std::min(v, threshold - imd_ratio_[k] * sensitivity), -1.0f, 1.0f);
    allowance_[k] = std::max(0.0f, v);
    v = std::min(1.0f, v + step);
  }
  for (int k = h; k >= 0; --k) {
    // The downward pass carries v on from the end of the upward one and weights the ratio by the
    // strongest prominence between 300 Hz and 5 kHz, capped at 2.
    v = std::clamp(std::min(v, threshold - imd_ratio_[k] * scaled), -1.0f, 1.0f);
    const float c = excess_curve ? excess_curve[k] : 0.0f;
    // The larger of the two passes wins, so a bin loses its excess only where both are low.
    // Without an excess curve c is 0 and the allowance becomes 1.
    allowance_[k] = std::max(allowance_[k], v) * c + 1.0f;
    v = std::min(1.0f, v + step);
  }
}

float ClipLimits::tone_measure(const float* m, int n, float fs) {
  const int h = n / 2;
  // The start is rounded up to a multiple of 8. Taking fs as at least 5000 keeps 2500 Hz at or
  // below the top bin.
  const int s = (capped_bin(static_cast<float>(n) * 2500.0f / std::max(5000.0f, fs), h) + 7) & ~7;
  if (s >= h) return 1.0f;
  float peak = 0.0f;
  for (int k = s; k < h; ++k) peak = std::max(peak, m[k]);
  const float quiet = peak / 16.0f;
  int count = 0;
  float sum = 0.0f;
  for (int k = s; k < h; ++k) {
    if (m[k] < quiet) {
      ++count;
      sum += m[k];
    }
  }
  if (count <= 0 || !(peak > 0.0f)) return 1.0f;
  const float total = static_cast<float>(h - s);
  // High when the quiet bins, those under a sixteenth of the peak, are not very quiet: 0 while
  // their mean is up to peak / 64, 1 from peak / 32.
  const float a = std::clamp((64.0f / peak) * (sum / static_cast<float>(count)) - 1.0f, 0.0f, 1.0f);
  // High when many bins are loud: 0 up to a sixteenth of them, 1 from an eighth. 75 loud bins out
  // of 800 give 75 x 16 / 800 - 1 = 0.5.
  const float b = std::clamp((total - static_cast<float>(count)) * (16.0f / total) - 1.0f, 0.0f, 1.0f);
  return std::max(a, b);
}

void ClipLimits::shape_bass(const float* m, int n, float fs, const ClipLimitSettings& s, const float* shaping) {
  const int h = n / 2;
  const float nf = static_cast<float>(n);
  float* floor = harmonic_floor_.data();
  std::fill(floor, floor + h + 1, 0.0f);
  const float harmonics_bins = (nf / fs) * s.max_harmonics_hz;
  const float reach = std::min(2.0f * harmonics_bins, nf * 600.0f / fs);
  // For short transforms n / 4 - 10 is negative, and then no harmonics are spread at all.
  const int spread_end = std::min(capped_bin(reach, h), n / 4 - 10);
  float* decay = harmonic_decay_.data();
  if (n != harmonic_decay_n_) {
    harmonic_decay_n_ = n;
    const float base = n <= 2048 ? 1e-4f : 0.005f;
    for (int k = 0; k <= std::min(h, kMaxHalf); ++k) {
      // The decay approaches 1 as k grows: with base 1e-4 it is 0.01 at bin 1 and about 0.63 at
      // bin 10. shape_bass does not let it fall below 0.707 when it is applied.
      decay[k] = std::pow(base, 0.5f / static_cast<float>(std::max(k, 1)));
    }
  }
  const bool wide = vector_width() >= 256;
  float prev = 0.0f;
  float env = 0.0f;
  for (int k = 0; k <= h; ++k) {
    const float mk = m[k];
    const int kk = std::max(k, 1);
    // Spreading and reading can share one ascending loop: bin k + 1 reaches down to 3k at the
    // lowest, so from bin 1 on floor[k] is complete by the time it is read below.
    if (k < spread_end) spread_harmonics(floor, kk, mk, h, wide);
    const float f = (mk + prev) * 0.5f * (nf / 4096.0f) * s.bass_shape_strength;
    const float d = decay[k];
    const float fade = harmonics_bins > 0.0f ? std::clamp(2.0f - static_cast<float>(k) / harmonics_bins, 0.0f, 1.0f) : 0.0f;
    // The candidate comes from the envelope of the bins below, before this bin's own f enters it.
    // `fade` is 1 up to harmonics_bins and 0 from twice that, which ends the shaping there.
    const float cand = env * std::sqrt(fade) * std::max(d, 0.70710677f);
    // The harmonic floor and the envelope must both be high to raise a bin, and no bin falls below
    // its own magnitude.
    const float shaped = std::max(mk, std::min(1.5f * floor[k], cand));
    env = std::max(f, cand);
    prev = mk;
    const float limit = shaping[k] * shaped * allowance_[k] + 1e-8f;
    bin_limits_[2 * k] = limit;
    bin_limits_[2 * k + 1] = limit;
  }
}

LimitFactors ClipLimits::build_block_limits(const float* spectrum, const ClipLimitSettings& s, int order, float fs,
                                            const float* excess_curve) {
  const int n = 1 << std::clamp(order, 1, kMaxOrder);
  const int h = n / 2;
  float* m = magnitudes_.data();
  for (int k = 0; k <= h; ++k) m[k] = magnitude_at(spectrum, k);
  if (!(fs > 0.0f)) fs = 1.0f;

  // Runs before any limit is formed, because it rewrites the allowance_ that the loops below
  // multiply by. It follows the state latched by update_allowances, not the settings passed here.
  if (latch_.on && latch_.sensitivity > 0.0f) {
    analyse_intermodulation(m, n, fs, latch_.sensitivity, s.imd_threshold, excess_curve);
  }
  LimitFactors factors;
  factors.tone = s.tone_protection ? tone_measure(m, n, fs) : 1.0f;
  // soft_focus blends the tone measure towards 1: a tone of 0.2 with soft_focus 0.5 gives 0.6
  // before the multiplier.
  factors.spread = (factors.tone * (1.0f - s.soft_focus) + s.soft_focus) * s.sparkle_multiplier;
  factors.sparkle = s.sparkling_highs ? std::max(factors.tone, s.punch / (1.0f + s.brilliance)) : 0.0f;
  factors.loud_highs = s.loud_highs_only ? highs_dominance(spectrum, n, fs) : 1.0f;

  // The band curve counts fully below 1 kHz and with the sparkle weight above 2 kHz.
  float* shaping = shaping_.data();
  const float delta = fs / (1000.0f * static_cast<float>(n));
  // r falls by one bin's width in kHz per step, so w is about 0.5 at 1.5 kHz.
  float r = 2.0f;
  for (int k = 0; k <= h; ++k) {
    r -= delta;
    const float w = std::clamp(r, 0.0f, 1.0f);
    const float g = (w + (1.0f - w) * factors.sparkle) * factors.loud_highs;
    shaping[k] = (band_curve_[k] - 1.0f) * g + 1.0f;
  }
  if (s.bass_shape_strength > 0.0f) {
    shape_bass(m, n, fs, s, shaping);
  } else {
    for (int k = 0; k <= h; ++k) {
      const float limit = shaping[k] * m[k] * allowance_[k] + 1e-8f;
      bin_limits_[2 * k] = limit;
      bin_limits_[2 * k + 1] = limit;
    }
  }
  if (s.band_limit_on) {
    // Bin c keeps its limit and all bins above it get 0. For c = 320 the fill starts at float 642.
    // If c is the top bin or beyond, nothing is cleared.
    const int c = band_limit_bin(s.band_limit_hz, n, fs, h + 1);
    if (2 * c + 2 <= n + 1) std::fill(bin_limits_.begin() + 2 * (c + 1), bin_limits_.begin() + 2 * h + 2, 0.0f);
  }
  airy_.lift(n / 32, h, 0.05f, 8, bin_limits_.data(), factors.spread, s.airy);
  return factors;
}

int ClipLimits::build_frame_limits(float* work, const float* clean, int n, int length, int overlap,
                                    const float* window, float* store, float gain, const LimitFactors& factors,
                                    const ClipLimitSettings& s, float fs, uint8_t* fft_work) {
  const bool long_frames = length >= 1024;
  length = long_frames ? 1024 : 256;
  const int order = long_frames ? 10 : 8;
  const float* band = long_frames ? band_curve_1024_.data() : band_curve_256_.data();
  const float* allowance = long_frames ? allowance_1024_.data() : allowance_256_.data();
  const FftSpec* spec = fft_spec(order);
  if (!spec || !(fs > 0.0f)) return 0;
  const int hf = length / 2;
  const float lf = static_cast<float>(length);
  const float inverse_length = 1.0f / lf;
  const float spread = factors.spread;
  // An overlap below the length keeps the hop at 1 or more, so the frame loop always advances. For
  // n = 4096, length 256 and overlap 192 the hop is 64 and 61 frames result.
  overlap = std::clamp(overlap, 0, length - 1);
  const int hop = length - overlap;
  float* raw = frame_raw_.data();
  float* out = frame_out_.data();
  float* floor = harmonic_floor_.data();

  const int extra_bin = length < n ? 1 : 0;
  const float max_hz = s.max_harmonics_hz;
  const int harmonics_bins = capped_bin(lf * max_hz / fs, hf) + extra_bin;
  // Widens the spread range by up to 40 Hz, shrinking to nothing at 400 Hz: a max_hz of 200 adds
  // 20.
  const float e = std::min(max_hz, 40.0f * std::max(0.0f, 1.0f - 0.0025f * max_hz));
  const int spread_end = std::min(capped_bin(lf * (max_hz + e) / fs, hf) + extra_bin, hf);
  const int skirt_start = s.band_limit_on ? band_limit_bin(s.band_limit_hz, length, fs, hf) : hf;

  int frame = 0;
  for (int p = 0; p <= n - length && frame < kMaxFrames; p += hop, ++frame) {
    copy_windowed(work, clean + p, length, overlap, p > 0, p < n - length, window);
    fft_forward_in_place(work, spec, fft_work);
    for (int k = 0; k <= hf; ++k) {
      const float y = magnitude_at(work, k);
      // The gain scales only the band curve's excess over 1, so a band of 1.5 at gain 0.5 counts
      // as 1.25. Quick mode leaves out band and allowance and scales the magnitude itself.
      raw[k] = s.quick_mode ? y * gain + 1e-8f : ((band[k] - 1.0f) * gain + 1.0f) * allowance[k] * y + 1e-8f;
    }
    // Skirts: every bin keeps its own limit, raised by the smaller of the
    // skirts its neighbours below and above cast on it. The frame length is
    // a power of two, so multiplying by its inverse gives the quotient's
    // bits without a division in the loops' chains.
    float carry = 0.0f;
    // The share handed on grows with frequency: at spread 0.8 and length 256, bin 64 passes 0.8 x
    // 64 / 256 = 0.2 of its level to bin 65.
    for (int k = 0; k <= hf; ++k) {
      const float v = std::max(raw[k], carry);
      out[k] = v;
      carry = spread * v * static_cast<float>(k) * inverse_length;
    }
    out[hf] = 0.0f;
    carry = spread * raw[skirt_start] * static_cast<float>(hf + 1) * inverse_length;
    // Both skirts are at least raw[k], so their minimum is too. Bins from skirt_start up are not
    // visited and keep the upward skirt alone.
    for (int k = skirt_start - 1; k >= 0; --k) {
      const float v = std::max(raw[k], carry);
      out[k] = std::min(out[k], v);
      carry = spread * v * static_cast<float>(k) * inverse_length;
    }
    if (s.bass_shape_strength > 0.0f) {
      const bool wide = vector_width() >= 256;
      std::fill(floor, floor + hf + 1, 0.0f);
      float prev = 0.0f;
      float env = 0.0f;
      for (int k = 0; k <= spread_end; ++k) {
        const float mk = out[k];
        const int kk = std::max(k, 1);
        spread_harmonics(floor, kk, mk, hf, wide);
        const float f = (prev + mk) * s.bass_shape_strength;
        // The factor 4k stands in for k here, and there is no lower bound of 0.707 as in
        // shape_bass.
        const float d = std::pow(5e-5f, 0.5f / static_cast<float>(std::max(4 * k, 1)));
        const float fade =
            harmonics_bins > 0 ? std::clamp(2.0f - static_cast<float>(k) / static_cast<float>(harmonics_bins), 0.0f, 1.0f)
                               : 0.0f;
        const float cand = env * d * fade;
        // Long frames let the envelope ring on, but to no more than 1 + bass_shape_badness times
        // f; short frames follow f alone. With f = 1, cand = 3 and badness 0.5 the next envelope
        // is 1.5, against 1 in a short frame.
        const float next_env = long_frames ? std::min(f * (1.0f + s.bass_shape_badness), std::max(f, cand)) : f;
        out[k] = std::max(mk, 0.5f * std::min(1.5f * floor[k], cand)) + 1e-8f;
        env = next_env;
        prev = spread * mk;
      }
      float tail = prev;
      // Fades the shaped range out over up to seven more bins instead of ending it abruptly; at
      // spread 0.8 each step keeps 0.4 of the one before.
      for (int k = spread_end + 1; k <= std::min(spread_end + 7, hf); ++k) {
        tail *= 0.5f * spread;
        out[k] = std::max(out[k], tail) + 1e-8f;
      }
    }
    float* curve = store + static_cast<long>(frame) * kFrameStride;
    for (int k = 0; k <= hf; ++k) curve[2 * k] = curve[2 * k + 1] = out[k];
    if (long_frames) {
      airy_.lift(16, 512, 0.05f, 8, curve, spread, s.airy);
    } else {
      airy_.lift(8, 128, 0.1f, 2, curve, spread, s.airy);
    }
  }
  return frame;
}

void ClipLimits::hold_over_neighbour_frames(float* store, int frames, int floats) {
  frames = std::clamp(frames, 0, kMaxFrames);
  float* previous = frame_raw_.data();
  float* own = frame_out_.data();
  // The two frame buffers hold 513 floats, so at most that many values per curve are held; later
  // ones stay as they were.
  floats = std::clamp(floats, 0, static_cast<int>(frame_raw_.size()));
  for (int f = 0; f < frames; ++f) {
    float* curve = store + static_cast<long>(f) * kFrameStride;
    // The curve is overwritten in place, so its unraised values are saved for the next frame to
    // compare with. Frames of 9, 1, 1 become 9, 9, 1; comparing with raised values would carry the
    // 9 through to the end.
    std::copy(curve, curve + floats, own);
    const float* next = f + 1 < frames ? curve + kFrameStride : nullptr;
    for (int j = 0; j < floats; ++j) {
      float v = own[j];
      if (f > 0) v = std::max(v, previous[j]);
      if (next) v = std::max(v, next[j]);
      curve[j] = v;
    }
    std::swap(previous, own);
  }
}

}  // namespace kalvora
