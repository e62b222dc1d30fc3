/*
 * Carries out two kinds of block repair: a dequantizer worked out here, and a declipper whose
 * channels are handed to DeclipperSubStage. DeclipperWrapper::prepare() checks the block, chooses
 * the analysis window and its inverse and fills the Declipper; run_channel() then works on one
 * channel, and finish() writes the results back into the planes. That order is required, as
 * run_channel() does nothing until prepare() has set the planes, and finish() withdraws them. The
 * dequantizer alternates between shrinking spectrum bins and holding samples to their quantisation
 * intervals, first over the whole block, then over shorter frames merged into that result.
 */
#include "dsp/repair/declipper.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/common/bin_gain_limit.h"
#include "dsp/common/bin_lanes.h"
#include "dsp/common/windowed_frames.h"
#include "platform/fft.h"
#include "platform/vector_width.h"
#include "settings/declipper_settings.h"
#include "settings/repair_group_settings.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr int32_t kDequantMaxSize = 4096;
// Enough for half-overlapped frames of the shortest length in the longest block: (4096 - 256) /
// 128 + 1 = 31.
constexpr int32_t kDequantFrameSlots = 36;

// Each bin's magnitude plus 1e-10 over both floats of the bin. The lanes take
// the plain float operations in their order; the square root instruction
// rounds as std::sqrt does.
#if defined(__x86_64__) || defined(__i386__)
// Bins [0, 8m) of dequant_bin_magnitudes, eight to a vector; returns the
// first bin left. The parts come apart in the lane order (0 1 4 5 | 2 3 6 7),
// which the unpacking undoes.
[[gnu::target("avx")]] int32_t dequant_bin_magnitudes_avx(float* spectrum, int32_t bins) {
  const __m256 tiny = _mm256_set1_ps(1e-10f);
  int32_t b = 0;
  for (; b + 8 <= bins; b += 8) {
    const __m256 low = _mm256_loadu_ps(spectrum + 2 * b);
    const __m256 high = _mm256_loadu_ps(spectrum + 2 * b + 8);
    const __m256 re = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 im = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 m =
        _mm256_add_ps(_mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im))), tiny);
    _mm256_storeu_ps(spectrum + 2 * b, _mm256_unpacklo_ps(m, m));
    _mm256_storeu_ps(spectrum + 2 * b + 8, _mm256_unpackhi_ps(m, m));
  }
  return b;
}
#endif

// Keeps the two-float layout of a bin, so that dequant_shrink_step() can load magnitudes and bins
// with the same shuffles. Each loop passes its index on to the next narrower one. The callers'
// count of length / 2 + 1 is odd, so the scalar loop has at least one bin to do.
void dequant_bin_magnitudes(float* spectrum, int32_t bins) {
  int32_t b = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) b = dequant_bin_magnitudes_avx(spectrum, bins);
#endif
#if defined(__SSE2__)
  const __m128 tiny = _mm_set1_ps(1e-10f);
  for (; b + 4 <= bins; b += 4) {
    __m128 re, im;
    split_bins(spectrum + 2 * b, &re, &im);
    const __m128 m = _mm_add_ps(lane_magnitudes(re, im), tiny);
    _mm_storeu_ps(spectrum + 2 * b, _mm_unpacklo_ps(m, m));
    _mm_storeu_ps(spectrum + 2 * b + 4, _mm_unpackhi_ps(m, m));
  }
