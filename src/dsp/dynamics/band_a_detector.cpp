#include "dsp/dynamics/band_a_detector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <xmmintrin.h>

#include "dsp/common/emphasis_curve.h"
#include "dsp/dynamics/band_timing.h"
#include "platform/vector_width.h"

namespace kalvora {

namespace {

// The head weighting applies from 400 Hz; below it the caller's weight holds.
float head_weight(float f, float w) { return f < 400.0f ? w : treble_weight(f); }

// a[i] = std::max(a[i], b[i]), four at a time where it can (std::max(a, b)
// is a < b ? b : a, which is maxps(b, a)); the compiler leaves the plain
// loop scalar.
void raise_to(float* a, const float* b, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) _mm_storeu_ps(a + i, _mm_max_ps(_mm_loadu_ps(b + i), _mm_loadu_ps(a + i)));
  for (; i < count; ++i) a[i] = std::max(a[i], b[i]);
}

struct BlockStats {
  float peak, sum, abs_sum;
};

BlockStats block_stats(const float* d, int x) {
  BlockStats s{0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 8; ++i) {
    const float v = d[8 * x + i];
    s.peak = std::max(s.peak, std::fabs(v));
    s.sum += v;
    s.abs_sum += std::fabs(v);
  }
  return s;
}

// The follower coefficient: grows by 8 steps per block up to a cap that
// falls where the signal is dominated by frequencies below the bass time
// constant (its signed sum then keeps up with its sum of magnitudes).
struct PeakCoefficient {
  float cap_base;
  float step8;
  float bass8;  // a2^8
  int power;
  float signed_sum = 1.0f;
  float abs_sum = 1.0f;
  float a = 0.0f;

  void advance(const BlockStats& s) {
    float cap = cap_base;
    if (power >= 1) {
      signed_sum = bass8 * signed_sum + s.sum;
      abs_sum = bass8 * abs_sum + s.abs_sum;
      cap = cap_base * std::pow(1.0f - std::fabs(signed_sum) / abs_sum, static_cast<float>(power));
    }
    a = std::min(a + step8, cap);
  }
};

float eighth_power(float v) {
  v *= v;
  v *= v;
  return v * v;
}

PeakCoefficient peak_coefficient_for(const BandADetectorSettings& s) {
  const PeakDetectorTiming t = peak_detector_timing(s.peak_smoothing_ms, s.peak_bass_hz, s.sample_rate);
  return PeakCoefficient{t.coefficient_cap, 8.0f * t.coefficient_step, eighth_power(t.bass), s.smoothing_bass_power};
}

void record_stats(BandADetectorChannel& ch, int x, const BlockStats& s) {
  ch.block_peak[x] = s.peak;
  ch.block_sum[x] = s.sum;
  ch.block_abs_sum[x] = s.abs_sum;
}

// block_stats of every block into the channel's statistics, four
// neighbouring blocks side by side: each lane takes its block's samples in
// order with the steps of block_stats (p = max(p, |v|) is maxps(|v|, p)).
void record_all_stats(const float* d, int blocks, BandADetectorChannel& ch) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  int x = 0;
  for (; x + 4 <= blocks; x += 4) {
    __m128 head[4], tail[4];
    for (int j = 0; j < 4; ++j) {
      head[j] = _mm_loadu_ps(d + 8 * (x + j));
      tail[j] = _mm_loadu_ps(d + 8 * (x + j) + 4);
    }
    _MM_TRANSPOSE4_PS(head[0], head[1], head[2], head[3]);
    _MM_TRANSPOSE4_PS(tail[0], tail[1], tail[2], tail[3]);
    __m128 peak = _mm_setzero_ps();
    __m128 sum = _mm_setzero_ps();
    __m128 abs_sum = _mm_setzero_ps();
    for (const __m128* half : {head, tail}) {
      for (int i = 0; i < 4; ++i) {
        const __m128 magnitude = _mm_andnot_ps(sign, half[i]);
        peak = _mm_max_ps(magnitude, peak);
        sum = _mm_add_ps(sum, half[i]);
        abs_sum = _mm_add_ps(abs_sum, magnitude);
      }
    }
    _mm_storeu_ps(ch.block_peak + x, peak);
    _mm_storeu_ps(ch.block_sum + x, sum);
    _mm_storeu_ps(ch.block_abs_sum + x, abs_sum);
  }
  for (; x < blocks; ++x) record_stats(ch, x, block_stats(d, x));
}

