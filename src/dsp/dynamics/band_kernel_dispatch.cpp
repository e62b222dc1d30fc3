/*
 * Turns a band's stored settings into one block's coefficients and switches, then uses the
 * switches to look up and call a kernel member. Coefficients must be derived first, because the
 * shared refresh builds its curves from them and the channel calls read both. Channels then run
 * singly, or several calls share one joined run after a pairwise check that they agree. In this
 * code only the refresh writes the shared record: its curves, its draws and the generator's seed.
 */
#include "dsp/dynamics/band_kernel_dispatch.h"

#include <algorithm>
#include <cmath>

#include "dsp/dynamics/band_timing.h"
#include "dsp/dynamics/gain_curves.h"
#include "dsp/dynamics/gain_kernel.h"

namespace kalvora {

namespace {

// The comparison is exact, so 0.999 is partial, and so is NaN, which equals neither constant.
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
  // Half a sample is added so that the cast below rounds to nearest: 1.5 ms at 44100 Hz is 66.15,
  // becomes 66.65 and is cut to 66.
  const float samples = 0.001f * look_ahead_ms * sample_rate + 0.5f;
  if (!(samples >= 1.0f)) return 0;
  // The minimum is taken while the value is still a float, since converting one too large for
  // int32_t is undefined behaviour.
  return static_cast<int32_t>(std::min(samples, static_cast<float>(kGainTrackLength)));
}

}  // namespace

BandKernelCoefficients derive_band_kernel_coefficients(const BandKernelSettings& s, const BandKernelObjectFields& fields,
                                                       const BandKernelBlock& block) {
  const float rate = fields.sample_rate;
  BandKernelTimingSettings timing_settings;
  timing_settings.aggressiveness = s.aggressiveness;
  timing_settings.release_ms = s.release;
  timing_settings.release_time_factor = s.release_time_factor;
  timing_settings.fast_release_speedup = s.fast_release_speedup;
  timing_settings.soft_release_start_ms = s.soft_release_start;
  timing_settings.hold_time_factor = s.hold_time_factor;
  timing_settings.attack_ms = s.attack;
  timing_settings.attack_time_divisor = s.attack_time_divisor;
  timing_settings.attack_time_factor = s.attack_time_factor;
  timing_settings.fast_attack_ms = s.fast_attack;
  timing_settings.knee_db = s.knee;
  timing_settings.threshold = s.threshold;
  timing_settings.threshold_scale = fields.threshold_scale;
  timing_settings.detection_scale = fields.detection_scale;
  timing_settings.continuous_release = s.gass_mode;
  timing_settings.limiter_max_release_ms = s.limiter_maximum_release;
  timing_settings.density = s.density;
  timing_settings.drive = s.drive;
  timing_settings.output_level = s.output_level;
  timing_settings.level_correction = fields.level_correction;
  timing_settings.gate_level = s.gate_level;
  timing_settings.sample_rate = rate;
  const BandKernelTiming t = compute_band_kernel_timing(timing_settings);
  const float gass = s.gass_mode;

  BandKernelCoefficients c;
  BandKernelArguments& a = c.arguments;
  a.output_gain = t.output_gain;
  a.hold_step = t.hold_step;
  a.gate_scale = t.gate_scale;
  a.knee_low = t.knee_low;
  a.knee_high = t.knee_high;
  a.threshold = t.threshold;
  a.main_release_step = t.main_release_step;
  a.fast_release_step = t.fast_release_step;
  a.main_attack_coeff = t.main_attack_coeff;
  a.fast_attack_coeff = t.fast_attack_coeff;
  c.main_continuous_step = t.main_continuous_step;
  c.fast_continuous_step = t.fast_continuous_step;
  c.limiter_release_factor = t.limiter_release_factor;
  c.dynamic_release_speed = s.dynamic_release_speed;
  c.dynamic_release_floor = s.dynamic_release_to_0db;

  c.feedback = s.feedback;
  c.fast_attack_ratio = s.fast_attack_ratio;
  c.loud_burst_minimum_drop = s.loud_burst_minimum_drop;
  c.inertia = s.inertia;
  c.attack_gamma = s.attack_gamma;
  c.release_gamma = s.release_gamma;
  c.envelope_release = 1.0f - limiter_envelope_factor(s.limiter_attack_distortion, rate);
  // The 0.01 bound keeps a zero correction from dividing by zero; a limit level of 8192 with a
  // correction of 2 gives 4096.
  c.limit = s.limit_level / std::max(0.01f, fields.level_correction);
  c.look_ahead_samples = look_ahead_samples_of(s.look_ahead_time, rate);
  c.slope_mode = s.slope_mode != 0;
  // Slope mode asks for look-ahead even at a time of 0, so the switch can be on while
  // look_ahead_samples is 0.
  c.look_ahead_requested = s.look_ahead_time > 0.0f || c.slope_mode;

  c.flags.feedback_mode = feedback_mode_of(s.feedback);
  c.flags.gass_mode = gass_mode_of(gass);
  c.flags.look_ahead = c.look_ahead_requested;
  c.flags.fast_attack = s.fast_attack_enabled != 0;
  // The defaults, speed 1 and floor 0, leave this off, and so does a speed of 0.99 with a floor of
  // 0.01; either value past its bound turns it on.
  c.flags.dynamic_release = s.dynamic_release_speed < 0.98f || s.dynamic_release_to_0db > 0.02f;
  c.flags.limit_before_compress = s.limit_before_compress != 0;

  c.static_knee_factor = 1.0f / std::pow(10.0f, 0.05f * s.knee);
  // A ratio of 4 gives 0.75 and 1000 gives 0.999; ratios below 1 are raised to 1, so the slope
  // stays at 0 rather than going negative.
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
  // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; from seed 0 the new seed
  // is 2531011 and the draw is 38.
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
  // The clamp keeps the writes inside histogram_draw, and a count of zero or less leaves the seed
  // where it was.
  const int32_t channels = std::clamp(channel_count, 0, kGainKernelChannels);
  for (int32_t k = 0; k < channels; ++k) {
    const int32_t channel = descending ? channels - 1 - k : k;
    shared.histogram_draw[channel] = next_histogram_draw(shared.histogram_seed);
  }
}

