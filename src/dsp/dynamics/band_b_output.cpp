#include "dsp/dynamics/band_b_output.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "dsp/common/cross_fade_framing.h"
#include "dsp/dynamics/lane_interleave.h"
#include "platform/vector_width.h"

namespace kalvora {

namespace {

// Float-to-int for lengths: clamped in float first, NaN counts as 0.
int length_from(float value, float largest) {
  if (!(value > 0.0f)) return 0;
  return static_cast<int>(std::min(value, largest));
}

float group_peak(const float* x, const float* w, int q) {
  float p = 0.0f;
  for (int j = 0; j < 4; ++j) p = std::max(p, std::fabs(x[q + j] * w[q + j]));
  return p;
}

// Cross-fade weight below which a head's own factor is not completed.
constexpr float kHeadWeightFloor = 0.01f;

// The peak of a group of a signal already at the band's level.
float heard_group_peak(const float* heard, int q) {
  float p = 0.0f;
  for (int j = 0; j < 4; ++j) p = std::max(p, std::fabs(heard[q + j]));
  return p;
}

}  // namespace

int gain_smoothing_radius(float sample_rate, float lowpass_hz, int block_length) {
  const int l = length_from(sample_rate * 0.5f / lowpass_hz, static_cast<float>(block_length / 4));
  return (l + 4) & ~7;
}

int gain_hold_distance(float sample_rate, float lookahead_ms) {
  // Far longer than any block: the hold then covers the whole plane.
  const int h = length_from(0.5f + sample_rate * 0.001f * lookahead_ms, 1 << 20);
  return (h + 4) & ~7;
}

namespace {

// The running sum of average_gains in three parts: the head and tail, where
// the window is cut by the block's ends, and the inside, where it is whole.
struct AverageWindow {
  int n;
  int r;
  float inverse_full;
  int inside_begin;
  int inside_end;
};

AverageWindow average_window(int n, int radius) {
  AverageWindow w;
  w.n = n;
  w.r = radius;
  w.inverse_full = 1.0f / static_cast<float>(2 * radius + 1);
  w.inside_begin = std::min(radius, n);
  w.inside_end = std::max(w.inside_begin, n - radius);
  return w;
}

void average_edge_step(const AverageWindow& w, const float* raw, float* out, int i, float& sum) {
  const int n = w.n;
  const int r = w.r;
  if (i + r < n) sum += raw[i + r];
  const int count = std::min(n - 1, i + r) - std::max(0, i - r) + 1;
  out[i] = count == 2 * r + 1 ? sum * w.inverse_full : sum / static_cast<float>(count);
  if (i - r >= 0) sum -= raw[i - r];
}

float average_head(const AverageWindow& w, const float* raw, float* out) {
  float sum = 0.0f;
  for (int j = 0; j < std::min(w.r, w.n); ++j) sum += raw[j];
  for (int i = 0; i < w.inside_begin; ++i) average_edge_step(w, raw, out, i, sum);
  return sum;
}

void average_tail(const AverageWindow& w, const float* raw, float* out, float sum) {
  for (int i = w.inside_end; i < w.n; ++i) average_edge_step(w, raw, out, i, sum);
}

}  // namespace

void average_gains(const float* raw, float* out, int n, int radius) {
  const AverageWindow w = average_window(n, radius);
  float sum = average_head(w, raw, out);
  // Inside, the tests of the edge step are known: it adds, scales by the
  // full count and removes every sample.
  const int r = w.r;
  for (int i = w.inside_begin; i < w.inside_end; ++i) {
    sum += raw[i + r];
    out[i] = sum * w.inverse_full;
    sum -= raw[i - r];
  }
  average_tail(w, raw, out, sum);
}

namespace {

// Four or eight running sums side by side (the eight lanes built for AVX
// only in average_inside_wide); every lane adds, scales and subtracts as
// average_gains does. Nothing is contracted: neither build has FMA.
typedef float AverageLanes4 __attribute__((vector_size(16)));
typedef float AverageLanes8 __attribute__((vector_size(32)));

template <class V>
constexpr int kAverageLanes = sizeof(V) / sizeof(float);

// Sample i of every lane's plane. (Written through a reference: a baseline
// build never passes eight lanes by value.)
template <class V>
[[gnu::always_inline]] inline void gather_lanes(const float* const* planes, int i, V& v) {
  for (int j = 0; j < kAverageLanes<V>; ++j) v[j] = planes[j][i];
}

// The inside of the window for every lane; `sums` holds each lane's head sum
// on entry and its sum before the tail on return.
template <class V>
[[gnu::always_inline]] inline void average_inside_body(const AverageWindow& w, const float* const* lane_raw,
                                                       float* const* out, int count, float* sums) {
  V sum;
  for (int j = 0; j < kAverageLanes<V>; ++j) sum[j] = sums[j];
  const float inverse_full = w.inverse_full;
  const int r = w.r;
  V entering{}, leaving{};
  for (int i = w.inside_begin; i < w.inside_end; ++i) {
    gather_lanes(lane_raw, i + r, entering);
    sum += entering;
    const V scaled = sum * inverse_full;
    for (int j = 0; j < count; ++j) out[j][i] = scaled[j];
    gather_lanes(lane_raw, i - r, leaving);
    sum -= leaving;
  }
  for (int j = 0; j < kAverageLanes<V>; ++j) sums[j] = sum[j];
}

void average_inside_four(const AverageWindow& w, const float* const* lane_raw, float* const* out, int count,
                         float* sums) {
  average_inside_body<AverageLanes4>(w, lane_raw, out, count, sums);
}

// Eight lanes in stretches: the samples entering and leaving the windows are
// interleaved first (lane_interleave.h) and the averages taken back after,
// instead of sixteen loads and eight stores of scattered floats a sample.
// The lanes past `count` repeat the first plane and write its averages
// again.
constexpr int kAverageStretch = 64;

[[gnu::target("avx")]] void average_inside_wide(const AverageWindow& w, const float* const* lane_raw,
                                                float* const* out, int count, float* sums) {
  constexpr int kLanes = kAverageLanes<AverageLanes8>;
  static_assert(kLanes == kInterleavedLanes);
  float* lane_out[kLanes];
  for (int j = 0; j < kLanes; ++j) lane_out[j] = out[j < count ? j : 0];
  alignas(32) float entering[kAverageStretch * kLanes];
  alignas(32) float leaving[kAverageStretch * kLanes];
  alignas(32) float averages[kAverageStretch * kLanes];
  AverageLanes8 sum;
  std::memcpy(&sum, sums, sizeof sum);
  const float inverse_full = w.inverse_full;
  const int r = w.r;
  for (int first = w.inside_begin; first < w.inside_end; first += kAverageStretch) {
    const int end = std::min(w.inside_end, first + kAverageStretch);
    interleave_planes<kInterleavedLanes>(lane_raw, first + r, end + r, entering);
    interleave_planes<kInterleavedLanes>(lane_raw, first - r, end - r, leaving);
    for (int k = 0; k < end - first; ++k) {
      AverageLanes8 in, off;
      std::memcpy(&in, entering + kLanes * k, sizeof in);
      std::memcpy(&off, leaving + kLanes * k, sizeof off);
      sum += in;
      const AverageLanes8 scaled = sum * inverse_full;
      std::memcpy(averages + kLanes * k, &scaled, sizeof scaled);
      sum -= off;
    }
    deinterleave_planes<kInterleavedLanes>(averages, first, end, lane_out);
  }
  std::memcpy(sums, &sum, sizeof sum);
}

bool wide_averages_available() {
  static const bool wide = __builtin_cpu_supports("avx");
  return wide;
}
std::atomic<bool> g_baseline_averages{false};

// One group of at most eight planes (at most four without AVX).
void average_group(const float* const* raw, float* const* out, int count, int n, int radius) {
  constexpr int kMost = kAverageLanes<AverageLanes8>;
  if (count < 2) {
    if (count == 1) average_gains(raw[0], out[0], n, radius);
    return;
  }
  // A lane without a plane of its own repeats the first and its results are
  // dropped.
  const float* lane_raw[kMost];
  float lane_sum[kMost];
  const AverageWindow w = average_window(n, radius);
  for (int j = 0; j < kMost; ++j) lane_raw[j] = raw[j < count ? j : 0];
  for (int j = 0; j < count; ++j) lane_sum[j] = average_head(w, raw[j], out[j]);
  for (int j = count; j < kMost; ++j) lane_sum[j] = lane_sum[0];
  // Each sum waits on the one before; the planes' sums run side by side.
  if (count > kAverageLanes<AverageLanes4>) {
    average_inside_wide(w, lane_raw, out, count, lane_sum);
  } else {
    average_inside_four(w, lane_raw, out, count, lane_sum);
  }
  for (int j = 0; j < count; ++j) average_tail(w, raw[j], out[j], lane_sum[j]);
}

}  // namespace

void use_baseline_averages(bool baseline) { g_baseline_averages.store(baseline); }

void average_gains_together(const float* const* raw, float* const* out, int count, int n, int radius) {
  const bool wide = wide_averages_available() && !g_baseline_averages.load(std::memory_order_relaxed);
  const int most = wide ? kAverageLanes<AverageLanes8> : kAverageLanes<AverageLanes4>;
  for (int first = 0; first < count; first += most)
    average_group(raw + first, out + first, std::min(most, count - first), n, radius);
}

void hold_gains(float* y, int n, int hold) {
  if (hold <= 0) return;
  for (int i = 0; i < n - hold; ++i) y[i] = std::min(y[i], y[i + hold]);
  const float last = y[n - 1];
  for (int i = std::max(0, n - hold); i < n; ++i) y[i] = std::min(y[i], last);
}

void average_head_with_history(const float* raw, const float* history, int history_length, float* out, int n,
                               int radius) {
  const int r = std::clamp(radius, 0, n);
  const int kept = std::clamp(history_length, 0, r);
  if (r == 0 || kept == 0) return;
  auto at = [&](int j) { return j < 0 ? history[kept + j] : raw[j]; };
  float sum = 0.0f;
  int first = -kept;
  int last = std::min(n - 1, r - 1);
  for (int j = first; j <= last; ++j) sum += at(j);
  for (int i = 0; i < r; ++i) {
    if (i + r < n) {
      sum += raw[i + r];
      last = i + r;
    }
    const int lo = std::max(-kept, i - r);
    while (first < lo) sum -= at(first++);
    out[i] = sum / static_cast<float>(last - first + 1);
  }
}

void smooth_gains(const float* raw, float* smoothed, int n, int radius, int hold) {
  if (radius > 0) {
    average_gains(raw, smoothed, n, radius);
  } else {
    std::copy(raw, raw + n, smoothed);
  }
  hold_gains(smoothed, n, hold);
}

namespace {

// One stretch of 1 / g for every channel, with the largest of them a sample
// (std::max(a, b) is a < b ? b : a, which is maxps(b, a)): four at a time,
// or eight in the AVX build; the compiler leaves the joined loop scalar.
template <bool kWide>
[[gnu::always_inline]] inline void link_attenuations(const float* g, float* a, float* strongest, int count) {
  int i = 0;
  if constexpr (kWide) {
    // Written with the compiler's vector operations, which the AVX caller
    // builds; maxps(a, b) is a > b ? a : b.
    typedef float Wide __attribute__((vector_size(32)));
    for (; i + 8 <= count; i += 8) {
      Wide gain, most;
      std::memcpy(&gain, g + i, sizeof gain);
      std::memcpy(&most, strongest + i, sizeof most);
      const Wide inverse = 1.0f / gain;
      std::memcpy(a + i, &inverse, sizeof inverse);
      most = inverse > most ? inverse : most;
      std::memcpy(strongest + i, &most, sizeof most);
    }
  }
  for (; i + 4 <= count; i += 4) {
    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), _mm_loadu_ps(g + i));
    _mm_storeu_ps(a + i, inverse);
    _mm_storeu_ps(strongest + i, _mm_max_ps(inverse, _mm_loadu_ps(strongest + i)));
  }
  for (; i < count; ++i) {
    a[i] = 1.0f / g[i];
    strongest[i] = std::max(strongest[i], a[i]);
  }
}

