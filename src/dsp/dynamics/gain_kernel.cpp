/*
 * Selects the kernel function for a set of switches and supplies the passes that run around it:
 * peak envelopes before the gain loops, slope limiting after them, and the histogram bin of a
 * committed gain. The lane forms repeat the scalar steps operation by operation on interleaved
 * stretches, so a change to the arithmetic of one form has to be made in the other, including
 * peak_envelope in gain_kernel_impl.h. The state shared between calls is the flag that holds back
 * the AVX builds; the rest lives in the caller's buffers.
 */
#include "dsp/dynamics/gain_kernel.h"

#include <algorithm>
#include <array>
#include <atomic>

#include <emmintrin.h>

#include "dsp/dynamics/kernel_lanes.h"
#include "dsp/dynamics/lane_interleave.h"

namespace kalvora {

// The members of each feedback class, indexed like KernelFlags::index() within the class.
const std::array<BandKernelMember, 48>& band_gain_kernels_feedback_off();
const std::array<BandKernelMember, 48>& band_gain_kernels_feedback_on();
const std::array<BandKernelMember, 48>& band_gain_kernels_feedback_partial();

namespace {

// The index within a class ignores the feedback mode, so the same remainder names the same other
// five switches in each of the three arrays. The partial class is returned after the switch, which
// gives every path a result.
const BandKernelMember& member_of(const KernelFlags& flags) {
  const int32_t within_class = flags.index() % 48;
  switch (flags.feedback_mode) {
    case FeedbackMode::off:
      return band_gain_kernels_feedback_off()[within_class];
    case FeedbackMode::on:
      return band_gain_kernels_feedback_on()[within_class];
    case FeedbackMode::partial:
      break;
  }
  return band_gain_kernels_feedback_partial()[within_class];
}

std::atomic<bool> g_baseline_kernels{false};

}  // namespace

bool wide_band_kernels() {
  // The processor is asked once, on the first call, while the flag is read each time, so a change
  // of the flag reaches the next call that tests it. Relaxed order is enough because no other data
  // is published through the flag.
  static const bool avx = __builtin_cpu_supports("avx");
  return avx && !g_baseline_kernels.load(std::memory_order_relaxed);
}

void use_baseline_band_kernels(bool baseline) { g_baseline_kernels.store(baseline); }

BandKernelFn band_gain_kernel_member(const KernelFlags& flags) { return member_of(flags).single; }

BandKernelJoinedFn band_gain_kernel_joined_member(const KernelFlags& flags) { return member_of(flags).joined; }

namespace {

// The largest rise or fall from one sample to the next, about 0.065 dB.
constexpr float kSlopeFactor = 1.0075f;

void slope_backward(float* gains, int32_t count) {
  float running = gains[count - 1];
  for (int32_t k = count - 2; k >= 0; --k) {
    running = std::min(gains[k], kSlopeFactor * running);
    gains[k] = running;
  }
}

}  // namespace

void slope_limit_in_place(float* gains, int32_t count) {
  if (count <= 0) return;
  slope_backward(gains, count);
  // The forward pass limits the rises, starting from the first gain as the backward pass left it.
  // It can only lower a sample relative to the one before, so the limit on falls set by the
  // backward pass still holds.
  float running = gains[0];
  for (int32_t k = 0; k < count; ++k) {
    running = std::min(gains[k], kSlopeFactor * running);
    gains[k] = running;
  }
}

void slope_limit_apply(float* gains, float* audio, float output_gain, int32_t count) {
  if (count <= 0) return;
  slope_backward(gains, count);
  float running = gains[0];
  for (int32_t k = 0; k < count; ++k) {
    running = std::min(gains[k], kSlopeFactor * running);
    // The limited gain goes into the audio only. The product is grouped as in
    // slope_limit_apply_lanes, since another grouping could round differently.
    audio[k] = audio[k] * (output_gain * running);
  }
}

namespace {

// Four curves' lanes: a lane without a curve repeats the first and writes
// nothing. std::min(a, b) is b < a ? b : a, which is minps(b, a). The passes
// run on 64 samples at a time side by side (lane_interleave.h), taken back
// after, instead of scattered loads and stores a sample; the backward pass
// takes its stretches from the top down.
constexpr int32_t kSlopeStretch = 64;

struct SlopeLanes {
  float* gains[4];
  int32_t used;

