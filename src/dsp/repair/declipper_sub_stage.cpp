#include "dsp/repair/declipper_sub_stage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/common/bin_gain_limit.h"
#include "dsp/common/avx512_lanes.h"
#include "dsp/common/bin_magnitudes.h"
#include "dsp/repair/declip_shrink.h"
#include "platform/fft.h"
#include "platform/fft_split.h"
#include "platform/vector_width.h"
#include "stage/float_index.h"

namespace kalvora {

namespace {

constexpr float kDeclipPi = std::numbers::pi_v<float>;
constexpr int32_t kDeclipSineLength = 256;

bool declip_same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Largest and smallest of 0 and y[t] = c x a[t] + s x b[t] + d[t], t in
// [first, last), d alternating d_even (even t) and d_odd; last - first a
// multiple of 16 and first even. A NaN sample is passed over; each lane starts
// at +0 and takes only a strictly larger (smaller) value, as a running
// std::max/std::min from 0 does.
#if !defined(__SSE2__)
void declip_trial_extremes_scalar(const float* a, const float* b, int32_t first, int32_t last, float c, float s,
                                  float d_even, float d_odd, float* highest, float* lowest) {
  float hi = 0.0f;
  float lo = 0.0f;
  for (int32_t t = first; t < last; t += 2) {
    const float even = c * a[t] + s * b[t] + d_even;
    const float odd = c * a[t + 1] + s * b[t + 1] + d_odd;
    hi = std::max(hi, even);
    lo = std::min(lo, even);
    hi = std::max(hi, odd);
    lo = std::min(lo, odd);
  }
  *highest = hi;
  *lowest = lo;
}
#endif

#if defined(__SSE2__)
void declip_trial_extremes_sse2(const float* a, const float* b, int32_t first, int32_t last, float c, float s,
                                float d_even, float d_odd, float* highest, float* lowest) {
  const __m128 c4 = _mm_set1_ps(c);
  const __m128 s4 = _mm_set1_ps(s);
  const __m128 d4 = _mm_setr_ps(d_even, d_odd, d_even, d_odd);
  __m128 hi4[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
  __m128 lo4[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
  for (int32_t t = first; t < last; t += 8) {
    for (int32_t h = 0; h < 2; ++h) {
      const __m128 y = _mm_add_ps(
          _mm_add_ps(_mm_mul_ps(c4, _mm_loadu_ps(a + t + 4 * h)), _mm_mul_ps(s4, _mm_loadu_ps(b + t + 4 * h))), d4);
      hi4[h] = _mm_max_ps(y, hi4[h]);
      lo4[h] = _mm_min_ps(y, lo4[h]);
    }
  }
  alignas(16) float lanes_hi[4];
  alignas(16) float lanes_lo[4];
  _mm_store_ps(lanes_hi, _mm_max_ps(hi4[0], hi4[1]));
  _mm_store_ps(lanes_lo, _mm_min_ps(lo4[0], lo4[1]));
  float hi = 0.0f;
  float lo = 0.0f;
  for (int32_t h = 0; h < 4; ++h) {
    hi = std::max(hi, lanes_hi[h]);
    lo = std::min(lo, lanes_lo[h]);
  }
  *highest = hi;
  *lowest = lo;
}
#endif

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx512f")]] void declip_trial_extremes_avx512(const float* a, const float* b, int32_t first,
                                                             int32_t last, float c, float s, float d_even,
                                                             float d_odd, float* highest, float* lowest) {
  const __m512 c16 = _mm512_set1_ps(c);
  const __m512 s16 = _mm512_set1_ps(s);
  const __m512 d16 = _mm512_mask_blend_ps(0xaaaa, _mm512_set1_ps(d_even), _mm512_set1_ps(d_odd));
  __m512 hi16 = _mm512_setzero_ps();
  __m512 lo16 = _mm512_setzero_ps();
  for (int32_t t = first; t < last; t += 16) {
    const __m512 y = _mm512_add_ps(
        _mm512_add_ps(_mm512_mul_ps(c16, _mm512_loadu_ps(a + t)), _mm512_mul_ps(s16, _mm512_loadu_ps(b + t))), d16);
    hi16 = _mm512_mask_max_ps(hi16, 0xffff, y, hi16);
    lo16 = _mm512_mask_min_ps(lo16, 0xffff, y, lo16);
  }
  alignas(64) float lanes_hi[16];
  alignas(64) float lanes_lo[16];
  _mm512_store_ps(lanes_hi, hi16);
  _mm512_store_ps(lanes_lo, lo16);
  float hi = 0.0f;
  float lo = 0.0f;
  for (int32_t h = 0; h < 16; ++h) {
    hi = std::max(hi, lanes_hi[h]);
    lo = std::min(lo, lanes_lo[h]);
  }
  *highest = hi;
  *lowest = lo;
}

[[gnu::target("avx")]] void declip_trial_extremes_avx(const float* a, const float* b, int32_t first, int32_t last,
                                                      float c, float s, float d_even, float d_odd, float* highest,
                                                      float* lowest) {
  const __m256 c8 = _mm256_set1_ps(c);
  const __m256 s8 = _mm256_set1_ps(s);
  const __m256 d8 = _mm256_setr_ps(d_even, d_odd, d_even, d_odd, d_even, d_odd, d_even, d_odd);
  __m256 hi8[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
  __m256 lo8[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
  for (int32_t t = first; t < last; t += 16) {
    for (int32_t h = 0; h < 2; ++h) {
      const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c8, _mm256_loadu_ps(a + t + 8 * h)),
                                                   _mm256_mul_ps(s8, _mm256_loadu_ps(b + t + 8 * h))),
                                     d8);
      hi8[h] = _mm256_max_ps(y, hi8[h]);
      lo8[h] = _mm256_min_ps(y, lo8[h]);
    }
  }
  alignas(32) float lanes_hi[8];
  alignas(32) float lanes_lo[8];
  _mm256_store_ps(lanes_hi, _mm256_max_ps(hi8[0], hi8[1]));
  _mm256_store_ps(lanes_lo, _mm256_min_ps(lo8[0], lo8[1]));
  float hi = 0.0f;
  float lo = 0.0f;
  for (int32_t h = 0; h < 8; ++h) {
    hi = std::max(hi, lanes_hi[h]);
    lo = std::min(lo, lanes_lo[h]);
  }
  *highest = hi;
  *lowest = lo;
}
#endif

void declip_trial_extremes(const float* a, const float* b, int32_t first, int32_t last, float c, float s,
                           float d_even, float d_odd, float* highest, float* lowest) {
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 512) {
    declip_trial_extremes_avx512(a, b, first, last, c, s, d_even, d_odd, highest, lowest);
    return;
  }
  if (vector_width() >= 256) {
    declip_trial_extremes_avx(a, b, first, last, c, s, d_even, d_odd, highest, lowest);
    return;
  }
#endif
#if defined(__SSE2__)
  declip_trial_extremes_sse2(a, b, first, last, c, s, d_even, d_odd, highest, lowest);
#else
  declip_trial_extremes_scalar(a, b, first, last, c, s, d_even, d_odd, highest, lowest);
#endif
}

#if defined(__x86_64__) || defined(__i386__)
// Bins [first, first + 8m) of declip_rotate_bins; returns the bin after them.
// re x c + im x s and im x c + re x (-s) are the plain loop's products and
// sums: the negation is exact.
[[gnu::target("avx512f")]] int32_t declip_rotate_bins_avx512(const float* x, float* y, int32_t first, int32_t end,
                                                             float c, float s) {
  const __m512 c16 = _mm512_set1_ps(c);
  const __m512 s16 = _mm512_mask_blend_ps(0xaaaa, _mm512_set1_ps(s), _mm512_set1_ps(-s));
  int32_t k = first;
  for (; k + 8 <= end; k += 8) {
    const __m512 v = _mm512_loadu_ps(x + 2 * k);
    const __m512 turned = _mm512_add_ps(_mm512_mul_ps(v, c16), _mm512_mul_ps(swap_pairs(v), s16));
    _mm512_storeu_ps(y + 2 * k, turned);
  }
  return k;
}

// The same four bins to a vector.
[[gnu::target("avx")]] int32_t declip_rotate_bins_avx(const float* x, float* y, int32_t first, int32_t end, float c,
                                                      float s) {
  const __m256 c8 = _mm256_set1_ps(c);
  const __m256 s8 = _mm256_setr_ps(s, -s, s, -s, s, -s, s, -s);
  int32_t k = first;
  for (; k + 4 <= end; k += 4) {
    const __m256 v = _mm256_loadu_ps(x + 2 * k);
    const __m256 swapped = _mm256_permute_ps(v, _MM_SHUFFLE(2, 3, 0, 1));
    _mm256_storeu_ps(y + 2 * k, _mm256_add_ps(_mm256_mul_ps(v, c8), _mm256_mul_ps(swapped, s8)));
  }
  return k;
}
#endif

// Whether all of keep[0 .. 7] are trusted (keep holds 0 or 1).
bool declip_all_kept(const uint8_t* keep) {
  uint64_t bytes;
  std::memcpy(&bytes, keep, sizeof bytes);
  return bytes == 0x0101010101010101u;
}

// The largest of `floor` and |x[i] y[i]|, NaNs passed over, as a running
// std::max from `floor` gives it.
float declip_product_peak(const float* x, const float* y, int32_t n, float floor) {
  int32_t i = 0;
  float peak = floor;
#if defined(__SSE2__)
  const __m128 magnitude_bits = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 peak4[2] = {_mm_set1_ps(floor), _mm_set1_ps(floor)};
  for (; i + 8 <= n; i += 8) {
    for (int32_t h = 0; h < 2; ++h) {
      const __m128 v = _mm_mul_ps(_mm_loadu_ps(x + i + 4 * h), _mm_loadu_ps(y + i + 4 * h));
      peak4[h] = _mm_max_ps(_mm_and_ps(v, magnitude_bits), peak4[h]);
    }
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_max_ps(peak4[0], peak4[1]));
  for (const float lane : lanes) peak = std::max(peak, lane);
#endif
  for (; i < n; ++i) peak = std::max(peak, std::fabs(x[i] * y[i]));
  return peak;
}

// Whether none of x[0 .. 7] is marked.
bool declip_none_marked(const int32_t* x) {
  int32_t any = 0;
  for (int32_t i = 0; i < 8; ++i) any |= x[i];
  return any == 0;
}

// Whether each of y[0 .. 7] is neither at or above `high` nor at or below
// `low` (NaN counts as between).
bool declip_between(const float* y, float low, float high) {
#if defined(__SSE2__)
  // The same comparisons, four samples to a vector: NaN compares false.
  const __m128 high4 = _mm_set1_ps(high);
  const __m128 low4 = _mm_set1_ps(low);
  const __m128 a = _mm_loadu_ps(y);
  const __m128 b = _mm_loadu_ps(y + 4);
  const __m128 outside = _mm_or_ps(_mm_or_ps(_mm_cmpge_ps(a, high4), _mm_cmple_ps(a, low4)),
                                   _mm_or_ps(_mm_cmpge_ps(b, high4), _mm_cmple_ps(b, low4)));
  return _mm_movemask_ps(outside) == 0;
#else
  bool between = true;
  for (int32_t i = 0; i < 8; ++i) between &= !(y[i] >= high) && !(y[i] <= low);
  return between;
#endif
}

// Bins [first, end) of the packed spectrum x turned by the angle whose cosine
// and sine are c and s, into y.
void declip_rotate_bins(const float* x, float* y, int32_t first, int32_t end, float c, float s) {
  int32_t k = first;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 512) {
    k = declip_rotate_bins_avx512(x, y, first, end, c, s);
  } else if (vector_width() >= 256) {
    k = declip_rotate_bins_avx(x, y, first, end, c, s);
  }
#endif
  for (; k < end; ++k) {
    const float re = x[2 * k];
    const float im = x[2 * k + 1];
    y[2 * k] = re * c + im * s;
    y[2 * k + 1] = im * c - re * s;
  }
}

}  // namespace