template <bool kWide>
[[gnu::always_inline]] inline void link_channel_gains_body(float* gain_planes, int plane_stride, int channels, int n,
                                                           float s) {
  // In stretches of samples, channel by channel, so the loops run over
  // neighbouring samples; each sample still takes its channels in order.
  // Each gain's attenuation is divided out once and kept for the second loop.
  constexpr int kStretch = 256;
  constexpr int kMostChannels = 8;
  channels = std::min(channels, kMostChannels);
  float strongest[kStretch];
  float attenuation[kMostChannels][kStretch];
  for (int first = 0; first < n; first += kStretch) {
    const int count = std::min(kStretch, n - first);
    std::fill(strongest, strongest + count, 0.0f);
    for (int c = 0; c < channels; ++c) {
      link_attenuations<kWide>(gain_planes + c * plane_stride + first, attenuation[c], strongest, count);
    }
    for (int c = 0; c < channels; ++c) {
      float* g = gain_planes + c * plane_stride + first;
      const float* a = attenuation[c];
      for (int i = 0; i < count; ++i) g[i] = 1.0f / std::max(s * a[i] + (1.0f - s) * strongest[i], a[i]);
    }
  }
}

// The same steps eight samples at a time (no FMA: nothing is contracted).
[[gnu::target("avx")]] void link_channel_gains_wide(float* gain_planes, int plane_stride, int channels, int n,
                                                    float s) {
  link_channel_gains_body<true>(gain_planes, plane_stride, channels, n, s);
}

}  // namespace