  // Entries of curves past `lanes` are not read, so the caller's array may be shorter than four.
  SlopeLanes(float* const* curves, int32_t lanes) : used(lanes) {
    for (int32_t j = 0; j < 4; ++j) gains[j] = curves[j < lanes ? j : 0];
  }
  __m128 at(int32_t k) const { return _mm_setr_ps(gains[0][k], gains[1][k], gains[2][k], gains[3][k]); }
  void backward(int32_t count) const {
    const __m128 factor = _mm_set1_ps(kSlopeFactor);
    __m128 running = at(count - 1);
    alignas(16) float lanes[kSlopeStretch * 4];
    // The last sample only seeds the running value, so the stretches start below it: 150 samples
    // are taken as [85, 149), [21, 85) and [0, 21). A single sample needs no stretch.
    for (int32_t end = count - 1; end > 0;) {
      const int32_t first = std::max(0, end - kSlopeStretch);
      interleave_planes<4>(gains, first, end, lanes);
      for (int32_t k = end - first - 1; k >= 0; --k) {
        // The operand order decides what NaN does: minps returns its second operand when either is
        // NaN, so a NaN running value is replaced by the stored gain, just as in the scalar pass.
        // Swapping the operands would let one NaN spread through the rest of the curve.
        running = _mm_min_ps(_mm_mul_ps(factor, running), _mm_load_ps(lanes + 4 * k));
        _mm_store_ps(lanes + 4 * k, running);
      }
      deinterleave_planes<4>(lanes, first, end, gains, used);
      end = first;
    }
  }
};

}  // namespace

void slope_limit_in_place_lanes(float* const* gains, int32_t lanes, int32_t count) {
  // More than four curves are refused without touching them; callers split larger sets into
  // groups, as slope_limit_apply_groups does.
  if (count <= 0 || lanes < 1 || lanes > 4) return;
  const SlopeLanes slope(gains, lanes);
  slope.backward(count);
  const __m128 factor = _mm_set1_ps(kSlopeFactor);
  // Read after the backward pass, which may have lowered the first sample. The value then carries
  // over from stretch to stretch, so the stretch length does not affect the result.
  __m128 running = slope.at(0);
  alignas(16) float limited[kSlopeStretch * 4];
  for (int32_t first = 0; first < count; first += kSlopeStretch) {
    const int32_t end = std::min(count, first + kSlopeStretch);
    interleave_planes<4>(slope.gains, first, end, limited);
    for (int32_t k = 0; k < end - first; ++k) {
      running = _mm_min_ps(_mm_mul_ps(factor, running), _mm_load_ps(limited + 4 * k));
      _mm_store_ps(limited + 4 * k, running);
    }
    deinterleave_planes<4>(limited, first, end, slope.gains, lanes);
  }
}

void slope_limit_apply_lanes(float* const* gains, float* const* audio, const float* output_gains, int32_t lanes,
                             int32_t count) {
  if (count <= 0 || lanes < 1 || lanes > 4) return;
  const SlopeLanes slope(gains, lanes);
  slope.backward(count);
  float* x[4];
  alignas(16) float gain_of[4];
  for (int32_t j = 0; j < 4; ++j) {
    x[j] = audio[j < lanes ? j : 0];
    gain_of[j] = output_gains[j < lanes ? j : 0];
  }
  const __m128 output_gain = _mm_load_ps(gain_of);
  const __m128 factor = _mm_set1_ps(kSlopeFactor);
  __m128 running = slope.at(0);
  alignas(16) float limits[kSlopeStretch * 4];
  alignas(16) float samples[kSlopeStretch * 4];
  for (int32_t first = 0; first < count; first += kSlopeStretch) {
    const int32_t end = std::min(count, first + kSlopeStretch);
    // The limits are read but not written back, so the gain curves keep the backward pass, as in
    // slope_limit_apply.
    interleave_planes<4>(slope.gains, first, end, limits);
    interleave_planes<4>(x, first, end, samples);
    for (int32_t k = 0; k < end - first; ++k) {
      running = _mm_min_ps(_mm_mul_ps(factor, running), _mm_load_ps(limits + 4 * k));
      _mm_store_ps(samples + 4 * k, _mm_mul_ps(_mm_load_ps(samples + 4 * k), _mm_mul_ps(output_gain, running)));
    }
    deinterleave_planes<4>(samples, first, end, x, lanes);
  }
}

namespace {

// The kernel's peak envelopes of `count` planes in the lanes of T (a lane
// without planes of its own repeats the first and writes nothing), with the
// steps of the kernel's own: z = max(r, z - release x max(0, z - r)).
template <class T>
[[gnu::always_inline]] inline void envelope_lanes(const BandKernelPlanes* planes, const float* releases, int32_t count,
                                                  int32_t n) {
  using namespace gain_kernel_detail;
  constexpr int32_t kWidth = kWidthOf<T>;
  const float* raw[kWidth];
  float* limiter_envelope[kWidth];
  float* smooth[kWidth];
  float release_of[kWidth];
  for (int32_t j = 0; j < kWidth; ++j) {
    const BandKernelPlanes& p = planes[j < count ? j : 0];
    raw[j] = p.raw_peak_per_sample;
    limiter_envelope[j] = p.smoothed_raw_peak_per_sample_limiter;
    smooth[j] = p.smooth_peak_per_sample;
    release_of[j] = releases[j < count ? j : 0];
  }
  const T release = load_lanes<T>(release_of);
  const T zero{};
  T z = zero;
  // 64 samples at a time side by side (lane_interleave.h) and back after,
  // the backward pass from the top down, instead of scattered loads and
  // stores a sample. A stretch is read whole before it is written: each
  // sample reads and writes only its own index, as the plain steps do.
  constexpr int32_t kStretch = 64;
  alignas(32) float raw_lanes[kStretch * kWidth];
  alignas(32) float smooth_lanes[kStretch * kWidth];
  alignas(32) float limiter_lanes[kStretch * kWidth];
  for (int32_t end = n; end > 0;) {
    const int32_t first = std::max(0, end - kStretch);
    interleave_planes<kWidth>(raw, first, end, raw_lanes);
    interleave_planes<kWidth>(smooth, first, end, smooth_lanes);
    for (int32_t k = end - first - 1; k >= 0; --k) {
      const T r = load_lanes<T>(raw_lanes + kWidth * k);
      // The envelope jumps to a higher peak at once and otherwise closes the share `release` of
      // its distance to the peak. With release 0.1 and peaks 0, 0, 1, 0, the backward pass gives
      // 0.81, 0.9, 1, 0, a ramp that leads up to the peak.
      z = lane_max(z - release * lane_max(z - r, zero), r);
      store_lanes(limiter_lanes + kWidth * k, z);
      store_lanes(smooth_lanes + kWidth * k, lane_max(r, load_lanes<T>(smooth_lanes + kWidth * k)));
    }
    deinterleave_planes<kWidth>(limiter_lanes, first, end, limiter_envelope, count);
    deinterleave_planes<kWidth>(smooth_lanes, first, end, smooth, count);
    end = first;
  }
  // z is not reset here: the forward pass goes on from the backward envelope at the first sample,
  // as peak_envelope does. In the example above it starts from 0.81 and gives 0.729, 0.656, 1,
  // 0.9. The smoothed peaks are read again because the backward pass has already raised them.
  for (int32_t first = 0; first < n; first += kStretch) {
    const int32_t end = std::min(n, first + kStretch);
    interleave_planes<kWidth>(raw, first, end, raw_lanes);
    interleave_planes<kWidth>(smooth, first, end, smooth_lanes);
    for (int32_t k = 0; k < end - first; ++k) {
      const T r = load_lanes<T>(raw_lanes + kWidth * k);
      z = lane_max(z - release * lane_max(z - r, zero), r);
      store_lanes(smooth_lanes + kWidth * k, lane_max(z, load_lanes<T>(smooth_lanes + kWidth * k)));
    }
    deinterleave_planes<kWidth>(smooth_lanes, first, end, smooth, count);
  }
}

// The target attribute makes the inlined template compile for AVX. Call it only after
// wide_band_kernels() has returned true, because a processor without AVX cannot run it.
[[gnu::target("avx")]] void envelope_eight_lanes(const BandKernelPlanes* planes, const float* releases,
                                                 int32_t count, int32_t n) {
  envelope_lanes<gain_kernel_detail::Lanes8>(planes, releases, count, n);
}

}  // namespace

void peak_envelopes_together(const BandKernelPlanes* planes, const float* releases, int32_t count, int32_t n) {
  // An unsupported count builds no envelopes, so calls for those planes must not be marked
  // envelope_ready.
  if (count < 1 || count > gain_kernel_detail::kMostLanes) return;
  if (count > 4 && wide_band_kernels()) {
    envelope_eight_lanes(planes, releases, count, n);
    return;
  }
  // Without AVX, seven planes run as groups of four and three; each group starts its own follower,
  // so the grouping does not change a plane's result.
  for (int32_t first = 0; first < count; first += 4) {
    envelope_lanes<gain_kernel_detail::Lanes4>(planes + first, releases + first, std::min<int32_t>(4, count - first),
                                               n);
  }
}

int32_t gain_histogram_bin(float gain, uint32_t draw) {
  // A draw below 32768 adds less than one bin, so a gain between two bins falls into either,
  // depending on the draw: gain 0.502 is position 64.256, which draw 16384 leaves in bin 64 and
  // draw 30000 lifts into bin 65.
  const float position = gain * 128.0f + static_cast<float>(draw) * (1.0f / 32768.0f);
  // Written as a negated range test so that NaN fails it too; converting NaN or an out-of-range
  // float to an integer is undefined, and the caller uses the result as an array index.
  if (!(position >= 0.0f && position < 127.0f)) return 127;
  return static_cast<int32_t>(position);
}

}  // namespace kalvora