#endif
  for (; b < bins; ++b) {
    const float m = std::sqrt(spectrum[2 * b] * spectrum[2 * b] + spectrum[2 * b + 1] * spectrum[2 * b + 1]) + 1e-10f;
    spectrum[2 * b] = spectrum[2 * b + 1] = m;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// dequant_shrink_step's bins in groups of eight; returns how many it did. The
// lanes hold the bins in the order 0 1 4 5 | 2 3 6 7, which the unpacks turn
// back into the pairs' order.
[[gnu::target("avx")]] int32_t dequant_shrink_step_avx(float* x, const float* magnitudes, int32_t bins, float limit,
                                                       float step) {
  const __m256 tiny = _mm256_set1_ps(1e-10f);
  const __m256 limit8 = _mm256_set1_ps(limit);
  const __m256 step8 = _mm256_set1_ps(step);
  int32_t b = 0;
  for (; b + 8 <= bins; b += 8) {
    float* pairs = x + 2 * b;
    const __m256 low = _mm256_loadu_ps(pairs);
    const __m256 high = _mm256_loadu_ps(pairs + 8);
    const __m256 re = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 im = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 mz = _mm256_shuffle_ps(_mm256_loadu_ps(magnitudes + 2 * b), _mm256_loadu_ps(magnitudes + 2 * b + 8),
                                        _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 mw = _mm256_add_ps(_mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im))), tiny);
    const __m256 t = _mm256_max_ps(_mm256_max_ps(_mm256_sub_ps(mw, step8), _mm256_sub_ps(mz, limit8)),
                                   _mm256_setzero_ps());
    const __m256 f = _mm256_div_ps(t, mw);
    _mm256_storeu_ps(pairs, _mm256_mul_ps(low, _mm256_unpacklo_ps(f, f)));
    _mm256_storeu_ps(pairs + 8, _mm256_mul_ps(high, _mm256_unpackhi_ps(f, f)));
  }
  return b;
}
#endif

// One shrink step: bin b of x to max(0, mz - limit, mw - step) in magnitude,
// mz = magnitudes[2b] (the input's), mw = |x bin| + 1e-10. Each max has its
// operands turned so that a NaN side gives std::max's answer.
// Each sample's quantisation interval, x -+ h w, and a sample held to its
// interval: plain loops, built for AVX as well, with the same float steps.
[[gnu::always_inline]] inline void dequant_bounds_body(const float* x, const float* window, float h, int32_t n,
                                                       float* upper, float* lower) {
  // The input is windowed, so its quantisation error has shrunk by the same weight: with h = 0.5
  // and a weight of 0.2 the sample may move by 0.1 either way.
  for (int32_t i = 0; i < n; ++i) {
    const float span = h * window[i];
    upper[i] = x[i] + span;
    lower[i] = x[i] - span;
  }
}

[[gnu::always_inline]] inline void dequant_clamp_body(const float* x, const float* upper, const float* lower,
                                                      int32_t n, float* y) {
  for (int32_t i = 0; i < n; ++i) y[i] = std::max(std::min(x[i], upper[i]), lower[i]);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx")]] void dequant_bounds_avx(const float* x, const float* window, float h, int32_t n, float* upper,
                                               float* lower) {
  dequant_bounds_body(x, window, h, n, upper, lower);
}

[[gnu::target("avx")]] void dequant_clamp_avx(const float* x, const float* upper, const float* lower, int32_t n,
                                              float* y) {
  dequant_clamp_body(x, upper, lower, n, y);
}
#endif

void dequant_bounds(const float* x, const float* window, float h, int32_t n, float* upper, float* lower) {
#if defined(__x86_64__) || defined(__i386__)
  // The body is force-inlined, so it is built with AVX inside dequant_bounds_avx() and with the
  // baseline instructions below. The width test has to come first, since AVX code faults on a
  // processor without it.
  if (vector_width() >= 256) {
    dequant_bounds_avx(x, window, h, n, upper, lower);
    return;
  }
#endif
  dequant_bounds_body(x, window, h, n, upper, lower);
}

void dequant_clamp(const float* x, const float* upper, const float* lower, int32_t n, float* y) {
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) {
    dequant_clamp_avx(x, upper, lower, n, y);
    return;
  }
#endif
  dequant_clamp_body(x, upper, lower, n, y);
}

// Scales each bin by the largest of three candidates over its present magnitude. With an input
// magnitude of 100, limit 30, present magnitude 90 and step 50 they are 70, 40 and 0, so the
// factor is 70 / 90. The first candidate is a floor tied to the input: a bin that had sunk to 60
// would be raised to 70 again.
void dequant_shrink_step(float* x, const float* magnitudes, int32_t bins, float limit, float step) {
  int32_t b = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) b = dequant_shrink_step_avx(x, magnitudes, bins, limit, step);
#endif
#if defined(__SSE2__)
  const __m128 tiny = _mm_set1_ps(1e-10f);
  const __m128 limit4 = _mm_set1_ps(limit);
  const __m128 step4 = _mm_set1_ps(step);
  for (; b + 4 <= bins; b += 4) {
    __m128 re, im, mz, unused;
    split_bins(x + 2 * b, &re, &im);
    split_bins(magnitudes + 2 * b, &mz, &unused);
    const __m128 mw = _mm_add_ps(lane_magnitudes(re, im), tiny);
    const __m128 t = _mm_max_ps(_mm_max_ps(_mm_sub_ps(mw, step4), _mm_sub_ps(mz, limit4)), _mm_setzero_ps());
    const __m128 f = _mm_div_ps(t, mw);
    scale_bins(x + 2 * b, f);
  }
