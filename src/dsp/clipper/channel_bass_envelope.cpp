// The low-bass clip envelope of the bass protection: the bass split off the
// frame, an envelope between the deep-bass floor and the bass ceiling that
// follows the mids, matched in energy to clipping the deepest bass at its
// level, and raised for a while after bass onsets.

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/clipper/channel_bass_protection.h"
#include "platform/fft.h"
#include "platform/vector_width.h"
#include "stage/sample_range.h"

namespace kalvora {
namespace {

int ring_index(int i) {
  const int r = i % ChannelBassProtection::kRingLength;
  return r < 0 ? r + ChannelBassProtection::kRingLength : r;
}

// Steps of the matched level's bisection, and levels tried in one pass over
// the block: every level the next four steps can reach.
constexpr int kBisectionSteps = 7;
constexpr int kStepsAPass = 4;
constexpr int kLevelLanes = 16;

// 1 + the sum over the block of min(|a|, 32768 v w) squared, summed in
// sample order in double.
double capped_energy(const float* a, const float* w, int n, float v) {
  double e = 1.0;
  for (int i = 0; i < n; ++i) {
    const float m = std::min(std::fabs(a[i]), 32768.0f * v * w[i]);
    e += static_cast<double>(m) * m;
  }
  return e;
}

#if defined(__x86_64__) || defined(__i386__)
// The same sums for 16 levels (32768 v each) side by side, a level a lane:
// each lane takes the one-level loop's steps in its order, and std::min's
// operand order (level x w < |a| ? level x w : |a|) is the min instruction's.
[[gnu::target("avx512f")]] void capped_energies_avx512(const float* a, const float* w, int n, const float* level,
                                                      double* e) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 level_lo = _mm256_loadu_ps(level);
  const __m256 level_hi = _mm256_loadu_ps(level + 8);
  __m512d e_lo = _mm512_set1_pd(1.0);
  __m512d e_hi = _mm512_set1_pd(1.0);
  for (int i = 0; i < n; ++i) {
    const __m256 fa = _mm256_andnot_ps(sign, _mm256_set1_ps(a[i]));
    const __m256 wi = _mm256_set1_ps(w[i]);
    // The masked form with every lane written: GCC 12's plain one starts
    // from an undefined vector.
    const __m512d m_lo = _mm512_mask_cvtps_pd(e_lo, 0xff, _mm256_min_ps(_mm256_mul_ps(level_lo, wi), fa));
    const __m512d m_hi = _mm512_mask_cvtps_pd(e_hi, 0xff, _mm256_min_ps(_mm256_mul_ps(level_hi, wi), fa));
    e_lo = _mm512_add_pd(e_lo, _mm512_mul_pd(m_lo, m_lo));
    e_hi = _mm512_add_pd(e_hi, _mm512_mul_pd(m_hi, m_hi));
  }
  _mm512_storeu_pd(e, e_lo);
  _mm512_storeu_pd(e + 8, e_hi);
}

// Lanes is 16, or 8 where the walk reads no more than eight levels.
template <int Lanes>
[[gnu::target("avx")]] void capped_energies_avx(const float* a, const float* w, int n, const float* level,
                                                double* e) {
  static_assert(Lanes == 8 || Lanes == 16);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 level_lo = _mm256_loadu_ps(level);
  const __m256 level_hi = _mm256_loadu_ps(level + 8);
  __m256d e0 = _mm256_set1_pd(1.0);
  __m256d e1 = e0;
  __m256d e2 = e0;
  __m256d e3 = e0;
  for (int i = 0; i < n; ++i) {
    const __m256 fa = _mm256_andnot_ps(sign, _mm256_set1_ps(a[i]));
    const __m256 wi = _mm256_set1_ps(w[i]);
    const __m256 m_lo = _mm256_min_ps(_mm256_mul_ps(level_lo, wi), fa);
    const __m256d m0 = _mm256_cvtps_pd(_mm256_castps256_ps128(m_lo));
    const __m256d m1 = _mm256_cvtps_pd(_mm256_extractf128_ps(m_lo, 1));
    e0 = _mm256_add_pd(e0, _mm256_mul_pd(m0, m0));
    e1 = _mm256_add_pd(e1, _mm256_mul_pd(m1, m1));
    if constexpr (Lanes == 16) {
      const __m256 m_hi = _mm256_min_ps(_mm256_mul_ps(level_hi, wi), fa);
      const __m256d m2 = _mm256_cvtps_pd(_mm256_castps256_ps128(m_hi));
      const __m256d m3 = _mm256_cvtps_pd(_mm256_extractf128_ps(m_hi, 1));
      e2 = _mm256_add_pd(e2, _mm256_mul_pd(m2, m2));
      e3 = _mm256_add_pd(e3, _mm256_mul_pd(m3, m3));
    }
  }
  _mm256_storeu_pd(e, e0);
  _mm256_storeu_pd(e + 4, e1);
  _mm256_storeu_pd(e + 8, e2);
  _mm256_storeu_pd(e + 12, e3);
}

// The energies of b and of b clipped to [-lo w, hi w] for matched_bass_limit,
// eight samples at a time: the clip, the widening and the squares run in
// lanes with the plain loop's operations (min_ps(b, hi w) is std::min(hi w,
// b), max_ps(m, -lo w) is std::max(-lo w, m)), and both sums still take the
// samples one by one in order. Returns the samples done (a multiple of 8).
[[gnu::target("avx")]] int clipped_energies_avx(const float* b, const float* w, int n, float hi, float lo,
                                                double& energy_b, double& energy_clipped) {
  const __m256 upper = _mm256_set1_ps(hi);
  const __m256 lower = _mm256_set1_ps(-lo);
  alignas(32) double squares_b[8];
  alignas(32) double squares_clipped[8];
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 bi = _mm256_loadu_ps(b + i);
    const __m256 wi = _mm256_loadu_ps(w + i);
    const __m256 y = _mm256_max_ps(_mm256_min_ps(bi, _mm256_mul_ps(upper, wi)), _mm256_mul_ps(lower, wi));
    const __m256d b0 = _mm256_cvtps_pd(_mm256_castps256_ps128(bi));
    const __m256d b1 = _mm256_cvtps_pd(_mm256_extractf128_ps(bi, 1));
    const __m256d y0 = _mm256_cvtps_pd(_mm256_castps256_ps128(y));
    const __m256d y1 = _mm256_cvtps_pd(_mm256_extractf128_ps(y, 1));
    _mm256_store_pd(squares_b, _mm256_mul_pd(b0, b0));
    _mm256_store_pd(squares_b + 4, _mm256_mul_pd(b1, b1));
    _mm256_store_pd(squares_clipped, _mm256_mul_pd(y0, y0));
    _mm256_store_pd(squares_clipped + 4, _mm256_mul_pd(y1, y1));
    for (int k = 0; k < 8; ++k) {
      energy_b += squares_b[k];
      energy_clipped += squares_clipped[k];
    }
  }
  return i;
}