DeclipperSubStage::DeclipperSubStage()
    : raw(kRowSize),
      unwindowed(kRowSize),
      output(kRowSize),
      incoming_copy(kRowSize),
      incoming_copy_2(kRowSize),
      temp(kRowSize),
      marks(kMaxSize),
      keep(kMaxSize, 1),
      upper_veil(kMaxSize),
      lower_veil(kMaxSize),
      buffer_y(kMaxSize + 16),
      buffer_x(kMaxSize + 16),
      gap_starts_(kMaxSize / 2),
      gap_lengths_(kMaxSize / 2),
      gap_cosine_weights_(kMaxSize / 2),
      gap_fades_made_(kMaxSize / 2),
      gap_offsets_left_(kMaxSize / 2),
      gap_offsets_right_(kMaxSize / 2),
      gap_forms_(kMaxSize / 2),
      gap_fades_wanted_(kMaxSize / 2),
      gap_fades_(4 * static_cast<size_t>(kMaxSize)),
      gap_bounds_(kMaxSize),
      magnitudes_(kMaxSize / 2 + 1),
      excess_(kHistogramBins),
      window_max_(kHistogramBins),
      excess_sums_(kHistogramBins),
      short_bins_(kMaxSize),
      history_bins_(kMaxSize),
      level_counts_(2 * kHistogramBins),
      positive_histogram_(kHistogramBins),
      negative_histogram_(kHistogramBins),
      history_(static_cast<size_t>(kHistorySlots) * kHistoryBins),
      long_term_(kHistoryBins),
      trial_in_phase_(kMaxSize + 16),
      trial_quadrature_(kMaxSize + 16),
      frame_output_(kMaxSize),
      sine_window_(kDeclipSineLength) {
  for (int32_t i = 0; i < kDeclipSineLength; ++i) {
    sine_window_[i] = static_cast<float>(std::sin(std::numbers::pi * (i + 0.5) / kDeclipSineLength));
  }
}

void DeclipperSubStage::set_fft_order(int32_t order) {
  order_ = std::clamp(order, 8, 12);
  n_ = 1 << order_;
  history_length_ = kHistorySlots / std::max(1, n_ / 512);
  history_index_ = 0;
  history_full_ = false;
  smoothed_tilt_ = 0.0f;
  first_measurement_ = true;
  std::fill(long_term_.begin(), long_term_.end(), 0);
  std::fill(history_.begin(), history_.end(), 0);
}

void DeclipperSubStage::process_block() {
  measure_tops();
  const bool marking = find_tilt_and_rotate();
  const ClipLevels levels = estimate_levels();
  std::fill_n(marks.begin(), n_, 0);
  mark_runs(levels, marking);
  check_runs(levels);
  apply_thresholds(levels, marking);
  apply_veil();
  mark_hard_clip(marking);
  mark_repair_region();
  repaired = finish_channel_spectral();
}

// ---- The frame's tops ----

namespace {

// A top held by this many central samples is one value recurring, not a
// peak met by chance; a run of this many consecutive samples at it is a cut.
constexpr int32_t kRecurringTop = 4;
constexpr int32_t kCutRun = 3;
// A smooth top that rounds to one word three samples running falls by less
// than a word from its peak to the samples beside it, so less than nine words
// at the second sample past the run (ten with the rounding); the wave beyond
// a cut falls by its slope each sample.
constexpr float kSmoothTopFall = 16.0f;

}  // namespace

void DeclipperSubStage::measure_tops() {
  const int32_t n = n_;
  const float* x = unwindowed.data();
  float high = 0.0f;
  float low = 0.0f;
  for (int32_t k = 32; k < n - 32; ++k) {
    high = std::max(high, x[k]);
    low = std::min(low, x[k]);
  }
  for (int32_t side = 0; side < 2; ++side) {
    FrameTop& top = tops_[side];
    top = {};
    const float level = side == 0 ? high : -low;
    if (!(level > 0.0f)) continue;
    // x is the block plane times A times 1 / A: equal words come back within
    // a few millionths of their size.
    top.level = level;
    top.tolerance = std::max(1.0f / 64.0f, level * 3.8e-6f);
    const float floor = level - top.tolerance;
    const float sign = side == 0 ? 1.0f : -1.0f;
    int32_t run = 0;
    for (int32_t k = 32; k < n - 32; ++k) {
      if (sign * x[k] >= floor) {
        ++top.count;
        top.longest_run = std::max(top.longest_run, ++run);
        continue;
      }
      // The run held k - run .. k - 1; the loop bounds keep both flanks in
      // the frame.
      if (run >= kCutRun && sign * x[k + 1] < level - kSmoothTopFall &&
          sign * x[k - run - 2] < level - kSmoothTopFall) {
        top.steep_cut = true;
      }
      run = 0;
    }
  }
}

bool DeclipperSubStage::hard_clipped(int32_t side) const {
  return tops_[side].count >= kRecurringTop && tops_[side].longest_run >= kCutRun;
}

bool DeclipperSubStage::periodic_top(int32_t side) const {
  return tops_[side].count >= kRecurringTop && tops_[side].longest_run < kCutRun;
}

bool DeclipperSubStage::steep_cut(int32_t side) const { return hard_clipped(side) && tops_[side].steep_cut; }

// A cut that left its samples at one exact value was the last change to the
// audio: every sample below it on that side is the programme's own, however
// close to the cut it lies, and rebuilding it only loses what it tells of the
// peak (dense music cut at 0.85 of its peak had a third of some gaps made of
// such samples, and its repair came out 3 dB further from the uncut music).
// A steep-flanked cut marks its own samples whatever the level histograms
// show: a handful of cut samples in a frame makes no spike there (music cut
// at 0.85 of its peak lost 24 samples, most of them in frames without one,
// and came out 0.1 dB closer to the uncut music instead of 3.6 dB). Not for
// analog input: its gaps take a sample more either side, the true samples
// beside an exact cut, and settings with it came out up to 5 dB further from
// the uncut music when these cuts were rebuilt too.
void DeclipperSubStage::mark_hard_clip(bool marking) {
  const bool high = hard_clipped(0);
  const bool low = hard_clipped(1);
  if (!high && !low) return;
  const bool adding = marking && settings.analog_input == 0;
  const bool add_high = adding && steep_cut(0);
  const bool add_low = adding && steep_cut(1);
  const float* x = unwindowed.data();
  int32_t* mark = marks.data();
  const float high_floor = tops_[0].level - tops_[0].tolerance;
  const float low_floor = tops_[1].level - tops_[1].tolerance;
  for (int32_t k = 0; k < n_; ++k) {
    if (high && mark[k] == 1 && !(x[k] >= high_floor)) mark[k] = 0;
    if (low && mark[k] == 2 && !(-x[k] >= low_floor)) mark[k] = 0;
  }
  // Only the central samples were measured; the next frame holds the rest.
  for (int32_t k = 32; k < n_ - 32; ++k) {
    if (add_high && x[k] >= high_floor) mark[k] = 1;
    if (add_low && -x[k] >= low_floor) mark[k] = 2;
  }
}

// ---- Tilt search and phase rotation ----

// A trial turns every bin but DC and Nyquist by the tilt's angle; its inverse
// is then c x (the bins' inverse) + s x (their inverse turned by a quarter)
// + (the DC and Nyquist part), so two transforms serve every trial.
void DeclipperSubStage::prepare_trials() {
  const int32_t n = n_;
  const float* x = buffer_x.data();
  float* a = trial_in_phase_.data();
  float* b = trial_quadrature_.data();
  a[0] = a[1] = b[0] = b[1] = 0.0f;
  a[n] = a[n + 1] = b[n] = b[n + 1] = 0.0f;
  for (int32_t k = 1; k < n / 2; ++k) {
    a[2 * k] = x[2 * k];
    a[2 * k + 1] = x[2 * k + 1];
    b[2 * k] = x[2 * k + 1];
    b[2 * k + 1] = -x[2 * k];
  }
  fft_inverse_in_place(a, fft_spec(order_), fft_work);
  fft_inverse_in_place(b, fft_spec(order_), fft_work);
  const float scale = 1.0f / static_cast<float>(n);
  trial_even_ = (x[0] + x[n]) * scale;
  trial_odd_ = (x[0] - x[n]) * scale;
}

void DeclipperSubStage::append_trial(float tilt, int32_t* count) {
  const int32_t n = n_;
  const float c = std::cos(kDeclipPi * tilt);
  const float s = std::sin(kDeclipPi * tilt);
  float hi = 0.0f;
  float lo = 0.0f;
  declip_trial_extremes(trial_in_phase_.data(), trial_quadrature_.data(), 32, n - 32, c, s, trial_even_, trial_odd_,
                        &hi, &lo);
  trials_[*count] = {tilt, hi - lo, hi, lo};
  ++*count;
}

// Searches the tilt of the flattest peaks; returns whether marking is allowed
// and leaves the rotation tilt in *tilt.
bool DeclipperSubStage::search_tilt(float* tilt) {
  const DeclipperSettings& s = settings;
  const float tilt_min = s.tilt_minimum_level;
  const float tilt_max = s.tilt_maximum_level;
  const float floor_level = s.not_clipped_below;
  const float half = (tilt_max - tilt_min) * 0.5f;
  const float centre = (tilt_max + tilt_min) * 0.5f;
  const double steps_real = std::log(std::max(1.0, 720.0 * static_cast<double>(half))) * 1.4426950408889634;
  const int32_t steps = std::isfinite(steps_real) ? std::clamp(static_cast<int32_t>(std::min(steps_real, 28.0)), 0, 28) : 0;

  int32_t count = 0;
  append_trial(centre, &count);
  bool peaks_present = true;
  float current = centre;
  float best_spread = 0.0f;
  float step = half;
  for (int32_t r = 1; r <= steps; ++r) {
    append_trial(current - step, &count);
    append_trial(current + step, &count);
    step *= 0.5f;
    float best = 131072.0f;
    int32_t best_index = -1;
    for (int32_t i = 0; i < count; ++i) {
      if (trials_[i].peak_to_peak < best) {
        best = trials_[i].peak_to_peak;
        best_index = i;
        if (!(trials_[i].highest >= floor_level || trials_[i].lowest <= -floor_level)) peaks_present = false;
      }
    }
    current = best_index >= 0 ? trials_[best_index].tilt : 0.0f;
    best_spread = best;
  }

  // Side test: a true minimum rises on both sides.
  append_trial(current - 0.25f, &count);
  append_trial(current + 0.25f, &count);
  float rise_sum = 0.0f;
  bool true_minimum = true;
  for (int32_t side = count - 2; side < count; ++side) {
    const float q = trials_[side].peak_to_peak;
    if (q <= 1.1f * best_spread) {
      peaks_present = false;
    } else {
      rise_sum += (q + 1.0f) / (best_spread + 1.0f) - 1.0f;
    }
    if (!(q > best_spread)) true_minimum = false;
  }
  const float confidence = std::min(1.0f, rise_sum / 2.0f);
  const bool marking = true_minimum || !s.only_if_tilt_known;

  // Shape test over the trials in tilt order.
  for (int32_t i = 0; i < count; ++i) {
    int32_t smallest = i;
    for (int32_t j = i + 1; j < count; ++j) {
      if (trials_[j].tilt < trials_[smallest].tilt) smallest = j;
    }
    std::swap(trials_[i], trials_[smallest]);
  }
  float valley = 0.0f;
  float crest = 0.0f;
  bool high_rise = false;
  bool high_fall_after_rise = false;
  bool low_fall = false;
  bool low_rise_after_fall = false;
  for (int32_t i = 1; i < count; ++i) {
    const TiltRecord& a = trials_[i - 1];
    const TiltRecord& b = trials_[i];
    if (b.highest < a.highest) {
      valley = b.tilt;
      if (high_rise) high_fall_after_rise = true;
    } else if (b.highest > a.highest) {
      high_rise = true;
    }
    if (b.lowest > a.lowest) {
      crest = b.tilt;
      if (low_fall) low_rise_after_fall = true;
    } else if (b.lowest < a.lowest) {
      low_fall = true;
    }
  }
  if (high_rise && !high_fall_after_rise && std::fabs(current - valley) > 0.03f) peaks_present = false;
  if (low_fall && !low_rise_after_fall && std::fabs(current - crest) > 0.03f) peaks_present = false;
  if (current >= tilt_max || current <= tilt_min) peaks_present = false;
  // The flattest peaks of unclipped music fall at any tilt. Taken for a
  // measurement, such a tilt turns the clipped tops of the frames after it
  // into slopes that no histogram spike shows, for as long as the slow drift
  // back takes; so only a frame whose peaks, turned by the tilt found, pile up
  // as clipping leaves them measures one.
  if (peaks_present && !turned_peaks_clipped(current)) peaks_present = false;

  // Smoothing towards the default between measurements. The sub-stage's hop
  // stays at the base default of 1024.
  const float drift = static_cast<float>(n_ - 1024) * s.tilt_max_adjustment * 2.4414062e-6f;
  const float relaxed = (1.0f - drift) * smoothed_tilt_ + drift * s.tilt_default_level;
  if (!peaks_present) {
    smoothed_tilt_ = relaxed;
  } else if (first_measurement_) {
    smoothed_tilt_ = current;
    first_measurement_ = false;
  } else {
    float m = std::min(current, relaxed + s.tilt_max_adjustment);
    m = std::max(m, relaxed - s.tilt_max_adjustment);
    smoothed_tilt_ = confidence * m + (1.0f - confidence) * relaxed;
  }
  *tilt = smoothed_tilt_;
  return marking;
}