void link_channel_gains(float* gain_planes, int plane_stride, int channels, int n, float separation) {
  // NaN counts as fully separate.
  if (!(separation < 1.0f) || channels <= 1) return;
  if (vector_width() >= 256) {
    link_channel_gains_wide(gain_planes, plane_stride, channels, n, separation);
  } else {
    link_channel_gains_body<false>(gain_planes, plane_stride, channels, n, separation);
  }
}

namespace {

// The peaks of four neighbouring groups of four, side by side: each lane
// takes its group's samples in order with the steps of group_peak
// (p = v > p ? v : p is maxps(v, p)).
void four_group_peaks(const float* x, const float* w, int q, float* peaks) {
  __m128 rows[4];
  for (int j = 0; j < 4; ++j) {
    const __m128 product = _mm_mul_ps(_mm_loadu_ps(x + q + 4 * j), _mm_loadu_ps(w + q + 4 * j));
    rows[j] = _mm_andnot_ps(_mm_set1_ps(-0.0f), product);
  }
  _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
  __m128 p = _mm_setzero_ps();
  for (int j = 0; j < 4; ++j) p = _mm_max_ps(rows[j], p);
  _mm_storeu_ps(peaks, p);
}

// The peaks of eight neighbouring groups of four: the steps of
// four_group_peaks in both halves, whose lanes hold groups 0 2 4 6 and
// 1 3 5 7 until the unpacks put them in order. Returns the groups done.
[[gnu::target("avx")]] int eight_group_peaks_wide(const float* x, const float* w, int groups, float* peaks) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  int q4 = 0;
  for (; q4 + 8 <= groups; q4 += 8) {
    const int q = 4 * q4;
    __m256 rows[4];
    for (int j = 0; j < 4; ++j) {
      const __m256 product = _mm256_mul_ps(_mm256_loadu_ps(x + q + 8 * j), _mm256_loadu_ps(w + q + 8 * j));
      rows[j] = _mm256_andnot_ps(sign, product);
    }
    // Rows j: groups 2j (low half) and 2j + 1 (high half); the transpose in
    // each half makes row i sample i of groups 0 2 4 6 | 1 3 5 7.
    const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]);
    const __m256 t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 t2 = _mm256_unpacklo_ps(rows[2], rows[3]);
    const __m256 t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
    const __m256 samples[4] = {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
                               _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
                               _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                               _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
    __m256 p = _mm256_setzero_ps();
    for (int j = 0; j < 4; ++j) p = _mm256_max_ps(samples[j], p);
    const __m128 even = _mm256_castps256_ps128(p);
    const __m128 odd = _mm256_extractf128_ps(p, 1);
    _mm_storeu_ps(peaks + q4, _mm_unpacklo_ps(even, odd));
    _mm_storeu_ps(peaks + q4 + 4, _mm_unpackhi_ps(even, odd));
  }
  return q4;
}