// The first sample from o on whose limit d is over l w, eight samples a
// compare (a NaN limit counts as over, as in the plain loop); n if none.
[[gnu::target("avx")]] int first_over_avx(const float* d, const float* w, int o, int n, float l) {
  const __m256 level = _mm256_set1_ps(l);
  for (; o + 8 <= n; o += 8) {
    const __m256 within =
        _mm256_cmp_ps(_mm256_loadu_ps(d + o), _mm256_mul_ps(level, _mm256_loadu_ps(w + o)), _CMP_LE_OQ);
    const int mask = _mm256_movemask_ps(within);
    if (mask != 0xff) return o + __builtin_ctz(static_cast<unsigned>(~mask & 0xff));
  }
  while (o < n && d[o] <= l * w[o]) ++o;
  return o;
}
#endif

// The level v (a share of full scale, from 0.5 + 0.5 x) whose capped energy
// meets the target, by bisection: each step halves the step and moves v down
// where the energy is over the target, up where it is under, and leaves it
// where they are equal (or not comparable). With vectors the energies of all
// levels the next four steps can reach come from one pass over the block;
// the walk down that tree then picks the bisection's own values, so v comes
// out bit for bit as with one pass a step.
float matched_level(const float* a, const float* w, int n, double target, float x) {
  float v = 0.5f + 0.5f * x;
  float step = 0.5f - 0.5f * x;
  const int width = vector_width();
  if (width < 256) {
    for (int it = 0; it < kBisectionSteps; ++it) {
      step /= 2.0f;
      const double e = capped_energy(a, w, n, v);
      if (e > target) {
        v -= step;
      } else if (e < target) {
        v += step;
      }
    }
    return v;
  }
#if defined(__x86_64__) || defined(__i386__)
  int it = 0;
  while (it < kBisectionSteps) {
    const int depth = std::min(kStepsAPass, kBisectionSteps - it);
    // Node k of the tree is reached by the walk; its children are 2k + 1
    // (the energy was over the target) and 2k + 2 (under).
    float tree[kLevelLanes - 1];
    float steps[kStepsAPass];
    tree[0] = v;
    float s = step;
    for (int d = 0; d < depth; ++d) {
      s /= 2.0f;
      steps[d] = s;
      if (d + 1 == depth) break;
      for (int k = (1 << d) - 1; k < (1 << (d + 1)) - 1; ++k) {
        tree[2 * k + 1] = tree[k] - s;
        tree[2 * k + 2] = tree[k] + s;
      }
    }
    const int nodes = (1 << depth) - 1;
    float level[kLevelLanes];
    for (int k = 0; k < kLevelLanes; ++k) level[k] = 32768.0f * tree[k < nodes ? k : 0];
    double e[kLevelLanes];
    if (width >= 512) {
      capped_energies_avx512(a, w, n, level, e);
    } else if (nodes <= 8) {
      capped_energies_avx<8>(a, w, n, level, e);
    } else {
      capped_energies_avx<16>(a, w, n, level, e);
    }
    int node = 0;
    for (int d = 0; d < depth; ++d) {
      step = steps[d];
      ++it;
      if (e[node] > target) {
        v -= step;
        node = 2 * node + 1;
      } else if (e[node] < target) {
        v += step;
        node = 2 * node + 2;
      } else {
        break;  // v stays: the deeper levels of the tree were guesses past it
      }
    }
  }
#endif
  return v;
}

}  // namespace