BlockStats recorded_stats(const BandADetectorChannel& ch, int x) {
  return BlockStats{ch.block_peak[x], ch.block_sum[x], ch.block_abs_sum[x]};
}

// Samples 1 .. 7 of each block but the last between the block's value at
// its first sample and the next block's: (8 - i) x a + i x b, over 8 (the
// division by 8 is the exact product with 1/8).
void interpolate_blocks(float* smooth, int blocks) {
  const __m128 head_left = _mm_setr_ps(8.0f, 7.0f, 6.0f, 5.0f);
  const __m128 head_right = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
  const __m128 tail_left = _mm_setr_ps(4.0f, 3.0f, 2.0f, 1.0f);
  const __m128 tail_right = _mm_setr_ps(4.0f, 5.0f, 6.0f, 7.0f);
  const __m128 eighth = _mm_set1_ps(0.125f);
  for (int x = 0; x + 1 < blocks; ++x) {
    const float first = smooth[8 * x];
    const __m128 a = _mm_set1_ps(first);
    const __m128 b = _mm_set1_ps(smooth[8 * x + 8]);
    const __m128 head =
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(head_left, a), _mm_mul_ps(head_right, b)), eighth);
    const __m128 tail =
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(tail_left, a), _mm_mul_ps(tail_right, b)), eighth);
    // Sample 0 keeps its own value.
    _mm_storeu_ps(smooth + 8 * x, _mm_move_ss(head, _mm_set_ss(first)));
    _mm_storeu_ps(smooth + 8 * x + 4, tail);
  }
}

[[gnu::always_inline]] inline void magnitudes(const float* d, int n, float* raw) {
  for (int i = 0; i < n; ++i) raw[i] = std::fabs(d[i]);
}

[[gnu::target("avx")]] void magnitudes_wide(const float* d, int n, float* raw) { magnitudes(d, n, raw); }

void peak_detect_one_pass(const BandADetectorSettings& settings, const float* d, int n, BandADetectorChannel& ch,
                          float* raw, float* smooth) {
  const int blocks = n / 8;
  PeakCoefficient coefficient = peak_coefficient_for(settings);
  float env = 0.0f;
  record_all_stats(d, blocks, ch);
  for (int x = blocks - 1; x >= 0; --x) {
    const BlockStats s = recorded_stats(ch, x);
    coefficient.advance(s);
    // The factor per block is 1 - a itself, not a power of it.
    const float f = std::min(0.99675f, 1.0f - coefficient.a);
    env = std::max(s.peak, s.peak + f * (env - s.peak));
    smooth[8 * x] = env;
  }
  if (vector_width() >= 256) {
    magnitudes_wide(d, 8 * blocks, raw);
  } else {
    magnitudes(d, 8 * blocks, raw);
  }
  interpolate_blocks(smooth, blocks);
  if (blocks >= 1) {
    for (int i = n - 7; i < n; ++i) smooth[i] = smooth[n - 8];
  }
}

// Compact output: one value per 8-sample block in smooth[0 .. n/8 - 1].
// The forward pass goes on from where the last block's stood at its split
// (block `split_blocks`, the next block's start): started from nothing, a
// block's head heard less than the last block's tail had at the same instant
// wherever the level fell between peaks, and a steady tone's boost differed
// from one block to the next.
void peak_detect_two_pass(const BandADetectorSettings& settings, const float* d, int n, int split_blocks,
                          BandADetectorChannel& ch, float* smooth) {
  const int blocks = n / 8;
  PeakCoefficient coefficient = peak_coefficient_for(settings);
  float env = 0.0f;
  record_all_stats(d, blocks, ch);
  for (int x = blocks - 1; x >= 0; --x) {
    const BlockStats s = recorded_stats(ch, x);
    coefficient.advance(s);
    const float f = eighth_power(1.0f - coefficient.a);
    env = std::max(s.peak, s.peak + f * (env - s.peak));
    smooth[x] = env;
  }
  float v = ch.forward_level;
  for (int x = 0; x < blocks; ++x) {
    if (x == split_blocks) ch.forward_level = v;
    coefficient.advance(recorded_stats(ch, x));
    const float f = eighth_power(1.0f - coefficient.a);
    const float u = smooth[x];
    v = u + f * (v - u);
    v = std::max(v, ch.block_peak[x]);
    smooth[x] = std::max(v, u);
  }
  if (split_blocks >= blocks) ch.forward_level = v;
}

}  // namespace