#endif
  for (; b < bins; ++b) {
    const float mz = magnitudes[2 * b];
    // The 1e-10 keeps the divisor above zero, so an empty bin stays 0 instead of becoming 0 / 0.
    const float mw = std::sqrt(x[2 * b] * x[2 * b] + x[2 * b + 1] * x[2 * b + 1]) + 1e-10f;
    const float t = std::max(0.0f, std::max(mz - limit, mw - step));
    const float f = t / mw;
    x[2 * b] *= f;
    x[2 * b + 1] *= f;
  }
}

}  // namespace

DequantizerChannel::DequantizerChannel()
    : buffer_y(kDequantMaxSize + 16, -1.0f),
      buffer_x(kDequantMaxSize + 16, -1.0f),
      frame_output(kDequantMaxSize),
      scratch(4128),
      output(kDequantMaxSize),
      temp(kDequantMaxSize),
      upper_bounds(kDequantMaxSize),
      lower_bounds(kDequantMaxSize) {
  for (int32_t w = 0; w < 3; ++w) {
    const int32_t length = 256 << w;
    sine_window[w].resize(length);
    for (int32_t i = 0; i < length; ++i) {
      // The squares of this window at i and at i + length / 2 add up to 1, so it can be applied
      // both when a frame is cut out and when it is added back without changing the level in the
      // overlaps.
      sine_window[w][i] = static_cast<float>(std::sin(std::numbers::pi * (i + 0.5) / length));
    }
    // Slots lie 1024 floats apart whatever the frame length, because dequantize_frames() addresses
    // them by j * 1024.
    frame_windows[w] = ZeroedFloats(static_cast<size_t>(kDequantFrameSlots) * 1024);
  }
}

// The settings record decides the kind of repair: this constructor sizes sub_stages, the other one
// sizes channels, and run_channel() goes by whichever pointer is not null, looking at the
// declipper's first.
Declipper::Declipper(const StageWorkspace* thread_workspaces, DeclipperSettings* settings_record,
                     SplitJobs* jobs, int32_t job_code)
    : declipper_settings(settings_record), split_jobs(jobs), job(job_code), sub_stages(kMaxChannels) {
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
}

Declipper::Declipper(const StageWorkspace* thread_workspaces, DequantizerSettings* settings_record,
                     SplitJobs* jobs, int32_t job_code)
    : dequantizer_settings(settings_record), split_jobs(jobs), job(job_code), channels(kMaxChannels) {
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
}

void Declipper::reset() {
  ProcessingStage::reset();
  for (DeclipperSubStage& sub : sub_stages) {
    // Applies the order again although it is unchanged, which prepare_declipper() would not do, as
    // it calls set_fft_order() only for a different order. A negative order is passed over.
    if (sub.fft_order() >= 0) sub.set_fft_order(sub.fft_order());
  }
}

namespace {

float declip_magnitude_peak(const float* x, int32_t n);

// The channel's rows from its block plane: the plane as it came, the plane
// (times the ratio, when set) and that times C, and the latter's peak.
void take_declipper_input(DeclipperSubStage& sub) {
  float* x = sub.input_plane;
  const int32_t n = sub.input_length;
  // Clearing the pointer limits the intake to once per prepared block, because run_channel() tests
  // it. A second intake would apply the ratio twice.
  sub.input_plane = nullptr;
  std::copy_n(x, n, sub.incoming_copy.data());
  if (sub.input_ratio != nullptr) {
    // The ratio is applied to the plane itself, so take_snapshot() later reads the scaled input.
    // finish_declipper() multiplies its result by window_ratio on the way out.
    for (int32_t i = 0; i < n; ++i) x[i] *= sub.input_ratio[i];
  }
  std::copy_n(x, n, sub.raw.data());
  for (int32_t i = 0; i < n; ++i) sub.unwindowed[i] = x[i] * sub.window_c[i];
  const float peak = declip_magnitude_peak(sub.unwindowed.data(), n);
  // 2147483520 is the largest float below 2^31. Converting a greater one to int32_t is undefined,
  // so larger peaks and infinity take the cap.
  sub.frame_peak = peak < 2147483520.0f ? static_cast<int32_t>(peak) : 2147483520;
}

}  // namespace