// Whether any group's peak is above the limit. (Counted, which the compiler
// vectorises.)
[[gnu::always_inline]] inline bool any_group_above(const float* peaks, int groups, float limit) {
  int above = 0;
  for (int q = 0; q < groups; ++q) above += peaks[q] > limit ? 1 : 0;
  return above != 0;
}

[[gnu::target("avx")]] bool any_group_above_wide(const float* peaks, int groups, float limit) {
  const __m256 limits = _mm256_set1_ps(limit);
  __m256 above = _mm256_setzero_ps();
  int q = 0;
  for (; q + 8 <= groups; q += 8) above = _mm256_or_ps(above, _mm256_cmp_ps(_mm256_loadu_ps(peaks + q), limits, _CMP_GT_OQ));
  return _mm256_movemask_ps(above) != 0 || any_group_above(peaks + q, groups - q, limit);
}

// One pass's running fade: the level and slope the last loud group set and
// the ramp position k.
struct LimitFade {
  float level = 1.0f;
  float slope = 0.0f;
  int k = 0;
};

// One group of the backward pass: its four factors, or the limit's level
// where its peak would exceed the limit, which restarts the ramp.
[[gnu::always_inline]] inline void backward_group(float* env, int q, float p, float limit, const float* grouped,
                                                  LimitFade& f) {
  const float first = f.level + f.slope * grouped[f.k];
  if (first * p > limit) {
    f.level = limit / p;
    f.slope = 1.0f - f.level;
    _mm_storeu_ps(env + q, _mm_set1_ps(f.level));
    f.k = 0;
  } else {
    _mm_storeu_ps(env + q,
                  _mm_add_ps(_mm_set1_ps(f.level), _mm_mul_ps(_mm_set1_ps(f.slope), _mm_loadu_ps(grouped + f.k))));
    f.k += 4;
  }
}

// One group of the forward pass: the ramp's factors before the group's own
// test, the smaller of them and the backward pass's, applied to the audio.
[[gnu::always_inline]] inline void forward_group(float* x, float* env, int q, float p, float limit, const float* ramp,
                                                 LimitFade& f) {
  const __m128 u = _mm_add_ps(_mm_set1_ps(f.level), _mm_mul_ps(_mm_set1_ps(f.slope), _mm_loadu_ps(ramp + f.k)));
  const float last = f.level + f.slope * ramp[f.k + 3];
  if (last * p > limit) {
    f.level = limit / p;
    f.slope = 1.0f - f.level;
    f.k = 0;
  } else {
    f.k += 4;
  }
  const __m128 e = _mm_min_ps(u, _mm_loadu_ps(env + q));
  _mm_storeu_ps(env + q, e);
  _mm_storeu_ps(x + q, _mm_mul_ps(_mm_loadu_ps(x + q), e));
}

// Where the forward pass starts: the kept fade, or none. A position past
// the ramp reads 1.0 there, as g8 does.
LimitFade starting_release(const BandLimitStage& stage, int g8) {
  const BandLimitRelease* r = stage.release_in;
  if (r == nullptr || r->ramp_position < 0) return LimitFade{1.0f, 0.0f, g8};
  return LimitFade{r->level, r->slope, std::min(r->ramp_position, g8)};
}

bool release_still_falling(const LimitFade& f, int g8) { return f.k < g8 && f.slope != 0.0f; }

// The forward pass over [0, n) in two runs split where the next block
// starts, whose fade is kept between them.
template <class Run>
void forward_pass_keeping_release(const BandLimitStage& stage, int n, LimitFade& f, Run run) {
  const int at = stage.release_out != nullptr && stage.release_at > 0 && stage.release_at < n &&
                         stage.release_at % 4 == 0
                     ? stage.release_at
                     : n;
  run(0, at, f);
  if (at < n) {
    *stage.release_out = BandLimitRelease{f.level, f.slope, f.k};
    run(at, n, f);
  }
}

// Both passes over groups of four whose peaks are all in `peaks`; each
// group's four factors as one vector, every lane with the float steps of
// the plain loops (std::min(e, u) is minps(u, e)), the test of a group on
// the same value computed alone.
void limit_shared_groups(float* x, float* env, int n, const BandLimitStage& stage, const float* peaks) {
  const float limit = stage.limit;
  const int g8 = (stage.ramp_length + 7) & ~7;
  LimitFade f{1.0f, 0.0f, g8};
  for (int q = n - 4; q >= 0; q -= 4) backward_group(env, q, peaks[q / 4], limit, stage.ramp_grouped, f);
  f = starting_release(stage, g8);
  forward_pass_keeping_release(stage, n, f, [&](int from, int to, LimitFade& fade) {
    for (int q = from; q + 4 <= to; q += 4) forward_group(x, env, q, peaks[q / 4], limit, stage.ramp, fade);
  });
}

// The same passes where AVX is there, eight groups at a time while none of
// them is loud: their eight tests are made on the values the groups alone
// compute (grouped[k + 4m] is ramp[k + 4m + 3], the value each test reads),
// and a run of eight with a loud group takes its groups one at a time.
[[gnu::target("avx")]] inline __m256 ramp_tests(const float* ramp, int k) {
  return _mm256_setr_ps(ramp[k + 3], ramp[k + 7], ramp[k + 11], ramp[k + 15], ramp[k + 19], ramp[k + 23],
                        ramp[k + 27], ramp[k + 31]);
}