namespace {

[[gnu::always_inline]] inline void crossfade_body(const float* s, float* d, float* t, int block_length, int overlap,
                                                  const float* k_table, const float* l_table, float e) {
  const int i_len = block_length;
  const int f = std::clamp(overlap, 0, i_len / 2);
  for (int k = 0; k < f; ++k) d[k] = e * (s[k] * k_table[k] + t[k]);
  for (int k = f; k < i_len - f; ++k) d[k] = e * s[k];
  for (int j = 0; j < f; ++j) {
    const int p = i_len - f + j;
    t[j] = s[p] * k_table[p];  // kept without the drive
    d[p] = e * s[p] * l_table[p];
  }
}

// The same steps eight samples at a time (no FMA: nothing is contracted).
[[gnu::target("avx")]] void crossfade_wide(const float* s, float* d, float* t, int block_length, int overlap,
                                           const float* k_table, const float* l_table, float e) {
  crossfade_body(s, d, t, block_length, overlap, k_table, l_table, e);
}

}  // namespace

void crossfade_detector_signal(const float* s, float* d, float* t, int block_length, int overlap, const float* k_table,
                               const float* l_table, float e) {
  if (vector_width() >= 256) {
    crossfade_wide(s, d, t, block_length, overlap, k_table, l_table, e);
  } else {
    crossfade_body(s, d, t, block_length, overlap, k_table, l_table, e);
  }
}

void rms_detect(const float* d, float* raw, float* smooth, int block_length, int half_window) {
  const int i_len = block_length;
  const int h = std::clamp(half_window, 1, std::max(1, i_len / 2));
  float sum = 0.0f;
  for (int k = 0; k < h; ++k) sum += d[k] * d[k];
  const auto put = [&](int n, float r) {
    raw[n] = r;
    smooth[n] = r;
  };
  // The divisors are one more than the squares summed at both ends and 2H in
  // the middle (2H - 1 squares); the levels presets were tuned on.
  for (int j = 0; j < h; ++j) {
    sum += d[h + j] * d[h + j];
    put(j, std::sqrt(sum / static_cast<float>(h + j)));
  }
  for (int n = h; n < i_len - h; ++n) {
    const float reduced = std::max(0.0f, sum - d[n - h] * d[n - h]);
    put(n, std::sqrt(reduced * 0.5f / static_cast<float>(h)));
    sum = reduced + d[n + h] * d[n + h];
  }
  for (int n = std::max(h, i_len - h); n < i_len; ++n) {
    sum = std::max(0.0f, sum - d[n - h] * d[n - h]);
    put(n, std::sqrt(sum / static_cast<float>(i_len - n + h)));
  }
}