void Declipper::run_channel(int32_t channel) {
  if (planes == nullptr || channel < 0 || channel >= channel_count) return;
  if (declipper_settings != nullptr) {
    DeclipperSubStage& sub = sub_stages[channel];
    if (sub.input_plane != nullptr) take_declipper_input(sub);
    sub.process_block();
  } else if (dequantizer_settings != nullptr) {
    process_channel_multires(channels[channel], plane(planes, channel), iterations);
  }
}

// Turns a quality figure into a pass count. The quality is cut to an even number, raised by 2 for
// each factor of about 0.68 that brings the distortion down to 0.1, or lowered likewise from
// below, and divided by a multiple of -log(step_reduction). Quality 60, reduction 0.5 and
// distortion 0.2 give two raises, so 64 / 3.603 + 0.5 = 18.26 and 18 passes. The result stays
// between 8 and kMaxDeclipIterations.
int32_t Declipper::declipper_iterations(float quality, float step_reduction, float max_distortion) {
  // Settings are outside input: the log must be negative and finite, the
  // loops bounded.
  const float f = step_reduction > 1e-6f ? std::min(step_reduction, 0.99f) : 1e-6f;
  // The comparison is false for a NaN, which therefore takes the fallback. The bounds also keep
  // the conversion to int32_t below within range.
  const float q = quality > -1e6f ? std::min(quality, 1e6f) : 0.0f;
  int32_t o = static_cast<int32_t>(q);
  o = o / 2 * 2;
  float t = max_distortion > 0.01f ? std::min(max_distortion, 1e6f) : 0.01f;
  // The clamp above bounds both loops: from 1e6 the first needs 42 turns, and from 0.01 the second
  // needs 6.
  if (t > 0.1f) {
    do {
      o += 2;
      t *= 0.68062496f;
    } while (!(t <= 0.1f));
  } else if (t < 0.1f) {
    do {
      o -= 2;
      t *= 1.4692379f;
    } while (!(t >= 0.1f));
  }
  const double n = static_cast<double>(o) / (-5.198264602161067 * std::log(static_cast<double>(f))) + 0.5;
  if (!(n >= 8.0)) return 8;
  if (n >= kMaxDeclipIterations) return kMaxDeclipIterations;
  return static_cast<int32_t>(n);
}

void Declipper::dequantizer_steps(float r, float q, int32_t* steps, float* norm) {
  int32_t k = 0;
  float term = r;
  float sum = 1.0f + r;
  if (r > 1.0f - q) {
    do {
      term *= r;
      ++k;
      sum += term;
    } while (!(term <= 1.0f - q) && k != 40);
  }
  *steps = k;
  *norm = 1.0f / sum;
}

// Works on one windowed frame. spec_y keeps the input's magnitudes as a fixed reference, while
// spec_x holds the estimate, first as a spectrum and, after the inverse transform, as samples.
// window must be the weighting x already carries and window_sum its sum, since the intervals and
// the limit are scaled by them.
void Declipper::dequantize_block(DequantizerChannel& ch, int32_t frame_order, const float* x, float* y,
                                 int32_t steps, const float* window, float window_sum, float levels) {
  const DequantizerSettings& s = *dequantizer_settings;
  const int32_t length = 1 << frame_order;
  // Half a quantisation step on the 16-bit scale: 65536 levels give 0.5, 256 levels give 128.
  const float h = 32768.0f / levels;
  const float limit = 16384.0f / levels * s.max_reduction * std::sqrt(window_sum);
  float step = limit * reduction_step0_;
  float* spec_y = ch.buffer_y.data();
  float* spec_x = ch.buffer_x.data();
  const FftSpec* spec = fft_spec(frame_order);
  fft_forward(x, spec_y, spec, ch.fft_work);
  std::copy(spec_y, spec_y + length + 2, spec_x);
  dequant_bin_magnitudes(spec_y, length / 2 + 1);
  // Every sample stays inside the quantisation interval of its input; the
  // interval's ends are the same for every step.
  float* upper = ch.upper_bounds.data();
  float* lower = ch.lower_bounds.data();
  dequant_bounds(x, window, h, length, upper, lower);
  // There are steps + 1 passes, with the step shrinking by step_reduction between them. The last
  // one ends after the clamp without another transform, so y is inside its intervals when the loop
  // ends.
  for (int32_t k = 0; k <= steps; ++k) {
    dequant_shrink_step(spec_x, spec_y, length / 2 + 1, limit, step);
    fft_inverse_in_place(spec_x, spec, ch.fft_work);
    dequant_clamp(spec_x, upper, lower, length, y);
    if (k < steps) {
      fft_forward(y, spec_x, spec, ch.fft_work);
      step *= s.step_reduction;
    }
  }
}