bool DeclipperSubStage::turned_peaks_clipped(float tilt) {
  const int32_t n = n_;
  const float c = std::cos(kDeclipPi * tilt);
  const float s = std::sin(kDeclipPi * tilt);
  const float* a = trial_in_phase_.data();
  const float* b = trial_quadrature_.data();
  float* y = buffer_y.data();
  for (int32_t t = 32; t < n - 32; t += 2) {
    y[t] = c * a[t] + s * b[t] + trial_even_;
    y[t + 1] = c * a[t + 1] + s * b[t + 1] + trial_odd_;
  }
  build_frame_histograms(y, histogram_width());
  return find_clip_spike(positive_histogram_.data()) != 0 || find_clip_spike(negative_histogram_.data()) != 0;
}

bool DeclipperSubStage::find_tilt_and_rotate() {
  const int32_t n = n_;
  std::copy_n(unwindowed.data(), n, buffer_x.data());
  fft_forward_in_place(buffer_x.data(), fft_spec(order_), fft_work);
  float tilt = settings.tilt_default_level;
  bool marking = true;
  if (settings.tilt_detection_enabled) {
    prepare_trials();
    marking = search_tilt(&tilt);
  } else {
    smoothed_tilt_ = tilt;
  }
  // Unlike the trials, the final rotation turns the Nyquist bin as well.
  const float c = std::cos(kDeclipPi * tilt);
  const float s = std::sin(kDeclipPi * tilt);
  float* y = buffer_y.data();
  const float* x = buffer_x.data();
  y[0] = x[0];
  y[1] = x[1];
  declip_rotate_bins(x, y, 1, n / 2 + 1, c, s);
  fft_inverse_in_place(y, fft_spec(order_), fft_work);
  return marking;
}

// ---- Clip levels ----

namespace {

// Per sample of y[0 .. count - 1], its bin of the two-sided short-term
// histogram, trunc(y / width) held to -639 .. 639 and offset by 639, and its
// history bin, trunc(y / 64) held to -640 .. 639 and offset by 640. Holding
// before or after the truncation gives the same bin, and y / 64 is exact where
// its integer part is not 0. Each max names its bound first, so that NaN takes
// the lowest bin as float_index sends it to its lowest value. Plain float
// steps, so the loop runs in vector lanes; the AVX2 build runs eight samples
// to a vector, the integer offsets included.
[[gnu::always_inline]] inline void declip_sample_bins_body(const float* y, int32_t count, float inverse_width,
                                                           int32_t* short_bins, int32_t* history_bins) {
  for (int32_t i = 0; i < count; ++i) {
    const float level = std::min(639.0f, std::max(-639.0f, y[i] * inverse_width));
    const float history = std::min(639.0f, std::max(-640.0f, y[i] * 0.015625f));
    short_bins[i] = static_cast<int32_t>(level) + 639;
    history_bins[i] = static_cast<int32_t>(history) + 640;
  }
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void declip_sample_bins_avx2(const float* y, int32_t count, float inverse_width,
                                                     int32_t* short_bins, int32_t* history_bins) {
  declip_sample_bins_body(y, count, inverse_width, short_bins, history_bins);
}
#endif

void declip_sample_bins(const float* y, int32_t count, float inverse_width, int32_t* short_bins,
                        int32_t* history_bins) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && vector_width() >= 256) {
    declip_sample_bins_avx2(y, count, inverse_width, short_bins, history_bins);
    return;
  }
#endif
  declip_sample_bins_body(y, count, inverse_width, short_bins, history_bins);
}

}  // namespace

void DeclipperSubStage::update_history() {
  int32_t* slot = history_.data() + static_cast<size_t>(history_index_) * kHistoryBins;
  int32_t* long_term = long_term_.data();
  if (history_full_) {
    for (int32_t b = 0; b < kHistoryBins; ++b) long_term[b] -= slot[b];
    std::fill_n(slot, kHistoryBins, 0);
  }
  // The count and the bins in locals: the counts' stores could alias them.
  const int32_t* bins = history_bins_.data();
  const int32_t count = n_ - 64;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t bin = bins[i];
    ++slot[bin];
    ++long_term[bin];
  }
}

namespace {

// Level above which more than `discard` counts of a two-sided histogram lie,
// for each polarity.
void declip_percentile_levels(const int32_t* histogram, int32_t discard, int32_t* negative, int32_t* positive) {
  int64_t sum = 0;
  *negative = 0;
  for (int32_t i = 0; i < 640; ++i) {
    sum += histogram[i];
    if (sum > discard) {
      *negative = 40960 - 64 * i;
      break;
    }
  }
  sum = 0;
  *positive = 0;
  for (int32_t i = 1279; i >= 640; --i) {
    sum += histogram[i];
    if (sum > discard) {
      *positive = 64 * i - 40960;
      break;
    }
  }
}

}  // namespace

namespace {

// Each count above its floor, the running minimum from bin 15 on of the
// largest count of the 17 bins up to each bin (and 0). The window maximum
// comes from windows of 2, 4, 8 and 16 bins built from the halves before,
// then the bin 16 back; a window that would start before bin 0 starts there.
// Integer steps, the same in every build; the AVX2 build runs eight bins to a
// vector.
template <bool kWide>
[[gnu::always_inline]] inline void declip_spike_excess_body(const int32_t* h, int32_t* excess, int32_t* widened) {
  constexpr int32_t kBins = DeclipperSubStage::kHistogramBins;
  int32_t* from = excess;
  int32_t* to = widened;
  for (int32_t i = 0; i < kBins; ++i) from[i] = std::max(0, h[i]);
  for (int32_t span = 1; span <= 8; span *= 2) {
    for (int32_t i = 0; i < span; ++i) to[i] = from[i];
    for (int32_t i = span; i < kBins; ++i) to[i] = std::max(from[i], from[i - span]);
    std::swap(from, to);
  }
  // Four rounds leave the 16-bin maxima in `excess`.
  for (int32_t i = 0; i < 16; ++i) widened[i] = excess[i];
  for (int32_t i = 16; i < kBins; ++i) widened[i] = std::max(excess[i], h[i - 16]);
  int32_t floor = 0;
  for (int32_t i = 0; i < kBins; ++i) {
    floor = i <= 15 ? widened[i] : std::min(floor, widened[i]);
    excess[i] = floor;
  }
  for (int32_t i = 0; i < kBins; ++i) excess[i] = std::max(0, h[i] - excess[i]);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void declip_spike_excess_avx2(const int32_t* h, int32_t* excess, int32_t* widened) {
  declip_spike_excess_body<true>(h, excess, widened);
}
#endif

void declip_spike_excess(const int32_t* h, int32_t* excess, int32_t* widened) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && vector_width() >= 256) {
    declip_spike_excess_avx2(h, excess, widened);
    return;
  }
#endif
  declip_spike_excess_body<false>(h, excess, widened);
}

}  // namespace

int32_t DeclipperSubStage::find_clip_spike(const int32_t* h) {
  int32_t* excess = excess_.data();
  declip_spike_excess(h, excess, window_max_.data());
  // Clipping piles the samples up at the outermost level it lets through, in
  // a bin or three that stand far above the counts just below them. A steady
  // tone's peaks and dips pile up too, at every level they turn at, but with
  // more samples beyond them, or, at the tone's top, with no more than about
  // eight times the mean count of the four bins below (its shoulder). The
  // spike is the first bin of the largest excess among the bins with no more
  // samples beyond them than in them and three bins holding more than three
  // times the shoulder's four (twelve times its mean) and eight more, which
  // keeps the few peaks of a short frame from passing by chance; 0 when there
  // is none.
  int32_t peak = 0;
  int32_t largest = 0;
  int64_t beyond = 0;  // the counts from bin i + 3 up
  for (int32_t i = kHistogramBins - 1; i > 0; --i) {
    if (i + 3 < kHistogramBins) beyond += h[i + 3];
    if (excess[i] <= 0 || excess[i] < largest || excess[i] < beyond) continue;
    int64_t pile = 0;
    for (int32_t j = i; j < std::min(i + 3, kHistogramBins); ++j) pile += h[j];
    int64_t shoulder = 0;
    for (int32_t j = std::max(1, i - 6); j <= i - 3; ++j) shoulder += h[j];
    if (pile <= 3 * shoulder + 8) continue;
    largest = excess[i];
    peak = i;
  }
  return peak;
}

bool DeclipperSubStage::histogram_clip_levels(const int32_t* h, int32_t width, int32_t* plain, int32_t* refined) {
  const int32_t peak = std::min(find_clip_spike(h), 637);
  const int32_t* excess = excess_.data();
  int32_t edge = 639;
  if (peak != 0 && excess[peak] + excess[peak + 1] + excess[peak + 2] != 0) {
    for (int32_t i = peak - 1; i >= 0; --i) {
      if (excess[i] + excess[i + 1] + excess[i + 2] == 0) {
        edge = i + 3;
        break;
      }
    }
  }
  *plain = edge * width;
  // Mirror the far end of the spike around its median. The counts are never
  // negative, so the running sum from c rises with j: the median is the bin
  // before the first whose running sum reaches half the total (none when that
  // is bin c), and the last bin holding counts is the same for every c it is
  // not below.
  int64_t* sums = excess_sums_.data();
  int64_t running = 0;
  int32_t last_counted = -1;
  for (int32_t j = 0; j < kHistogramBins; ++j) {
    running += excess[j];
    sums[j] = running;
    if (excess[j] > 0) last_counted = j;
  }
  int32_t c = edge;
  for (int32_t round = 0; round < 4; ++round) {
    const int64_t before = c > 0 ? sums[c - 1] : 0;
    const int64_t half = (sums[kHistogramBins - 1] - before) / 2;
    const int32_t reaching =
        static_cast<int32_t>(std::lower_bound(sums + c, sums + kHistogramBins, before + half) - sums);
    const int32_t median = reaching > c ? reaching - 1 : 0;
    const int32_t last = last_counted >= c ? last_counted : 0;
    c = std::max(edge, 2 * median - last);
  }
  *refined = width * std::max(edge, c);
  return edge < 639;
}