float ChannelBassProtection::envelope_window_floor(int n) {
  const float shortening = static_cast<float>(kMaxSize) / static_cast<float>(std::max(n, 1));
  return kEnvelopeWindowFloor * std::clamp(shortening, 1.0f, 4.0f);
}

void ChannelBassProtection::three_band_pass(const float* spectrum, int bass_offset) {
  const int n = n_;
  const float* w = t_.clip_window;
  const float* v = t_.inverse_clip_window;
  const int g = std::min(n, 512);
  const int frames = std::min(n / g, kMaxBassFrames);
  const float floor = s_.deep_bass_floor;
  const float ceiling = s_.bass_ceiling;
  const float s_mids = s_.mids_sensitivity;
  const float s_highs = s_.highs_sensitivity;
  float* m = low_bass_.data();

  // 1. Mids (and weighted highs) per frame.
  const float r = s_highs / std::max(1e-4f, s_mids);
  double total = 0.0;
  float window_sum = 0.0f;
  for (int i = 0; i < n; ++i) window_sum += w[i];
  auto frame_sums = [&](const float* x, bool keep_larger) {
    for (int j = 0; j < frames; ++j) {
      float depth = 0.0f;
      float mids = 0.0f;
      for (int i = j * g; i < (j + 1) * g; ++i) {
        const float u = x[i] * v[i];
        depth += u * u;
        mids += x[i] * x[i];
      }
      frame_depth_[j] = keep_larger ? std::max(frame_depth_[j], depth) : depth;
      frame_mids_energy_[j] = keep_larger ? std::max(frame_mids_energy_[j], mids) : mids;
    }
  };
  if (s_highs >= s_mids) {
    shaper_.extract_mids_scaled_highs(spectrum, m, r);
    total = energy(m);
    frame_sums(m, false);
  } else {
    shaper_.extract_band(spectrum, m, 400.0f, 600.0f, 5000.0f, 6000.0f);
    const double t1 = energy(m);
    frame_sums(m, false);
    shaper_.extract_band(spectrum, m, 400.0f, 600.0f, -1.0f, -1.0f);
    const double t2 = energy(m);
    frame_sums(m, true);
    total = std::max(t1, static_cast<double>(r) * r * t2);
  }
  // 2. Edge frames.
  if (n > 2 * g) {
    frame_depth_[0] = frame_depth_[1];
    frame_depth_[frames - 1] = frame_depth_[frames - 2];
  }
  // 3. Target.
  const float level = static_cast<float>(std::sqrt(total / window_sum));
  const float x = level / 32768.0f * std::max(1e-4f, s_mids);
  float target = std::max(1e-5f, std::min(ceiling, std::max(floor, 1.0f - x)));
  // 4. Frame depths.
  float largest = 1.0f;
  for (int j = 0; j < frames; ++j) largest = std::max(largest, frame_mids_energy_[j]);
  const float k = x / std::sqrt(largest);
  for (int j = 0; j < frames; ++j) {
    float q = 1.0f - k * s_.frame_sensitivity * std::sqrt(frame_depth_[j]);
    q = std::max(floor, q);
    q = std::min(ceiling, q);
    q = std::max(q, target);
    frame_depth_[j] = ceiling > target ? (q - target) / (ceiling - target) : 0.0f;
  }
  // 5. Bass band.
  float* upper = upper_bass_.data();
  shaper_.extract_band(spectrum, upper, 0.0f, 0.0f, static_cast<float>(500 + bass_offset), 800.0f);
  float c = ceiling;
  // 6. Lopsided deep bass.
  if (s_.reduce_asymmetric_bass) {
    shaper_.extract_band(spectrum, m, 0.0f, 0.0f, 150.0f, 200.0f);
    float hi = 1.0f;
    float lo = 1.0f;
    for (int i = 0; i < n; ++i) {
      const float u = m[i] / (0.1f + 0.9f * w[i]);
      hi = std::max(hi, u);
      lo = std::min(lo, u);
    }
    const float big = std::max(hi, -lo);
    const float small = std::min(hi, -lo);
    const float ratio =
        std::min(1.0f, std::max(small, asym_small_peak_) /
                               std::min(std::max(big, asym_large_peak_), 1.05f * std::min(big, asym_large_peak_)) +
                           0.025f);
    asym_small_peak_ = small;
    asym_large_peak_ = big;
    const float a = std::min(1.0f, level / 4096.0f);
    const float factor = std::max(0.5f, std::min(1.0f, 1.025f - a + a * ratio));
    const float lowest = std::min(floor, ceiling);
    target = std::max(factor * target, lowest);
    c = std::max(factor * c, lowest);
  }
  // 7. Low-bass split.
  float* copy = low_bass_copy_.data();
  const float stop = std::min(s_.strict_frequency_2 + 100.0f, order_ >= 12 ? 450.0f : 500.0f);
  bass_dc_only_ = shaper_.low_pass_to(upper, copy, s_.strict_frequency_2, stop);
  for (int i = 0; i < n; ++i) upper[i] -= copy[i];
  const float e = static_cast<float>(1.0 + energy(copy));
  // 8. Matched limits.
  float* lc = limit_ceiling_.data();
  float* lt = limit_target_.data();
  matched_bass_limit(copy, m, c, e, lc);
  for (int i = 0; i < n; ++i) lc[i] = std::min(lc[i], 32768.0f * c * w[i]);
  matched_bass_limit(copy, m, target, e, lt);
  // m was the matched limits' work buffer; it takes the deep bass only now.
  std::memcpy(m, copy, sizeof(float) * static_cast<size_t>(n));
  // 9. Envelope.
  const float h = std::max(ceiling, 0.5f * (1.0f + ceiling));
  float* env = envelope_.data();
  if (n > 2 * g) {
    for (int j = 0; j < frames; ++j) {
      const int s = j * g;
      float left = frame_depth_[j];
      if (j >= 1) left = std::min(left, frame_depth_[j - 1]);
      if (j >= 2) left = std::min(left, frame_depth_[j - 2]);
      float right = frame_depth_[j];
      if (s < n - g) right = std::min(right, frame_depth_[j + 1]);
      if (s < n - 2 * g) right = std::min(right, frame_depth_[j + 2]);
      if (j == 0) left = right;
      if (j == frames - 1) right = left;
      for (int i = 0; i < g; ++i) {
        const int p = s + i;
        const float d = left + (right - left) * static_cast<float>(i) / static_cast<float>(g);
        env[p] =
            std::min(h * w[p], std::max({lt[p] / 32768.0f, target * w[p], (lt[p] + d * (lc[p] - lt[p])) / 32768.0f}));
      }
    }
  } else {
    for (int p = 0; p < n; ++p) env[p] = std::min(h * w[p], std::max(lt[p] / 32768.0f, target * w[p]));
  }
  // Toward the block's ends the band's filters spread the block's bass
  // where the window has all but faded, far over an envelope that falls with
  // the window. The cross-fade hardly hears it there, but clipping it (how
  // much depends on where the tone's waves fall in the block) changes the
  // whole block's spectrum, so a steady tone came out at another level in
  // each block. The envelope keeps its level against the window but not
  // below the window's floor.
  const float window_floor = envelope_window_floor(n);
  for (int p = 0; p < n; ++p) env[p] *= std::max(1.0f, window_floor * v[p]);
  // 10, 11.
  const float raise = delay_clipping();
  bass_target_ = target;
  bass_target_raised_ = target + raise;
  ++bass_pass_count_;
}

