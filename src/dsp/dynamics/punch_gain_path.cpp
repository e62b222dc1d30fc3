#include "dsp/dynamics/punch_gain_path.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <xmmintrin.h>

#include "platform/vector_width.h"
#include "stage/math_constants.h"

namespace kalvora {

namespace {

// Float to a non-negative count, clamped in float first (NaN counts as 0).
int count_from(float value, float largest) {
  if (!(value > 0.0f)) return 0;
  return static_cast<int>(std::min(value, largest));
}

float clamped_raised_cosine(float t) { return 0.5f - 0.5f * std::cos(kPi * std::clamp(t, 0.0f, 1.0f)); }

// Position of block u on a ramp that starts at `start` samples and lasts the
// overlap; a zero overlap makes it a step.
float ramp_position(int n, int start, int overlap) {
  if (overlap <= 0) return n > start ? 1.0f : 0.0f;
  return static_cast<float>(n - start) * (1.0f / static_cast<float>(overlap));
}

struct BlockRange {
  int split_blocks;  // sb
  int blocks;        // nb
};

// A linear-decay follower run forward to the split (committed), on to the
// end, and back to the start, from `source` into `target` (which may be the
// same array). The decay step is per 8-sample block.
void follow_linear_decay(const float* source, float* target, const BlockRange& r, float q, float& level, float& step) {
  float y = level;
  float s = step;
  const auto advance = [&](const float* from, int j) {
    float v = y - s;
    if (from[j] > v) {
      v = from[j];
      s = v * q;
    }
    target[j] = v;
    y = v;
  };
  for (int j = 0; j < r.split_blocks; ++j) advance(source, j);
  level = y;
  step = s;
  for (int j = r.split_blocks; j < r.blocks; ++j) advance(source, j);
  for (int j = r.blocks - 1; j >= 0; --j) advance(target, j);
}

// The weighted peak of each block, m = max(m, |x| w) over its samples in
// order, four neighbouring blocks side by side (std::max(a, b) is
// maxps(b, a)).
void block_weighted_peaks(const float* x, const float* tail, int blocks, float* peaks) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  int j = 0;
  for (; j + 4 <= blocks; j += 4) {
    __m128 head[4], rest[4];
    for (int b = 0; b < 4; ++b) {
      const int at = 8 * (j + b);
      head[b] = _mm_mul_ps(_mm_andnot_ps(sign, _mm_loadu_ps(x + at)), _mm_loadu_ps(tail + at));
      rest[b] = _mm_mul_ps(_mm_andnot_ps(sign, _mm_loadu_ps(x + at + 4)), _mm_loadu_ps(tail + at + 4));
    }
    _MM_TRANSPOSE4_PS(head[0], head[1], head[2], head[3]);
    _MM_TRANSPOSE4_PS(rest[0], rest[1], rest[2], rest[3]);
    __m128 m = _mm_setzero_ps();
    for (int k = 0; k < 4; ++k) m = _mm_max_ps(head[k], m);
    for (int k = 0; k < 4; ++k) m = _mm_max_ps(rest[k], m);
    _mm_storeu_ps(peaks + j, m);
  }
  for (; j < blocks; ++j) {
    float m = 0.0f;
    for (int k = 0; k < 8; ++k) m = std::max(m, std::fabs(x[8 * j + k]) * tail[8 * j + k]);
    peaks[j] = m;
  }
}

void hold_peaks(const float* x, const float* tail, const float* levels, const BlockRange& r, PunchChannel& ch) {
  // The block peaks go where the held peaks go, each read before it is
  // overwritten.
  block_weighted_peaks(x, tail, r.blocks, ch.block_held_peak);
  float h = ch.block_hold_level;
  for (int j = 0; j < r.blocks; ++j) {
    if (j == r.split_blocks) ch.block_hold_level = h;
    h = std::min(std::max(h, ch.block_held_peak[j]), levels[j]);
    ch.block_held_peak[j] = h;
  }
  if (r.split_blocks >= r.blocks) ch.block_hold_level = h;
}

void detect_punch(const PunchSettings& s, const PunchFades& fades, int wb, int ob, const BlockRange& r,
                  PunchChannel& ch) {
  const int nb = r.blocks;
  float* pv = ch.previous_held_peak;
  for (int j = 0; j < nb; ++j) {
    const float a = ch.block_held_peak[j];
    const int i1 = std::clamp(nb - ob + j, 0, nb - 1);
    const int i2 = std::clamp(nb - wb - ob + j, 0, nb - 1);
    const int i3 = std::max(0, j - wb);
    const float num = (1.0f - fades.overlap_fade[j]) * pv[i1] + fades.overlap_fade[j] * a + 1.0f;
    const float den = (1.0f - fades.rise_fade[j]) * pv[i2] + fades.rise_fade[j] * ch.block_held_peak[i3] + 1.0f;
    ch.punch_track[j] = std::max(0.0f, (num / den - 1.0f) * s.punch_multiplier - s.punch_subtract);
    pv[j] = a;  // after both reads of this block
  }
}

void update_dynamics_estimate(const PunchSettings& s, const float* levels, int nb, PunchChannel& ch) {
  for (int32_t& count : ch.level_histogram) count = count * 9 / 10;
  for (int j = 0; j < nb; ++j) {
    const float position = levels[j] * 0.0078125f;
    // Clamped in float before the conversion.
    const int bin = position > 511.0f ? 511 : count_from(position, 511.0f);
    ch.level_histogram[bin] += 8;
  }
  int64_t s0 = 0, s1 = 0, s2 = 0;
  for (int b = 0; b < kLevelHistogramBins; ++b) {
    const int64_t c = ch.level_histogram[b];
    s0 += c;
    s1 += b * c;
    s2 += static_cast<int64_t>(b) * b * c;
  }
  if (s0 <= 0) s0 = 1;
  const int64_t q1 = std::max<int64_t>(1, s1 / s0);
  const int64_t q2 = std::max<int64_t>(1, s2 / s0);
  const float spread = std::sqrt(std::max(0.0f, 1.0f - static_cast<float>(q1) / std::sqrt(static_cast<float>(q2))));
  ch.dynamics_estimate = std::clamp(1.0f + s.dynamics_detection - spread, 0.0f, 1.0f);
}

void build_boost(const PunchSettings& s, const float* levels, const BlockRange& r, PunchChannel& ch) {
  float g = ch.follow_level;
  float u = ch.peak_average;
  float v = ch.valley_average;
  const float z = ch.dynamics_estimate;
  const float c = 1.0f - std::pow(1.0f - s.follow_speed, 8.0f);
  for (int j = 0; j < r.blocks; ++j) {
    if (j == r.split_blocks) ch.follow_level = g;
    const float level = std::max(1.0f, levels[j]);
    v = std::max(0.03125f * g, std::min(0.9999199f * v + 8.0108643e-05f * level, 1.00004f * v));
    u = std::min(32.0f * g, std::max(0.99995995f * u, 0.9999199f * u + 8.0108643e-05f * level));
    const float m = std::min(32.0f, std::max(1.0f, std::max(level / u, v / level) - 1.0f));
    g = g + m * c * (level - g);
    const float t = std::clamp(s.new_multiply * level * (1.0f / g) + 1.0f - s.new_multiply - s.new_subtract, 1.0f,
                               1.0f + s.new_max);
    ch.boost_track[j] = 1.0f + std::min(1.0f, 8.0f * u / level) * z * (t - 1.0f);
  }
  if (r.split_blocks >= r.blocks) ch.follow_level = g;
  ch.peak_average = u;
  ch.valley_average = v;
}

void gate_boost_by_punch(const PunchSettings& s, const BlockRange& r, PunchChannel& ch) {
  float e0 = ch.previous_boost;
  float rb = ch.punch_boost;
  const float k = s.global_multiplier * s.multiplier;
  const auto commit = [&] {
    ch.previous_boost = e0;
    ch.punch_boost = rb;
    ch.split_main_gain = 2.0f * std::max(0.0f, e0 - 1.0f);
    ch.split_gain = 2.0f * std::max(0.0f, rb - 1.0f);
  };
  for (int j = 0; j < r.blocks; ++j) {
    if (j == r.split_blocks) commit();
    const float e = ch.boost_track[j];
    if (e > e0) rb = std::min(rb + (e - e0) * ch.punch_track[j], e);
    e0 = e;
    rb = std::min(rb, e);
    ch.boost_track[j] = 1.0f + (rb - 1.0f) * k;
  }
  if (r.split_blocks >= r.blocks) commit();
}

// Fall of `db_per_ms` dB per ms, over one 8-sample block.
float block_release_factor(float db_per_ms, float sample_rate) {
  const float per_sample = 1.0f / std::pow(std::pow(10.0f, 0.05f * db_per_ms), 1000.0f / std::max(1.0f, sample_rate));
  return std::pow(per_sample, 8.0f);
}

void release_boost(const PunchSettings& s, const BlockRange& r, PunchChannel& ch) {
  const float back = block_release_factor(s.smooth_left_db_ms, s.sample_rate);
  float z = 0.0f;
  for (int j = r.blocks - 1; j >= 0; --j) {
    ch.boost_track[j] = std::max(ch.boost_track[j], back * z);
    z = ch.boost_track[j];
  }
  const float forward = block_release_factor(s.smooth_right_db_ms, s.sample_rate);
  float w = ch.release_boost;
  for (int j = 0; j < r.blocks; ++j) {
    if (j == r.split_blocks) ch.release_boost = w;
    ch.boost_track[j] = std::max(ch.boost_track[j], forward * w);
    w = ch.boost_track[j];
  }
  if (r.split_blocks >= r.blocks) ch.release_boost = w;
}

}  // namespace