// Cuts the block into half-overlapped frames, dequantizes each one and adds them up in ch.temp. A
// block of 4096 holds 7 frames of 1024. The outer halves of the first and last frame have no
// neighbour, so the sine window is left out there.
void Declipper::dequantize_frames(DequantizerChannel& ch, int32_t frame_order, const float* x, int32_t steps,
                                  float levels) {
  const int32_t n = 1 << order;
  const int32_t e = 1 << frame_order;
  const int32_t half = e / 2;
  const int32_t slot_set = frame_order - 8;
  const float* w = ch.sine_window[slot_set].data();
  // The combined weights are kept from block to block and rebuilt when the block length or the
  // first analysis weight differs from the cached one.
  const bool rebuild = !(ch.cached_n[slot_set] == n && ch.cached_a0[slot_set] == window_a[0]);
  ch.cached_n[slot_set] = n;
  ch.cached_a0[slot_set] = window_a[0];
  if (n < e) return;
  float* frame = ch.scratch.data();
  for (int32_t s = 0, j = 0; s <= n - e && j < kDequantFrameSlots; s += half, ++j) {
    const bool first = s == 0;
    const bool last = s == n - e;
    copy_windowed(frame, x + s, e, half, !first, !last, w);
    float* v = ch.frame_windows[slot_set].data() + j * 1024;
    float& sum = ch.frame_window_sums[slot_set][j];
    if (rebuild) {
      // The weights in two plain loops per half, then their sum in order in a
      // local, which the weights' stores cannot alias.
      const float* a = window_a + s;
      // The interval of a sample follows its total weight, which is the frame's sine times the
      // block's analysis window, or the analysis window alone in an unpaired outer half.
      for (int32_t i = 0; i < half; ++i) v[i] = first ? a[i] : w[i] * a[i];
      for (int32_t i = half; i < e; ++i) v[i] = last ? a[i] : w[i] * a[i];
      float total = 0.0f;
      for (int32_t i = 0; i < e; ++i) total += v[i];
      sum = total;
    }
    dequantize_block(ch, frame_order, frame, ch.frame_output.data(), steps, v, sum, levels);
    overlap_add_windowed(ch.frame_output.data(), ch.temp.data() + s, e, half, !first, !last, w);
  }
}

// Dequantizes the whole block into y, then refines it with shorter frames: none for block_sizes 0,
// 512 alone for 1, otherwise 1024, 512 and 256 in that order. x is only read; the result stays in
// ch.output until finish() copies it.
void Declipper::process_channel_multires(DequantizerChannel& ch, const float* x, int32_t steps) {
  const DequantizerSettings& s = *dequantizer_settings;
  const int32_t n = 1 << order;
  const float g = std::pow(2.0f, s.input_bits);
  // At least one level, since h and limit divide by it. A NaN from pow() also ends up as 1.
  const float levels = g >= 1.0f ? g : 1.0f;
  float* y = ch.output.data();
  dequantize_block(ch, order, x, y, steps, window_a, window_a_sum, levels);
  if (s.block_sizes == 0) return;
  const int32_t all_orders[] = {10, 9, 8};
  const int32_t intermediate[] = {9};
  const bool only_intermediate = s.block_sizes == 1;
  const int32_t* orders = only_intermediate ? intermediate : all_orders;
  const int32_t count = only_intermediate ? 1 : 3;
  float factor = only_intermediate ? 2.5f : 4.0f;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t o = orders[i];
    dequantize_frames(ch, o, x, steps, levels);
    // Only frames shorter than the block are merged, as the whole-block pass has covered its own
    // length already. The factor doubles per merge: a block of 4096 uses 4, 8 and 16, a block of
    // 1024 uses 4 for 512 and 8 for 256.
    if ((1 << o) < n) {
      limit_frames_to_reference(ch.scratch.data(), n, y, ch.temp.data(), ch.frame_output.data(), factor,
                                ch.sine_window[0].data(), ch.fft_work);
      factor *= 2.0f;
      // The merged result becomes the reference against which the next shorter length is limited.
      std::copy_n(ch.frame_output.data(), n, y);
    }
  }
}