int32_t DeclipperSubStage::histogram_width() const {
  return frame_peak >= 16384 ? 64 : frame_peak >= 8192 ? 32 : 16;
}

void DeclipperSubStage::build_frame_histograms(const float* y, int32_t width) {
  const int32_t n = n_;
  // One two-sided count of trunc(y / width) per level from -639 to 639 gives
  // both one-sided histograms: each holds its own side and counts the other
  // side and 0 in its bin 0.
  const float inverse_width = 1.0f / static_cast<float>(width);
  declip_sample_bins(y + 32, n - 64, inverse_width, short_bins_.data(), history_bins_.data());
  int32_t* counts = level_counts_.data();
  std::fill_n(counts, 2 * kHistogramBins - 1, 0);
  for (int32_t i = 0; i < n - 64; ++i) ++counts[short_bins_[i]];
  int32_t* positive = positive_histogram_.data();
  int32_t* negative = negative_histogram_.data();
  int32_t at_most_zero = 0;
  int32_t at_least_zero = 0;
  for (int32_t j = 0; j < kHistogramBins; ++j) {
    at_most_zero += counts[j];
    at_least_zero += counts[kHistogramBins - 1 + j];
  }
  positive[0] = at_most_zero;
  negative[0] = at_least_zero;
  for (int32_t j = 1; j < kHistogramBins; ++j) {
    positive[j] = counts[kHistogramBins - 1 + j];
    negative[j] = counts[kHistogramBins - 1 - j];
  }
}

DeclipperSubStage::ClipLevels DeclipperSubStage::estimate_levels() {
  const DeclipperSettings& s = settings;
  const int32_t n = n_;
  const int32_t width = histogram_width();
  build_frame_histograms(buffer_y.data(), width);
  update_history();

  const int32_t* slot = history_.data() + static_cast<size_t>(history_index_) * kHistoryBins;
  const int32_t discard_long = float_index(
      static_cast<float>(n - 64) * static_cast<float>(history_length_) * 0.01f * s.peak_removal_long_term, 0,
      1 << 30);
  const int32_t discard_short = float_index(s.peak_removal_short_term * 40.96f, 0, 1 << 30);
  int32_t neg_long = 0, pos_long = 0, neg_short = 0, pos_short = 0;
  declip_percentile_levels(long_term_.data(), discard_long, &neg_long, &pos_long);
  declip_percentile_levels(slot, discard_short, &neg_short, &pos_short);
  if (++history_index_ >= history_length_) {
    history_index_ = 0;
    history_full_ = true;
  }
  const float pos_level = static_cast<float>(std::max(pos_long, pos_short) - 2);
  const float neg_level = static_cast<float>(std::max(neg_long, neg_short) - 2);

  ClipLevels l;
  const float f = s.not_clipped_below - 1.0f;
  l.definite_pos = std::max(s.definitely_clipped_below * pos_level, f);
  l.definite_neg = std::max(s.definitely_clipped_below * neg_level, f);
  l.probable_pos = std::max(s.probably_clipped_below * pos_level, f);
  l.probable_neg = std::max(s.probably_clipped_below * neg_level, f);
  l.possible_pos = std::max(s.maybe_clipped_below * pos_level, f);
  l.possible_neg = std::max(s.maybe_clipped_below * neg_level, f);

  const bool dynamic = s.raise_probably_clipped_level || s.raise_maybe_clipped_level;
  const int32_t mode = s.declip_if_type;
  int32_t plain_pos_s = 0, refined_pos_s = 0, plain_neg_s = 0, refined_neg_s = 0;
  int32_t plain_pos_l = 0, refined_pos_l = 0, plain_neg_l = 0, refined_neg_l = 0;
  bool spike_pos_s = false, spike_neg_s = false, spike_pos_l = false, spike_neg_l = false;
  // A periodic waveform's own top recurs every period and piles up in one
  // bin, however steady the tone: it is no clip spike.
  const bool periodic_pos = periodic_top(0);
  const bool periodic_neg = periodic_top(1);
  const auto no_spike = [](int32_t w, int32_t* plain, int32_t* refined, bool* spike) {
    *plain = *refined = 639 * w;
    *spike = false;
  };
  if (!(mode == 2 && !dynamic)) {
    spike_pos_s = histogram_clip_levels(positive_histogram_.data(), width, &plain_pos_s, &refined_pos_s);
    spike_neg_s = histogram_clip_levels(negative_histogram_.data(), width, &plain_neg_s, &refined_neg_s);
    if (periodic_pos) no_spike(width, &plain_pos_s, &refined_pos_s, &spike_pos_s);
    if (periodic_neg) no_spike(width, &plain_neg_s, &refined_neg_s, &spike_neg_s);
  }
  if (!(mode == 1 && !dynamic)) {
    for (int32_t j = 0; j < kHistogramBins; ++j) {
      positive_histogram_[j] = long_term_[640 + j];
      negative_histogram_[j] = long_term_[640 - j];
    }
    spike_pos_l = histogram_clip_levels(positive_histogram_.data(), 64, &plain_pos_l, &refined_pos_l);
    spike_neg_l = histogram_clip_levels(negative_histogram_.data(), 64, &plain_neg_l, &refined_neg_l);
    if (periodic_pos) no_spike(64, &plain_pos_l, &refined_pos_l, &spike_pos_l);
    if (periodic_neg) no_spike(64, &plain_neg_l, &refined_neg_l, &spike_neg_l);
  }
  const bool symmetric = s.only_if_histogram_symmetrical != 0;
  const int32_t edge_pos_s = symmetric ? refined_pos_s : plain_pos_s;
  const int32_t edge_neg_s = symmetric ? refined_neg_s : plain_neg_s;
  const int32_t edge_pos_l = symmetric ? refined_pos_l : plain_pos_l;
  const int32_t edge_neg_l = symmetric ? refined_neg_l : plain_neg_l;
  if (s.raise_probably_clipped_level) {
    l.probable_pos = std::max({l.probable_pos, static_cast<float>(refined_pos_s), static_cast<float>(refined_pos_l)});
    l.probable_neg = std::max({l.probable_neg, static_cast<float>(refined_neg_s), static_cast<float>(refined_neg_l)});
  }
  l.possible2_pos = l.possible_pos;
  l.possible2_neg = l.possible_neg;
  if (s.raise_maybe_clipped_level) {
    l.possible2_pos = std::max(l.possible_pos, static_cast<float>(std::min(plain_pos_s, plain_pos_l)));
    l.possible2_neg = std::max(l.possible_neg, static_cast<float>(std::min(plain_neg_s, plain_neg_l)));
  }
  switch (mode) {
    case 1:
      l.clip_pos = edge_pos_s;
      l.clip_neg = edge_neg_s;
      break;
    case 2:
      l.clip_pos = edge_pos_l;
      l.clip_neg = edge_neg_l;
      break;
    case 3:
      l.clip_pos = std::min(edge_pos_s, edge_pos_l);
      l.clip_neg = std::min(edge_neg_s, edge_neg_l);
      break;
    case 4:
      l.clip_pos = std::max(float_index(static_cast<float>(edge_pos_l) * s.type4_long_term_margin, -(1 << 30), 1 << 30),
                            edge_pos_s);
      l.clip_neg = std::max(float_index(static_cast<float>(edge_neg_l) * s.type4_long_term_margin, -(1 << 30), 1 << 30),
                            edge_neg_s);
      break;
    default:
      break;
  }
  // A side whose histograms the mode reads show no clip spike was not clipped:
  // its loudest samples are the programme's own peaks, whatever their level,
  // and none is definitely clipped. Otherwise every steady tone would have its
  // peaks rebuilt, by an amount that moves with where they fall in the block.
  if (mode >= 1 && mode <= 4) {
    const bool clipped_pos = mode == 1 ? spike_pos_s : mode == 2 ? spike_pos_l : spike_pos_s || spike_pos_l;
    const bool clipped_neg = mode == 1 ? spike_neg_s : mode == 2 ? spike_neg_l : spike_neg_s || spike_neg_l;
    if (!clipped_pos) l.definite_pos = std::numeric_limits<float>::infinity();
    if (!clipped_neg) l.definite_neg = std::numeric_limits<float>::infinity();
  }
  return l;
}

// ---- Marking ----

void DeclipperSubStage::mark_runs(const ClipLevels& l, bool marking) {
  if (!marking) return;
  const int32_t n = n_;
  const float* y = buffer_y.data();
  int32_t* mark = marks.data();
  const float clip_pos = static_cast<float>(l.clip_pos);
  const float clip_neg = static_cast<float>(l.clip_neg);
  int32_t last = 0;
  float value = 0.0f;
  float lo = 32767.0f;
  float hi = -32768.0f;
  int32_t k = 0;
  const float below = -l.possible_neg;
  while (k < n) {
    // A stretch between both possible levels only clears the run's value.
    if (k + 8 <= n && declip_between(y + k, below, l.possible_pos)) {
      value = 0.0f;
      k += 8;
      continue;
    }
    while (k < n && y[k] >= l.possible_pos) {
      if (y[k] >= clip_pos) {
        if (value >= l.possible_pos && lo >= l.possible_pos && last + 1 < k) std::fill(mark + last + 1, mark + k, 1);
        mark[k] = 1;
        last = k;
        value = lo = hi = y[k];
      } else {
        lo = std::min(lo, y[k]);
        hi = std::max(hi, y[k]);
      }
      ++k;
    }
    if (k >= n) break;
    if (y[k] <= -l.possible_neg) {
      if (y[k] <= -clip_neg) {
        if (value <= -l.possible_neg && hi <= -l.possible_neg && last + 1 < k) std::fill(mark + last + 1, mark + k, 2);
        mark[k] = 2;
        last = k;
        value = lo = hi = y[k];
      } else {
        lo = std::min(lo, y[k]);
        hi = std::max(hi, y[k]);
      }
    } else {
      value = 0.0f;
    }
    ++k;
  }
}

void DeclipperSubStage::check_positive_run(int32_t start, int32_t end, float probable) {
  const int32_t length = end - start;
  if (length < 2) return;
  const float* y = buffer_y.data();
  const int32_t h1 = length / 2;
  const int32_t mid = start + h1;
  float m1 = -32768.0f;
  int32_t i1 = 0;
  for (int32_t j = start; j < mid; ++j) {
    if (y[j] > m1) {
      m1 = y[j];
      i1 = j - start;
    }
  }
  float m2 = -32768.0f;
  int32_t i2 = 0;
  for (int32_t j = mid; j < end; ++j) {
    if (y[j] > m2) {
      m2 = y[j];
      i2 = j - mid;
    }
  }
  const int32_t d = std::max(1, i2 + h1 - i1);
  const float slope = (m2 - m1) / static_cast<float>(d);
  const float flat = slope * std::min(1.0f, static_cast<float>(length) / 12.0f) *
                     std::min(1.0f, static_cast<float>(d) / (0.125f * static_cast<float>(length)));
  const float centre = std::max(m1 + static_cast<float>(h1 - i1) * slope, m2 - static_cast<float>(i2) * slope);
  const float a = centre - static_cast<float>(h1) * flat;
  const float tolerance = std::fabs(std::max(m1, m2)) * settings.straight_line_margin;
  for (int32_t j = 0; j < length; ++j) {
    if (y[start + j] < a - tolerance + static_cast<float>(j) * flat && y[start + j] < probable) marks[start + j] = 0;
  }
  if (!settings.short_term_margin_enabled) return;
  for (int32_t j = start; j < end; ++j) {
    const float u = y[j] * (1.0f + settings.short_term_margin);
    float left = 0.0f;
    for (int32_t i = std::max(0, j - 10); i < j; ++i) left = std::max(left, y[i]);
    float right = 0.0f;
    for (int32_t i = j; i < std::min(n_, j + 10); ++i) right = std::max(right, y[i]);
    if (left > u && right > u) marks[j] = 0;
  }
}

