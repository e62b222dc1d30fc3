#include "dsp/repair/noise_gate.h"

#include <algorithm>
#include <cmath>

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

int32_t gate_round_down8(int32_t x) { return x & ~7; }
int32_t gate_round_up8(int32_t x) { return (x + 7) & ~7; }

}  // namespace

NoiseGate::Channel::Channel()
    : input(kMaxSize + 8, -1.0f),
      band_spectrum(kMaxSize + 8, -1.0f),
      band_time(kMaxSize),
      removed_sum(kMaxSize),
      removed_spectrum(2 * kMaxSize + 8),
      recombined(kMaxSize) {}

NoiseGate::NoiseGate(const StageWorkspace& workspace, NoiseGateSettings* settings_record)
    : settings(settings_record),
      histogram_(kEntries * 2 * kHistogramBins),
      tables_(kEntries * kTableFloats),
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

  std::fill_n(ch.removed_sum.begin(), n_, 0.0f);

  // Band signals: each band's share of the input, back in the time domain.
  float* spectrum = ch.band_spectrum.data();
  float* time = ch.band_time.data();
  for (int32_t b = 1; b < kEntries; ++b) {
    const BandLayout& l = layout_[b];
    const float* table = band_table(b);
    const float w = factor_cache_[b];
    const int32_t top = h_ + 1;
    const int32_t r0 = std::min(l.rounded[0], top);
    const int32_t r1 = std::min(l.rounded[1], top);
    const int32_t r2 = std::min(l.rounded[2], top);
    const int32_t r3 = std::min(l.rounded[3], top);
    std::fill(spectrum, spectrum + 2 * top, 0.0f);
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
    inverse_fft(order_, spectrum, time);
    std::copy_n(time, n_, band_signal(parity_, b, c));
  }
  gate_samples(c);
}

void NoiseGate::gate_samples(int32_t c) {
  const NoiseGateSettings& s = *settings;
  const int32_t n = n_;
  const int32_t v = overlap_;
  const float off = s.above_top_limiter;
  const bool use_ceiling = s.clipping_enabled != 0;
  float rec[kEntries];
  float red[kEntries];
  float ceil[kEntries];
  for (int32_t b = 1; b < kEntries; ++b) {
    rec[b] = s.attack_speed[b];
    red[b] = gate_unit(s.decay_speed[b]);
    ceil[b] = s.relative_clip_position[b];
  }
  int32_t limit_count[kEntries] = {};
  const float* a_win = window_a_;
  const float* b_win = window_b_;
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t b = 1; b < kEntries; ++b) {
      const float* cur = band_signal(parity_, b, c);
      const float* prev = band_signal(parity_ ^ 1, b, c);
      float* out = removed_signal(b, c);
      {
        float x = cur[j];
        float u;
        if (j < v) {
          x = prev[n + j - v] * b_win[n + j - v] + x * b_win[j];
          u = 1.0f;
        } else {
          u = b_win[j];
        }
        const float t = u * threshold_[b];
        float g = gain_[b][c];
        float h = ramp_[b][c];
        const float e = (std::fabs(x) + off * t) * g;
        if (e > t) {
          g = g * ((1.0f - red[b]) + red[b] * t / e);
          h = 0.0f;
        }
        h = std::min(h + 4.0f * rec[b], 1.0f);
        g = h * rec[b] + (1.0f - h * rec[b]) * g;
        gain_[b][c] = g;
        ramp_[b][c] = h;
        float r = x * g * removal_factor_[b][c];
        if (clear_request_[b][c]) {
          ceiling_meter_cleared_[b][c] = 0.0f;
          clear_request_[b][c] = 0;
        }
        if (use_ceiling && ceil[b] < 20.0f) {
          const float lim = (0.8f * a_win[j] + 0.2f) * threshold_[b] * ceil[b];
          if (std::fabs(r) > lim) {
            const float clipped = r > 0.0f ? lim : -lim;
            const float m = (1.0f - clipped / r) * a_win[j] * b_win[j];
            ceiling_meter_[b][c] = std::max(ceiling_meter_[b][c], m);
            ceiling_meter_cleared_[b][c] = std::max(ceiling_meter_cleared_[b][c], m);
            ++limit_count[b];
            r = clipped;
          }
        }
        out[j] = r;
      }
    }
    if (j == n - v) {
      for (int32_t b = 0; b < kEntries; ++b) {
        saved_gain_[b][c] = gain_[b][c];
        saved_ramp_[b][c] = ramp_[b][c];
      }
      for (int32_t b = 1; b < kEntries; ++b) {
        const float pos = gain_[b][c] * 128.0f;
        ++histogram_[(b * 2 + c) * kHistogramBins + float_index(pos, 0, kHistogramBins - 1)];
      }
    }
  }
  for (int32_t b = 0; b < kEntries; ++b) channel_limit_count_[b][c] = limit_count[b];
}

