// The iteration driver of a channel: time-domain clips (optionally on a 2x
// or 4x upsampled copy, so that peaks between samples are caught)
// alternating with the spectral steps, and the highs gap passes around it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/clipper/channel_clip_kernels.h"
#include "dsp/clipper/clip_channel.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

static_assert(kMemoryClipStretch == ChannelOversampler::kStretchSamples);

int low_bits_cleared(int x) { return x & ~7; }

// trunc(n x hz / fs), with n x hz formed as an integer first.
int bin_of(int n, int hz, float fs) {
  return static_cast<int>(static_cast<float>(static_cast<long long>(n) * hz) / fs);
}

// The spreading factor s squared once for each of: order < 12, < 11, < 10, < 9.
float narrowed_by_order(float s, int order) {
  for (int limit = 12; limit >= 9; --limit) {
    if (order < limit) s *= s;
  }
  return s;
}

void spread_forward_backward(float* t, int first, int count, float s, float delta, float forward_offset) {
  for (int n = 1; n < count; ++n) {
    float& v = t[2 * (first + n)];
    v = std::max(v, std::min(s, static_cast<float>(n - 1) * delta) * t[2 * (first + n - 1)] - forward_offset);
    t[2 * (first + n) + 1] = v;
  }
  for (int n = count - 1; n >= 1; --n) {
    float& v = t[2 * (first + n - 1)];
    v = std::max(v, std::min(s, static_cast<float>(n + 1) * delta) * t[2 * (first + n)]);
    t[2 * (first + n - 1) + 1] = v;
  }
}

}  // namespace

void ClipChannel::spread_limits(int i) {
  float* t = pass_.limits().bin_limits();
  const int h = n_ / 2;
  if (settings_.smoothe_highs_early && (i == 2 || i == 4)) {
    const float s = narrowed_by_order(static_cast<float>(i) / 8.0f, order_);
    const float delta = 2.0f * s / static_cast<float>(h);
    const int k0 = low_bits_cleared(bin_of(n_, 3000, fs_) + 4);
    if (k0 >= 0 && k0 < h) spread_forward_backward(t, k0, h - k0, s, delta, 1.0f);
  }
  if (i >= 11 && i <= 13) {
    const float r = static_cast<float>(i - 3) * 0.1f;
    const float s = narrowed_by_order(0.25f * r * r, order_);
    const float delta = 2.0f * s / static_cast<float>(h);
    spread_forward_backward(t, 0, h, s, delta, 0.0f);
  }
}

void ClipChannel::clip_time_domain(float* x, int i, int iterations, int iterations_2x, bool oversample, bool strict,
                                   float progress, int& count_1x, int& count_4x) {
  const float* w = tables_.clip_window;
  const ClipFactors factors = settings_.factors;
  const float factor = i < 0 ? 1.1f : 1.0f;
  const float r =
      settings_.reflection_strength / std::pow(1.5f, static_cast<float>(iterations - std::max(i, 0)));
  const bool plain = (i < 4 && iterations - i > 6) || r < 0.0025f;
  // Plain envelope clip, or the memory clip with its own running count per
  // rate, from `in` into x. At a raised rate the block is held by phase (see
  // ChannelOversampler), each phase clipped against the block's envelope.
  // Returns the masks of the stretches each phase's clip may have changed.
  const int n = n_;
  uint64_t touched[4] = {};
  const auto clip_at = [&](const float* in, int phases, float level, int& count) -> const uint64_t* {
    if (plain && !strict) {
      for (int p = 0; p < phases; ++p) touched[p] = clip_to_envelope(in + p * n, x + p * n, w, n, level, factors);
      return touched;
    }
    count = i == 0 ? 1 : count + 1;
    MemoryClip memory;
    memory.progress = progress;
    memory.strict = strict;
    memory.level = level;
    memory.floor = level * (1.0f - r);
    memory.count = count;
    for (int p = 0; p < phases; ++p) {
      touched[p] = clip_with_memory_into(in + p * n, x + p * n, w, n, memory, factors, residue_.data() + p * n);
    }
    return touched;
  };

  if (!oversample) {
    clip_at(x, 1, 32768.0f * factor, count_1x);
    return;
  }
  const bool twice = i >= 0 && i < iterations_2x;
  const float* raised = oversampler_.raise(x, twice ? 2 : 4, order_);
  if (!raised) return;
  if (twice) {
    const float level = 16384.0f * factor;
    for (int p = 0; p < 2; ++p) {
      touched[p] = plain ? clip_to_envelope(raised + p * n, x + p * n, w, n, level, factors)
                         : reflect_to_envelope(raised + p * n, x + p * n, w, n, level, level * (1.0f - r));
    }
    oversampler_.downsample(x, true, touched);
  } else {
    oversampler_.downsample(x, true, clip_at(raised, 4, 8192.0f * factor, count_4x));
  }
}