namespace {

// The largest of 0 and |x[i]|, NaNs passed over, as a running std::max from
// 0 gives it: a largest value is the same whichever lane meets it first.
float declip_magnitude_peak(const float* x, int32_t n) {
  int32_t i = 0;
  float peak = 0.0f;
#if defined(__SSE2__)
  const __m128 magnitude_bits = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 peak4[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
  for (; i + 8 <= n; i += 8) {
    for (int32_t h = 0; h < 2; ++h) {
      // _mm_max_ps returns its second operand when either is a NaN, so the running peak has to
      // stand second for a NaN sample to be passed over.
      peak4[h] = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i + 4 * h), magnitude_bits), peak4[h]);
    }
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_max_ps(peak4[0], peak4[1]));
  for (const float lane : lanes) peak = std::max(peak, lane);
#endif
  for (; i < n; ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

// The declipper's settings as the channels read them, with the values that
// become counts or thresholds of the shrink kept in range.
DeclipperSettings declip_snapshot(const DeclipperSettings& s) {
  DeclipperSettings c = s;
  // A NaN fails these comparisons and takes the lower bound. The 0.01 is the same floor that
  // declipper_iterations() applies.
  c.maximum_expected_distortion = s.maximum_expected_distortion > 0.01f ? s.maximum_expected_distortion : 0.01f;
  c.peak_removal_long_term = s.peak_removal_long_term > 0.0f ? std::min(s.peak_removal_long_term, 100.0f) : 0.0f;
  c.peak_removal_short_term = s.peak_removal_short_term > 0.0f ? std::min(s.peak_removal_short_term, 100.0f) : 0.0f;
  return c;
}

}  // namespace

DeclipperWrapper::DeclipperWrapper(const StageWorkspace& workspace)
    : floor_curve_(kDequantMaxSize, 0.0f), floor_curve_c_(kDequantMaxSize, 0.0f) {
  set_up({.workspace = &workspace});
  // The buffers need their length before reset() runs, because reset() only refills what is there.
  for (auto& buffer : capture) buffer.assign(kCaptureLength, 0.0f);
  reset();
}

void DeclipperWrapper::reset() {
  ProcessingStage::reset();
  use_workers = 1;
  option_byte_a = 0;
  option_byte_b = 0;
  std::fill(std::begin(status), std::end(status), 0.0f);
  status_updated = 0;
  capture_length = 2;
  for (auto& buffer : capture) std::fill(buffer.begin(), buffer.end(), 0.0f);
  capture_done = 0;
  capture_hold = 0;
  capture_offset = 0;
  // Makes the next update_status() overwrite the held peaks instead of taking the maximum with
  // them.
  status_restart = 1;
}

// Runs the channels one after another on the calling thread. When prepare() refuses the block, the
// planes are left as they came.
void DeclipperWrapper::process(const BlockContext* context, float*, float* planes, Declipper* core,
                               int32_t channel_count) {
  if (!prepare(context, planes, core, channel_count)) return;
  for (int32_t c = 0; c < core->channel_count; ++c) core->run_channel(c);
  finish(context, planes, core);
}

