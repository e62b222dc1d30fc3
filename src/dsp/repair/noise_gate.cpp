#include "dsp/repair/noise_gate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/vector_width.h"
#include "settings/band_level_settings.h"
#include "stage/split_jobs.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/float_index.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr float kGatePi = 3.1415927f;

struct GateCrossover {
  float low;
  float high;
};

// Band k rises over crossover k - 1 and falls over crossover k.
constexpr GateCrossover kGateCrossovers[] = {
    {0.0f, 0.0f},
    {378.984375f, 620.15625f},
    {757.96875f, 1240.3125f},
    {1515.9375f, 2480.625f},
    {3031.875f, 4961.25f},
    {6063.75f, 9922.5f},
    {12127.5f, 19845.0f},
};

// A reduction above 1 would drive the removal gain negative.
float gate_unit(float x) {
  if (!(x >= 0.0f)) return 0.0f;
  return x <= 1.0f ? x : 1.0f;
}

float gate_shape(float x, bool smooth) {
  const float v = 0.5f * (1.0f - std::cos(kGatePi * x));
  return smooth ? std::sqrt(std::sqrt(std::max(v, 0.0f))) : v;
}

// The gate steps the band entries four at a time; results are those of one
// band at a time, as every lane does the same operations in the same order.
typedef float GateLanes __attribute__((vector_size(16)));
typedef int32_t GateMask __attribute__((vector_size(16)));
constexpr int32_t kGateLanes = 4;
constexpr int32_t kGateHalves = NoiseGate::kEntries / kGateLanes;

GateLanes load_lanes(const float* source) {
  GateLanes v;
  std::memcpy(&v, source, sizeof v);
  return v;
}

void store_lanes(float* destination, GateLanes v) { std::memcpy(destination, &v, sizeof v); }

// Rows become columns: four samples of four signals to four entries of four
// samples, and back.
void transpose_lanes(GateLanes& r0, GateLanes& r1, GateLanes& r2, GateLanes& r3) {
  const GateLanes low01 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
  const GateLanes high01 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
  const GateLanes low23 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
  const GateLanes high23 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
  r0 = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
  r1 = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
  r2 = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
  r3 = __builtin_shufflevector(high01, high23, 2, 3, 6, 7);
}

// Lays four signals of n samples (n a multiple of 4) side by side, sample
// after sample, at a stride of kEntries floats.
void interleave_lanes(const float* const* lanes, int32_t n, float* destination) {
  constexpr int32_t kStride = NoiseGate::kEntries;
  for (int32_t j = 0; j < n; j += 4) {
    GateLanes r0 = load_lanes(lanes[0] + j);
    GateLanes r1 = load_lanes(lanes[1] + j);
    GateLanes r2 = load_lanes(lanes[2] + j);
    GateLanes r3 = load_lanes(lanes[3] + j);
    transpose_lanes(r0, r1, r2, r3);
    store_lanes(destination + j * kStride, r0);
    store_lanes(destination + (j + 1) * kStride, r1);
    store_lanes(destination + (j + 2) * kStride, r2);
    store_lanes(destination + (j + 3) * kStride, r3);
  }
}

// Samples j .. j + 3 of the side-by-side band signals as one vector a band:
// bands 0 .. 3 in low, 4 .. 7 in high.
void load_band_lanes(const float* bands, int32_t j, GateLanes (&low)[4], GateLanes (&high)[4]) {
  constexpr int32_t kStride = NoiseGate::kEntries;
  for (int32_t i = 0; i < 4; ++i) {
    low[i] = load_lanes(bands + (j + i) * kStride);
    high[i] = load_lanes(bands + (j + i) * kStride + kGateLanes);
  }
  transpose_lanes(low[0], low[1], low[2], low[3]);
  transpose_lanes(high[0], high[1], high[2], high[3]);
}