int punch_window(float rise_time_s, float sample_rate) {
  const int w = count_from(rise_time_s * sample_rate + 0.5f, 1 << 20);
  return std::max(8, 8 * ((w + 4) / 8));
}

void refresh_punch_fades(int block_length, int window, int overlap, PunchFades& fades) {
  if (block_length == fades.block_length && window == fades.window && overlap == fades.overlap) return;
  fades.block_length = block_length;
  fades.window = window;
  fades.overlap = overlap;
  const int blocks = std::min(kPunchBlocks, (block_length + 7) / 8);
  for (int u = 0; u < blocks; ++u) {
    const int n = 8 * u;
    fades.rise_fade[u] = clamped_raised_cosine(ramp_position(n, window, overlap));
    fades.overlap_fade[u] = clamped_raised_cosine(ramp_position(n, 0, overlap));
  }
}

namespace {

BlockRange block_range_of(const PunchGeometry& geo) {
  const int n = geo.block_length;
  const int overlap = std::clamp(geo.overlap, 0, n);
  return BlockRange{(n - overlap) / 8, n / 8};
}

// Everything before the boost: held peaks, punch detection and its
// followers, the dynamics estimate.
void detect_and_follow_punch(const PunchSettings& s, const PunchGeometry& geo, const PunchFades& fades,
                             const float* x, const float* levels, const BlockRange& r, PunchChannel& ch) {
  const int overlap = std::clamp(geo.overlap, 0, geo.block_length);
  const int w8 = punch_window(s.rise_time_s, s.sample_rate);
  const int wb = w8 / 8;
  const int ob = overlap / 8;

  hold_peaks(x, geo.tail_table, levels, r, ch);
  detect_punch(s, fades, wb, ob, r, ch);

  const int hold = w8 / 2 / 8;
  for (int j = 0; j + hold < r.blocks && hold >= 1; ++j) {
    ch.punch_track[j] = std::max(ch.punch_track[j], ch.punch_track[j + hold]);
  }

  const int spread = count_from(s.sample_rate * s.spread_multiplier * s.rise_time_s + 0.5f, 1 << 24) + 1;
  const float q = 8.0f / static_cast<float>(spread);
  if (s.big_spike_removal < 9.99999f) {
    follow_linear_decay(ch.punch_track, ch.spike_envelope, r, q, ch.spike_level, ch.spike_step);
    for (int j = 0; j < r.blocks; ++j) {
      ch.punch_track[j] = std::min(ch.punch_track[j], s.big_spike_removal / std::max(ch.spike_envelope[j], 1e-8f));
    }
  }
  follow_linear_decay(ch.punch_track, ch.punch_track, r, q, ch.punch_level, ch.punch_step);

  update_dynamics_estimate(s, levels, r.blocks, ch);
  if (!s.use_punch) std::fill(ch.punch_track, ch.punch_track + r.blocks, 1.0f);
}

// The boost per block to the gain per sample. Eight samples a block as two
// vectors: a (1 - k/8) + (b k) / 8, the division by 8 being the exact
// product with 1/8.
void interpolate_boost(const PunchChannel& ch, const BlockRange& r, int n, float* gains) {
  const __m128 head_left = _mm_setr_ps(1.0f, 0.875f, 0.75f, 0.625f);
  const __m128 tail_left = _mm_setr_ps(0.5f, 0.375f, 0.25f, 0.125f);
  const __m128 head_step = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
  const __m128 tail_step = _mm_setr_ps(4.0f, 5.0f, 6.0f, 7.0f);
  const __m128 eighth = _mm_set1_ps(0.125f);
  for (int j = 0; j + 1 < r.blocks; ++j) {
    const __m128 a = _mm_set1_ps(ch.boost_track[j]);
    const __m128 b = _mm_set1_ps(ch.boost_track[j + 1]);
    _mm_storeu_ps(gains + 8 * j,
                  _mm_add_ps(_mm_mul_ps(a, head_left), _mm_mul_ps(_mm_mul_ps(b, head_step), eighth)));
    _mm_storeu_ps(gains + 8 * j + 4,
                  _mm_add_ps(_mm_mul_ps(a, tail_left), _mm_mul_ps(_mm_mul_ps(b, tail_step), eighth)));
  }
  for (int i = 8 * (r.blocks - 1); i < n; ++i) gains[i] = ch.boost_track[r.blocks - 1];
}

// build_boost, gate_boost_by_punch and release_boost of up to four bands
// side by side, one a lane (lanes past `count` repeat the first band and
// are not stored): the three are recurrences over the blocks, each band's
// on its own. Every lane takes the scalar steps' operations in their order,
// each std::min(a, b) spelled b < a ? b : a and std::max(a, b) a < b ? b : a.
typedef float PunchLanes __attribute__((vector_size(16)));
typedef int32_t PunchMasks __attribute__((vector_size(16)));
constexpr int kPunchLanes = 4;

inline PunchLanes punch_min(PunchLanes a, PunchLanes b) { return b < a ? b : a; }
inline PunchLanes punch_max(PunchLanes a, PunchLanes b) { return a < b ? b : a; }
inline PunchLanes punch_splat(float v) { return PunchLanes{} + v; }

struct PunchLaneInputs {
  const PunchSettings* settings[kPunchLanes];
  const float* levels[kPunchLanes];
  PunchChannel* channels[kPunchLanes];
};

void boost_lanes(const PunchLaneInputs& in, int count, const BlockRange& r) {
  PunchLanes g, u, v, z, c, multiply, subtract, top, k, e0, rb, back, forward, w;
  for (int l = 0; l < kPunchLanes; ++l) {
    const PunchSettings& s = *in.settings[l];
    const PunchChannel& ch = *in.channels[l];
    g[l] = ch.follow_level;
    u[l] = ch.peak_average;
    v[l] = ch.valley_average;
    z[l] = ch.dynamics_estimate;
    c[l] = 1.0f - std::pow(1.0f - s.follow_speed, 8.0f);
    multiply[l] = s.new_multiply;
    subtract[l] = s.new_subtract;
    top[l] = 1.0f + s.new_max;
    k[l] = s.global_multiplier * s.multiplier;
    e0[l] = ch.previous_boost;
    rb[l] = ch.punch_boost;
    back[l] = block_release_factor(s.smooth_left_db_ms, s.sample_rate);
    forward[l] = block_release_factor(s.smooth_right_db_ms, s.sample_rate);
    w[l] = ch.release_boost;
  }
  const PunchLanes one = punch_splat(1.0f);
  const PunchLanes zero{};
  // build_boost and gate_boost_by_punch in one pass: the gate reads each
  // block's boost right after it is built.
  alignas(16) float boosts[kPunchBlocks][kPunchLanes];
  const auto commit_gate = [&] {
    for (int l = 0; l < count; ++l) {
      PunchChannel& ch = *in.channels[l];
      ch.follow_level = g[l];
      ch.previous_boost = e0[l];
      ch.punch_boost = rb[l];
      ch.split_main_gain = 2.0f * std::max(0.0f, e0[l] - 1.0f);
      ch.split_gain = 2.0f * std::max(0.0f, rb[l] - 1.0f);
    }
  };
  for (int j = 0; j < r.blocks; ++j) {
    if (j == r.split_blocks) commit_gate();
    const PunchLanes raw_level{in.levels[0][j], in.levels[1][j], in.levels[2][j], in.levels[3][j]};
    const PunchLanes level = punch_max(one, raw_level);
    v = punch_max(punch_splat(0.03125f) * g,
                  punch_min(punch_splat(0.9999199f) * v + punch_splat(8.0108643e-05f) * level,
                            punch_splat(1.00004f) * v));
    u = punch_min(punch_splat(32.0f) * g, punch_max(punch_splat(0.99995995f) * u,
                                                    punch_splat(0.9999199f) * u + punch_splat(8.0108643e-05f) * level));
    const PunchLanes m =
        punch_min(punch_splat(32.0f), punch_max(one, punch_max(level / u, v / level) - one));
    g = g + m * c * (level - g);
    PunchLanes t = multiply * level * (one / g) + one - multiply - subtract;
    t = t < one ? one : (top < t ? top : t);
    const PunchLanes e = one + punch_min(one, punch_splat(8.0f) * u / level) * z * (t - one);
    const PunchLanes punch{in.channels[0]->punch_track[j], in.channels[1]->punch_track[j],
                           in.channels[2]->punch_track[j], in.channels[3]->punch_track[j]};
    const PunchMasks rising = e > e0;
    rb = rising ? punch_min(rb + (e - e0) * punch, e) : rb;
    e0 = e;
    rb = punch_min(rb, e);
    const PunchLanes gated = one + (rb - one) * k;
    std::memcpy(boosts[j], &gated, sizeof gated);
  }
  if (r.split_blocks >= r.blocks) commit_gate();
  for (int l = 0; l < count; ++l) {
    in.channels[l]->peak_average = u[l];
    in.channels[l]->valley_average = v[l];
  }
  // release_boost: back over the blocks, then forward.
  PunchLanes held = zero;
  for (int j = r.blocks - 1; j >= 0; --j) {
    PunchLanes b;
    std::memcpy(&b, boosts[j], sizeof b);
    b = punch_max(b, back * held);
    std::memcpy(boosts[j], &b, sizeof b);
    held = b;
  }
  const auto commit_release = [&] {
    for (int l = 0; l < count; ++l) in.channels[l]->release_boost = w[l];
  };
  for (int j = 0; j < r.blocks; ++j) {
    if (j == r.split_blocks) commit_release();
    PunchLanes b;
    std::memcpy(&b, boosts[j], sizeof b);
    b = punch_max(b, forward * w);
    w = b;
    for (int l = 0; l < count; ++l) in.channels[l]->boost_track[j] = b[l];
  }
  if (r.split_blocks >= r.blocks) commit_release();
}

}  // namespace