void ChannelBassProtection::matched_bass_limit(const float* a, float* b, float level, float energy_a, float* d) {
  const int n = n_;
  const float* w = t_.clip_window;
  const FftSpec* spec = fft_spec(order_);
  const float x = level;
  std::memcpy(b, a, sizeof(float) * static_cast<size_t>(n));
  fft_forward_in_place(b, spec, fft_work_);
  const int i1 = bin(s_.strict_frequency_1);
  const int i2 = bin(s_.strict_frequency_2);
  for (int k = 0; k <= n / 2; ++k) {
    float gain = 1.0f;
    if (k < i1) {
      gain = 1.0f / x;
    } else if (k <= i2) {
      const float h = static_cast<float>(k - i1) / static_cast<float>(i2 - i1 + 1);
      gain = 1.0f / (x + h * (1.0f - x));
    }
    b[2 * k] *= gain;
    b[2 * k + 1] *= gain;
  }
  fft_inverse_in_place(b, spec, fft_work_);
  for (int i = 0; i < n; ++i) {
    const float c = std::min(1.0f, 32768.0f * w[i] / (1e-5f + std::fabs(b[i])));
    d[i] = std::fabs(a[i]) * c;
  }
  // The energies of b and of b clipped at full scale, in one pass (b itself
  // is left unclipped: only its energy is used).
  const float hi = 32768.0f * s_.factors.pos;
  const float lo = 32768.0f * s_.factors.neg;
  double energy_b = 0.0;
  double energy_clipped = 0.0;
  int done = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) done = clipped_energies_avx(b, w, n, hi, lo, energy_b, energy_clipped);