namespace {

// Where the flank of the block's end (from the window's half point to the
// held tail) reads, with the window taken out, more than this many times
// the energy of the block between its split and that point, it carries what
// the split spread there rather than the band.
constexpr double kSpreadFlankRatio = 4.0;

// The first 8-sample block of the RMS form's held tail: `heard`, or
// `outweighed` (from the window's half point on) where the flank before
// `heard` reads as spread. A band far below a held note (the 55 Hz band of a
// 220 Hz note) read there up to ten times its level, which its window,
// reaching the flank from up to its half length before, carried into the
// levels of the block's whole tail.
int rms_held_from(const float* energy, int split, int outweighed, int heard) {
  split = std::max(split, 0);
  if (outweighed <= split || outweighed >= heard) return heard;
  double body = 0.0, flank = 0.0;
  for (int b = split; b < outweighed; ++b) body += energy[b];
  for (int b = outweighed; b < heard; ++b) flank += energy[b];
  const bool spread = flank / (heard - outweighed) > kSpreadFlankRatio * body / (outweighed - split);
  return spread ? outweighed : heard;
}

// The RMS of the detector signal over the 2h samples centred on each block's
// first sample, where the block's gain is placed, for the blocks of the first
// n samples (n a multiple of 8); h is a multiple of 8 and at most `hop`. The
// samples before the block are the last block's, whose 8-sample energies
// `history` keeps (null: none, the window starts at the block); the window
// ends at sample n. From the held tail on (block `heard`, or `outweighed` as
// rms_held_from decides) the 8-sample energies are held at their mean over
// the window's length before it.
void rms_block_levels(const float* d, int n, int hop, int h, int heard, int outweighed, float* history,
                      float* levels) {
  const int blocks = std::min(n / 8, kDetectorBlocks);
  if (blocks < 1) return;
  const int hb = h / 8;
  float energy[kDetectorBlocks];
  for (int b = 0; b < blocks; ++b) {
    float e = 0.0f;
    for (int i = 0; i < 8; ++i) e += d[8 * b + i] * d[8 * b + i];
    energy[b] = e;
  }
  heard = std::clamp(heard, 1, blocks);
  heard = rms_held_from(energy, hop / 8, outweighed, heard);
  if (heard < blocks) {
    const int from = std::max(0, heard - std::max(1, 2 * hb));
    double held = 0.0;
    for (int b = from; b < heard; ++b) held += energy[b];
    std::fill(energy + heard, energy + blocks, static_cast<float>(held / (heard - from)));
  }
  const int first = history != nullptr ? -hb : 0;
  const auto at = [&](int b) { return b < 0 ? history[hop / 8 + b] : energy[b]; };
  double sum = 0.0;
  for (int b = first; b < std::min(hb, blocks); ++b) sum += at(b);
  for (int j = 0; j < blocks; ++j) {
    const int lo = std::max(first, j - hb);
    const int hi = std::min(j + hb, blocks);
    levels[j] = std::sqrt(static_cast<float>(std::max(0.0, sum)) / static_cast<float>(8 * (hi - lo)));
    if (j - hb >= first) sum -= at(j - hb);
    if (j + hb < blocks) sum += at(j + hb);
  }
  if (history != nullptr) {
    std::copy(energy, energy + blocks, history);
    std::fill(history + blocks, history + kDetectorBlocks, energy[blocks - 1]);
  }
}

// The block detector's levels, one per 8-sample block in smooth[0 .. n/8 - 1],
// from the detector signal in the channel's work area. Both forms carry what
// the block's head needs from the last block, so that the head hears a
// steady tone as the last block's tail did at the same instant: where they
// differed, the boost did, and the tone fluttered at the block rate. The
// peak form holds its levels over the held tail at the block's end, where
// the window leaves too little of a split band to hear its level (the
// guarded reciprocal leaves it below the band's, the bare one would lift
// what the split spread there), at the largest of the 32 blocks before: a
// level held from one instant of a tone's envelope dropped the boost there
// as often as not. The RMS form holds the energies it sums there instead
// (from the window's half point where the flank before reads as spread):
// its window reaches the held tail from up to its half length before, and a
// band far below a held note (its steep filter's leakage of the note, spread
// toward the block's ends by the split) rose there tenfold with the window
// taken out, boosted as if hit at every block's end, and the band coupling
// carried that boost into the bands the note is in.
void block_detector_levels(const BandADetectorSettings& settings, const BandADetectorGeometry& g,
                           BandADetectorChannel& ch, float* smooth) {
  constexpr int kHeldFrom = 32;
  const int n = g.block_length;
  const int hop = n - std::clamp(g.overlap, 0, n / 2);
  const int blocks = n / 8;
  const int heard_blocks = blocks - std::clamp(g.held_tail, 0, n / 2) / 8;
  if (settings.rms_detection) {
    const int h = rms_half_window(settings.rms_block_ms, settings.sample_rate, n);
    const int outweighed = blocks - std::clamp(g.outweighed_tail, 0, n / 2) / 8;
    rms_block_levels(ch.work, n, hop, h, heard_blocks, outweighed, ch.block_energy, smooth);
    return;
  }
  if (settings.smoothing_bass_power < 0 || settings.smoothing_bass_power > 5) return;
  if (heard_blocks < 1) return;
  peak_detect_two_pass(settings, ch.work, 8 * heard_blocks, hop / 8, ch, smooth);
  const float held = *std::max_element(smooth + std::max(0, heard_blocks - kHeldFrom), smooth + heard_blocks);
  std::fill(smooth + heard_blocks, smooth + blocks, held);
}

}  // namespace

