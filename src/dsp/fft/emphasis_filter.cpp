/*
 * Weights blocks in the frequency domain with a per-bin gain table. Both entry points, one for
 * separate planes and one for interleaved stereo, first let build_curve turn the current settings
 * and sample rate into that table, which it rebuilds only when one of its inputs changed, then
 * transform, multiply and transform back. The stereo path works either on one joint spectrum or on
 * one lane per channel, and can then lower each channel by a single gain measured from its
 * weighted bins. Until a positive, finite sample rate is set, blocks pass through unfiltered.
 */
#include "dsp/fft/emphasis_filter.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "dsp/common/curve_sampling.h"
#include "platform/fft.h"
#include "settings/eq_curve.h"
#include "stage/block_layout.h"
#include "stage/float_index.h"
#include "stage/split_jobs.h"

namespace kalvora {

namespace {

constexpr int32_t kEmphasisPlaneStride = 6144;

struct ShapePoint {
  float hz;
  float gain;
};

constexpr ShapePoint kBassRolloff[] = {{0.0f, 0.02f},   {10.0f, 0.063f}, {20.0f, 0.224f}, {30.0f, 0.4f},
                                       {40.0f, 0.53f},  {50.0f, 0.631f}, {60.0f, 0.724f}, {80.0f, 0.794f},
                                       {100.0f, 0.861f}, {200.0f, 0.966f}, {300.0f, 1.0f}};
// Starts at gain 1, the value the bass table ends on at 300 Hz, so build_curve can switch from one
// table to the other at 400 Hz without a step.
constexpr ShapePoint kTrebleRise[] = {{400.0f, 1.0f},   {500.0f, 1.03f},  {750.0f, 1.1f},  {1000.0f, 1.23f},
                                      {1500.0f, 1.35f}, {2000.0f, 1.43f}, {3000.0f, 1.51f}, {4000.0f, 1.57f}};

// Linear interpolation between neighbouring points, holding the end gains outside the table; the
// points must ascend in hz. In the bass table 15 Hz lies halfway between 10 and 20 Hz, giving
// 0.063 + 0.5 x 0.161 = 0.1435.
template <size_t Count>
float shape_at(const ShapePoint (&table)[Count], float hz) {
  if (hz <= table[0].hz) return table[0].gain;
  for (size_t i = 1; i < Count; ++i) {
    if (hz < table[i].hz) {
      const float t = (hz - table[i - 1].hz) / (table[i].hz - table[i - 1].hz);
      return table[i - 1].gain + t * (table[i].gain - table[i - 1].gain);
    }
  }
  return table[Count - 1].gain;
}

}  // namespace

EmphasisFilter::EmphasisFilter(const StageWorkspace& workspace, int32_t direction, float* shared,
                               EqCurveSlot* curve)
    : shared_area(shared), is_pre_emphasis(direction != 0 ? 1 : 0), curve_slot(curve) {
  set_up({.workspace = &workspace});
  sample_rate = 0.0f;
  set_fft_order(11);
  reset();
}

// Leaves the cached keys and the gains alone: build_curve compares the settings at the next block
// and rebuilds only if they differ.
void EmphasisFilter::reset() {
  ProcessingStage::reset();
  nrsc_on = 0;
  custom_tau_on = 0;
  custom_tau_us = 25.0f;
  stereo_depth = 0.0f;
  treble_rise_on = bass_rolloff_on = divide_by_emphasis = 0;
  non_linear_phase = 0;
}

// An order out of range keeps the previous size. The gains need no refresh here, since the block
// size is one of build_curve's keys.
void EmphasisFilter::set_fft_order(int32_t order) {
  if (order < 1 || order > kMaxOrder) return;
  set_up({.fft_order = order, .overlap_shift = 0});
}

void EmphasisFilter::build_curve(const EqCurve* curve) {
  const int32_t mode = curve_slot != nullptr ? curve_slot->mode : 2;
  // u and v shape the magnitude sqrt(1 + u f f) / sqrt(1 + v f f). In modes 0 and 1 u is 1 /
  // corner squared, so the magnitude reaches sqrt(2) at the corner. The tiny default leaves the
  // curve practically flat.
  float u = 1e-17f, v = 0.0f, corner = 0.0f;
  if (nrsc_on) {
    u = 2.220661e-7f;
    v = 1.3210964e-8f;
  } else if (custom_tau_on) {
    const double tau = static_cast<double>(custom_tau_us) * 6.283185308000554e-6;
    u = static_cast<float>(tau * tau);
  } else if (mode == 0) {
    u = 9.869604e-8f;
    corner = 3183.0989f;
  } else if (mode == 1) {
    u = 2.220661e-7f;
    corner = 2122.066f;
  }
  // Needs a corner, which only modes 0 and 1 set, so the other choices keep the plain real gains.
  const uint8_t complex = (!is_pre_emphasis && corner > 0.0f && non_linear_phase) ? 1 : 0;
  const uint8_t curve_on = curve_slot != nullptr && curve_slot->enabled && curve != nullptr ? 1 : 0;
  const int32_t counter = curve != nullptr ? curve->change_counter : 0;
  const int32_t n = fft_size();
  // Edits to the curve's contents are noticed only through its change counter.
  if (sample_rate == cached_rate && n == cached_n && u == cached_u && v == cached_v && curve_on == cached_curve_on &&
      counter == cached_curve_counter && treble_rise_on == cached_treble && bass_rolloff_on == cached_bass &&
      divide_by_emphasis == cached_divide && shaping_on == cached_shaping && complex == cached_complex) {
    return;
  }
  cached_rate = sample_rate;
  cached_n = n;
  cached_u = u;
  cached_v = v;
  cached_curve_on = curve_on;
  cached_curve_counter = counter;
  cached_treble = treble_rise_on;
  cached_bass = bass_rolloff_on;
  cached_divide = divide_by_emphasis;
  cached_shaping = shaping_on;
  cached_complex = complex;
  complex_on = complex;

  const int32_t half = half_size();
  const float rate = sample_rate;
  if (curve_on) sample_curve_to_bins(*curve, rate, n, curve_db, false);
  for (int32_t k = 0; k < half; ++k) {
    const float f = static_cast<float>(k) * rate / static_cast<float>(n);
    const float s = std::sqrt(1.0f + u * f * f) / std::sqrt(1.0f + v * f * f);
    float g;
    if (shaping_on) {
      g = bass_rolloff_on ? shape_at(kBassRolloff, f) : 1.0f;
      if (treble_rise_on && f >= 400.0f) g = shape_at(kTrebleRise, f);
      // With complex factors in use the de-emphasis is already in them, and dividing here would
      // apply it twice.
      if (divide_by_emphasis && !complex) g /= s;
    } else if (complex) {
      g = 1.0f;
    } else {
      g = is_pre_emphasis ? s : 1.0f / s;
    }
    if (curve_on) g *= std::pow(10.0f, 0.05f * curve_db[k]);
    // One bad bin would spread over the whole block in the inverse transform, so it is muted
    // instead.
    gains[k] = std::isfinite(g) ? g : 0.0f;
  }
  if (complex) {
    // First-order bilinear low-pass at the corner, run at 8 times the rate
    // so that its phase is that of the analogue de-emphasis.
    const double fs8 = 8.0 * static_cast<double>(rate);
    // The tangent makes up for the bilinear transform's frequency warping, so the cutoff falls on
    // the corner. At 0 Hz the response below is exactly 1.
    const double kw = std::tan(std::acos(-1.0) * corner / fs8);
    const double b = kw / (1.0 + kw);
    const double a = (kw - 1.0) / (kw + 1.0);
    for (int32_t k = 0; k < half; ++k) {
      const std::complex<double> z1 = std::polar(1.0, -2.0 * std::acos(-1.0) * k / (8.0 * n));
      const std::complex<double> h = b * (1.0 + z1) / (1.0 + a * z1);
      factors[2 * k] = static_cast<float>(h.real());
      factors[2 * k + 1] = static_cast<float>(h.imag());
    }
    // apply multiplies up to and including k = half, one past the loop above, so this entry has to
    // be set too.
    factors[2 * half] = factors[2 * half + 1] = 0.0f;
  }
}

void EmphasisFilter::apply(const float* input, float* output, int32_t channel_count, uint8_t* order_flag) {
  if (input == nullptr || output == nullptr || channel_count < 1) return;
  const int32_t order = fft_order();
  const int32_t half = half_size();
  if (!(sample_rate > 0.0f) || !std::isfinite(sample_rate)) {
    // Without a rate there is no response: hand the block on.
    if (input != output) copy_planes(input, output, channel_count, fft_size());
    return;
  }
  build_curve(curve_slot != nullptr ? &curve_slot->curve : nullptr);
  const bool descending = order_flag != nullptr && *order_flag != 0;
  // Flips only on calls that filter, so successive blocks visit the channels in opposite order.
  if (order_flag != nullptr) *order_flag = descending ? 0 : 1;
  for (int32_t j = 0; j < channel_count; ++j) {
    const int32_t c = descending ? channel_count - 1 - j : j;
    const float* x = input + static_cast<size_t>(c) * kEmphasisPlaneStride;
    float* y = output + static_cast<size_t>(c) * kEmphasisPlaneStride;
    forward_fft(order, x, y);  // in place when the planes are the same
    for (int32_t k = 0; k < half; ++k) {
      y[2 * k] *= gains[k];
      y[2 * k + 1] *= gains[k];
    }
    if (complex_on) {
      for (int32_t k = 0; k <= half; ++k) {
        const float fr = factors[2 * k], fi = factors[2 * k + 1];
        const float re = y[2 * k], im = y[2 * k + 1];
        y[2 * k] = fr * re - fi * im;
        y[2 * k + 1] = fi * re + fr * im;
      }
    }
    inverse_fft(order, y, y);
  }
}

void EmphasisFilter::weighted_copy(float* spectrum, const float* input, float* output) {
  const int32_t n = fft_size();
  if (!(sample_rate > 0.0f) || !std::isfinite(sample_rate) || work_area() == nullptr) {
    if (input != output) std::copy(input, input + 2 * n, output);
    return;
  }
  if (split_jobs_ == nullptr) {
    forward_fft_stereo(spectrum, fft_order(), input);
    weight_spectrum(spectrum);
    inverse_fft_stereo(spectrum, fft_order(), output);
    return;
  }
  // Each channel on a lane of its own, as the stereo transforms and the
  // weighting treat it; `spectrum` is not needed.
  build_curve(curve_slot != nullptr ? &curve_slot->curve : nullptr);
  // Both lanes read this pointer and the finished gains. It is set only for the duration of the
  // run, and run_lane_job does nothing while it is null.
  weighted_input_ = input;
  run_split_channels(split_jobs_, job_, 2, use_workers, [this](int32_t c) { weighted_channel(c); });
  weighted_input_ = nullptr;
  // Written only after the run, so `output` may be the same buffer as `input`.
  for (int32_t c = 0; c < 2; ++c) {
    const float* plane = lane_planes_[c].get();
    for (int32_t i = 0; i < n; ++i) output[2 * i + c] = plane[i];
  }
}

void EmphasisFilter::use_split_jobs(SplitJobs* jobs, int32_t job, const StageWorkspace* thread_workspaces) {
  split_jobs_ = jobs;
  job_ = job;
  if (thread_workspaces != nullptr) set_up({.thread_workspaces = thread_workspaces});
  // Sized for the largest order and allocated once, so later order changes need no new planes.
  for (AlignedFloats& plane : lane_planes_)
    if (!plane) plane = AlignedFloats(alloc_filled_floats((1 << kMaxOrder) + 16, 0.0f));
}

void EmphasisFilter::run_lane_job(int32_t lane) {
  if (lane == 1 && weighted_input_ != nullptr) weighted_channel(1);
}

void EmphasisFilter::weighted_channel(int32_t c) {
  const FftSpec* spec = fft_spec(fft_order());
  if (!spec) return;
  const int32_t n = fft_size();
  const int32_t half = half_size();
  float* plane = lane_planes_[c].get();
  // Transforms running at once must not share scratch memory, so channel 1 takes its thread's
  // buffer when there is one.
  uint8_t* buffer = c == 0 || thread_fft_buffer(c) == nullptr ? fft_work_buffer() : thread_fft_buffer(c);
  for (int32_t i = 0; i < n; ++i) plane[i] = weighted_input_[2 * i + c];
  fft_forward_in_place(plane, spec, buffer);
  for (int32_t k = 0; k < half; ++k) {
    plane[2 * k] *= gains[k];
    plane[2 * k + 1] *= gains[k];
  }
  if (female_voice_factor > 0.0f) {
    const float g = female_voice_gain(plane, 2, c);
    for (int32_t k = 0; k < half; ++k) {
      plane[2 * k] *= g;
      plane[2 * k + 1] *= g;
    }
  }
  fft_inverse_in_place(plane, spec, buffer);
}

void EmphasisFilter::weight_spectrum(float* spectrum) {
  build_curve(curve_slot != nullptr ? &curve_slot->curve : nullptr);
  const int32_t half = half_size();
  for (int32_t k = 0; k < half; ++k)
    for (int32_t q = 0; q < 4; ++q) spectrum[4 * k + q] *= gains[k];
  // Written as a negation so that NaN also skips the allowance.
  if (!(female_voice_factor > 0.0f)) return;
  const float g[2] = {female_voice_gain(spectrum, 4, 0), female_voice_gain(spectrum + 2, 4, 1)};
  for (int32_t k = 0; k < half; ++k) {
    spectrum[4 * k] *= g[0];
    spectrum[4 * k + 1] *= g[0];
    spectrum[4 * k + 2] *= g[1];
    spectrum[4 * k + 3] *= g[1];
  }
}

// Channel c's allowance from its bins (re, im) `stride` floats apart.
float EmphasisFilter::female_voice_gain(const float* bins, int32_t stride, int32_t c) {
  const int32_t n = fft_size();
  const int32_t half = half_size();
  const float f = female_voice_factor;
  const double bins_per_hz = static_cast<double>(n) / static_cast<double>(sample_rate);
  // At 48000 Hz and 2048 samples, 300 Hz is 12.8 bins and 1500 Hz is 64.
  const int32_t lo = float_index(bins_per_hz * 300.0, 1, 1000000);
  const int32_t hi = std::min(float_index(bins_per_hz * 1500.0, 0, 1000000), half - 1);
  // The channels interleave here, so two lanes never write the same entry.
  for (int32_t k = lo; k <= hi; ++k) voice_magnitudes[2 * k + c] = std::hypot(bins[stride * k], bins[stride * k + 1]);

  // Four strongest partials, each cleared with its neighbours; the lowest
  // bin wins a tie.
  float peak1 = 1.0f, peak4 = 1.0f;
  // Only magnitudes above 1 count as partials; with fewer than four, peak4 stays 1.
  for (int32_t round = 0; round < 4; ++round) {
    float top = 1.0f;
    int32_t at = -1;
    for (int32_t k = lo; k < hi; ++k) {
      if (voice_magnitudes[2 * k + c] > top) {
        top = voice_magnitudes[2 * k + c];
        at = k;
      }
    }
    if (at >= 0) {
      for (int32_t k = std::max(at - 1, lo); k <= std::min(at + 1, hi); ++k) voice_magnitudes[2 * k + c] = 0.0f;
    }
    if (round == 0) peak1 = top;
    if (round == 3) peak4 = top;
  }
  // Peaks of 100 and 10 give max(30, 25) = 30.
  const float threshold = std::max(3.0f * peak4, 0.25f * peak1);
  double total = 1.0, band = 0.0, capped = 0.0;
  for (int32_t k = 0; k < half; ++k) {
    // Measured afresh, because the search zeroed the stored peaks.
    const float m = std::hypot(bins[stride * k], bins[stride * k + 1]);
    total += m;
    if (k >= lo && k < hi) {
      band += m;
      capped += std::min(m, threshold);
    }
  }
  // The share of the magnitude sum left once the band is capped. Sums of 1000 in total, 400 in the
  // band and 250 capped give 0.85, squared 0.7225; a factor of 0.2 holds the result at 0.8.
  // Silence gives 1, as the total starts at 1.
  const float ratio = static_cast<float>(std::min(1.0, (total - band + capped) / total));
  return std::max(1.0f - f, ratio * ratio);
}

}  // namespace kalvora