void DeclipperSubStage::check_negative_run(int32_t start, int32_t end, float probable) {
  const int32_t length = end - start;
  if (length < 2) return;
  const float* y = buffer_y.data();
  const int32_t h1 = length / 2;
  const int32_t mid = start + h1;
  float m1 = 32768.0f;
  int32_t i1 = 0;
  for (int32_t j = start; j < mid; ++j) {
    if (y[j] < m1) {
      m1 = y[j];
      i1 = j - start;
    }
  }
  float m2 = 32768.0f;
  int32_t i2 = 0;
  for (int32_t j = mid; j < end; ++j) {
    if (y[j] < m2) {
      m2 = y[j];
      i2 = j - mid;
    }
  }
  const int32_t d = std::max(1, i2 + h1 - i1);
  const float slope = (m2 - m1) / static_cast<float>(d);
  const float flat = slope * std::min(1.0f, static_cast<float>(d) / (0.125f * static_cast<float>(length)));
  const float centre = std::min(m1 + static_cast<float>(h1 - i1) * slope, m2 - static_cast<float>(i2) * slope);
  const float a = centre - static_cast<float>(h1) * flat;
  const float tolerance = std::fabs(std::min(m1, m2)) * settings.straight_line_margin;
  for (int32_t j = 0; j < length; ++j) {
    if (y[start + j] > a + tolerance + static_cast<float>(j) * flat && y[start + j] > -probable) marks[start + j] = 0;
  }
  if (!settings.short_term_margin_enabled) return;
  for (int32_t j = start; j < end; ++j) {
    const float u = y[j] * (1.0f + settings.short_term_margin);
    float left = 0.0f;
    for (int32_t i = std::max(0, j - 10); i < j; ++i) left = std::min(left, y[i]);
    float right = 0.0f;
    for (int32_t i = j; i < std::min(n_, j + 10); ++i) right = std::min(right, y[i]);
    if (left < u && right < u) marks[j] = 0;
  }
}

void DeclipperSubStage::check_runs(const ClipLevels& l) {
  int32_t positive_start = -1;
  int32_t negative_start = -1;
  for (int32_t k = 0; k < n_; ++k) {
    // Unmarked stretches outside a run change nothing.
    if (positive_start < 0 && negative_start < 0 && k + 8 <= n_ && declip_none_marked(marks.data() + k)) {
      k += 7;
      continue;
    }
    const int32_t m = marks[k];
    if (m == 1) {
      if (positive_start < 0) positive_start = k;
      if (negative_start >= 0) {
        check_negative_run(negative_start, k, l.probable_neg);
        negative_start = -1;
      }
    } else if (m == 2) {
      if (positive_start >= 0) {
        check_positive_run(positive_start, k, l.probable_pos);
        positive_start = -1;
      }
      if (negative_start < 0) negative_start = k;
    } else {
      if (positive_start >= 0) {
        check_positive_run(positive_start, k, l.probable_pos);
        positive_start = -1;
      }
      if (negative_start >= 0) {
        check_negative_run(negative_start, k, l.probable_neg);
        negative_start = -1;
      }
    }
  }
}

namespace {

// The marks set and cleared by the definite levels and the raised maybe
// levels, the plain loop's four steps per sample as selects; the AVX2 build
// runs eight samples to a vector.
template <bool kMarking, bool kDynamicMaybe>
[[gnu::always_inline]] inline void declip_threshold_marks_body(const float* y, int32_t* marks, int32_t n,
                                                               float definite_pos, float definite_neg,
                                                               float possible2_pos, float possible2_neg) {
  for (int32_t k = 0; k < n; ++k) {
    const float v = y[k];
    int32_t m = marks[k];
    if constexpr (kMarking) m = v >= definite_pos ? 1 : m;
    if constexpr (kDynamicMaybe) m = v > 0.0f && v < possible2_pos ? 0 : m;
    if constexpr (kMarking) m = v <= -definite_neg ? 2 : m;
    if constexpr (kDynamicMaybe) m = v > -possible2_neg && v < 0.0f ? 0 : m;
    marks[k] = m;
  }
}

#if defined(__x86_64__) || defined(__i386__)
template <bool kMarking, bool kDynamicMaybe>
[[gnu::target("avx2")]] void declip_threshold_marks_avx2(const float* y, int32_t* marks, int32_t n,
                                                         float definite_pos, float definite_neg, float possible2_pos,
                                                         float possible2_neg) {
  declip_threshold_marks_body<kMarking, kDynamicMaybe>(y, marks, n, definite_pos, definite_neg, possible2_pos,
                                                       possible2_neg);
}
#endif

template <bool kMarking, bool kDynamicMaybe>
void declip_threshold_marks(const float* y, int32_t* marks, int32_t n, float definite_pos, float definite_neg,
                            float possible2_pos, float possible2_neg) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && vector_width() >= 256) {
    declip_threshold_marks_avx2<kMarking, kDynamicMaybe>(y, marks, n, definite_pos, definite_neg, possible2_pos,
                                                         possible2_neg);
    return;
  }
#endif
  declip_threshold_marks_body<kMarking, kDynamicMaybe>(y, marks, n, definite_pos, definite_neg, possible2_pos,
                                                       possible2_neg);
}

}  // namespace

void DeclipperSubStage::apply_thresholds(const ClipLevels& l, bool marking) {
  const float* y = buffer_y.data();
  const bool dynamic_maybe = settings.raise_maybe_clipped_level != 0;
  const auto run = [&](auto kernel) {
    kernel(y, marks.data(), n_, l.definite_pos, l.definite_neg, l.possible2_pos, l.possible2_neg);
  };
  if (marking && dynamic_maybe) {
    run(declip_threshold_marks<true, true>);
  } else if (marking) {
    run(declip_threshold_marks<true, false>);
  } else if (dynamic_maybe) {
    run(declip_threshold_marks<false, true>);
  }
}

namespace {

// Peak hold in both directions that falls fast right after a new peak and
// slows to the normal speed over the recovery time; kUpper picks the side.
struct DeclipVeilChain {
  float level;
  float fall;  // gain per sample
};

// The next fall is min(g_normal, g + recovery_step) with g the spike gain
// after a new peak and the current fall otherwise: both candidates are worked
// out before the comparison decides, so that the fall's chain from sample to
// sample does not wait for it. `after_spike` is the spike gain's candidate.
template <bool kUpper>
inline float declip_veil_step(float sample, DeclipVeilChain& chain, float g_normal, float after_spike,
                              float recovery_step) {
  const float p = chain.level * chain.fall;
  const float relaxed = std::min(g_normal, chain.fall + recovery_step);
  const bool beyond = kUpper ? sample > p : sample < p;
  chain.level = beyond ? sample : p;
  chain.fall = beyond ? after_spike : relaxed;
  return chain.level;
}

// Both veils, forwards and then backwards over their own forward result. The
// upper and the lower chain are independent, so they run side by side.
void declip_veil_passes(const float* y, float* upper, float* lower, int32_t n, float g_normal, float g_spike,
                        float recovery_step) {
  const float after_spike = std::min(g_normal, g_spike + recovery_step);
  DeclipVeilChain high = {0.0f, g_normal};
  DeclipVeilChain low = {0.0f, g_normal};
  for (int32_t k = 0; k < n; ++k) {
    const float sample = y[k];
    upper[k] = declip_veil_step<true>(sample, high, g_normal, after_spike, recovery_step);
    lower[k] = declip_veil_step<false>(sample, low, g_normal, after_spike, recovery_step);
  }
  high = {upper[n - 1], g_normal};
  low = {lower[n - 1], g_normal};
  for (int32_t k = n - 1; k >= 0; --k) {
    upper[k] = declip_veil_step<true>(upper[k], high, g_normal, after_spike, recovery_step);
    lower[k] = declip_veil_step<false>(lower[k], low, g_normal, after_spike, recovery_step);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The constants of declip_veil_passes_avx, in all lanes.
struct DeclipVeilLanes {
  __m128 lower_sign;  // flips lane 1
  __m128 normal;
  __m128 after_spike;
  __m128 step;
};

// declip_veil_step of both chains; std::min(g_normal, x) is x < g_normal ? x
// : g_normal, as minps(x, g_normal) is.
[[gnu::target("avx"), gnu::always_inline]] inline void declip_veil_lanes_step(const DeclipVeilLanes& c,
                                                                            __m128 sample, __m128& level,
                                                                            __m128& fall) {
  const __m128 p = _mm_mul_ps(level, fall);
  const __m128 relaxed = _mm_min_ps(_mm_add_ps(fall, c.step), c.normal);
  const __m128 beyond = _mm_cmpgt_ps(sample, p);
  level = _mm_blendv_ps(p, sample, beyond);
  fall = _mm_blendv_ps(relaxed, c.after_spike, beyond);
}

[[gnu::target("avx"), gnu::always_inline]] inline void declip_veil_lanes_store(const DeclipVeilLanes& c, __m128 level,
                                                                             float* upper, float* lower) {
  const __m128 values = _mm_xor_ps(level, c.lower_sign);
  _mm_store_ss(upper, values);
  _mm_store_ss(lower, _mm_movehdup_ps(values));
}

[[gnu::target("avx"), gnu::always_inline]] inline __m128 declip_veil_lanes_load(const DeclipVeilLanes& c,
                                                                              const float* upper,
                                                                              const float* lower) {
  return _mm_xor_ps(_mm_insert_ps(_mm_load_ss(upper), _mm_load_ss(lower), 0x10), c.lower_sign);
}

// declip_veil_passes with the two chains side by side in one vector: the
// lower chain runs on the negated frame, so that its test is the upper one's
// and its values the negated ones, bit for bit (negation is exact, and the
// lower chain's start at +0 becomes -0).
[[gnu::target("avx")]] void declip_veil_passes_avx(const float* y, float* upper, float* lower, int32_t n,
                                                   float g_normal, float g_spike, float recovery_step) {
  const DeclipVeilLanes c = {_mm_setr_ps(0.0f, -0.0f, 0.0f, 0.0f), _mm_set1_ps(g_normal),
                             _mm_set1_ps(std::min(g_normal, g_spike + recovery_step)), _mm_set1_ps(recovery_step)};
  __m128 level = c.lower_sign;
  __m128 fall = c.normal;
  for (int32_t k = 0; k < n; ++k) {
    declip_veil_lanes_step(c, _mm_xor_ps(_mm_set1_ps(y[k]), c.lower_sign), level, fall);
    declip_veil_lanes_store(c, level, upper + k, lower + k);
  }
  level = declip_veil_lanes_load(c, upper + n - 1, lower + n - 1);
  fall = c.normal;
  for (int32_t k = n - 1; k >= 0; --k) {
    declip_veil_lanes_step(c, declip_veil_lanes_load(c, upper + k, lower + k), level, fall);
    declip_veil_lanes_store(c, level, upper + k, lower + k);
  }
}
#endif

// Clears the marks of the samples inside the veil's margin. Both tests on
// every sample, so that the loop runs in vector lanes; the AVX2 build runs
// eight samples to a vector.
[[gnu::always_inline]] inline void declip_clear_inside_veil_body(const float* y, const float* upper,
                                                                 const float* lower, float margin, int32_t n,
                                                                 int32_t* mark) {
  for (int32_t k = 0; k < n; ++k) {
    const bool inside = (margin * lower[k] < y[k]) & (y[k] < margin * upper[k]);
    mark[k] = inside ? 0 : mark[k];
  }
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void declip_clear_inside_veil_avx2(const float* y, const float* upper, const float* lower,
                                                           float margin, int32_t n, int32_t* mark) {
  declip_clear_inside_veil_body(y, upper, lower, margin, n, mark);
}
#endif

void declip_clear_inside_veil(const float* y, const float* upper, const float* lower, float margin, int32_t n,
                              int32_t* mark) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && vector_width() >= 256) {
    declip_clear_inside_veil_avx2(y, upper, lower, margin, n, mark);
    return;
  }
#endif
  declip_clear_inside_veil_body(y, upper, lower, margin, n, mark);
}

void declip_veil(const float* y, float* upper, float* lower, int32_t n, float g_normal, float g_spike,
                 float recovery_step) {
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) {
    declip_veil_passes_avx(y, upper, lower, n, g_normal, g_spike, recovery_step);
    return;
  }
#endif
  declip_veil_passes(y, upper, lower, n, g_normal, g_spike, recovery_step);
}

}  // namespace

