// The pre-clip band pass: in every 256-point frame each bin of the signal is
// held at or below the same bin of the reference's frame, so a processed
// signal cannot gain spectral energy over the signal it came from.

#include <algorithm>
#include <cmath>

#include "dsp/clipper/clip_channel.h"
#include "dsp/common/bin_gain_limit.h"
#include "dsp/common/windowed_frames.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

constexpr int kFrame = ClipChannel::kBandPassFrame;
constexpr int kHop = kFrame / 2;
constexpr int kFrameOrder = 8;
constexpr int kCeilingStride = kFrame + 2;

int band_pass_frame_count(int n) {
  return std::min(n >= kFrame ? (n - kFrame) / kHop + 1 : 0, ClipChannel::kBandPassMaxFrames);
}

// Bins on either side whose moments a limited bin's level trend is read
// over: a steady partial's whole main lobe, so that the trend reads the same
// in every bin of it.
constexpr int kTrendReach = 2;
// Largest change of a limited bin's gain a quarter block from the middle,
// against the gain there.
constexpr float kMostTrend = 0.25f;

// Packs each bin's moment against its spectrum, Re(moment x conj(spectrum)),
// and its energy into the moment's own two floats.
void pack_moments(float* moment, const float* spectrum, int bins) {
  for (int k = 0; k < bins; ++k) {
    const float re = spectrum[2 * k];
    const float im = spectrum[2 * k + 1];
    const float cross = moment[2 * k] * re + moment[2 * k + 1] * im;
    moment[2 * k] = cross;
    moment[2 * k + 1] = re * re + im * im;
  }
}

// The whole-block limit of x against factor x |y|: a bin over its limit
// takes the gain g that brings it to the limit, run as g (1 + d t) over the
// block, t the time from its middle and d the level trend in y less that in
// x (from the packed moments, summed over the bin's neighbourhood). x takes
// g; x_moment is left holding g d x, which the caller transforms back and
// multiplies by t. A block whose level ratio moves thus gives each instant
// the gain both blocks over it give it, where one gain per block would step
// from block to block. A silent bin of y silences x's bin (g = 0, no trend).
void limit_bin_gains_following(float* x, const float* y, float* x_moment, const float* y_moment, int n,
                               float factor, float spread) {
  const int bins = n / 2 + 1;
  const float quarter = 0.25f * static_cast<float>(n);
  // The packed values leave a bin as its slot takes the result, so those of
  // the neighbourhood are kept aside, bin k in ring[k % kRing].
  constexpr int kRing = 2 * kTrendReach + 1;
  float ring[kRing][4] = {};
  auto keep = [&](int k) {
    float* v = ring[k % kRing];
    v[0] = x_moment[2 * k];
    v[1] = x_moment[2 * k + 1];
    v[2] = y_moment[2 * k];
    v[3] = y_moment[2 * k + 1];
  };
  for (int k = 0; k < std::min(kTrendReach, bins); ++k) keep(k);
  for (int b = 0; b < bins; ++b) {
    if (b + kTrendReach < bins) keep(b + kTrendReach);
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = std::max(b - kTrendReach, 0); k <= std::min(b + kTrendReach, bins - 1); ++k)
      for (int j = 0; j < 4; ++j) sum[j] += ring[k % kRing][j];
    const float mx = std::sqrt(x[2 * b] * x[2 * b] + x[2 * b + 1] * x[2 * b + 1]);
    const float my = std::sqrt(y[2 * b] * y[2 * b] + y[2 * b + 1] * y[2 * b + 1]);
    const float limit = factor * my;
    float slope = 0.0f;
    if (mx > limit) {
      const float gain = limit / mx;
      x[2 * b] *= gain;
      x[2 * b + 1] *= gain;
      if (sum[1] > 0.0f && sum[3] > 0.0f && gain > 0.0f) {
        const float trend = (sum[2] / sum[3] - sum[0] / sum[1]) / spread;
        // The gain stays under 1 a quarter block from the middle.
        const float most = std::min(kMostTrend, 1.0f / gain - 1.0f) / quarter;
        slope = trend > most ? most : (trend < -most ? -most : (trend == trend ? trend : 0.0f));
      }
    }
    x_moment[2 * b] = slope * x[2 * b];
    x_moment[2 * b + 1] = slope * x[2 * b + 1];
  }
}

}  // namespace