void dispatch_band_kernel(const BandKernelCoefficients& coefficients, const BandKernelShared& shared,
                          GainKernelChannel& channel, const BandKernelPlanes& planes, int32_t channel_index,
                          bool gains_only, bool envelope_ready) {
  const KernelFlags flags = kernel_flags_for_call(coefficients, gains_only);
  const BandKernelCall call{coefficients, shared, channel, planes, channel_index, gains_only, envelope_ready};
  band_gain_kernel_member(flags)(call);
}

namespace {

// The switches of a call with its feedback class left out: calls that agree
// on these run in one member, the class of partial feedback where theirs
// differ.
KernelFlags flags_apart_from_feedback(const BandKernelCoefficients& c, bool gains_only) {
  KernelFlags flags = kernel_flags_for_call(c, gains_only);
  flags.feedback_mode = FeedbackMode::partial;
  return flags;
}

}  // namespace

bool can_join_band_kernels(const BandKernelCoefficients& a, bool a_gains_only, const BandKernelCoefficients& b,
                           bool b_gains_only) {
  // Comparing the looked-up members with feedback forced to partial makes two calls that differ in
  // that class alone compare equal. Look-ahead lengths may differ, as 10 and 66 samples do, but
  // zero cannot join non-zero.
  return band_gain_kernel_member(flags_apart_from_feedback(a, a_gains_only)) ==
             band_gain_kernel_member(flags_apart_from_feedback(b, b_gains_only)) &&
         a.block_length == b.block_length && a.overlap_length == b.overlap_length &&
         (a.look_ahead_samples > 0) == (b.look_ahead_samples > 0);
}

void dispatch_band_kernels_joined(const BandKernelCall* calls, int32_t count) {
  if (count < 1) return;
  // The other five switches are taken from the first call alone, so the calls must already have
  // passed can_join_band_kernels against it.
  KernelFlags flags = kernel_flags_for_call(calls[0].coefficients, calls[0].gains_only);
  // Partial feedback scales the detector by F x gain + (1 - F): exactly the
  // gain at F = 1 and exactly 1 at F = 0, so its member gives a call of
  // either other class that class's bits.
  for (int32_t j = 1; j < count; ++j) {
    if (kernel_flags_for_call(calls[j].coefficients, calls[j].gains_only).feedback_mode != flags.feedback_mode) {
      // Once partial, the result stays partial: off, on, off ends there, while calls that all
      // agree keep the member of their own class.
      flags.feedback_mode = FeedbackMode::partial;
    }
  }
  band_gain_kernel_joined_member(flags)(calls, count);
}

}  // namespace kalvora