void DeclipperSubStage::apply_veil() {
  const DeclipperSettings& s = settings;
  const int32_t n = n_;
  const double fs = sample_rate;
  const float g_normal = static_cast<float>(std::pow(std::pow(2.0, -s.veil_normal_down_speed / 6.0), 1000.0 / fs));
  const float g_spike = static_cast<float>(std::pow(std::pow(2.0, -s.veil_after_spike_down_speed / 6.0), 1000.0 / fs));
  const float recovery_step = (g_normal - g_spike) * static_cast<float>(1.0 / fs) /
                              std::max(0.001f * s.veil_speed_drop_reduction_time, 1e-10f);
  const float* y = buffer_y.data();
  float* upper = upper_veil.data();
  float* lower = lower_veil.data();
  declip_veil(y, upper, lower, n, g_normal, g_spike, recovery_step);
  declip_clear_inside_veil(y, upper, lower, s.veil_margin, n, marks.data());
}

// Every marked sample is rebuilt, and so is each sample within the mp3 radius
// of a run's ends that lies beyond the factor times the end's value. The
// clearing never depends on keep, so the marked samples are cleared first and
// the radii then visited from the marked samples alone.
void DeclipperSubStage::mark_repair_region() {
  const int32_t n = n_;
  const float* x = unwindowed.data();
  const int32_t* mark = marks.data();
  uint8_t* kept = keep.data();
  kept[0] = 1;
  kept[n - 1] = 1;
  for (int32_t i = 1; i < n - 1; ++i) kept[i] = mark[i] == 0 ? 1 : 0;
  float factor = settings.mp3_input ? settings.mp3_margin : 0.0f;
  if (!(factor >= 1e-7f)) factor = 1e-7f;
  const int32_t radius = std::clamp(settings.mp3_samples, 0, n);
  // Next to a hard cut nothing smeared the samples (mark_hard_clip):
  // its runs get no dirty area.
  const bool widened[3] = {false, !hard_clipped(0), !hard_clipped(1)};
  for (int32_t i = 1; i < n - 1; ++i) {
    if (i + 8 <= n - 1 && declip_none_marked(mark + i)) {
      i += 7;
      continue;
    }
    if (mark[i] != 1 && mark[i] != 2) continue;
    if (!widened[mark[i]]) continue;
    const float t = factor * x[i];
    const bool positive = x[i] > 0.0f;
    auto beyond = [&](int32_t j) { return positive ? x[j] >= t : x[j] <= t; };
    if (mark[i - 1] == 0) {
      for (int32_t j = std::max(4, i - radius); j < i; ++j) {
        if (beyond(j)) kept[j] = 0;
      }
    }
    if (mark[i + 1] == 0) {
      for (int32_t j = i + 1; j <= std::min(n - 4, i + radius); ++j) {
        if (beyond(j)) kept[j] = 0;
      }
    }
  }
}

// ---- Rebuild ----

int32_t DeclipperSubStage::prepare_keep() {
  const int32_t n = n_;
  int32_t trusted = 1;
  for (int32_t k = 32; k < n - 32; ++k) trusted += keep[k];
  if (settings.analog_input) {
    for (int32_t k = 0; k < n - 1; ++k) keep[k] = keep[k] & keep[k + 1];
    for (int32_t k = n - 1; k > 0; --k) keep[k] = keep[k] & keep[k - 1];
  }
  std::fill_n(keep.begin(), 16, 1);
  std::fill_n(keep.begin() + (n - 16), 16, 1);
  gap_count_ = 0;
  for (int32_t k = 0; k < n;) {
    if (k + 8 <= n && declip_all_kept(keep.data() + k)) {
      k += 8;
      continue;
    }
    if (keep[k]) {
      ++k;
      continue;
    }
    int32_t e = k;
    while (e < n && !keep[e]) ++e;
    gap_starts_[gap_count_] = k;
    gap_lengths_[gap_count_] = e - k;
    ++gap_count_;
    k = e;
  }
  return trusted;
}

void DeclipperSubStage::reconstruct(float* rho, float* gain_cap) {
  const DeclipperSettings& s = settings;
  const int32_t n = n_;
  const FftSpec* spec = fft_spec(order_);
  const int32_t trusted = prepare_keep();
  const float* c = window_c;
  float* x = buffer_x.data();
  float* out = output.data();
  const float* in = raw.data();

  const float peak = declip_product_peak(in, c, n, 1.0f);
  // The frame's complex half transform stays in `joined` for the first pass;
  // its split is the packed spectrum, with the bits of the in-place forward.
  const SplitTwiddles* split = fft_split_of(spec);
  float* joined = temp.data();
  std::copy_n(in, n, x);
  if (split) {
    fft_forward_unsplit_spoiling(x, joined, spec);
    split->split(joined, x);
  } else {
    fft_forward_in_place(x, spec, fft_work);
  }

  // Without a gap every pass keeps the frame as it is and finds no deviation,
  // and accept() finds nothing rebuilt to weigh against rho.
  const float centre_share = static_cast<float>(n - 64) / static_cast<float>(trusted);
  std::copy_n(in, n, out);
  if (gap_count_ == 0) {
    *rho = 0.0f;
    *gain_cap = iterations >= 0 ? std::max(1.0f + 1.0f / peak, centre_share) : 1.0f;
    return;
  }

  // Bass share: bassy frames need a larger change before a repair counts.
  const float fs = sample_rate > 0.0f ? sample_rate : 44100.0f;
  const int32_t k_lo = float_index(std::min(static_cast<float>(n / 2), 100.0f * static_cast<float>(n) / fs), 0, n / 2);
  const int32_t k_hi = float_index(std::min(static_cast<float>(n / 2), 5000.0f * static_cast<float>(n) / fs), 0, n / 2);
  auto energy = [x](int32_t from, int32_t to) {
    float e = 1.0f;
    for (int32_t k = from; k <= to; ++k) e += x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
    return e;
  };
  const float e_low = energy(0, k_lo);
  const float e_mid = energy(k_lo, k_hi);
  const float e_high = energy(k_hi, n / 2 - 1);
  const float bass = std::max(0.0f, e_low / (e_low + e_mid + e_high) - 0.4f);
  const float pt = s.resemblance_threshold;
  *rho = std::min(pt * (1.0f + 3.3333333f * bass), pt + 3.3333333f * bass);

  float* magnitude = magnitudes_.data();
  bin_magnitudes(x + 2, n / 2 - 1, magnitude);
  float largest = 1.0f;
  for (int32_t k = 0; k < n / 2 - 1; ++k) largest = std::max(largest, magnitude[k]);

  prepare_gap_bounds(peak);
  // The spectrum stays in the transforms' complex half form, and one pass
  // splits, shrinks and joins it (the bits of the three passes apart).
  const float inverse_scale = 1.0f / static_cast<float>(n);
  float deviation = 1.0f;
  float fraction = s.maximum_expected_distortion;
  float g = 1.0f;
  for (int32_t pass = 0; pass <= iterations; ++pass) {
    g = std::max(1.0f + deviation / peak, centre_share);
    // The shrink scale needs a threshold below the largest bin.
    const float used = fraction >= 0.0f ? (fraction < 0.99f ? fraction : 0.99f) : 0.0f;
    const float threshold = largest * used;
    const float scale = largest / (largest - threshold);
    fraction *= s.reduction_precision;
    const DeclipShrink shrink(threshold, scale, g);
    if (split) {
      split->split_change_join(pass == 0 ? joined : x, joined, inverse_scale, shrink);
      fft_inverse_joined(joined, x, spec);
    } else {
      for (int32_t k = 0; k <= n / 2; ++k) shrink(x[2 * k], x[2 * k + 1]);
      fft_inverse_in_place(x, spec, fft_work);
    }
    deviation = fill_gaps(x);
    if (pass < iterations) {
      if (split) {
        fft_forward_unsplit(out, x, spec);
      } else {
        fft_forward(out, x, spec, fft_work);
      }
    }
  }
  *gain_cap = g;
}

void DeclipperSubStage::prepare_gap_bounds(float peak) {
  float* bound = gap_bounds_.data();
  for (int32_t gap = 0; gap < gap_count_; ++gap) {
    const int32_t start = gap_starts_[gap];
    const int32_t end = start + gap_lengths_[gap];
    for (int32_t j = start; j < end; ++j) bound[j] = window_a[j] * settings.maximum_restored_peak * peak;
    gap_cosine_weights_[gap] = 0.5f - 0.5f * std::cos(kDeclipPi / static_cast<float>(gap_lengths_[gap] + 1));
    gap_fades_made_[gap] = 0;
  }
}

// The raised-cosine fade across a gap from its left offset to its right one,
// into its gap's samples of gap_fades_ row `form`: it starts one step in when
// the left anchor is the trusted neighbour (form bit 0) and ends one step short
// when the right anchor is the gap's last sample (form bit 1). Each form is
// worked out on first use in a frame; the passes then read it back.
void DeclipperSubStage::make_gap_fade(int32_t gap, int32_t form) {
  const int32_t start = gap_starts_[gap];
  const int32_t length = gap_lengths_[gap];
  float* fade = gap_fades_.data() + static_cast<size_t>(form) * kMaxSize + start;
  const int32_t first = form & 1;
  const int32_t count = std::max(length + first - (form >> 1), 1);
  const float step = 1.0f / static_cast<float>(count);
  float q = static_cast<float>(first) * step;
  for (int32_t i = 0; i < length; ++i) {
    fade[i] = 0.5f - 0.5f * std::cos(kDeclipPi * q);
    q += step;
  }
  gap_fades_made_[gap] |= 1 << form;
}

