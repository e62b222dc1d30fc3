#include "dsp/dynamics/band_kernel_dispatch.h"

#include <algorithm>
#include <cmath>

#include "dsp/dynamics/gain_curves.h"
#include "dsp/dynamics/gain_kernel.h"

namespace kalvora {

namespace {

// Relative rise per sample that lifts a gain by 10 dB in `time_ms`, at most a
// doubling; the two powers in double precision.
float rise_per_sample(float time_ms, double ms_per_sample) {
  const float exponent = 0.5f / std::max(time_ms, 1e-10f);
  const float rise = static_cast<float>(std::pow(std::pow(10.0, static_cast<double>(exponent)), ms_per_sample) - 1.0);
  return std::min(1.0f, rise);
}

// 1 - 0.17^(1 / samples): the attack coefficient for an attack of `samples`.
float attack_coefficient(float samples) {
  return static_cast<float>(1.0 - std::pow(0.17, 1.0 / static_cast<double>(samples)));
}

FeedbackMode feedback_mode_of(float feedback) {
  if (feedback == 0.0f) return FeedbackMode::off;
  if (feedback == 1.0f) return FeedbackMode::on;
  return FeedbackMode::partial;
}

GassMode gass_mode_of(float gass) {
  if (gass == 0.0f) return GassMode::off;
  if (gass == 1.0f) return GassMode::on;
  return GassMode::partial;
}

// Look-ahead in samples, kept within the block (a NaN or negative time gives 0).
int32_t look_ahead_samples_of(float look_ahead_ms, float sample_rate) {
  const float samples = 0.001f * look_ahead_ms * sample_rate + 0.5f;
  if (!(samples >= 1.0f)) return 0;
  return static_cast<int32_t>(std::min(samples, static_cast<float>(kGainTrackLength)));
}

}  // namespace

BandKernelCoefficients derive_band_kernel_coefficients(const BandKernelSettings& s, const BandKernelObjectFields& fields,
                                                       const BandKernelBlock& block) {
  const float rate = fields.sample_rate;
  const float aggressiveness = 1.0f / std::max(s.aggressiveness, 0.01f);
  const float release_ms = s.release * s.release_time_factor * aggressiveness;
  const float fast_release_ms = release_ms / s.fast_release_speedup;
  const float hold_ms = s.soft_release_start * s.hold_time_factor * aggressiveness;
  const float attack_samples =
      std::max(0.001f, (s.attack / std::max(s.attack_time_divisor, 0.01f)) * s.attack_time_factor * 0.001f * rate);
  const float fast_attack_samples = std::max(0.001f, s.fast_attack * 0.001f * rate);
  const float knee_factor = std::pow(10.0f, 0.05f * std::max(0.0f, s.knee));
  const float threshold = std::max(0.01f, s.threshold) * fields.threshold_scale * fields.detection_scale;
  const double ms_per_sample = 1000.0 / std::max(1.0, static_cast<double>(rate));
  const float main_rise = rise_per_sample(release_ms, ms_per_sample);
  const float fast_rise = rise_per_sample(fast_release_ms, ms_per_sample);
  const float gass = s.gass_mode;

  BandKernelCoefficients c;
  BandKernelArguments& a = c.arguments;
  a.main_attack_coeff = attack_coefficient(attack_samples);
  a.fast_attack_coeff = attack_coefficient(fast_attack_samples);
  a.knee_low = threshold * (1.0f / knee_factor);
  a.knee_high = threshold / (1.0f / knee_factor);
  a.threshold = threshold;
  c.main_continuous_step = gass * main_rise;
  a.main_release_step = main_rise * (1.0f - gass);
  c.fast_continuous_step = gass * fast_rise;
  a.fast_release_step = fast_rise * (1.0f - gass);
  c.limiter_release_factor = 1.0f + rise_per_sample(s.limiter_maximum_release, ms_per_sample);
  a.output_gain = s.density * s.drive * s.output_level * fields.level_correction;
  a.gate_scale = s.gate_level > 0.0f ? 1.0f / s.gate_level : 1e12f;
  a.hold_step = hold_ms == 0.0f ? 1.0f : (1000.0f / hold_ms) / rate;
  c.dynamic_release_speed = s.dynamic_release_speed;
  c.dynamic_release_floor = s.dynamic_release_to_0db;

  c.feedback = s.feedback;
  c.fast_attack_ratio = s.fast_attack_ratio;
  c.loud_burst_minimum_drop = s.loud_burst_minimum_drop;
  c.inertia = s.inertia;
  c.attack_gamma = s.attack_gamma;
  c.release_gamma = s.release_gamma;
  c.envelope_release = 1.0f - std::pow(1.0f - s.limiter_attack_distortion, 44100.0f / std::max(1.0f, rate));
  c.limit = s.limit_level / std::max(0.01f, fields.level_correction);
  c.look_ahead_samples = look_ahead_samples_of(s.look_ahead_time, rate);
  c.slope_mode = s.slope_mode != 0;
  c.look_ahead_requested = s.look_ahead_time > 0.0f || c.slope_mode;

  c.flags.feedback_mode = feedback_mode_of(s.feedback);
  c.flags.gass_mode = gass_mode_of(gass);
  c.flags.look_ahead = c.look_ahead_requested;
  c.flags.fast_attack = s.fast_attack_enabled != 0;
  c.flags.dynamic_release = s.dynamic_release_speed < 0.98f || s.dynamic_release_to_0db > 0.02f;
  c.flags.limit_before_compress = s.limit_before_compress != 0;

  c.static_knee_factor = 1.0f / std::pow(10.0f, 0.05f * s.knee);
  c.static_slope = 1.0f - 1.0f / std::max(1.0f, s.ratio);
  c.static_threshold = s.threshold * fields.threshold_scale * fields.detection_scale;
  c.block_length = block.block_length();
  c.overlap_length = block.overlap_length();
  return c;
}

KernelFlags kernel_flags_for_call(const BandKernelCoefficients& coefficients, bool gains_only) {
  KernelFlags flags = coefficients.flags;
  flags.look_ahead = coefficients.look_ahead_requested || gains_only;
  return flags;
}

uint32_t next_histogram_draw(uint32_t& seed) {
  seed = seed * 214013u + 2531011u;
  return (seed >> 16) & 0x7fffu;
}

void refresh_band_kernel_shared(BandKernelShared& shared, const BandKernelCoefficients& c, int32_t channel_count,
                                bool descending) {
  refresh_static_curves(shared, c.static_knee_factor, c.static_slope, c.static_threshold);
  refresh_attack_curve(shared.main_attack_table, c.attack_gamma, c.arguments.main_attack_coeff);
  refresh_release_curve(shared.main_release_table, c.release_gamma, c.arguments.main_release_step);
  refresh_attack_curve(shared.fast_attack_table, c.attack_gamma, c.arguments.fast_attack_coeff);
  refresh_release_curve(shared.fast_release_table, c.release_gamma, c.arguments.fast_release_step);
  const int32_t channels = std::clamp(channel_count, 0, kGainKernelChannels);
  for (int32_t k = 0; k < channels; ++k) {
    const int32_t channel = descending ? channels - 1 - k : k;
    shared.histogram_draw[channel] = next_histogram_draw(shared.histogram_seed);
  }
}

void dispatch_band_kernel(const BandKernelCoefficients& coefficients, const BandKernelShared& shared,
                          GainKernelChannel& channel, const BandKernelPlanes& planes, int32_t channel_index,
                          bool gains_only) {
  const KernelFlags flags = kernel_flags_for_call(coefficients, gains_only);
  const BandKernelCall call{coefficients, shared, channel, planes, channel_index, gains_only};
  band_gain_kernel_member(flags)(call);
}

}  // namespace kalvora