// The forward pass over the groups from `from` to `to`, eight at a time
// while none of them is loud (as the backward pass below).
[[gnu::target("avx")]] void forward_run_wide(float* x, float* env, int from, int to, const float* peaks, float limit,
                                             const float* ramp, LimitFade& fade) {
  const __m256 limits = _mm256_set1_ps(limit);
  int at = from;
  for (; at + 32 <= to; at += 32) {
    const __m256 p = _mm256_loadu_ps(peaks + at / 4);
    const __m256 level = _mm256_set1_ps(fade.level);
    const __m256 slope = _mm256_set1_ps(fade.slope);
    const __m256 last = _mm256_add_ps(level, _mm256_mul_ps(slope, ramp_tests(ramp, fade.k)));
    if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_mul_ps(last, p), limits, _CMP_GT_OQ)) != 0) {
      for (int m = 0; m < 8; ++m) forward_group(x, env, at + 4 * m, peaks[at / 4 + m], limit, ramp, fade);
      continue;
    }
    for (int m = 0; m < 8; m += 2) {
      const __m256 u = _mm256_add_ps(level, _mm256_mul_ps(slope, _mm256_loadu_ps(ramp + fade.k + 4 * m)));
      const __m256 e = _mm256_min_ps(u, _mm256_loadu_ps(env + at + 4 * m));
      _mm256_storeu_ps(env + at + 4 * m, e);
      _mm256_storeu_ps(x + at + 4 * m, _mm256_mul_ps(_mm256_loadu_ps(x + at + 4 * m), e));
    }
    fade.k += 32;
  }
  for (; at + 4 <= to; at += 4) forward_group(x, env, at, peaks[at / 4], limit, ramp, fade);
}

[[gnu::target("avx")]] void limit_shared_groups_wide(float* x, float* env, int n, const BandLimitStage& stage,
                                                     const float* peaks) {
  const float limit = stage.limit;
  const __m256 limits = _mm256_set1_ps(limit);
  const int g8 = (stage.ramp_length + 7) & ~7;
  const float* grouped = stage.ramp_grouped;
  const float* ramp = stage.ramp;
  LimitFade f{1.0f, 0.0f, g8};
  int q = n - 4;
  for (; q >= 28; q -= 32) {
    // Groups q, q - 4, ..., q - 28: peaks in that order, reversed from memory.
    const __m256 stored = _mm256_loadu_ps(peaks + q / 4 - 7);
    const __m256 p = _mm256_permute_ps(_mm256_permute2f128_ps(stored, stored, 1), _MM_SHUFFLE(0, 1, 2, 3));
    const __m256 level = _mm256_set1_ps(f.level);
    const __m256 slope = _mm256_set1_ps(f.slope);
    const __m256 first = _mm256_add_ps(level, _mm256_mul_ps(slope, ramp_tests(ramp, f.k)));
    if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_mul_ps(first, p), limits, _CMP_GT_OQ)) != 0) {
      for (int m = 0; m < 8; ++m) backward_group(env, q - 4 * m, peaks[q / 4 - m], limit, grouped, f);
      continue;
    }
    // Groups m + 1 and m side by side: the ramp's eight values with their
    // halves swapped.
    for (int m = 0; m < 8; m += 2) {
      const __m256 g = _mm256_loadu_ps(grouped + f.k + 4 * m);
      const __m256 swapped = _mm256_permute2f128_ps(g, g, 1);
      _mm256_storeu_ps(env + q - 4 * m - 4, _mm256_add_ps(level, _mm256_mul_ps(slope, swapped)));
    }
    f.k += 32;
  }
  for (; q >= 0; q -= 4) backward_group(env, q, peaks[q / 4], limit, grouped, f);

  f = starting_release(stage, g8);
  forward_pass_keeping_release(stage, n, f, [&](int from, int to, LimitFade& fade) {
    forward_run_wide(x, env, from, to, peaks, limit, ramp, fade);
  });
}

}  // namespace

