/*
 * Condenses settings, run mode and some values of the previous refresh into the flags and levels
 * that steer block processing. Later switches build on earlier ones, so the order of assignments
 * matters: paths and stereo image come first, then dynamics and filters, then the encoders and
 * what depends on them. The run mode afterwards overrides some loudness values, and the BS.412
 * levels and input gains close the pass. Besides the switches it writes back into the settings
 * block and the level settings.
 */
#include "engine/stage_switches.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_configuration.h"
#include "fm/subcarrier_levels.h"
#include "settings/engine_level_settings.h"
#include "settings/settings_block.h"

namespace kalvora {

namespace {

// The floor of the audio's share of the squared target power: its root, 1,
// lies about 75 dB under the 0 dB level 5869.854.
constexpr float kMinAudioPower = 1.0f;

// Levels in dB become factors at 6 dB per doubling.
float db_factor(float db) { return std::pow(2.0f, db / 6.0f); }

bool image_departs_from_neutral(const SpectralStereoSettings& s) {
  return s.phase_gain <= 0.991f || s.phase_gain >= 1.009f || s.max_angle < 0.999f || s.max_separation < 0.999f ||
         s.center_bass || s.width_gain < 0.99f || s.width_gain > 1.01f || s.mono_stereo <= -0.01f ||
         s.mono_stereo >= 0.01f;
}

void derive_bs412_levels(Bs412Settings& bs412, const FmTransmitterSettings& fm, const StageSwitches& sw,
                         const SwitchInputs& in) {
  // A target of -3 dB gives 5869.854 x 0.7071, about 4151. The full target is stored before the
  // subcarriers' share is taken off.
  float t = 5869.854f * db_factor(bs412.target_max_level_db);
  bs412.target_power_level = t;
  // The encoder switches are set without regard to fm.enabled, so it has to be tested here too.
  if (fm.enabled && (sw.stereo_encoder_on || sw.rds_active)) {
    // Powers add, not levels, so the subtraction works on squares and the root is taken
    // afterwards.
    t = t * t;
    const float rds = 231.70474f * held_rds_level(fm.rds_volume);
    const float pilot = 231.70474f * held_pilot_level(fm.pilot_volume);
    if (sw.rds_active) t -= rds * rds;
    if (sw.stereo_encoder_on) t -= pilot * pilot;
    // Subcarriers can claim more power than the target leaves (pilot 18 % and
    // RDS 9 % at -3 dB): the audio then gets a tiny limit, never a NaN.
    t = std::sqrt(t > kMinAudioPower ? t : kMinAudioPower);
    if (!in.composite_clipper_active) t = t / in.output_level_factor;
  }
  // Headroom reduces power linearly and the level by the root: 1.9 gives sqrt(0.81) = 0.9.
  const float s = std::sqrt(1.0f - 0.1f * bs412.headroom);
  const float dynamics = db_factor(bs412.allowed_dynamics_db);
  bs412.power_limit = t * s;
  bs412.dynamic_power_limit = t * s * dynamics;
  // More allowed dynamics raises dynamic_power_limit and lowers these two factors by the same
  // ratio.
  bs412.deesser_factor = s * db_factor(bs412.deesser_threshold_db) / dynamics;
  bs412.debasser_factor = s * db_factor(bs412.debasser_threshold_db) / dynamics;
}

}  // namespace

void derive_stage_switches(SettingsBlock& settings, EngineLevelSettings& levels, const EngineConfiguration& config,
                           const SwitchInputs& in, StageSwitches& sw, float* input_gains) {
  const FmTransmitterSettings& fm = settings.fm_transmitter;
  const AmTransmitterSettings& am = settings.am_transmitter;
  const bool fm_on = fm.enabled;

  sw.composite_forced = config.calculate_fm_signal ? 1 : 0;
  sw.composite_computed = sw.composite_forced;
  // FM takes precedence: with it enabled the AM path stays off, whatever the AM settings say.
  sw.am_path_active = am.am_enabled && !fm_on;
  sw.lossy_output_optimisation_active =
      levels.lossy_optimization && !fm_on && !sw.am_path_active && levels.spike_protection_time > 0.0f;
  sw.asymmetry_active = am.asymmetry_enabled && (am.am_enabled || (fm_on && config.asymmetry_also_for_fm));
  const float drive = in.composite_clipper_active ? fm.composite_clipping_drive : 1.0f;
  // Stored as the excess over unity: a drive of 1.5 with extra loudness 0.2 gives 1.8 - 1 = 0.8. A
  // later loudness pass replaces it below.
  sw.clipper_drive_minus_one = drive * (1.0f + levels.extra_loudness) - 1.0f;

  const SpectralStereoSettings& stereo = settings.spectral_stereo[0];
  const bool image_on = stereo.azimuth_enabled || stereo.image_enabled;
  sw.stereo_image_full = stereo.image_enabled && image_departs_from_neutral(stereo);
  sw.stereo_image_after_band = image_on && stereo.image_enabled && stereo.boost_enabled &&
                               (stereo.extra_phase <= -0.01f || stereo.extra_phase >= 0.01f || sw.stereo_image_full);
  // Once the image runs after the band stage, this switch stays on only for the azimuth part with
  // a positive limit.
  sw.stereo_image_active = image_on && (!sw.stereo_image_after_band ||
                                        (stereo.boost_enabled && stereo.azimuth_enabled && stereo.azimuth_limit > 0.0f));

  const PreCompressorSettings& pre = settings.pre_compressor;
  sw.pre_compressor_on = pre.enabled ? 1 : 0;
  sw.pre_compressor_dual_band = pre.enabled && (pre.new_style_bass_agc || pre.new_style_highs_agc);
  const CompressorSettings& post_agc = settings.post_agc_core;
  sw.agc_comp_a_active = pre.enabled && post_agc.enabled && post_agc.compressor_type == 1;
  sw.agc_comp_b_active = pre.enabled && post_agc.enabled && post_agc.compressor_type == 2;
  sw.za2_active = settings.multiband_compressor.enabled && !settings.multiband3.enabled;
  sw.multiband3_on = settings.multiband3.enabled ? 1 : 0;
  sw.multiband5_on = settings.multiband5.enabled ? 1 : 0;
  // Reads za2_active and stereo_image_after_band, so both must be settled before this point.
  sw.stereo_band_active = stereo.boost_enabled &&
                          (!sw.za2_active || sw.stereo_image_after_band || settings.stereo_boost_reverb_protection);
  sw.emphasis_path_active = (fm_on && fm.pre_emphasize) || (sw.am_path_active && am.modified_75us_pre_emphasis) ||
                            sw.lossy_output_optimisation_active;
  sw.phase_rotator_on = settings.phase_rotator.enabled ? 1 : 0;
  sw.phase_rotator_early = levels.phase_rotator_early ? 1 : 0;
  const CompressorSettings& singleband2 = settings.singleband2_core;
  // Compressor 2 displaces the first one as soon as it is enabled, even if its type is neither 1
  // nor 2 and both kind switches stay off.
  sw.singleband_active = settings.singleband_compressor.enabled && !singleband2.enabled;
  sw.singleband_2_active = singleband2.enabled && singleband2.compressor_type == 1;
  levels.singleband_2b_active = singleband2.enabled && singleband2.compressor_type == 2;
  // Delays within 0.00005 of zero, of either sign, count as none.
  sw.channel_delay_active = settings.channel_delay.fake_stereo && std::fabs(settings.channel_delay.delay) > 5e-5f;
  sw.output_filter_active = levels.output_filter_enabled ? 1 : 0;
  sw.input_lowpass_active = sw.output_filter_active && levels.lowpass_before_processing;
  sw.output_highpass_active =
      sw.output_filter_active && settings.output_filter.filters[0].highpass_frequency > 1.0f;

  sw.stereo_encoder_on = fm.stereo_encoder ? 1 : 0;
  sw.polar_stereo = fm.polar_stereo ? 1 : 0;
  // RDS gives way only when the stereo encoder is on and set to polar stereo; the polar setting
  // alone does not stop it.
  sw.rds_active = fm.rds_encoder && !(fm.stereo_encoder && fm.polar_stereo);
  sw.fm_output_preemphasized = fm.output_pre_emphasized || sw.stereo_encoder_on || sw.rds_active;
  sw.am_output_preemphasized = am.pre_emphasized_output ? 1 : 0;
  sw.composite_tap_flag = fm_on && sw.stereo_encoder_on && (sw.fm_output_preemphasized || !fm.pre_emphasize) &&
                          levels.extra_loudness_enabled;
  sw.composite_clipping_wanted = fm.composite_clipping && sw.composite_tap_flag;
  // Setting 0 lets the latency decide, so order 11 gives linear phase and 10 does not; 1 forces it
  // and other values turn it off.
  sw.output_highpass_linear_phase = levels.highpass_linearity == 0   ? in.latency_order > 10
                                    : levels.highpass_linearity == 1 ? 1
                                                                     : 0;
  sw.output_highpass_post_filter = levels.highpass_post_filter && in.latency_order > 10;
  sw.pre_amplifier = levels.pre_amplifier;
  sw.oversample_limiters = levels.oversample_limiters ? 1 : 0;
  sw.bs412_active = fm_on && fm.bs412_enabled;

  // Must follow the drive computed above, since a later pass overwrites it: a pass gain of 1.4
  // stores 0.4.
  if (in.run_mode.is_later_loudness_pass()) {
    sw.extra_loudness_active = 1;
    sw.hard_limit_active = 1;
    sw.clipper_drive_minus_one = in.r128_pass_gain - 1.0f;
  } else if (in.run_mode.is_first_loudness_pass()) {
    sw.extra_loudness_active = 0;
    sw.hard_limit_active = 0;
  } else {
    sw.extra_loudness_active = levels.extra_loudness_enabled ? 1 : 0;
  }

  // Tests the setting rather than extra_loudness_active, so a first loudness pass does not switch
  // this off.
  sw.bass_protection_active = settings.bass_protection.enabled && levels.extra_loudness_enabled;
  sw.rf_spectrum_active = config.view_rf_output && fm_on && sw.stereo_encoder_on &&
                          (!fm.pre_emphasize || sw.fm_output_preemphasized) &&
                          (in.transmitter_rate > 120000.0f || sw.composite_forced);

  // Needs stereo_encoder_on and rds_active of this refresh, so it cannot move above their
  // assignments.
  derive_bs412_levels(settings.bs412, fm, sw, in);

  // Either encoder forces fm_output_preemphasized on, so both alternatives require the stereo
  // encoder and RDS to be off.
  sw.fm_audio_output =
      fm_on && ((fm.pre_emphasize && !sw.fm_output_preemphasized) || (!sw.stereo_encoder_on && !sw.rds_active));

  const float g = in.input_level;
  const float b = in.input_balance;
  // The array must hold eight gains; balance touches only the first two.
  for (int c = 2; c < 8; ++c) input_gains[c] = g;
  // Balance raises one side and never lowers the other: 1.5 gives the second channel 1.5 g, 0.8
  // gives the first g / 0.8 = 1.25 g. The limits 2 and 0.5 cap either boost at a factor of 2, and
  // a NaN balance ends in the neutral branch.
  if (b > 1.0f) {
    input_gains[0] = g;
    input_gains[1] = g * std::min(b, 2.0f);
  } else if (b < 1.0f) {
    input_gains[0] = g / std::max(b, 0.5f);
    input_gains[1] = g;
  } else {
    input_gains[0] = g;
    input_gains[1] = g;
  }
}

}  // namespace kalvora