void ClipChannel::build_frame_ceilings(const float* reference, const float* window, bool widen) {
  const int frames = band_pass_frame_count(n_);
  float* frame = band_pass_frame_.get();
  const FftSpec* frame_spec = fft_spec(kFrameOrder);
  float m[kFrame / 2 + 1];
  float e[kFrame / 2 + 1];
  for (int k = 0; k < frames; ++k) {
    const int p = k * kHop;
    copy_windowed(frame, reference + p, kFrame, kHop, k > 0, p < n_ - kFrame, window);
    fft_forward_in_place(frame, frame_spec, fft_work_);
    for (int b = 0; b <= kFrame / 2; ++b)
      m[b] = std::sqrt(frame[2 * b] * frame[2 * b] + frame[2 * b + 1] * frame[2 * b + 1]) + 1e-8f;
    float* c = band_pass_ceilings_.data() + static_cast<size_t>(k) * kCeilingStride;
    if (widen) {
      for (int b = 0; b <= kFrame / 2; ++b) e[b] = std::max(b > 0 ? m[b - 1] : 0.0f, m[b]);
      for (int b = 0; b < kFrame / 2; ++b) m[b] = std::max(e[b], e[b + 1]);
      m[kFrame / 2] = e[kFrame / 2];
      m[0] *= 2.0f;
      m[1] *= 1.75f;
      m[2] *= 1.5f;
      m[3] *= 1.25f;
    }
    for (int b = 0; b <= kFrame / 2; ++b) c[2 * b] = c[2 * b + 1] = m[b];
  }
}

void ClipChannel::band_pass_frames(const float* source, float* destination, const float* window, float limit) {
  const int frames = band_pass_frame_count(n_);
  float* frame = band_pass_frame_.get();
  const FftSpec* frame_spec = fft_spec(kFrameOrder);
  const BinClipGeometry geometry{fs_, n_, settings_.pass.smooth_width};
  for (int k = 0; k < frames; ++k) {
    const int p = k * kHop;
    const bool has_previous = k > 0;
    const bool has_next = p < n_ - kFrame;
    const float* c = band_pass_ceilings_.data() + static_cast<size_t>(k) * kCeilingStride;
    copy_windowed(frame, source + p, kFrame, kHop, has_previous, has_next, window);
    fft_forward_in_place(frame, frame_spec, fft_work_);
    band_pass_clipper_.clip(frame, c, nullptr, nullptr, kFrame, limit, true, geometry);
    const float dc = 2.0f * std::fabs(c[0]);
    frame[0] = std::min(std::max(frame[0], -dc), dc);
    fft_inverse_in_place(frame, frame_spec, fft_work_);
    overlap_add_windowed(frame, destination + p, kFrame, kHop, has_previous, has_next, window);
  }
}

void ClipChannel::spectral_band_pass(float* signal, float* reference, const float* window,
                                     const BandPassLimits& limits, bool build) {
  if (n_ < kFrame) return;
  if (build) build_frame_ceilings(reference, window, !limits.single_stage);
  float* accumulator = result(1);
  band_pass_frames(signal, accumulator, window, 1.0f);
  if (limits.single_stage) {
    std::copy(accumulator, accumulator + n_, signal);
    return;
  }
  const bool follow = limits.trend_spread > 0.0f && !limits.reference_is_spectrum;
  float* moment = band_pass_moment_.get();
  float* reference_moment = band_pass_reference_moment_.get();
  const float middle = 0.5f * static_cast<float>(n_ - 1);
  if (follow) {
    for (int i = 0; i < n_; ++i) {
      const float t = static_cast<float>(i) - middle;
      moment[i] = accumulator[i] * t;
      reference_moment[i] = reference[i] * t;
    }
    fft_forward_in_place(moment, spec(), fft_work_);
    fft_forward_in_place(reference_moment, spec(), fft_work_);
  }
  fft_forward_in_place(accumulator, spec(), fft_work_);
  if (!limits.reference_is_spectrum) fft_forward_in_place(reference, spec(), fft_work_);
  if (follow) {
    pack_moments(moment, accumulator, n_ / 2 + 1);
    pack_moments(reference_moment, reference, n_ / 2 + 1);
    limit_bin_gains_following(accumulator, reference, moment, reference_moment, n_, limits.block_limit,
                              limits.trend_spread);
    fft_inverse_in_place(accumulator, spec(), fft_work_);
    fft_inverse_in_place(moment, spec(), fft_work_);
    for (int i = 0; i < n_; ++i) accumulator[i] += moment[i] * (static_cast<float>(i) - middle);
  } else {
    limit_bin_gains(accumulator, reference, n_, limits.block_limit);
    fft_inverse_in_place(accumulator, spec(), fft_work_);
  }
  band_pass_frames(accumulator, signal, window, limits.frame_limit);
}

float ClipChannel::band_pass_trend_spread(const float* fade, const float* window, int n) {
  const double middle = 0.5 * (n - 1);
  double energy = 0.0, spread = 0.0;
  for (int i = 0; i < n; ++i) {
    const double w = static_cast<double>(fade[i]) * window[i];
    const double t = i - middle;
    energy += w * w;
    spread += w * w * t * t;
  }
  return energy > 0.0 ? static_cast<float>(2.0 * spread / energy) : 0.0f;
}

}  // namespace kalvora