namespace {

// What the passes' gap fills read per gap: the frame as it came in, this
// pass's estimate, the gap geometry and which fades the frame has made; the
// offsets each fade runs between and which fade (make_gap_fade's form) it
// takes are written per gap, and the gaps whose fade is still to be made are
// listed in order.
struct DeclipGapAnchors {
  const float* in;
  const float* est;
  const int32_t* starts;
  const int32_t* lengths;
  const float* cosine_weights;
  const int32_t* fades_made;
  float* offsets_left;
  float* offsets_right;
  int32_t* forms;
  int32_t* fades_wanted;
};

// An end sample whose corrected estimate stays inside its clipped value
// becomes that side's anchor.
int32_t declip_gap_anchors_plain(const DeclipGapAnchors& a, int32_t first, int32_t count, int32_t wanted) {
  const float* in = a.in;
  const float* est = a.est;
  for (int32_t gap = first; gap < count; ++gap) {
    const int32_t start = a.starts[gap];
    const int32_t end = start + a.lengths[gap];
    const float d_right = in[end] - est[end];
    const float d_left = in[start - 1] - est[start - 1];
    const float w1 = a.cosine_weights[gap];
    const float z = in[start] - (d_right * w1 + d_left * (1.0f - w1) + est[start]);
    const bool from_neighbour = std::signbit(z) != std::signbit(in[start]) || declip_same_bits(z, in[start]);
    const float z_end = in[end - 1] - (d_left * w1 + d_right * (1.0f - w1) + est[end - 1]);
    const bool to_last_sample =
        std::signbit(z_end) == std::signbit(in[end - 1]) && !declip_same_bits(z_end, in[end - 1]);
    a.offsets_left[gap] = from_neighbour ? d_left : in[start] - est[start];
    a.offsets_right[gap] = to_last_sample ? in[end - 1] - est[end - 1] : d_right;
    const int32_t form = (from_neighbour ? 1 : 0) + (to_last_sample ? 2 : 0);
    a.forms[gap] = form;
    if ((a.fades_made[gap] & (1 << form)) == 0) a.fades_wanted[wanted++] = gap;
  }
  return wanted;
}

#if defined(__x86_64__) || defined(__i386__)
template <bool kMasked>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i declip_load8(const int32_t* p, __m256i on) {
  if constexpr (kMasked) return _mm256_maskload_epi32(p, on);
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <bool kMasked>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 declip_load8(const float* p, __m256i on) {
  if constexpr (kMasked) return _mm256_maskload_ps(p, on);
  return _mm256_loadu_ps(p);
}

template <bool kMasked>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 declip_gather8(const float* base, __m256i index,
                                                                         __m256i on) {
  if constexpr (kMasked) return _mm256_mask_i32gather_ps(_mm256_setzero_ps(), base, index, _mm256_castsi256_ps(on), 4);
  return _mm256_i32gather_ps(base, index, 4);
}

template <bool kMasked>
[[gnu::target("avx2"), gnu::always_inline]] inline void declip_store8(float* p, __m256 v, __m256i on) {
  if constexpr (kMasked) {
    _mm256_maskstore_ps(p, on, v);
  } else {
    _mm256_storeu_ps(p, v);
  }
}

// Eight gaps from `gap`, each lane the plain loop's float steps in its order;
// with kMasked only the lanes set in `on` read and write. The sign tests work
// on the bits: the sign bits differ or all bits agree exactly when their xor,
// as a signed word, is at most 0.
template <bool kMasked>
[[gnu::target("avx2"), gnu::always_inline]] inline void declip_gap_anchors_step8(const DeclipGapAnchors& a,
                                                                                  int32_t gap, __m256i on,
                                                                                  int32_t* wanted) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256i one_index = _mm256_set1_epi32(1);
  const __m256i start = declip_load8<kMasked>(a.starts + gap, on);
  const __m256i end = _mm256_add_epi32(start, declip_load8<kMasked>(a.lengths + gap, on));
  const __m256i before = _mm256_sub_epi32(start, one_index);
  const __m256i last = _mm256_sub_epi32(end, one_index);
  const __m256 in_before = declip_gather8<kMasked>(a.in, before, on);
  const __m256 in_start = declip_gather8<kMasked>(a.in, start, on);
  const __m256 in_last = declip_gather8<kMasked>(a.in, last, on);
  const __m256 in_end = declip_gather8<kMasked>(a.in, end, on);
  const __m256 est_before = declip_gather8<kMasked>(a.est, before, on);
  const __m256 est_start = declip_gather8<kMasked>(a.est, start, on);
  const __m256 est_last = declip_gather8<kMasked>(a.est, last, on);
  const __m256 est_end = declip_gather8<kMasked>(a.est, end, on);
  const __m256 d_right = _mm256_sub_ps(in_end, est_end);
  const __m256 d_left = _mm256_sub_ps(in_before, est_before);
  const __m256 w1 = declip_load8<kMasked>(a.cosine_weights + gap, on);
  const __m256 w0 = _mm256_sub_ps(one, w1);
  const __m256 z = _mm256_sub_ps(
      in_start, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(d_right, w1), _mm256_mul_ps(d_left, w0)), est_start));
  const __m256 z_end = _mm256_sub_ps(
      in_last, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(d_left, w1), _mm256_mul_ps(d_right, w0)), est_last));
  const __m256i from_neighbour =
      _mm256_cmpgt_epi32(one_index, _mm256_xor_si256(_mm256_castps_si256(z), _mm256_castps_si256(in_start)));
  const __m256i to_last_sample = _mm256_cmpgt_epi32(
      _mm256_xor_si256(_mm256_castps_si256(z_end), _mm256_castps_si256(in_last)), _mm256_setzero_si256());
  const __m256 offset_left =
      _mm256_blendv_ps(_mm256_sub_ps(in_start, est_start), d_left, _mm256_castsi256_ps(from_neighbour));
  const __m256 offset_right =
      _mm256_blendv_ps(d_right, _mm256_sub_ps(in_last, est_last), _mm256_castsi256_ps(to_last_sample));
  declip_store8<kMasked>(a.offsets_left + gap, offset_left, on);
  declip_store8<kMasked>(a.offsets_right + gap, offset_right, on);
  const __m256i form = _mm256_add_epi32(_mm256_and_si256(from_neighbour, one_index),
                                        _mm256_and_si256(to_last_sample, _mm256_set1_epi32(2)));
  if constexpr (kMasked) {
    _mm256_maskstore_epi32(a.forms + gap, on, form);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.forms + gap), form);
  }
  const __m256i form_bit = _mm256_sllv_epi32(one_index, form);
  __m256i missing = _mm256_cmpeq_epi32(_mm256_and_si256(declip_load8<kMasked>(a.fades_made + gap, on), form_bit),
                                       _mm256_setzero_si256());
  if constexpr (kMasked) missing = _mm256_and_si256(missing, on);
  for (uint32_t lanes = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(missing))); lanes != 0;
       lanes &= lanes - 1) {
    a.fades_wanted[(*wanted)++] = gap + std::countr_zero(lanes);
  }
}

// Every gap, eight a step and the remainder in masked lanes; adds to
// `wanted`.
[[gnu::target("avx2")]] void declip_gap_anchors_avx2(const DeclipGapAnchors& a, int32_t count, int32_t* wanted) {
  const __m256i all = _mm256_set1_epi32(-1);
  int32_t gap = 0;
  for (; gap + 8 <= count; gap += 8) declip_gap_anchors_step8<false>(a, gap, all, wanted);
  if (gap < count) {
    const __m256i on = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - gap), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    declip_gap_anchors_step8<true>(a, gap, on, wanted);
  }
}
#endif

// Returns the number of gaps listed in fades_wanted.
int32_t declip_gap_anchors(const DeclipGapAnchors& a, int32_t count) {
  int32_t wanted = 0;
#if defined(__x86_64__) || defined(__i386__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && vector_width() >= 256) {
    declip_gap_anchors_avx2(a, count, &wanted);
    return wanted;
  }
#endif
  return declip_gap_anchors_plain(a, 0, count, wanted);
}

}  // namespace

namespace {

// What the gap fills read and write: each gap's fade between its two offsets
// over this pass's estimate, held to its bounds (and, with kHoldClipped, at
// least at the clipped value), into the output.
struct DeclipGapFill {
  const float* in;
  const float* est;
  const float* weight;
  const float* bound;
  const float* fades;  // 4 rows of kMaxSize, one per form
  const int32_t* starts;
  const int32_t* lengths;
  const float* offsets_left;
  const float* offsets_right;
  const int32_t* forms;
  float* out;
  int32_t count;
};

#if defined(__SSE2__)
// Four samples from j, masked to the gap's end: the lanes past it read
// samples that stay inside the rows (the frame's last 16 samples are trusted)
// and write back what stands there. The lanes take the plain loop's
// operations in its order; each max/min has its operands turned so that a NaN
// side gives std::max/std::min's answer.
template <bool kHoldClipped>
[[gnu::always_inline]] inline __m128 declip_fill_step4(const DeclipGapFill& g, const float* fade, int32_t j,
                                                       __m128i end4, __m128 left4, __m128 right4, __m128 deviation4) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 inside = _mm_castsi128_ps(
      _mm_cmplt_epi32(_mm_add_epi32(_mm_set1_epi32(j), _mm_setr_epi32(0, 1, 2, 3)), end4));
  const __m128 f = _mm_loadu_ps(fade + j);
  const __m128 b = _mm_loadu_ps(g.bound + j);
  const __m128 x = _mm_loadu_ps(g.in + j);
  __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, f), left4), _mm_loadu_ps(g.est + j)),
                        _mm_mul_ps(f, right4));
  v = _mm_min_ps(b, v);
  v = _mm_max_ps(_mm_xor_ps(b, sign), v);
  if constexpr (kHoldClipped) {
    const __m128 positive = _mm_cmpgt_ps(x, _mm_setzero_ps());
    v = _mm_or_ps(_mm_and_ps(positive, _mm_max_ps(x, v)), _mm_andnot_ps(positive, _mm_min_ps(x, v)));
  }
  _mm_storeu_ps(g.out + j, _mm_or_ps(_mm_and_ps(inside, v), _mm_andnot_ps(inside, _mm_loadu_ps(g.out + j))));
  const __m128 change = _mm_mul_ps(_mm_andnot_ps(sign, _mm_sub_ps(v, x)), _mm_loadu_ps(g.weight + j));
  // A lane outside the gap offers 0, below the running deviation.
  return _mm_max_ps(_mm_and_ps(inside, change), deviation4);
}

// The running deviation (at least 1) is the same whatever order the lanes
// see the changes in.
inline float declip_lanes_max(__m128 deviation4, float deviation) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, deviation4);
  for (const float lane : lanes) deviation = std::max(deviation, lane);
  return deviation;
}

// Four samples a step, the last step masked to the gap: most gaps are
// shorter than four samples.
template <bool kHoldClipped>
float declip_fill_gaps_sse2(const DeclipGapFill& g) {
  __m128 deviation4 = _mm_set1_ps(1.0f);
  for (int32_t gap = 0; gap < g.count; ++gap) {
    const int32_t start = g.starts[gap];
    const int32_t end = start + g.lengths[gap];
    const float* fade = g.fades + static_cast<size_t>(g.forms[gap]) * DeclipperSubStage::kMaxSize;
    const __m128 left4 = _mm_set1_ps(g.offsets_left[gap]);
    const __m128 right4 = _mm_set1_ps(g.offsets_right[gap]);
    const __m128i end4 = _mm_set1_epi32(end);
    for (int32_t j = start; j < end; j += 4) {
      deviation4 = declip_fill_step4<kHoldClipped>(g, fade, j, end4, left4, right4, deviation4);
    }
  }
  return declip_lanes_max(deviation4, 1.0f);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// The long gaps' samples eight a step, each lane the four-lane step's
// operations; what is left of a gap takes the four-lane steps.
template <bool kHoldClipped>
[[gnu::target("avx")]] float declip_fill_gaps_avx(const DeclipGapFill& g) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  __m256 deviation8 = _mm256_set1_ps(1.0f);
  __m128 deviation4 = _mm_set1_ps(1.0f);
  for (int32_t gap = 0; gap < g.count; ++gap) {
    const int32_t start = g.starts[gap];
    const int32_t end = start + g.lengths[gap];
    const float* fade = g.fades + static_cast<size_t>(g.forms[gap]) * DeclipperSubStage::kMaxSize;
    const float offset_left = g.offsets_left[gap];
    const float offset_right = g.offsets_right[gap];
    int32_t j = start;
    if (j + 8 <= end) {
      const __m256 left8 = _mm256_set1_ps(offset_left);
      const __m256 right8 = _mm256_set1_ps(offset_right);
      for (; j + 8 <= end; j += 8) {
        const __m256 f = _mm256_loadu_ps(fade + j);
        const __m256 b = _mm256_loadu_ps(g.bound + j);
        const __m256 x = _mm256_loadu_ps(g.in + j);
        __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, f), left8), _mm256_loadu_ps(g.est + j)),
                                 _mm256_mul_ps(f, right8));
        v = _mm256_min_ps(b, v);
        v = _mm256_max_ps(_mm256_xor_ps(b, sign), v);
        if constexpr (kHoldClipped) {
          const __m256 positive = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ);
          v = _mm256_blendv_ps(_mm256_min_ps(x, v), _mm256_max_ps(x, v), positive);
        }
        _mm256_storeu_ps(g.out + j, v);
        const __m256 change = _mm256_mul_ps(_mm256_andnot_ps(sign, _mm256_sub_ps(v, x)), _mm256_loadu_ps(g.weight + j));
        deviation8 = _mm256_max_ps(change, deviation8);
      }
    }
    if (j < end) {
      const __m128 left4 = _mm_set1_ps(offset_left);
      const __m128 right4 = _mm_set1_ps(offset_right);
      const __m128i end4 = _mm_set1_epi32(end);
      for (; j < end; j += 4) {
        deviation4 = declip_fill_step4<kHoldClipped>(g, fade, j, end4, left4, right4, deviation4);
      }
    }
  }
  const float deviation = declip_lanes_max(_mm256_castps256_ps128(deviation8), 1.0f);
  return declip_lanes_max(deviation4, declip_lanes_max(_mm256_extractf128_ps(deviation8, 1), deviation));
}
#endif