bool DeclipperWrapper::prepare(const BlockContext* context, float* planes, Declipper* core, int32_t channel_count) {
  if (context == nullptr || context->window_masks == nullptr || core == nullptr || planes == nullptr) return false;
  if (core->dequantizer_settings == nullptr && core->declipper_settings == nullptr) return false;
  const int32_t order = context->fft_order;
  const int32_t n = context->block_length;
  // The dequantizer's buffers hold 4096 samples and its shortest frame is 256, hence orders 8 to
  // 12.
  if (order < 8 || order > 12 || n != (1 << order)) return false;
  const WindowMasks& masks = *context->window_masks;
  const int32_t count = std::clamp(channel_count, 1, kMaxChannels);
  sample_rate = core->sample_rate = context->sample_rate;
  core->order = order;

  const bool alternate = option_byte_a != 0;
  const float* a = alternate ? masks.raised_window : masks.input_window;
  window_c_ = alternate ? masks.inverse_raised_window : masks.inverse_window;
  if (option_byte_b) {
    // Floor the analysis window where this block's edges are already loud.
    float edge = 0.0f;
    float peak = 1.0f;
    for (int32_t c = 0; c < count; ++c) {
      const float* x = plane(planes, c);
      edge = std::max(edge, std::max(std::fabs(x[0]), std::fabs(x[n - 1])));
      // The signed peak, as designed: a block whose loudest excursion is
      // negative floors its window against a smaller peak.
      for (int32_t i = 0; i < n; ++i) peak = std::max(peak, x[i]);
    }
    // With an edge of 1000 and a peak of 16000, f is 0.25: a weight of 0 becomes 0.25 and a weight
    // of 1 stays 1. The peak starts at 1, so silence divides by 1 and leaves the window unchanged.
    const float f = std::min(4.0f * edge / peak, 0.5f);
    for (int32_t i = 0; i < n; ++i) {
      floor_curve_[i] = f + (1.0f - f) * a[i];
      floor_curve_c_[i] = 1.0f / std::max(floor_curve_[i], 1e-10f);
    }
    // The core and window_c_ keep pointers into these curves, so they must not be refilled before
    // finish() has run.
    a = floor_curve_.data();
    window_c_ = floor_curve_c_.data();
  }
  core->window_a = a;
  core->window_a_sum = masks.input_window_sum;
  if (core->declipper_settings != nullptr) return prepare_declipper(context, planes, core, count);

  const DequantizerSettings& s = *core->dequantizer_settings;
  float norm = 1.0f;
  Declipper::dequantizer_steps(s.step_reduction, s.quality, &core->iterations, &norm);
  // Scaling by norm makes the first step smaller the longer the series of steps is.
  core->set_reduction_start(s.reduction_start * norm);
  if (alternate) {
    // Brings the planes from the raised window to the one wanted here; finish() multiplies by
    // window_ratio afterwards.
    for (int32_t c = 0; c < count; ++c) {
      float* x = plane(planes, c);
      for (int32_t i = 0; i < n; ++i) x[i] *= masks.inverse_window_ratio[i];
    }
  }
  for (int32_t c = 0; c < count; ++c) {
    uint8_t* work = core->thread_fft_buffer(c);
    // The fallback buffer is not tied to a channel, so channels that share it must not run at the
    // same time.
    core->channels[c].fft_work = work != nullptr ? work : core->fft_work_buffer();
  }
  core->channel_count = count;
  // Set last, as this is what lets run_channel() work.
  core->planes = planes;
  return true;
}

bool DeclipperWrapper::prepare_declipper(const BlockContext* context, float* planes, Declipper* core, int32_t count) {
  const int32_t n = context->block_length;
  const WindowMasks& masks = *context->window_masks;
  const DeclipperSettings& s = *core->declipper_settings;
  const DeclipperSettings snapshot = declip_snapshot(s);
  core->iterations = Declipper::declipper_iterations(s.quality, s.reduction_precision, s.maximum_expected_distortion);
  for (int32_t c = 0; c < count; ++c) {
    DeclipperSubStage& sub = core->sub_stages[c];
    if (sub.fft_order() != context->fft_order) sub.set_fft_order(context->fft_order);
    // Every channel gets the same copy, so a change to the settings record while the channels run
    // does not reach them.
    sub.settings = snapshot;
    sub.window_a = core->window_a;
    sub.window_c = window_c_;
    sub.deviation_weight = masks.trimmed_inverse_floored_window;
    sub.sample_rate = context->sample_rate;
    sub.iterations = core->iterations;
    sub.overlap = context->overlap;
    sub.overlap2 = context->second_overlap;
    uint8_t* work = core->thread_fft_buffer(c);
    sub.fft_work = work != nullptr ? work : core->fft_work_buffer();
    // The channel's rows are taken when it runs, on its own thread.
    sub.input_plane = plane(planes, c);
    sub.input_ratio = option_byte_a ? masks.inverse_window_ratio : nullptr;
    sub.input_length = n;
  }
  core->channel_count = count;
  core->planes = planes;
  return true;
}