void compute_punch_gains(const PunchSettings& s, const PunchGeometry& geo, const PunchFades& fades, const float* x,
                         const float* levels, PunchChannel& ch, float* gains) {
  const int n = geo.block_length;
  const BlockRange r = block_range_of(geo);
  if (r.blocks <= 0) return;
  detect_and_follow_punch(s, geo, fades, x, levels, r, ch);
  build_boost(s, levels, r, ch);
  gate_boost_by_punch(s, r, ch);
  release_boost(s, r, ch);
  interpolate_boost(ch, r, n, gains);
}

void compute_punch_gains_together(const PunchBand* bands, int count, int block_length, int overlap) {
  const int n = block_length;
  const BlockRange r = block_range_of(PunchGeometry{block_length, overlap, nullptr});
  if (r.blocks <= 0 || count <= 0) return;
  for (int first = 0; first < count; first += kPunchLanes) {
    const int lanes = std::min(kPunchLanes, count - first);
    PunchLaneInputs in;
    for (int l = 0; l < kPunchLanes; ++l) {
      const PunchBand& b = bands[first + (l < lanes ? l : 0)];
      in.settings[l] = b.settings;
      in.levels[l] = b.levels;
      in.channels[l] = b.channel;
    }
    for (int l = 0; l < lanes; ++l) {
      const PunchBand& b = bands[first + l];
      const PunchGeometry geo{block_length, overlap, b.tail_table};
      detect_and_follow_punch(*b.settings, geo, *b.fades, b.audio, b.levels, r, *b.channel);
    }
    if (lanes == 1) {
      const PunchBand& b = bands[first];
      build_boost(*b.settings, b.levels, r, *b.channel);
      gate_boost_by_punch(*b.settings, r, *b.channel);
      release_boost(*b.settings, r, *b.channel);
    } else {
      boost_lanes(in, lanes, r);
    }
    for (int l = 0; l < lanes; ++l) interpolate_boost(*bands[first + l].channel, r, n, bands[first + l].gains);
  }
}