bool limit_band_output(float* x, float* env, int n, const BandLimitStage& stage) {
  const float* w = stage.tail_table;
  const int g8 = (stage.ramp_length + 7) & ~7;
  const float limit = stage.limit;

  // The peak of each group of four, read by both passes; the forward pass
  // changes a group only after reading its peak. The backward pass's groups
  // are the same ones when n is a multiple of 4.
  constexpr int kMostGroups = 4608 / 4;
  float peaks[kMostGroups];
  const int groups = std::min(n / 4, kMostGroups);
  const bool wide = vector_width() >= 256;
  const float* heard = stage.heard;
  const auto peak_of = [&](int q) { return heard != nullptr ? heard_group_peak(heard, q) : group_peak(x, w, q); };
  if (heard != nullptr) {
    for (int q4 = 0; q4 < groups; ++q4) peaks[q4] = heard_group_peak(heard, 4 * q4);
  } else {
    int q4 = wide ? eight_group_peaks_wide(x, w, groups, peaks) : 0;
    for (; q4 + 4 <= groups; q4 += 4) four_group_peaks(x, w, 4 * q4, peaks + q4);
    for (; q4 < groups; ++q4) peaks[q4] = group_peak(x, w, 4 * q4);
  }
  const bool shared_groups = n % 4 == 0 && n / 4 <= kMostGroups;
  if (shared_groups) {
    // Until a group's peak exceeds the limit both passes keep level 1 and
    // slope 0, so every factor is exactly 1: a block with no such group
    // leaves the audio as it is.
    const bool any_above = wide ? any_group_above_wide(peaks, groups, limit) : any_group_above(peaks, groups, limit);
    if (!any_above && !release_still_falling(starting_release(stage, g8), g8)) {
      if (stage.release_out != nullptr) *stage.release_out = BandLimitRelease{};
      std::fill(env, env + n, 1.0f);
      return true;
    }
    if (wide) {
      limit_shared_groups_wide(x, env, n, stage, peaks);
    } else {
      limit_shared_groups(x, env, n, stage, peaks);
    }
    return false;
  }
  const auto peak_at = [&](int q) { return q / 4 < groups && q % 4 == 0 ? peaks[q / 4] : peak_of(q); };

  float level = 1.0f;
  float slope = 0.0f;
  int k = g8;
  for (int q = n - 4; q >= 0; q -= 4) {
    const float p = peak_of(q);
    for (int j = 0; j < 4; ++j) env[q + j] = level + slope * stage.ramp_grouped[k + j];
    if (env[q] * p > limit) {
      level = limit / p;
      slope = 1.0f - level;
      for (int j = 0; j < 4; ++j) env[q + j] = level;
      k = 0;
    } else {
      k += 4;
    }
  }

  const LimitFade start = starting_release(stage, g8);
  level = start.level;
  slope = start.slope;
  k = start.k;
  for (int q = 0; q + 4 <= n; q += 4) {
    if (q == stage.release_at && stage.release_out != nullptr) *stage.release_out = BandLimitRelease{level, slope, k};
    const float p = peak_at(q);
    float u[4];
    for (int j = 0; j < 4; ++j) u[j] = level + slope * stage.ramp[k + j];
    if (u[3] * p > limit) {
      level = limit / p;
      slope = 1.0f - level;
      k = 0;
    } else {
      k += 4;
    }
    for (int j = 0; j < 4; ++j) {
      env[q + j] = std::min(env[q + j], u[j]);
      x[q + j] *= env[q + j];
    }
  }
  return false;
}

namespace {

// The running minimum of the meters, min = x < min ? x : min from `first` on.
struct RunningMinimum {
  float gain;
  float total;
};

RunningMinimum scalar_minimum(const float* gains, const float* envelope, int from, int to, RunningMinimum m) {
  for (int i = from; i < to; ++i) {
    m.gain = std::min(m.gain, gains[i]);
    if (envelope != nullptr) m.total = std::min(m.total, gains[i] * envelope[i]);
  }
  return m;
}

// The same minimum with four running minima side by side, then joined. The
// order of the comparisons only matters for a NaN or a zero (of either
// sign): a stretch whose values or minimum are one of them is taken again in
// order.
// Eight running minima where AVX is there; the first sample past them.
[[gnu::target("avx")]] int wide_minimum(const float* gains, const float* envelope, int from, int to,
                                        RunningMinimum start, RunningMinimum& m, bool& unordered_seen) {
  __m256 gain = _mm256_set1_ps(start.gain);
  __m256 total = _mm256_set1_ps(start.total);
  __m256 unordered = _mm256_cmp_ps(gain, total, _CMP_UNORD_Q);
  int i = from;
  for (; i + 8 <= to; i += 8) {
    const __m256 g = _mm256_loadu_ps(gains + i);
    gain = _mm256_min_ps(g, gain);
    unordered = _mm256_or_ps(unordered, _mm256_cmp_ps(g, g, _CMP_UNORD_Q));
    if (envelope != nullptr) {
      const __m256 t = _mm256_mul_ps(g, _mm256_loadu_ps(envelope + i));
      total = _mm256_min_ps(t, total);
      unordered = _mm256_or_ps(unordered, _mm256_cmp_ps(t, t, _CMP_UNORD_Q));
    }
  }
  alignas(32) float gain_lanes[8];
  alignas(32) float total_lanes[8];
  _mm256_store_ps(gain_lanes, gain);
  _mm256_store_ps(total_lanes, total);
  m = start;
  for (int j = 0; j < 8; ++j) {
    m.gain = std::min(m.gain, gain_lanes[j]);
    m.total = std::min(m.total, total_lanes[j]);
  }
  unordered_seen = _mm256_movemask_ps(unordered) != 0;
  return i;
}

RunningMinimum vector_minimum(const float* gains, const float* envelope, int from, int to, RunningMinimum start) {
  const int count = to - from;
  if (count < 8) return scalar_minimum(gains, envelope, from, to, start);
  if (vector_width() >= 256 && count >= 16) {
    RunningMinimum m;
    bool unordered = false;
    const int i = wide_minimum(gains, envelope, from, to, start, m, unordered);
    m = scalar_minimum(gains, envelope, i, to, m);
    if (unordered || m.gain == 0.0f || m.total == 0.0f) return scalar_minimum(gains, envelope, from, to, start);
    return m;
  }
  __m128 gain = _mm_set1_ps(start.gain);
  __m128 total = _mm_set1_ps(start.total);
  __m128 unordered = _mm_cmpunord_ps(gain, total);
  int i = from;
  for (; i + 4 <= to; i += 4) {
    const __m128 g = _mm_loadu_ps(gains + i);
    gain = _mm_min_ps(g, gain);
    unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(g, g));
    if (envelope != nullptr) {
      const __m128 t = _mm_mul_ps(g, _mm_loadu_ps(envelope + i));
      total = _mm_min_ps(t, total);
      unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(t, t));
    }
  }
  alignas(16) float gain_lanes[4];
  alignas(16) float total_lanes[4];
  _mm_store_ps(gain_lanes, gain);
  _mm_store_ps(total_lanes, total);
  RunningMinimum m = start;
  for (int j = 0; j < 4; ++j) {
    m.gain = std::min(m.gain, gain_lanes[j]);
    m.total = std::min(m.total, total_lanes[j]);
  }
  m = scalar_minimum(gains, envelope, i, to, m);
  if (_mm_movemask_ps(unordered) != 0 || m.gain == 0.0f || m.total == 0.0f) {
    return scalar_minimum(gains, envelope, from, to, start);
  }
  return m;
}

}  // namespace