#if !defined(__SSE2__)
template <bool kHoldClipped>
float declip_fill_gaps_plain(const DeclipGapFill& g) {
  float deviation = 1.0f;
  for (int32_t gap = 0; gap < g.count; ++gap) {
    const int32_t start = g.starts[gap];
    const int32_t end = start + g.lengths[gap];
    const float* fade = g.fades + static_cast<size_t>(g.forms[gap]) * DeclipperSubStage::kMaxSize;
    const float offset_left = g.offsets_left[gap];
    const float offset_right = g.offsets_right[gap];
    for (int32_t j = start; j < end; ++j) {
      float v = (1.0f - fade[j]) * offset_left + g.est[j] + fade[j] * offset_right;
      v = std::min(v, g.bound[j]);
      v = std::max(v, -g.bound[j]);
      if constexpr (kHoldClipped) v = g.in[j] > 0.0f ? std::max(v, g.in[j]) : std::min(v, g.in[j]);
      g.out[j] = v;
      deviation = std::max(deviation, std::fabs(v - g.in[j]) * g.weight[j]);
    }
  }
  return deviation;
}
#endif

template <bool kHoldClipped>
float declip_fill_gaps(const DeclipGapFill& g) {
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) return declip_fill_gaps_avx<kHoldClipped>(g);
#endif
#if defined(__SSE2__)
  return declip_fill_gaps_sse2<kHoldClipped>(g);
#else
  return declip_fill_gaps_plain<kHoldClipped>(g);
#endif
}

}  // namespace

// Trusted samples already stand in the output; only the gaps change. Returns
// the largest weighted change from the input (at least 1).
float DeclipperSubStage::fill_gaps(const float* est) {
  const float* in = raw.data();
  const DeclipGapAnchors anchors = {in,
                                     est,
                                     gap_starts_.data(),
                                     gap_lengths_.data(),
                                     gap_cosine_weights_.data(),
                                     gap_fades_made_.data(),
                                     gap_offsets_left_.data(),
                                     gap_offsets_right_.data(),
                                     gap_forms_.data(),
                                     gap_fades_wanted_.data()};
  const int32_t wanted = declip_gap_anchors(anchors, gap_count_);
  for (int32_t i = 0; i < wanted; ++i) {
    const int32_t gap = gap_fades_wanted_[i];
    make_gap_fade(gap, gap_forms_[gap]);
  }
  const DeclipGapFill fill = {in,
                              est,
                              deviation_weight,
                              gap_bounds_.data(),
                              gap_fades_.data(),
                              gap_starts_.data(),
                              gap_lengths_.data(),
                              gap_offsets_left_.data(),
                              gap_offsets_right_.data(),
                              gap_forms_.data(),
                              output.data(),
                              gap_count_};
  return settings.restored_not_below_clipped != 0 ? declip_fill_gaps<true>(fill) : declip_fill_gaps<false>(fill);
}

uint8_t DeclipperSubStage::accept(float rho) const {
  if (settings.resemblance_threshold <= 0.0f) return 1;
  const int32_t n = n_;
  const float* out = output.data();
  const float* in = raw.data();
  int32_t count = 0;
  float relative = 0.0f;
  float movement_out = 0.0f;
  float movement_raw = 0.0f;
  for (int32_t k = 1; k < n - 1; ++k) {
    if (k + 8 <= n - 1 && declip_all_kept(keep.data() + k)) {
      k += 7;
      continue;
    }
    if (keep[k] || out[k] == in[k]) continue;
    ++count;
    // A rebuilt sample of silence has no relative change to speak of.
    if (in[k] != 0.0f) relative += std::fabs((out[k] - in[k]) / in[k]);
    if (!keep[k - 1]) {
      movement_out += std::fabs(out[k] - out[k - 1]);
      movement_raw += std::fabs(in[k] - in[k - 1]);
    }
  }
  const float texture = (movement_out + 0.0001f) / (movement_raw + 0.0001f);
  const float share = static_cast<float>(count) / static_cast<float>(n);
  const float mean = relative / static_cast<float>(std::max(count, 1));
  const float a = std::min(rho * 0.25f * share, rho * 0.1f + 0.115f);
  const float b = std::min(rho * 0.125f + 1.25f, rho * 0.5f * share + 1.0f);
  const bool passes = mean > a || texture > b;
  return passes && texture > settings.resemblance_texture_threshold ? 1 : 0;
}

// A rejected repair leaves the block as it came: its limited frame then only
// gives the output peak of the status, and the last limit, which shapes the
// repair itself, is not run.
namespace {

// The largest of 0 and a[i], and of 0 and b[i], over [first, last): a
// running std::max from 0, which passes over NaN and never takes -0.
void declip_peaks_plain(const float* a, const float* b, int32_t first, int32_t last, float* peak_a, float* peak_b) {
  float pa = 0.0f;
  float pb = 0.0f;
  for (int32_t i = first; i < last; ++i) {
    pa = std::max(pa, a[i]);
    pb = std::max(pb, b[i]);
  }
  *peak_a = pa;
  *peak_b = pb;
}

#if defined(__x86_64__) || defined(__i386__)
// Eight lanes, each a running max from +0 that takes only a strictly larger
// value, as the plain loop does: the largest value is one set of bits, so the
// lanes' order does not matter. The remainder takes the plain loop.
[[gnu::target("avx")]] void declip_peaks_avx(const float* a, const float* b, int32_t first, int32_t last,
                                             float* peak_a, float* peak_b) {
  __m256 pa8 = _mm256_setzero_ps();
  __m256 pb8 = _mm256_setzero_ps();
  int32_t i = first;
  for (; i + 8 <= last; i += 8) {
    pa8 = _mm256_max_ps(_mm256_loadu_ps(a + i), pa8);
    pb8 = _mm256_max_ps(_mm256_loadu_ps(b + i), pb8);
  }
  float pa = 0.0f;
  float pb = 0.0f;
  declip_peaks_plain(a, b, i, last, &pa, &pb);
  alignas(32) float lanes_a[8];
  alignas(32) float lanes_b[8];
  _mm256_store_ps(lanes_a, pa8);
  _mm256_store_ps(lanes_b, pb8);
  for (int32_t k = 0; k < 8; ++k) {
    pa = std::max(pa, lanes_a[k]);
    pb = std::max(pb, lanes_b[k]);
  }
  *peak_a = pa;
  *peak_b = pb;
}
#endif

void declip_peaks(const float* a, const float* b, int32_t first, int32_t last, float* peak_a, float* peak_b) {
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) {
    declip_peaks_avx(a, b, first, last, peak_a, peak_b);
    return;
  }
#endif
  declip_peaks_plain(a, b, first, last, peak_a, peak_b);
}

}  // namespace

// The most rebuilt samples any 256 in a row hold. Moving a window on past a
// trusted first sample, or back over a rebuilt one before it, loses none, so
// the most is met by a window starting at a gap, or by the last window: the
// gaps are visited in order with the ones reaching into the window summed.
int32_t DeclipperSubStage::worst_window_repairs() const {
  constexpr int32_t kWindow = 256;
  const int32_t n = n_;
  const uint8_t* kept = keep.data();
  int32_t worst = 0;
  for (int32_t k = n - kWindow; k < n; ++k) worst += kept[k] == 0;
  int32_t next = 0;    // the first gap not reaching into the window
  int32_t summed = 0;  // the lengths of the gaps from this one up to `next`
  for (int32_t gap = 0; gap < gap_count_; ++gap) {
    const int32_t start = gap_starts_[gap];
    if (start > n - kWindow) break;
    const int32_t end = start + kWindow;
    while (next < gap_count_ && gap_starts_[next] < end) summed += gap_lengths_[next++];
    const int32_t beyond = std::max(gap_starts_[next - 1] + gap_lengths_[next - 1] - end, 0);
    worst = std::max(worst, summed - beyond);
    summed -= gap_lengths_[gap];
  }
  return worst;
}

void DeclipperSubStage::limit_output(float gain_cap, bool kept) {
  const int32_t n = n_;
  const FftSpec* spec = fft_spec(order_);
  float* out = output.data();

  // Without a gap every sample is trusted: no window holds a rebuilt one.
  worst_repair_count = 0;
  if (n > 256 && gap_count_ > 0) worst_repair_count = worst_window_repairs();
  const int32_t i0 = std::clamp(overlap / 2, 0, n);
  const int32_t i1 = std::clamp(n - overlap2 / 2, 0, n);
  std::copy_n(out, n, incoming_copy_2.data());

  if (gap_count_ == 0) {
    // The frame is the block as reconstruct transformed it.
    std::copy_n(buffer_x.data(), n + 2, out);
  } else {
    fft_forward_in_place(out, spec, fft_work);
  }
  fft_forward(incoming_copy.data(), temp.data(), spec, fft_work);
  limit_bin_gains(out, temp.data(), n, gain_cap);
  fft_inverse_in_place(out, spec, fft_work);

  const float* window = sine_window_.data();
  // A rejected repair reads its limited frame only for the output peak, so
  // only the frames that reach into the peak's span are limited.
  if (n > 256) {
    limit_frames_to_reference_within(temp.data(), n, out, incoming_copy_2.data(), frame_output_.data(), 1.0f,
                                     window, fft_work, kept ? 0 : i0, kept ? n : i1);
  }
  const float* limited = n > 256 ? frame_output_.data() : out;
  declip_peaks(incoming_copy.data(), limited, i0, i1, &input_peak, &output_peak);
  if (n <= 256 || !kept) return;
  const float ratio = std::max(1.0f, 256.0f / static_cast<float>(std::max(1, 256 - worst_repair_count)));
  if (ratio >= 6.0f) {
    std::copy_n(frame_output_.data(), n, out);
  } else {
    limit_frames_to_reference(temp.data(), n, frame_output_.data(), raw.data(), out,
                              ratio * (output_peak + 1.0f) / (input_peak + 1.0f), window, fft_work);
  }
}

uint8_t DeclipperSubStage::finish_channel_spectral() {
  float rho = 0.0f;
  float gain_cap = 1.0f;
  reconstruct(&rho, &gain_cap);
  const uint8_t result = accept(rho);
  limit_output(gain_cap, result != 0);
  return result;
}

}  // namespace kalvora