namespace {

typedef float PunchWide __attribute__((vector_size(32)));

// Written with the compiler's vector operations, which the AVX caller
// builds: maxps(a, b) is a > b ? a : b and minps(a, b) is a < b ? a : b.
[[gnu::always_inline]] inline PunchWide load_wide(const float* p) {
  PunchWide v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <bool kWide>
[[gnu::always_inline]] inline void hold_and_link_body(float* planes, int stride, int channels, int n, int l8,
                                                      float separation) {
  if (l8 > 0) {
    for (int c = 0; c < channels; ++c) {
      float* g = planes + c * stride;
      // In place four (or eight) at a time: a vector reads g[i + l8]
      // (l8 >= 8) before anything there is written. std::max(a, b) is
      // maxps(b, a).
      int i = 0;
      if constexpr (kWide) {
        for (; i + 8 <= n - l8; i += 8) {
          const PunchWide ahead = load_wide(g + i + l8);
          const PunchWide own = load_wide(g + i);
          const PunchWide held = ahead > own ? ahead : own;
          std::memcpy(g + i, &held, sizeof held);
        }
      }
      for (; i + 4 <= n - l8; i += 4) {
        _mm_storeu_ps(g + i, _mm_max_ps(_mm_loadu_ps(g + i + l8), _mm_loadu_ps(g + i)));
      }
      for (; i < n - l8; ++i) g[i] = std::max(g[i], g[i + l8]);
      const float last = g[n - 1];
      for (int i = n - l8; i < n; ++i) g[i] = std::max(g[i], last);
    }
  }
  if (!(separation < 1.0f) || channels == 1) return;
  // A chunk at a time, the minimum over the channels and then each channel
  // pulled toward it, so that every loop runs along the samples.
  constexpr int kChunk = 256;
  float m[kChunk];
  const float rest = 1.0f - separation;
  for (int i0 = 0; i0 < n; i0 += kChunk) {
    const int len = std::min(kChunk, n - i0);
    if (channels > 2) {
      std::fill(m, m + len, 10.0f);
    } else {
      std::copy(planes + i0, planes + i0 + len, m);
    }
    // std::min(a, b) is b < a ? b : a, which is minps(b, a).
    for (int c = 0; c < channels; ++c) {
      const float* g = planes + c * stride + i0;
      int i = 0;
      if constexpr (kWide) {
        for (; i + 8 <= len; i += 8) {
          const PunchWide gain = load_wide(g + i);
          const PunchWide least = load_wide(m + i);
          const PunchWide lower = gain < least ? gain : least;
          std::memcpy(m + i, &lower, sizeof lower);
        }
      }
      for (; i + 4 <= len; i += 4) _mm_storeu_ps(m + i, _mm_min_ps(_mm_loadu_ps(g + i), _mm_loadu_ps(m + i)));
      for (; i < len; ++i) m[i] = std::min(m[i], g[i]);
    }
    for (int c = 0; c < channels; ++c) {
      float* g = planes + c * stride + i0;
      for (int i = 0; i < len; ++i) g[i] = separation * g[i] + rest * m[i];
    }
  }
}

// The same steps eight samples at a time (no FMA: nothing is contracted).
[[gnu::target("avx")]] void hold_and_link_wide(float* planes, int stride, int channels, int n, int l8,
                                               float separation) {
  hold_and_link_body<true>(planes, stride, channels, n, l8, separation);
}

}  // namespace

void hold_and_link_punch_gains(float* planes, int stride, int channels, int n, float lookahead_ms, float separation,
                               float sample_rate) {
  const int l = count_from(0.001f * sample_rate * lookahead_ms + 0.5f, 1 << 20);
  // A look-ahead longer than the block is held over the whole block.
  const int l8 = std::min(n, 8 * ((l + 4) / 8));
  if (vector_width() >= 256) {
    hold_and_link_wide(planes, stride, channels, n, l8, separation);
  } else {
    hold_and_link_body<false>(planes, stride, channels, n, l8, separation);
  }
}

}  // namespace kalvora