void NoiseGate::recombine_channel(int32_t c) {
  const NoiseGateSettings& s = *settings;
  Channel& ch = channels_[c];
  const int32_t n = n_;
  const int32_t h = h_;
  float* out = plane(block_planes_, c);
  const bool smooth = smooth_cache_ != 0;
  const bool forced = s.postprocessing_enabled != 0;

  if (!s.clipping_enabled && !forced && !smooth) {
    for (int32_t j = 0; j < n; ++j) {
      float sum = 0.0f;
      for (int32_t b = 1; b < kEntries; ++b) sum += removed_signal(b, c)[j];
      if (keep_) {
        out[j] -= sum;
      } else {
        out[j] = sum;
      }
    }
    return;
  }

  const int32_t k_fade = std::min(std::max(16 * n / 2048, 3), 16);
  bool spectral = false;
  float* removed_sum = ch.removed_sum.data();
  float* acc = ch.removed_spectrum.data();
  float* band_spectrum = ch.band_spectrum.data();
  for (int32_t b = 1; b < kEntries; ++b) {
    const float* removed = removed_signal(b, c);
    if (!forced && !smooth && limit_count_[b] == 0) {
      for (int32_t j = 0; j < n; ++j) removed_sum[j] += removed[j];
      continue;
    }
    if (!spectral) {
      std::fill_n(acc, 2 * n, 0.0f);
      spectral = true;
    }
    std::copy_n(removed, n, ch.band_time.data());
    forward_fft(order_, ch.band_time.data(), band_spectrum);
    // Bins above h carry no meaning for the inverse transform.
    const auto add_bin = [&](int32_t k, float weight) {
      if (k < 0 || k > h) return;
      acc[2 * k] += band_spectrum[2 * k] * weight;
      acc[2 * k + 1] += band_spectrum[2 * k + 1] * weight;
    };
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
      for (int32_t k = lo; k < hi; ++k) add_bin(k, 1.0f);
      if (fade > 0) {
        const float fall = 1.0f / static_cast<float>(fade);
        float f = 1.0f;
        for (int32_t i = 0; i < std::min(fade, n - hi); ++i, f -= fall) add_bin(hi + i, f);
        f = 1.0f;
        for (int32_t i = 0; i < std::min(fade, lo); ++i, f -= fall) add_bin(lo - 1 - i, f);
      }
    } else {
      const auto edge = [](float x) {
        const float v = static_cast<float>(0.5 * (1.0 - std::cos(static_cast<double>(kGatePi) * x)));
        return std::pow(std::max(v, 0.0f), 0.75f);
      };
      float x = 0.0f;
      for (int32_t k = l.a; k < l.b; ++k, x += l.rise_step) add_bin(k, edge(x));
      for (int32_t k = l.b; k < l.c; ++k) add_bin(k, 1.0f);
      x = 1.0f;
      for (int32_t k = l.c; k < l.d; ++k, x += l.fall_step) add_bin(k, edge(x));
    }
  }
  if (spectral) {
    float* recombined = ch.recombined.data();
    inverse_fft(order_, acc, recombined);
    for (int32_t j = 0; j < n; ++j) removed_sum[j] += recombined[j];
  }
  for (int32_t j = 0; j < n; ++j) {
    if (keep_) {
      out[j] -= removed_sum[j];
    } else {
      out[j] = removed_sum[j];
    }
  }
}

}  // namespace kalvora
