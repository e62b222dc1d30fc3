/*
 * Puts engine-level settings back to the values of a freshly constructed object, copying them
 * field by field so that a partial reset can spare some of the side channel settings.
 */
#include "engine/settings/engine_level_settings.h"

namespace kalvora {

void EngineLevelSettings::reset_defaults(bool full) {
  // The defaults come from the type's own construction, so a changed default needs no edit here. A
  // new setting does need its own assignment, or it keeps its old value through a reset.
  const EngineLevelSettings defaults;
  bypass = defaults.bypass;
  output_filter_enabled = defaults.output_filter_enabled;
  lowpass_before_processing = defaults.lowpass_before_processing;
  phase_rotator_early = defaults.phase_rotator_early;
  pnr_after_declipper = defaults.pnr_after_declipper;
  singleband_2b_active = defaults.singleband_2b_active;
  highpass_linearity = defaults.highpass_linearity;
  highpass_post_filter = defaults.highpass_post_filter;
  highpass_post_filter_avoid_artifacts = defaults.highpass_post_filter_avoid_artifacts;
  lossy_optimization = defaults.lossy_optimization;
  spike_protection_time = defaults.spike_protection_time;
  lossy_optimization_fm = defaults.lossy_optimization_fm;
  spike_protection_time_fm = defaults.spike_protection_time_fm;
  agc_rms_style = defaults.agc_rms_style;
  pre_amplifier = defaults.pre_amplifier;
  post_amplifier = defaults.post_amplifier;
  plugin_output_level = defaults.plugin_output_level;
  extra_loudness_enabled = defaults.extra_loudness_enabled;
  extra_loudness = defaults.extra_loudness;
  relative_loudness_non_fm = defaults.relative_loudness_non_fm;
  sca_channel1_frequency = defaults.sca_channel1_frequency;
  sca_channel2_frequency = defaults.sca_channel2_frequency;
  remove_loudness_dc = defaults.remove_loudness_dc;
  oversample_limiters = defaults.oversample_limiters;
  // A partial reset leaves the side channels' enables, volumes and low-pass as they are, while
  // their two frequencies above are reset either way.
  if (full) {
    sca_channel1_enabled = defaults.sca_channel1_enabled;
    sca_channel2_enabled = defaults.sca_channel2_enabled;
    sca_channel1_volume = defaults.sca_channel1_volume;
    sca_channel2_volume = defaults.sca_channel2_volume;
    sca_lowpass_frequency = defaults.sca_lowpass_frequency;
  }
  // These two are again reset in both cases.
  fm_overdrive_volume = defaults.fm_overdrive_volume;
  poll_kvx_enabled = defaults.poll_kvx_enabled;
}

}  // namespace kalvora