// After a warm-up iteration the band below 2.4 kHz is put back from the
// unclipped input, fading to the clipped signal by 4.8 kHz; done twice, so
// the clipped signal's weight in the fade is t squared. Both rounds work on
// one spectrum: the transforms between them would cancel.
void ClipChannel::restore_low_band(float* y) {
  const int h = n_ / 2;
  const int lo = std::min(low_bits_cleared(bin_of(n_, 2400, fs_) + 4), h);
  const int hi = std::min(low_bits_cleared(bin_of(n_, 4800, fs_) + 4), h);
  const float* u = tables_.unclipped_spectrum;
  fft_forward_in_place(y, spec(), fft_work_);
  for (int pass = 0; pass < 2; ++pass) {
    std::memcpy(y, u, sizeof(float) * 2 * static_cast<size_t>(lo + 1));
    if (lo <= hi) {
      for (int j = 0; j <= hi - lo; ++j) {
        const float t = static_cast<float>(j + 1) / static_cast<float>(hi - lo + 1);
        const int k = 2 * (lo + j);
        y[k] = (1.0f - t) * u[k] + t * y[k];
        y[k + 1] = (1.0f - t) * u[k + 1] + t * y[k + 1];
      }
    }
  }
  fft_inverse_in_place(y, spec(), fft_work_);
}

int ClipChannel::run_iterations(float* work, bool oversample, const ClipPassCounts& counts, int iterations,
                                int iterations_2x, int frame_iterations, float frame_relief, bool plain_limits) {
  const int warmup = tables_.unclipped_spectrum ? std::max(settings_.warmup_iterations, 0) : 0;
  if (warmup > 0) fft_forward(result(0), tables_.unclipped_spectrum, spec(), fft_work_);
  int current = 0;
  int count_1x = 0;
  int count_4x = 0;
  for (int i = -warmup; i < iterations; ++i) {
    const float progress =
        static_cast<float>(std::max(i - 1, 0)) / static_cast<float>(std::max(iterations - 2, 1));
    spread_limits(i);
    float* x = result(current);
    if (i > 0 && i < settings_.highs_vs_bass_strictness && settings_.advanced_bass_protection) {
      limit_highs_band(work, x);
    }
    clip_time_domain(x, i, iterations, iterations_2x, oversample, counts.strict, progress, count_1x, count_4x);
    const ClipStepRequest request{i, current, iterations, frame_iterations, oversample, frame_relief, plain_limits};
    current = pass_.step(work, request, counts, settings_.pass, fft_work_);
    if (i < 0) restore_low_band(result(current));
  }
  return current;
}