void DeclipperWrapper::finish(const BlockContext* context, float* planes, Declipper* core) {
  if (core->declipper_settings != nullptr) {
    finish_declipper(context, planes, core);
    return;
  }
  const int32_t n = context->block_length;
  const WindowMasks& masks = *context->window_masks;
  for (int32_t c = 0; c < core->channel_count; ++c) {
    float* x = plane(planes, c);
    std::copy_n(core->channels[c].output.data(), n, x);
    if (option_byte_a) {
      for (int32_t i = 0; i < n; ++i) x[i] *= masks.window_ratio[i];
    }
  }
  // From here on run_channel() returns at once until the next prepare().
  core->planes = nullptr;
}

void DeclipperWrapper::finish_declipper(const BlockContext* context, float* planes, Declipper* core) {
  const int32_t n = context->block_length;
  const WindowMasks& masks = *context->window_masks;
  // Has to come before the loop below, which overwrites the planes the snapshot reads as its
  // input. update_status() sets capture_done after each block, so a new snapshot waits until that
  // flag is cleared.
  if (!capture_done && !capture_hold) take_snapshot(context, planes, core);
  for (int32_t c = 0; c < core->channel_count; ++c) {
    const DeclipperSubStage& sub = core->sub_stages[c];
    // A rejected repair hands the block on exactly as it came.
    const float* result = sub.repaired ? sub.output.data() : sub.raw.data();
    float* x = plane(planes, c);
    std::copy_n(result, n, x);
    if (option_byte_a) {
      for (int32_t i = 0; i < n; ++i) x[i] *= masks.window_ratio[i];
    }
    // A rejected repair changed nothing, so nothing is marked.
    uint8_t* marks = core->clip_marks[c];
    if (sub.repaired) {
      for (int32_t i = 0; i < n; ++i) marks[i] = sub.keep[i] == 0 ? 1 : 0;
    } else {
      std::fill_n(marks, n, 0);
    }
  }
  update_status(core);
  core->planes = nullptr;
}

void DeclipperWrapper::take_snapshot(const BlockContext* context, const float* planes, const Declipper* core) {
  const int32_t n = context->block_length;
  // The captured stretch is a multiple of 8 samples, taken from the middle of the block.
  const int32_t g = std::min(n, kCaptureLength) / 8 * 8;
  capture_length = g;
  capture_offset = g - std::min(n, 1216) / 8 * 8;
  const int32_t s0 = (n - g) / 2;
  for (int32_t c = 0; c < 2; ++c) {
    if (c >= core->channel_count) {
      // Buffers are numbered by signal times 2 plus channel, so stepping by 2 clears one channel's
      // set. Without this a mono block would leave the second channel's old curves standing.
      for (int32_t b = c; b < kCaptureBuffers; b += 2) std::fill(capture[b].begin(), capture[b].end(), 0.0f);
      continue;
    }
    const DeclipperSubStage& sub = core->sub_stages[c];
    const float* in = plane(planes, c);
    const float* out = sub.repaired ? sub.output.data() : sub.raw.data();
    for (int32_t j = 0; j < g; ++j) {
      const int32_t i = s0 + j;
      // Multiplying by the inverse window undoes the analysis window, so input and output can be
      // compared at their true level across the stretch.
      capture[0 + c][j] = in[i] * window_c_[i];
      capture[2 + c][j] = sub.buffer_y[i];
      capture[4 + c][j] = sub.upper_veil[i];
      capture[6 + c][j] = sub.lower_veil[i];
      capture[8 + c][j] = out[i] * window_c_[i];
      capture[10 + c][j] = sub.keep[i] ? 0.0f : 1.0f;
    }
  }
}

void DeclipperWrapper::update_status(const Declipper* core) {
  float values[4] = {};
  for (int32_t c = 0; c < 2 && c < core->channel_count; ++c) {
    values[c] = core->sub_stages[c].input_peak;
    values[2 + c] = core->sub_stages[c].output_peak;
  }
  // Slots 0 and 1 hold the input peaks of the first two channels, 2 and 3 their output peaks. They
  // keep the largest value since the last restart, and an absent channel contributes 0.
  for (int32_t i = 0; i < 4; ++i) status[i] = status_restart ? values[i] : std::max(status[i], values[i]);
  status_restart = 0;
  status_updated = 1;
  capture_done = 1;
}

}  // namespace kalvora