// The side-by-side band signals of n samples (n a multiple of 4) back to one
// plane per entry, plane_floats apart.
void separate_lanes(const float* bands, int32_t n, float* planes, int32_t plane_floats) {
  for (int32_t j = 0; j < n; j += 4) {
    GateLanes low[4];
    GateLanes high[4];
    load_band_lanes(bands, j, low, high);
    for (int32_t b = 0; b < 4; ++b) {
      store_lanes(planes + static_cast<size_t>(b) * plane_floats + j, low[b]);
      store_lanes(planes + static_cast<size_t>(kGateLanes + b) * plane_floats + j, high[b]);
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight rows of eight floats become eight columns.
[[gnu::target("avx"), gnu::always_inline]] inline void transpose_wide_lanes(__m256 (&r)[8]) {
  __m256 t[8];
  for (int32_t i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
  }
  __m256 u[8];
  for (int32_t i = 0; i < 8; i += 4) {
    u[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
    u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
    u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
    u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  for (int32_t i = 0; i < 4; ++i) {
    r[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
    r[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
  }
}

// interleave_lanes for all eight entries at once, eight samples a step (n a
// multiple of 8).
[[gnu::target("avx")]] void interleave_wide_lanes(const float* const* lanes, int32_t n, float* destination) {
  constexpr int32_t kStride = NoiseGate::kEntries;
  for (int32_t j = 0; j < n; j += 8) {
    __m256 r[8];
    for (int32_t i = 0; i < 8; ++i) r[i] = _mm256_loadu_ps(lanes[i] + j);
    transpose_wide_lanes(r);
    for (int32_t i = 0; i < 8; ++i) _mm256_storeu_ps(destination + (j + i) * kStride, r[i]);
  }
}

// separate_lanes eight samples a step (n a multiple of 8).
[[gnu::target("avx")]] void separate_wide_lanes(const float* bands, int32_t n, float* planes, int32_t plane_floats) {
  constexpr int32_t kStride = NoiseGate::kEntries;
  for (int32_t j = 0; j < n; j += 8) {
    __m256 r[8];
    for (int32_t i = 0; i < 8; ++i) r[i] = _mm256_loadu_ps(bands + (j + i) * kStride);
    transpose_wide_lanes(r);
    for (int32_t b = 0; b < 8; ++b) _mm256_storeu_ps(planes + static_cast<size_t>(b) * plane_floats + j, r[b]);
  }
}
#endif

// Sum of bands 1 .. 7 of samples j .. j + 3 laid side by side, added in band
// order to 0 as one band at a time would.
GateLanes band_sum(const float* bands, int32_t j) {
  GateLanes low[4];
  GateLanes high[4];
  load_band_lanes(bands, j, low, high);
  GateLanes sum = {};
  for (int32_t b = 1; b < 4; ++b) sum += low[b];
  for (int32_t b = 0; b < 4; ++b) sum += high[b];
  return sum;
}

// What one channel's gates read, entry by entry.
struct GateSpan {
  const float* current = nullptr;   // this block's band signals
  const float* previous = nullptr;  // the last block's
  float* removed = nullptr;
  const float* smooth_weight = nullptr;
  const float* overlap_weight = nullptr;
  const float* tail_restore = nullptr;  // 1 / max(v, 0.03)
  int32_t n = 0;
  int32_t overlap = 0;
  float offset = 0.0f;  // detector offset, in thresholds
  GateLanes threshold[kGateHalves];
  GateLanes recovery[kGateHalves];
  GateLanes recovery_step[kGateHalves];
  GateLanes reduction[kGateHalves];
  GateLanes kept[kGateHalves];  // 1 - reduction
  GateLanes ceiling[kGateHalves];
  GateMask ceiling_on[kGateHalves];
  GateLanes removal_factor[kGateHalves];
};

struct GateLaneState {
  GateLanes gain[kGateHalves];
  GateLanes ramp[kGateHalves];
  GateLanes meter[kGateHalves];
  GateLanes meter_cleared[kGateHalves];
  GateMask limit_count[kGateHalves];
};

// The wide form of the lanes: all eight entries in one AVX vector.
typedef float GateWideLanes __attribute__((vector_size(32)));
typedef int32_t GateWideMask __attribute__((vector_size(32)));

// Whether any lane of a mask (each lane all ones or zero) is set: one test of
// the sign bits. The wide form carries the AVX target and is not forced
// inline, so that the template calling it compiles at any width; it is
// inlined into its AVX caller.
#if defined(__x86_64__) || defined(__i386__)
[[gnu::always_inline]] inline bool any_of_lanes(const GateMask& mask) {
  return _mm_movemask_ps((__m128)mask) != 0;
}

[[gnu::target("avx")]] inline bool any_of_lanes(const GateWideMask& mask) {
  const __m256 lanes = (__m256)mask;
  return _mm256_testz_ps(lanes, lanes) == 0;
}
#else
template <typename Mask>
[[gnu::always_inline]] inline bool any_of_lanes(const Mask& mask) {
  uint64_t parts[sizeof(Mask) / sizeof(uint64_t)];
  std::memcpy(parts, &mask, sizeof parts);
  uint64_t any = 0;
  for (const uint64_t part : parts) any |= part;
  return any != 0;
}
#endif

// Samples lo .. hi - 1 of one channel, every band entry at once, in vectors
// of 4 (two a sample) or 8 (one) entries; kOverlapped for samples inside the
// overlap. Each lane takes its band's float steps in the same order at either
// width. Vectors cross no call here: the wide form is compiled only inside
// its AVX caller.
template <typename Lanes, typename Mask, bool kOverlapped, bool kCeiling>
[[gnu::always_inline]] inline void gate_steps(const GateSpan& span, GateLaneState& state_out, int32_t lo,
                                              int32_t hi) {
  constexpr int32_t kStride = NoiseGate::kEntries;
  constexpr int32_t kWidth = sizeof(Lanes) / sizeof(float);
  constexpr int32_t kParts = NoiseGate::kEntries / kWidth;
  static_assert(sizeof(Lanes[kParts]) == sizeof span.threshold);
  const Lanes zero = {};
  const Lanes one = zero + 1.0f;
  const float* a_win = span.smooth_weight;
  const float* b_win = span.overlap_weight;
  const float* tail_restore = span.tail_restore;
  Lanes threshold[kParts], recovery[kParts], recovery_step[kParts], reduction[kParts], kept[kParts];
  Lanes ceiling[kParts], removal_factor[kParts];
  Mask ceiling_on[kParts];
  std::memcpy(threshold, span.threshold, sizeof threshold);
  std::memcpy(recovery, span.recovery, sizeof recovery);
  std::memcpy(recovery_step, span.recovery_step, sizeof recovery_step);
  std::memcpy(reduction, span.reduction, sizeof reduction);
  std::memcpy(kept, span.kept, sizeof kept);
  std::memcpy(ceiling, span.ceiling, sizeof ceiling);
  std::memcpy(ceiling_on, span.ceiling_on, sizeof ceiling_on);
  std::memcpy(removal_factor, span.removal_factor, sizeof removal_factor);
  // Copies the band signal stores cannot alias, so that they stay in registers.
  Lanes gain[kParts], ramp[kParts], meter[kParts], meter_cleared[kParts];
  Mask limit_count[kParts];
  std::memcpy(gain, state_out.gain, sizeof gain);
  std::memcpy(ramp, state_out.ramp, sizeof ramp);
  std::memcpy(meter, state_out.meter, sizeof meter);
  std::memcpy(meter_cleared, state_out.meter_cleared, sizeof meter_cleared);
  std::memcpy(limit_count, state_out.limit_count, sizeof limit_count);
  // The span's fields in locals, which the removed signal's stores cannot
  // alias; the threshold, and so its offset, is constant over the block.
  const float* current = span.current;
  float* removed = span.removed;
  const int32_t previous_shift = span.n - span.overlap;
  const float* previous = span.previous + static_cast<ptrdiff_t>(previous_shift) * kStride;
  const float offset = span.offset;
  Lanes offset_threshold[kParts];
  for (int32_t k = 0; k < kParts; ++k) offset_threshold[k] = offset * threshold[k];
  for (int32_t j = lo; j < hi; ++j) {
    const int32_t q = previous_shift + j;
    const float ceiling_shape = 0.8f * a_win[j] + 0.2f;
    for (int32_t k = 0; k < kParts; ++k) {
      const int32_t at = k * kWidth;
      Lanes x;
      std::memcpy(&x, current + j * kStride + at, sizeof x);
      // The detector hears the band at the signal's own level, against the
      // plain threshold: over the overlap cross-faded with the last block,
      // beyond it with the window taken back out. The gain then removes from
      // the block's own (windowed) sample, as the plane it is taken out of
      // carries it. A head that removed the cross-faded sample, and a tail
      // that heard the windowed sample against a threshold scaled by the
      // frame weight, made a steady tone flutter at the block rate.
      Lanes heard;
      if constexpr (kOverlapped) {
        Lanes p;
        std::memcpy(&p, previous + j * kStride + at, sizeof p);
        heard = p * b_win[q] + x * b_win[j];
      } else {
        heard = x * tail_restore[j];
      }
      const Lanes t = threshold[k];
      const Lanes offset_t = offset_threshold[k];
      Lanes g = gain[k];
      Lanes h = ramp[k];
      const Lanes e = ((Lanes)((Mask)heard & 0x7fffffff) + offset_t) * g;
      const Mask above = e > t;
      // Lanes that keep their gain divide by 1, so that no lane divides where
      // the band-by-band gate would not (the float status shows a stage's NaN).
      const Lanes cut = g * (kept[k] + reduction[k] * t / (above ? e : one));
      g = above ? cut : g;
      h = above ? zero : h;
      h = h + recovery_step[k];
      h = one < h ? one : h;
      const Lanes hr = h * recovery[k];
      g = hr + (one - hr) * g;
      gain[k] = g;
      ramp[k] = h;
      Lanes r = x * g * removal_factor[k];
      if constexpr (kCeiling) {
        const Lanes lim = ceiling_shape * threshold[k] * ceiling[k];
        const Mask over = ceiling_on[k] & ((Lanes)((Mask)r & 0x7fffffff) > lim);
        // Most samples clip in no band: the meters' division waits for one.
        if (any_of_lanes(over)) {
          const Lanes clipped = r > zero ? lim : -lim;
          const Lanes m = (one - clipped / (over ? r : one)) * a_win[j] * b_win[j];
          const Lanes held = meter[k];
          const Lanes held_cleared = meter_cleared[k];
          meter[k] = over ? (held < m ? m : held) : held;
          meter_cleared[k] = over ? (held_cleared < m ? m : held_cleared) : held_cleared;
          limit_count[k] -= over;
          r = over ? clipped : r;
        }
      }
      std::memcpy(removed + j * kStride + at, &r, sizeof r);
    }
  }
  std::memcpy(state_out.gain, gain, sizeof gain);
  std::memcpy(state_out.ramp, ramp, sizeof ramp);
  std::memcpy(state_out.meter, meter, sizeof meter);
  std::memcpy(state_out.meter_cleared, meter_cleared, sizeof meter_cleared);
  std::memcpy(state_out.limit_count, limit_count, sizeof limit_count);
}

template <bool kOverlapped, bool kCeiling>
void gate_span(const GateSpan& span, GateLaneState& state, int32_t lo, int32_t hi) {
  gate_steps<GateLanes, GateMask, kOverlapped, kCeiling>(span, state, lo, hi);
}

#if defined(__x86_64__) || defined(__i386__)
template <bool kOverlapped, bool kCeiling>
[[gnu::target("avx")]] void gate_span_wide(const GateSpan& span, GateLaneState& state, int32_t lo, int32_t hi) {
  gate_steps<GateWideLanes, GateWideMask, kOverlapped, kCeiling>(span, state, lo, hi);
}
#endif

// gate_span at the widest vectors this processor runs: the same bits.
template <bool kOverlapped, bool kCeiling>
void gate_span_widest(const GateSpan& span, GateLaneState& state, int32_t lo, int32_t hi, bool wide) {
#if defined(__x86_64__) || defined(__i386__)
  if (wide) {
    gate_span_wide<kOverlapped, kCeiling>(span, state, lo, hi);
    return;
  }
#else
  (void)wide;
#endif
  gate_span<kOverlapped, kCeiling>(span, state, lo, hi);
}

// Weight of a removed band's edge bins in the smooth recombination.
float smooth_edge(float x) {
  const float v = static_cast<float>(0.5 * (1.0 - std::cos(static_cast<double>(kGatePi) * x)));
  return std::pow(std::max(v, 0.0f), 0.75f);
}

int32_t gate_round_down8(int32_t x) { return x & ~7; }
int32_t gate_round_up8(int32_t x) { return (x + 7) & ~7; }

}  // namespace

NoiseGate::Channel::Channel()
    : input(kMaxSize + 8, -1.0f),
      band_spectrum(kMaxSize + 8, -1.0f),
      band_share(kMaxSize + 8),
      band_times(kEntries * kMaxSize),
      removed_sum(kMaxSize),
      removed_spectrum(2 * kMaxSize + 8),
      recombined(kMaxSize) {}

NoiseGate::NoiseGate(const StageWorkspace& workspace, NoiseGateSettings* settings_record)
    : settings(settings_record),
      histogram_(kEntries * 2 * kHistogramBins),
      tables_(kEntries * kTableFloats),
      smooth_edges_(kEntries * 2 * kTableFloats),
      silent_band_(kMaxSize),
      band_signals_(2 * kEntries * 2 * kMaxSize),
      removed_(kEntries * 2 * kMaxSize) {
  set_up({.workspace = &workspace});
  sample_rate = 0.0f;
  set_fft_order(11);
  for (int32_t b = 0; b < kEntries; ++b) {
    gain_[b][0] = gain_[b][1] = 10000.0f;
    factor_cache_[b] = -1.0f;
  }
  // The band signals and the histogram are fresh zero pages already.
  reset_running_state();
}

void NoiseGate::set_fft_order(int32_t order) {
  order_ = std::clamp(order, 4, kMaxOrder);
  n_ = 1 << order_;
  h_ = n_ / 2;
  rate_cache_ = -1.0f;
  set_up({.fft_order = order_, .overlap_shift = 0});
}

void NoiseGate::reset() {
  std::fill(band_signals_.begin(), band_signals_.end(), 0.0f);
  std::fill(histogram_.begin(), histogram_.end(), 0);
  reset_running_state();
}

void NoiseGate::reset_running_state() {
  overlap_ = 0;
  for (int32_t b = 0; b < kEntries; ++b) {
    for (int32_t c = 0; c < 2; ++c) {
      ramp_[b][c] = 1.0f;
      // A gain that does not compare restarts at full removal.
      gain_[b][c] = gain_[b][c] < 1.0f ? gain_[b][c] : 1.0f;
      if (!(gain_[b][c] == gain_[b][c])) gain_[b][c] = 1.0f;
      removal_factor_[b][c] = 1.0f;
      ceiling_meter_[b][c] = 0.0f;
      ceiling_meter_cleared_[b][c] = 0.0f;
      clear_request_[b][c] = 1;
    }
    watched_cache_[b] = -1.0f;
  }
  std::copy(&gain_[0][0], &gain_[0][0] + kEntries * 2, &saved_gain_[0][0]);
  std::copy(&ramp_[0][0], &ramp_[0][0] + kEntries * 2, &saved_ramp_[0][0]);
  save_points_ = 0;
}

void NoiseGate::process(const BlockContext* context, float* planes, int32_t /*channel_count*/, int32_t keep) {
  if (context == nullptr || context->window_masks == nullptr) return;
  if (context->fft_order < 4 || context->fft_order > kMaxOrder) return;
  const WindowMasks& masks = *context->window_masks;
  window_a_ = masks.input_window;
  window_b_ = masks.shape_ratio_a;
  window_c_ = masks.inverse_floored_window;
  tail_restore_ = masks.guarded_inverse_window;
  sample_rate = context->sample_rate;
  if (context->fft_order != order_) set_fft_order(context->fft_order);
  overlap_ = std::clamp(context->overlap, 0, n_);
  process_spectrum(planes, keep);
}

void NoiseGate::process_spectrum_part() {
  if (!(sample_rate > 0.0f)) {
    for (BandLayout& band : layout_) band = BandLayout{};
    return;
  }
  const double per_hz = static_cast<double>(n_) * (1.0 / static_cast<double>(sample_rate));
  const auto bin = [&](float f) { return float_index(f * per_hz, 0, h_ + 1); };
  const bool smooth = smooth_cache_ != 0;
  for (int32_t band = 1; band < kEntries; ++band) {
    BandLayout& l = layout_[band];
    const GateCrossover& below = kGateCrossovers[band - 1];
    if (band == 1) {
      l.a = l.b = 0;
    } else {
      l.a = bin(below.low);
      l.b = bin(below.high);
    }
    if (band == kEntries - 1) {
      l.c = l.d = h_ + 1;
    } else {
      l.c = bin(kGateCrossovers[band].low);
      l.d = bin(kGateCrossovers[band].high);
    }
    l.rise_step = band == 1 ? 1.0f : 1.0f / static_cast<float>(std::max(l.b - l.a, 1));
    l.fall_step = band == kEntries - 1 ? -1.0f : -1.0f / static_cast<float>(std::max(l.d - l.c, 1));
    l.rounded[0] = gate_round_down8(l.a);
    l.rounded[1] = gate_round_up8(l.b);
    l.rounded[2] = gate_round_down8(l.c);
    l.rounded[3] = gate_round_up8(l.d);

    const float w = factor_cache_[band];
    float* table = tables_.data() + band * kTableFloats;
    const int32_t end = h_ + 8;
    std::fill(table, table + end, 0.0f);
    float x = 0.0f;
    for (int32_t k = l.a; k < l.b; ++k, x += l.rise_step) table[k] = gate_shape(x, smooth) * w;
    for (int32_t k = l.b; k < l.c; ++k) table[k] = w;
    x = 1.0f;
    for (int32_t k = l.c; k < l.d; ++k, x += l.fall_step) table[k] = gate_shape(x, smooth) * w;

    float* rise = smooth_rise(band);
    float* fall = smooth_fall(band);
    x = 0.0f;
    for (int32_t k = l.a; k < l.b; ++k, x += l.rise_step) rise[k] = smooth_edge(x);
    x = 1.0f;
    for (int32_t k = l.c; k < l.d; ++k, x += l.fall_step) fall[k] = smooth_edge(x);
  }
}

void NoiseGate::process_spectrum(float* planes, int32_t keep) {
  NoiseGateSettings& s = *settings;
  parity_ ^= 1;

  bool changed = false;
  for (int32_t b = 1; b < kEntries; ++b) {
    if (!(s.center_frequency[b] == watched_cache_[b])) changed = true;
    watched_cache_[b] = s.center_frequency[b];
    const float w = s.equalizer_enabled ? s.equalizer_position[b] : 1.0f;
    if (!(w == factor_cache_[b])) changed = true;
    factor_cache_[b] = w;
  }
  const uint8_t smooth = s.stereo_boost_never_reduce != 0 ? 1 : 0;
  if (changed || !(rate_cache_ == sample_rate) || smooth != smooth_cache_) {
    rate_cache_ = sample_rate;
    smooth_cache_ = smooth;
    process_spectrum_part();
  }

  const bool scale = s.equalizer_enabled && s.equalize_after_compression;
  for (int32_t b = 1; b < kEntries; ++b) {
    threshold_[b] = s.maximum_volume[b] * (scale ? s.equalizer_position[b] : 1.0f);
  }

  // Without the limit the bin counts as unlimited.
  limit_bin_ = 2 * n_;
  if (s.spare_flag && sample_rate > 0.0f) {
    const double rate = sample_rate;
    limit_bin_ = float_index(n_ * static_cast<double>(s.top_frequency) / rate, -4 * n_, 4 * n_);
  }
  block_planes_ = planes;
  for (int32_t b = 1; b < kEntries; ++b) limit_count_[b] = 0;
  std::copy(&saved_gain_[0][0], &saved_gain_[0][0] + kEntries * 2, &gain_[0][0]);
  std::copy(&saved_ramp_[0][0], &saved_ramp_[0][0] + kEntries * 2, &ramp_[0][0]);

  keep_ = keep;
  // The channels share nothing but the limit counts, and those only when the
  // recombination fades by them.
  if (recombination_reads_limit_counts()) {
    run_step(LaneStep::kGate);
    count_limits();
    run_step(LaneStep::kRecombine);
  } else {
    run_step(LaneStep::kGateAndRecombine);
    count_limits();
  }
  if (overlap_ > 0) ++save_points_;  // the gates saved their state mid-block
  processed = 1;
}

bool NoiseGate::recombination_reads_limit_counts() const {
  const NoiseGateSettings& s = *settings;
  return smooth_cache_ == 0 && (s.clipping_enabled != 0 || s.postprocessing_enabled != 0);
}

void NoiseGate::count_limits() {
  for (int32_t b = 1; b < kEntries; ++b) limit_count_[b] = channel_limit_count_[b][0] + channel_limit_count_[b][1];
}

void NoiseGate::run_step(LaneStep step) {
  step_ = step;
  run_split_channels(split_jobs, job, 2, use_workers, [this](int32_t lane) { run_lane(lane); });
}

void NoiseGate::run_lane(int32_t lane) {
  if (step_ != LaneStep::kRecombine) gate_channel(lane);
  if (step_ != LaneStep::kGate) recombine_channel(lane);
}

void NoiseGate::run_lane_job(int32_t lane) {
  if (lane < 1 || lane > 1 || block_planes_ == nullptr) return;
  run_lane(lane);
}

void NoiseGate::gate_channel(int32_t c) {
  if (c < 0 || c > 1) return;
  const NoiseGateSettings& s = *settings;
  Channel& ch = channels_[c];
  float* input = ch.input.data();
  forward_fft(order_, plane(block_planes_, c), input);

  if (s.spare_flag && sample_rate > 0.0f) {
    const double rate = sample_rate;
    const int32_t limit_bin = limit_bin_;
    const int32_t width = std::max(static_cast<int32_t>(10 * n_ / 2048), 2);
    const int32_t i2 = float_index(limit_bin - width * 44100.0 / rate, -8 * n_, 4 * n_);
    const float step = 1.0f / (static_cast<float>(limit_bin - i2) + 0.00001f);
    float f = 1.0f;
    if (i2 < 0) f = 1.0f + static_cast<float>(i2) * step;
    const int32_t top = std::min(limit_bin, h_);
    for (int32_t k = std::max(i2, 0); k < top; ++k, f -= step) {
      input[2 * k] *= f;
      input[2 * k + 1] *= f;
    }
    for (int32_t k = std::max(top, 0); k < h_; ++k) input[2 * k] = input[2 * k + 1] = 0.0f;
  }

  // Band signals: each band's share of the input, back in the time domain,
  // four entries at a time (all eight with AVX), then laid side by side.
  float* spectrum = ch.band_share.data();
  float* signals = band_signals(parity_, c);
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) {
    const float* lanes[kEntries];
    lanes[0] = silent_band_.data();
    for (int32_t b = 1; b < kEntries; ++b) {
      float* time = ch.band_times.data() + static_cast<size_t>(b) * kMaxSize;
      split_band(b, input, spectrum, time);
      lanes[b] = time;
    }
    interleave_wide_lanes(lanes, n_, signals);
    gate_samples(c);
    return;
  }
#endif
  for (int32_t group = 0; group < kEntries; group += kGateLanes) {
    const float* lanes[kGateLanes];
    for (int32_t lane = 0; lane < kGateLanes; ++lane) {
      const int32_t b = group + lane;
      if (b == 0) {
        lanes[lane] = silent_band_.data();
        continue;
      }
      float* time = ch.band_times.data() + lane * kMaxSize;
      split_band(b, input, spectrum, time);
      lanes[lane] = time;
    }
    interleave_lanes(lanes, n_, signals + group);
  }
  gate_samples(c);
}

void NoiseGate::split_band(int32_t b, const float* input, float* spectrum, float* time) {
  const BandLayout& l = layout_[b];
  const float* table = band_table(b);
  const float w = factor_cache_[b];
  const int32_t top = h_ + 1;
  const int32_t r0 = std::min(l.rounded[0], top);
  const int32_t r1 = std::min(l.rounded[1], top);
  const int32_t r2 = std::min(l.rounded[2], top);
  const int32_t r3 = std::min(l.rounded[3], top);
  // r0 .. r3 is written below, whether or not the flat part is empty; the
  // rest of the spectrum holds zeros already.
  const auto weighted = [&](int32_t lo, int32_t hi) {
    for (int32_t k = lo; k < hi; ++k) {
      spectrum[2 * k] = input[2 * k] * table[k];
      spectrum[2 * k + 1] = input[2 * k + 1] * table[k];
    }
  };
  weighted(r0, r1);
  weighted(r2, r3);
  for (int32_t k = r1; k < r2; ++k) {
    spectrum[2 * k] = input[2 * k] * w;
    spectrum[2 * k + 1] = input[2 * k + 1] * w;
  }
  // The inverse into another array leaves its spectrum as it was. The bands
  // are split in order, and the next one writes all of its r0 .. r3 first:
  // what of this band lies there is left for it to clear.
  inverse_fft(order_, spectrum, time);
  int32_t clear_end = std::max(r0, r3);
  if (b + 1 < kEntries) {
    const NoiseGate::BandLayout& next = layout_[b + 1];
    const int32_t next_r0 = std::min(next.rounded[0], top);
    const int32_t next_r3 = std::min(next.rounded[3], top);
    if (next_r0 >= r0 && next_r3 >= r3) clear_end = std::max(r0, std::min(r3, next_r0));
  }
  std::fill(spectrum + 2 * r0, spectrum + 2 * clear_end, 0.0f);
}

void NoiseGate::gate_samples(int32_t c) {
  const NoiseGateSettings& s = *settings;
  const int32_t n = n_;
  const int32_t v = overlap_;
  const bool use_ceiling = s.clipping_enabled != 0;
  float threshold[kEntries] = {};
  float recovery[kEntries] = {};
  float reduction[kEntries] = {};
  float ceiling[kEntries] = {};
  int32_t ceiling_on[kEntries] = {};
  float removal_factor[kEntries] = {};
  for (int32_t b = 1; b < kEntries; ++b) {
    threshold[b] = threshold_[b];
    recovery[b] = s.attack_speed[b];
    reduction[b] = gate_unit(s.decay_speed[b]);
    ceiling[b] = s.relative_clip_position[b];
    ceiling_on[b] = use_ceiling && ceiling[b] < 20.0f ? -1 : 0;
    removal_factor[b] = removal_factor_[b][c];
    if (clear_request_[b][c]) {
      ceiling_meter_cleared_[b][c] = 0.0f;
      clear_request_[b][c] = 0;
    }
  }
  GateSpan span;
  span.current = band_signals(parity_, c);
  span.previous = band_signals(parity_ ^ 1, c);
  span.removed = removed_signals(c);
  span.smooth_weight = window_a_;
  span.overlap_weight = window_b_;
  span.tail_restore = tail_restore_;
  span.n = n;
  span.overlap = v;
  span.offset = s.above_top_limiter;
  float gain[kEntries] = {};
  float ramp[kEntries] = {};
  float meter[kEntries] = {};
  float meter_cleared[kEntries] = {};
  for (int32_t b = 1; b < kEntries; ++b) {
    gain[b] = gain_[b][c];
    ramp[b] = ramp_[b][c];
    meter[b] = ceiling_meter_[b][c];
    meter_cleared[b] = ceiling_meter_cleared_[b][c];
  }
  GateLaneState state;
  for (int32_t k = 0; k < kGateHalves; ++k) {
    const int32_t at = k * kGateLanes;
    span.threshold[k] = load_lanes(threshold + at);
    span.recovery[k] = load_lanes(recovery + at);
    span.recovery_step[k] = 4.0f * span.recovery[k];
    span.reduction[k] = load_lanes(reduction + at);
    span.kept[k] = 1.0f - span.reduction[k];
    span.ceiling[k] = load_lanes(ceiling + at);
    std::memcpy(&span.ceiling_on[k], ceiling_on + at, sizeof(GateMask));
    span.removal_factor[k] = load_lanes(removal_factor + at);
    state.gain[k] = load_lanes(gain + at);
    state.ramp[k] = load_lanes(ramp + at);
    state.meter[k] = load_lanes(meter + at);
    state.meter_cleared[k] = load_lanes(meter_cleared + at);
    state.limit_count[k] = GateMask{};
  }

  // The overlap is faded in from the last block's band signals; the gates
  // save their state after sample n - v, where the next block starts.
  const bool wide = vector_width() >= 256;
  const auto run = [&](int32_t lo, int32_t hi) {
    const int32_t mid = std::clamp(v, lo, hi);
    if (use_ceiling) {
      gate_span_widest<true, true>(span, state, lo, mid, wide);
      gate_span_widest<false, true>(span, state, mid, hi, wide);
    } else {
      gate_span_widest<true, false>(span, state, lo, mid, wide);
      gate_span_widest<false, false>(span, state, mid, hi, wide);
    }
  };
  const auto unpack_state = [&] {
    for (int32_t k = 0; k < kGateHalves; ++k) {
      store_lanes(gain + k * kGateLanes, state.gain[k]);
      store_lanes(ramp + k * kGateLanes, state.ramp[k]);
    }
    for (int32_t b = 1; b < kEntries; ++b) {
      gain_[b][c] = gain[b];
      ramp_[b][c] = ramp[b];
    }
  };
  if (v > 0) {
    run(0, n - v + 1);
    unpack_state();
    for (int32_t b = 0; b < kEntries; ++b) {
      saved_gain_[b][c] = gain_[b][c];
      saved_ramp_[b][c] = ramp_[b][c];
    }
    for (int32_t b = 1; b < kEntries; ++b) {
      const float pos = gain_[b][c] * 128.0f;
      ++histogram_[(b * 2 + c) * kHistogramBins + float_index(pos, 0, kHistogramBins - 1)];
    }
    run(n - v + 1, n);
  } else {
    run(0, n);
  }
  unpack_state();
  int32_t limit_count[kEntries] = {};
  for (int32_t k = 0; k < kGateHalves; ++k) {
    store_lanes(meter + k * kGateLanes, state.meter[k]);
    store_lanes(meter_cleared + k * kGateLanes, state.meter_cleared[k]);
    std::memcpy(limit_count + k * kGateLanes, &state.limit_count[k], sizeof(GateMask));
  }
  for (int32_t b = 1; b < kEntries; ++b) {
    ceiling_meter_[b][c] = meter[b];
    ceiling_meter_cleared_[b][c] = meter_cleared[b];
  }
  for (int32_t b = 0; b < kEntries; ++b) channel_limit_count_[b][c] = b == 0 ? 0 : limit_count[b];
}

void NoiseGate::recombine_channel(int32_t c) {
  const NoiseGateSettings& s = *settings;
  Channel& ch = channels_[c];
  const int32_t n = n_;
  const int32_t h = h_;
  float* out = plane(block_planes_, c);
  const bool smooth = smooth_cache_ != 0;
  const bool forced = s.postprocessing_enabled != 0;

  const float* removed = removed_signals(c);
  if (!s.clipping_enabled && !forced && !smooth) {
    if (keep_) {
      for (int32_t j = 0; j < n; j += 4) store_lanes(out + j, load_lanes(out + j) - band_sum(removed, j));
    } else {
      for (int32_t j = 0; j < n; j += 4) store_lanes(out + j, band_sum(removed, j));
    }
    return;
  }

  const int32_t k_fade = std::min(std::max(16 * n / 2048, 3), 16);
  bool spectral = false;
  // The sum of the removed bands from 0: the first band summed is written as
  // 0 + its samples, which are the bits of adding it to zeros.
  float* removed_sum = ch.removed_sum.data();
  bool summed = false;
  float* acc = ch.removed_spectrum.data();
  float* band_spectrum = ch.band_spectrum.data();
  float* band_times = ch.band_times.data();
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) {
    separate_wide_lanes(removed, n, band_times, kMaxSize);
  } else {
    separate_lanes(removed, n, band_times, kMaxSize);
  }
#else
  separate_lanes(removed, n, band_times, kMaxSize);
#endif
  for (int32_t b = 1; b < kEntries; ++b) {
    const float* band_time = band_times + static_cast<size_t>(b) * kMaxSize;
    if (!forced && !smooth && limit_count_[b] == 0) {
      if (summed) {
        for (int32_t j = 0; j < n; ++j) removed_sum[j] += band_time[j];
      } else {
        for (int32_t j = 0; j < n; ++j) removed_sum[j] = 0.0f + band_time[j];
        summed = true;
      }
      continue;
    }
    if (!spectral) {
      // The bins the inverse reads: 0 .. h.
      std::fill_n(acc, 2 * h + 2, 0.0f);
      spectral = true;
    }
    forward_fft(order_, band_time, band_spectrum);
    // Bins above h carry no meaning for the inverse transform.
    const auto add_bin = [&](int32_t k, float weight) {
      if (k < 0 || k > h) return;
      acc[2 * k] += band_spectrum[2 * k] * weight;
      acc[2 * k + 1] += band_spectrum[2 * k + 1] * weight;
    };
    // add_bin over bins from .. to - 1, the range held to 0 .. h once.
    const auto add_bins = [&](int32_t from, int32_t to, auto weight_of) {
      const int32_t end = std::min(to, h + 1);
      for (int32_t k = std::max(from, 0); k < end; ++k) {
        const float weight = weight_of(k);
        acc[2 * k] += band_spectrum[2 * k] * weight;
        acc[2 * k + 1] += band_spectrum[2 * k + 1] * weight;
      }
    };
    const auto unit = [](int32_t) { return 1.0f; };
    const BandLayout& l = layout_[b];
    if (!smooth) {
      int32_t fade = 3;
      if (b > 2) {
        const double spread = static_cast<double>(limit_count_[b]) +
                              static_cast<double>(s.decay_speed[b]) * 20000000.0 * s.attack_speed[b];
        fade = std::max(std::max(k_fade - float_index(spread, -(1 << 20), 1 << 20), 0), n * b / 2048);
      }
      const int32_t lo = std::max(l.a, 0);
      int32_t hi = std::min(l.d, h);
      if (s.spare_flag) hi = std::min(hi, limit_bin_);
      add_bins(lo, hi, unit);
      if (fade > 0) {
        const float fall = 1.0f / static_cast<float>(fade);
        float f = 1.0f;
        for (int32_t i = 0; i < std::min(fade, n - hi); ++i, f -= fall) add_bin(hi + i, f);
        f = 1.0f;
        for (int32_t i = 0; i < std::min(fade, lo); ++i, f -= fall) add_bin(lo - 1 - i, f);
      }
    } else {
      const float* rise = smooth_rise(b);
      const float* fall = smooth_fall(b);
      add_bins(l.a, l.b, [rise](int32_t k) { return rise[k]; });
      add_bins(l.b, l.c, unit);
      add_bins(l.c, l.d, [fall](int32_t k) { return fall[k]; });
    }
  }
  // The spectral part is added last; the sum then leaves the block or
  // becomes it, in the same pass.
  const float* recombined = ch.recombined.data();
  if (spectral) inverse_fft(order_, acc, ch.recombined.data());
  if (spectral && summed) {
    if (keep_) {
      for (int32_t j = 0; j < n; ++j) out[j] -= removed_sum[j] + recombined[j];
    } else {
      for (int32_t j = 0; j < n; ++j) out[j] = removed_sum[j] + recombined[j];
    }
  } else if (spectral) {
    if (keep_) {
      for (int32_t j = 0; j < n; ++j) out[j] -= 0.0f + recombined[j];
    } else {
      for (int32_t j = 0; j < n; ++j) out[j] = 0.0f + recombined[j];
    }
  } else if (summed) {
    if (keep_) {
      for (int32_t j = 0; j < n; ++j) out[j] -= removed_sum[j];
    } else {
      std::copy_n(removed_sum, n, out);
    }
  } else if (!keep_) {
    std::fill_n(out, n, 0.0f);
  }
}

}  // namespace kalvora