// Low-pass of the highs gap passes: a fade over Wb bins from about 4.8 kHz,
// zero above; the Nyquist pair is kept.
void ClipChannel::highs_gap_lowpass(float* x, bool spectrum_ready) {
  const int h = n_ / 2;
  const int wb = n_ < 64 ? 0 : low_bits_cleared(n_ / 64 + 7);
  const int k1 = std::min(low_bits_cleared(std::max(std::min(bin_of(n_, 4800, fs_), n_ - wb), 0) + 7), h);
  if (!spectrum_ready) fft_forward_in_place(x, spec(), fft_work_);
  for (int i = 0; i < wb && k1 + i < h; ++i) {
    const float g = 1.0f - (static_cast<float>(i) + 0.5f) / static_cast<float>(wb);
    x[2 * (k1 + i)] *= g;
    x[2 * (k1 + i) + 1] *= g;
  }
  for (int f = 2 * (k1 + wb); f < n_; ++f) x[f] = 0.0f;
  fft_inverse_in_place(x, spec(), fft_work_);
}

// Clips a low-passed copy and the full band separately and splices them at
// 2.4 to 4.8 kHz, so loud highs cannot punch holes into the bass and mids.
// Returns the share a of the pass input that the later passes keep.
float ClipChannel::highs_gap_passes(float* work, bool oversample, const ClipPassCounts& counts, int passes) {
  const int n = n_;
  const int h = n / 2;
  const int wb = n < 64 ? 0 : low_bits_cleared(n / 64 + 7);
  const int k1 = std::min(low_bits_cleared(std::max(std::min(bin_of(n, 4800, fs_), n - wb), 0) + 7), h);
  const int k2 = std::min(low_bits_cleared(std::min(n - 1, bin_of(n, 2400, fs_)) + 7), h);
  float* z = gap_input_.data();
  float* x_low = gap_low_clipped_.data();
  float* y = gap_full_low_.data();
  float a = 1.0f;
  auto settle_in_buffer_0 = [&](int index) {
    if (index != 0) std::memcpy(result(0), result(index), sizeof(float) * static_cast<size_t>(n));
  };

  for (int pass = 0; pass < passes; ++pass) {
    float* b0 = result(0);
    std::memcpy(z, b0, sizeof(float) * static_cast<size_t>(n));
    highs_gap_lowpass(b0, false);
    settle_in_buffer_0(run_iterations(work, false, counts, 3, 0, 0, 0.0f, true));
    std::memcpy(x_low, b0, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(b0, z, sizeof(float) * static_cast<size_t>(n));
    settle_in_buffer_0(run_iterations(work, oversample, counts, 3, 1, 0, 0.0f, true));

    if (pass == 0) {
      fft_forward(b0, y, spec(), fft_work_);
      highs_gap_lowpass(y, true);
      const double ex = [&] {
        double e = 1.0;
        for (int j = 0; j < n; ++j) e += static_cast<double>(x_low[j]) * x_low[j];
        return e;
      }();
      double ey = 1.0;
      for (int j = 0; j < n; ++j) ey += static_cast<double>(y[j]) * y[j];
      const float p = std::pow(static_cast<float>(std::sqrt(ey / ex)), 1.25f);
      a = 1.0f - std::clamp(15.0f * (1.0f - p) - 0.25f, 0.0f, 1.0f);
    }

    fft_forward_in_place(b0, spec(), fft_work_);
    fft_forward_in_place(x_low, spec(), fft_work_);
    std::memcpy(b0, x_low, sizeof(float) * 2 * static_cast<size_t>(std::max(k2, 0)));
    for (int i = 0; i < k1 - k2; ++i) {
      const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(k1 - k2 + 1);
      const int k = 2 * (k2 + i);
      b0[k] = (1.0f - t) * x_low[k] + t * b0[k];
      b0[k + 1] = (1.0f - t) * x_low[k + 1] + t * b0[k + 1];
    }
    fft_inverse_in_place(b0, spec(), fft_work_);
    if (pass > 0) {
      for (int j = 0; j < n; ++j) b0[j] = (1.0f - a) * b0[j] + a * z[j];
    }
  }
  return a;
}

}  // namespace kalvora