#endif
  for (int i = done; i < n; ++i) {
    const float y = std::max(-lo * w[i], std::min(hi * w[i], b[i]));
    energy_b += static_cast<double>(b[i]) * b[i];
    energy_clipped += static_cast<double>(y) * y;
  }
  const double q = 1.0 + energy_b;
  const double u = 1.0 + energy_clipped;
  const double target = energy_a * u / q;
  const float v = matched_level(a, w, n, target, x);
  const float l = 32768.0f * v;
  [[maybe_unused]] const bool avx = vector_width() >= 256;
  int o = 0;
  while (o < n) {
#if defined(__x86_64__) || defined(__i386__)
    if (avx) o = first_over_avx(d, w, o, n, l);
#endif
    while (o < n && d[o] <= l * w[o]) ++o;
    if (o >= n) break;
    const float lim = l * w[o];
    int e = o;
    float area = 0.0f;
    while (e < n && (d[e] > lim || std::fabs(a[e]) > lim)) {
      area += std::max(0.0f, a[e] - d[e]);
      ++e;
    }
    if (e - o > 48) {
      float r = l;
      float s = l / 8.0f;
      for (int it = 0; it < 7; ++it) {
        float bsum = 0.0f;
        for (int j = o; j < e; ++j) bsum += std::max(0.0f, a[j] - r * w[j]);
        if (bsum > area) {
          r += s;
        } else if (bsum < area) {
          r -= s;
        }
        s /= 2.0f;
      }
      for (int j = o; j < e; ++j) d[j] = r * w[j];
    }
    o = e + 1;
  }
  for (int i = 0; i < n; ++i) d[i] = std::max(d[i], l * w[i]);
}