BandOutputMeters band_output_meters(const float* gains, const float* envelope, int n, int lookahead_length) {
  BandOutputMeters m;
  const int v = std::max(0, lookahead_length / 2);
  if (v >= n - v) return m;
  const RunningMinimum start{gains[v], envelope != nullptr ? gains[v] * envelope[v] : 1.0f};
  const RunningMinimum smallest = vector_minimum(gains, envelope, v, n - v, start);
  m.gain = std::min(1.0f, smallest.gain);
  m.total_gain = std::min(1.0f, smallest.total);
  return m;
}

int band_b_histogram_bin(float mid_gain, uint32_t& random_state) {
  random_state = random_state * 214013u + 2531011u;
  const int r = static_cast<int>((random_state >> 16) & 0x7fff);
  const float position = 128.0f * mid_gain + static_cast<float>(r) / 32768.0f;
  // Decided in float, so nothing out of range (or NaN) is converted.
  if (!(position > -1.0f) || position >= 128.0f) return kBandBHistogramBins - 1;
  return static_cast<int>(position);
}

namespace {

float output_factor(const BandOutputStep& step) {
  return step.density_drive * step.density * step.output_level * step.density_makeup;
}

[[gnu::always_inline]] inline void scale_by_gains(float o, const float* gains, float* audio, int n) {
  for (int i = 0; i < n; ++i) audio[i] = o * gains[i] * audio[i];
}

// The same products eight at a time.
[[gnu::target("avx")]] void scale_by_gains_wide(float o, const float* gains, float* audio, int n) {
  scale_by_gains(o, gains, audio, n);
}

}  // namespace

void hear_band_block(const BandLimitCrossFade& f, const float* audio, int n, float* tail, float* heard) {
  const int c = std::clamp(f.overlap, 0, n / 2);
  for (int k = 0; k < c; ++k) heard[k] = audio[k] * f.fade[k] + tail[n - c + k];
  for (int k = c; k < n; ++k) heard[k] = audio[k] * std::min(f.restore[k], f.most_restore);
  // Read above before this block's samples replace them.
  for (int k = c; k < n; ++k) tail[k] = audio[k] * f.fade[k];
}

namespace {

// Over the overlap, each head value becomes the share that, cross-faded with
// the last block's kept value, gives the head's own value: between 0 and
// `most(own value, kept value)`. Where the block's own weight is next to
// nothing the quotient says nothing; the value stays the head's own.
template <class Most>
void complete_head_values(const BandLimitCrossFade& f, int n, const float* kept, float* values, Most most) {
  const int c = std::clamp(f.overlap, 0, n / 2);
  for (int k = 0; k < c; ++k) {
    const float own = f.fade[k] * f.window[k];
    const int p = n - c + k;
    const float last = f.fade[p] * f.window[p] * kept[p];
    if (own > kHeadWeightFloor) values[k] = std::clamp((values[k] - last) / own, 0.0f, most(values[k], kept[p]));
  }
}

}  // namespace

void complete_head_factors(const BandLimitCrossFade& f, int n, const float* kept_factors, float* envelope) {
  complete_head_values(f, n, kept_factors, envelope, [](float, float) { return 1.0f; });
}

void complete_head_gains(const BandLimitCrossFade& f, int n, const float* kept_gains, float* gains) {
  // At most twice the larger of the two gains, so that the head's few
  // lightly weighted samples are never lifted far above the band.
  complete_head_values(f, n, kept_gains, gains, [](float own, float kept) { return 2.0f * std::max(own, kept); });
}

void complete_head_factors_after_gains(const BandLimitCrossFade& f, int n, const float* kept_factors,
                                       const float* kept_gains, const float* own_gains, const float* head_gains,
                                       float* envelope) {
  const int c = std::clamp(f.overlap, 0, n / 2);
  for (int k = 0; k < c; ++k) {
    const float own = f.fade[k] * f.window[k] * head_gains[k];
    const int p = n - c + k;
    const float last = f.fade[p] * f.window[p] * kept_gains[p] * kept_factors[p];
    if (own > kHeadWeightFloor * own_gains[k])
      envelope[k] = std::clamp((own_gains[k] * envelope[k] - last) / own, 0.0f, 1.0f);
  }
}

void complete_head_samples(const float* fade, const float* limited_heard, const float* last_share,
                           const float* last_factors, int overlap, float* audio) {
  constexpr int kMostOverlap = 4608 / 2;
  float missing[kMostOverlap];
  const int c = std::clamp(overlap, 0, kMostOverlap);
  for (int k = 0; k < c; ++k) missing[k] = limited_heard[k] - last_share[k] * last_factors[k];
  join_cross_faded(missing, 1.0f, fade, c, audio);
}