void prepare_band_a_detector(const BandADetectorSettings& settings, const BandADetectorGeometry& g,
                             const float* detector_weights, const float* audio, BandADetectorChannel& ch, float* raw,
                             float* smooth) {
  const int n = g.fft_size;
  const float e = settings.drive * settings.density;
  const float* signal = audio;
  if (settings.weighting) {
    if (g.split.known()) {
      weigh_split_spectrum(g.split, detector_weights, 1.0f, n, ch.work);
    } else {
      fft_forward(audio, ch.work, g.fft, g.fft_work);
      for (int k = 0; k <= n / 2; ++k) {
        ch.work[2 * k] *= detector_weights[k];
        ch.work[2 * k + 1] *= detector_weights[k];
      }
    }
    fft_inverse_in_place(ch.work, g.fft, g.fft_work);
    signal = ch.work;  // the cross-fade reads each sample before it writes it
  }
  crossfade_detector_signal(signal, ch.work, ch.tail, g.block_length, g.overlap, g.fade_table, g.tail_table, e);
  if (settings.block_detector) {
    block_detector_levels(settings, g, ch, smooth);
    return;
  }
  if (settings.rms_detection) {
    rms_detect(ch.work, raw, smooth, g.block_length,
               rms_half_window(settings.rms_block_ms, settings.sample_rate, g.block_length));
    return;
  }
  if (settings.smoothing_bass_power < 0 || settings.smoothing_bass_power > 5) return;
  peak_detect_one_pass(settings, ch.work, n, ch, raw, smooth);
}

void build_band_a_detector_weights(bool head, bool bass, const float* peq_db, float sample_rate, int n,
                                   float* weights) {
  for (int i = 0; i <= n / 2; ++i) {
    const float f = static_cast<float>(i) * sample_rate / static_cast<float>(n);
    float w = 1.0f;
    if (bass) w = bass_weight(f);
    if (head) w = head_weight(f, w);
    if (peq_db != nullptr) w *= std::pow(10.0f, 0.05f * peq_db[i]);
    weights[i] = w;
  }
}

namespace {

typedef float LinkWide __attribute__((vector_size(32)));

// raise_to eight at a time, written with the compiler's vector operations
// for the AVX caller (maxps(a, b) is a > b ? a : b).
[[gnu::always_inline]] inline void raise_to_wide(float* a, const float* b, int count) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    LinkWide own, other;
    std::memcpy(&own, a + i, sizeof own);
    std::memcpy(&other, b + i, sizeof other);
    own = other > own ? other : own;
    std::memcpy(a + i, &own, sizeof own);
  }
  raise_to(a + i, b + i, count - i);
}

template <bool kWide>
[[gnu::always_inline]] inline void link_levels_body(float* planes, int stride, int channels, int n, float sep,
                                                    bool peak_detection) {
  // In stretches of samples, channel by channel, so the loops run over
  // neighbouring samples; each sample takes its channels in order and has its
  // common level before any channel moves.
  constexpr int kStretch = 256;
  float common[kStretch];
  for (int first = 0; first < n; first += kStretch) {
    const int count = std::min(kStretch, n - first);
    float* plane0 = planes + first;
    if (peak_detection) {
      for (int i = 0; i < count; ++i) common[i] = plane0[i];
      for (int c = 1; c < channels; ++c) {
        if constexpr (kWide) {
          raise_to_wide(common, plane0 + c * stride, count);
        } else {
          raise_to(common, plane0 + c * stride, count);
        }
      }
      for (int c = 0; c < channels; ++c) {
        float* p = plane0 + c * stride;
        for (int i = 0; i < count; ++i) p[i] = std::max(p[i], sep * p[i] + (1.0f - sep) * common[i]);
      }
    } else {
      std::fill(common, common + count, 0.0f);
      for (int c = 0; c < channels; ++c) {
        const float* p = plane0 + c * stride;
        for (int i = 0; i < count; ++i) common[i] += p[i] * p[i];
      }
      const float channel_count = static_cast<float>(channels);
      for (int i = 0; i < count; ++i) common[i] = std::sqrt(common[i] / channel_count);
      for (int c = 0; c < channels; ++c) {
        float* p = plane0 + c * stride;
        for (int i = 0; i < count; ++i) p[i] = sep * p[i] + (1.0f - sep) * common[i];
      }
    }
  }
}

// The same steps eight samples at a time (no FMA: nothing is contracted; the
// square root rounds as std::sqrt does).
[[gnu::target("avx")]] void link_levels_wide(float* planes, int stride, int channels, int n, float sep,
                                             bool peak_detection) {
  link_levels_body<true>(planes, stride, channels, n, sep, peak_detection);
}

}  // namespace

void link_detector_levels(float* planes, int stride, int channels, int n, float separation, bool peak_detection) {
  if (!(separation < 1.0f) || channels <= 1) return;
  if (vector_width() >= 256) {
    link_levels_wide(planes, stride, channels, n, separation, peak_detection);
  } else {
    link_levels_body<false>(planes, stride, channels, n, separation, peak_detection);
  }
}

}  // namespace kalvora