float ChannelBassProtection::delay_clipping() {
  const int n = n_;
  const float* a = low_bass_.data();
  float* env = envelope_.data();
  const float* w = t_.clip_window;
  const float* v = t_.inverse_clip_window;
  const float* q = t_.clip_window_ratio;
  const float t_delay = finite_or(s_.delay_seconds, 0.0f);
  const float hold_seconds = std::clamp(fs_ * t_delay, -1.0f, 19199.0f);
  const int hold = static_cast<int>(hold_seconds);
  if (hold <= 1) return 0.0f;
  const int overlap = std::clamp(t_.overlap, 0, n) & ~7;
  const int groups = n / 8;
  const int head = overlap / 8;
  // 2. Decimated overshoot, the previous block's tail cross-faded in.
  for (int k = 0; k < groups; ++k) {
    const int p = 8 * k + 4;
    const float ek = std::max(0.0f, std::fabs(a[p]) - 32768.0f * env[p]);
    if (k < head) {
      const int tail = n - overlap + p;
      overshoot_trace_[k] = ek * q[p] + overshoot_trace_[groups - head + k] * w[tail] * q[tail];
    } else {
      overshoot_trace_[k] = ek * v[p];
    }
  }
  // 3. Follower decays.
  const float speed = finite_or(s_.response_speed, 0.0f);
  const float q1 = std::pow(std::pow(0.5f, 2.0f * speed), 1.0f / fs_);
  const float d2 = q1 * q1;
  const float d4 = d2 * d2;
  const float d8 = d4 * d4;
  const float d16 = d8 * d8;
  // 4. Ring write, in two phases: the overlap, then the rest.
  float fa = overshoot_followers_[0], fb = overshoot_followers_[1], fc = overshoot_followers_[2],
        fd = overshoot_followers_[3];
  int p = ring_index(overshoot_ring_pos_ - overlap);
  auto write_phase = [&](int begin, int end) {
    for (int k = begin / 8; k < end / 8; ++k) {
      const float value = overshoot_trace_[k];
      fa = std::max(fa * d16, value);
      fb = std::max(fb * d8, value);
      fc = std::max(fc * d4, value);
      fd = std::max(fd * d2, value);
      const float y = std::min({4.0f * fa, 2.0f * fb, 1.4142135f * fc, 1.1892071f * fd});
      for (int e = 0; e < 8; ++e) overshoot_ring_[ring_index(p + e)] = y;
      p = ring_index(p + 8);
    }
  };
  write_phase(0, overlap);
  overshoot_followers_[0] = fa;
  overshoot_followers_[1] = fb;
  overshoot_followers_[2] = fc;
  overshoot_followers_[3] = fd;
  write_phase(overlap, n);
  overshoot_ring_pos_ = p;
  // 5. Level history.
  const float rms = static_cast<float>(std::sqrt(energy(a)));
  bass_rms_history_[bass_rms_index_] = rms;
  const int count = std::min(15, std::max(1, 4096 / n));
  float recent = 1.0f;
  float older = 1.0f;
  for (int i = 0; i < count; ++i) {
    recent += bass_rms_history_[(bass_rms_index_ - i + 64) & 31];
    older += bass_rms_history_[(bass_rms_index_ - count - 1 - i + 64) & 31];
  }
  bass_rms_index_ = (bass_rms_index_ + 1) & 31;
  // 6. Raise the envelope where the overshoot outgrows its record.
  if (recent <= 1.125f * older) return 0.0f;
  float raise = 0.0f;
  int r = ring_index(overshoot_ring_pos_ - n - hold);
  for (int i = 0; i < n; ++i) {
    const float e = env[i];
    const float x = std::max(0.0f, std::fabs(a[i]) - 32768.0f * e);
    const float z = w[i] * overshoot_ring_[r];
    if (x > z) {
      float u = (x - z) / 32768.0f;
      u = std::min(u, std::max(0.0f, w[i] * s_.fallback_level - e));
      u = std::min(u, u - s_.relative_sensitivity * (w[i] * s_.bass_ceiling - e));
      env[i] = e + u;
      raise = std::max(raise, u * std::min(4.0f, v[i]));
    }
    r = ring_index(r + 1);
  }
  return raise;
}

}  // namespace kalvora