void apply_band_output_audio(const BandOutputStep& step, const float* own_gains, float* audio, float* envelope,
                             float gate_at_split, BandOutputChannel& channel, const BandLimitTail& tail) {
  const int n = step.block_length;
  const float o = output_factor(step);
  constexpr int kMostHeard = 4608;
  const BandLimitCrossFade& cross_fade = step.cross_fade;
  const bool cross_faded =
      cross_fade.fade != nullptr && tail.audio != nullptr && tail.factors != nullptr && n <= kMostHeard;
  // The band's block meets the next block's head in the cross-fade, and
  // both must give those samples the gain the band needs there. The tail's
  // gains come from the window taken back out of the block's end, where the
  // split also spread the block's body, and more so the shorter the block;
  // the next head hears the same samples at full level and its gains
  // complete the tail's, so that the two cross-fade to the head's own gains.
  float completed[kMostHeard];
  const bool completing = cross_faded && tail.gains != nullptr && tail.gains_kept;
  const float* gains = own_gains;
  if (completing) {
    std::copy(own_gains, own_gains + n, completed);
    complete_head_gains(cross_fade, n, tail.gains, completed);
    gains = completed;
  }
  if (vector_width() >= 256) {
    scale_by_gains_wide(o, gains, audio, n);
  } else {
    scale_by_gains(o, gains, audio, n);
  }
  const bool limiting = step.limit_level < 2000000.0f;
  bool untouched = false;
  if (cross_faded) {
    // A band's block overlaps its neighbours and carries at its ends what
    // the band split spread there: the window taken back out of the block
    // alone misjudges the band there, and the two blocks of an overlap
    // limited a steady tone by different amounts, so that it fluttered at
    // the block rate. The stage hears the band as the cross-fade writes it
    // over the overlap, and the head's factors complete the last block's
    // tail's, so that the two cross-fade to the factor the band needs. The
    // tails are kept whether or not the stage limits.
    const int c = std::clamp(cross_fade.overlap, 0, n / 2);
    float heard[kMostHeard];
    // The last block's share of the overlap, gained but not yet limited.
    float last_share[kMostHeard / 2];
    const bool head_meets_tail = limiting && tail.gains_kept;
    if (head_meets_tail) std::copy(tail.audio + n - c, tail.audio + n, last_share);
    hear_band_block(cross_fade, audio, n, tail.audio, heard);
    // The stage's fade out of a loud group just before this block's start
    // runs on over its head, as a limiter running on would have it.
    const BandLimitRelease kept_release =
        tail.release != nullptr && tail.gains_kept ? *tail.release : BandLimitRelease{};
    if (tail.release != nullptr) *tail.release = BandLimitRelease{};
    if (limiting) {
      BandLimitStage stage = step.stage;
      stage.limit = step.output_level * step.limit_level * step.limit_scale;
      stage.heard = heard;
      stage.release_in = &kept_release;
      stage.release_out = tail.release;
      stage.release_at = n - c;
      // The factors alone: the stage scales the heard copy, not the band.
      untouched = limit_band_output(heard, envelope, n, stage);
      if (!untouched) {
        if (completing)
          complete_head_factors_after_gains(cross_fade, n, tail.factors, tail.gains, own_gains, gains, envelope);
        else
          complete_head_factors(cross_fade, n, tail.factors, envelope);
        for (int k = 0; k < n; ++k) audio[k] *= envelope[k];
      }
      if (head_meets_tail) complete_head_samples(cross_fade.fade, heard, last_share, tail.factors + n - c, c, audio);
    }
    for (int k = c; k < n; ++k) tail.factors[k] = limiting && !untouched ? envelope[k] : 1.0f;
    if (tail.gains != nullptr) std::copy(gains + c, gains + n, tail.gains + c);
  } else if (limiting) {
    BandLimitStage stage = step.stage;
    stage.limit = step.output_level * step.limit_level * step.limit_scale;
    untouched = limit_band_output(audio, envelope, n, stage);
  }
  // Factors of exactly 1 leave every gain x factor the gain itself, so the
  // total meter is the gain meter.
  const bool envelope_counts = limiting && !untouched;
  const BandOutputMeters meters = band_output_meters(own_gains, envelope_counts ? envelope : nullptr, n,
                                                     step.lookahead_length);
  channel.gain_meter = meters.gain;
  channel.total_gain_meter = limiting && untouched ? meters.gain : meters.total_gain;
  channel.gate_meter = std::min(channel.gate_meter, gate_at_split);
}

float count_band_output(const BandOutputStep& step, const float* gains, BandOutputChannel& channel,
                        BandOutputChannel* mono_partner, uint32_t& random_state) {
  const int bin = band_b_histogram_bin(gains[step.block_length / 2], random_state);
  channel.gain_histogram[bin] += 1;
  channel.gain_histogram_total += 1;
  if (mono_partner != nullptr) {
    mono_partner->gain_histogram[bin] += 1;
    mono_partner->gain_histogram_total += 1;
    mono_partner->gain_meter = channel.gain_meter;
    mono_partner->total_gain_meter = channel.total_gain_meter;
  }
  return output_factor(step) * step.drive;
}

float apply_band_output(const BandOutputStep& step, const float* gains, float* audio, float* envelope,
                        float gate_at_split, BandOutputChannel& channel, BandOutputChannel* mono_partner,
                        uint32_t& random_state) {
  apply_band_output_audio(step, gains, audio, envelope, gate_at_split, channel);
  return count_band_output(step, gains, channel, mono_partner, random_state);
}

}  // namespace kalvora
