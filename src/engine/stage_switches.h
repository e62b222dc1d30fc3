#pragma once
// The switches and levels that the block orchestration and the hand-over to
// the chain read: which optional stages run, which transmitter paths are
// active, the clipper drive, the input gains and the BS.412 power levels.
// Every value is a function of the settings, the run mode and a few values of
// the previous refresh.

#include <cstdint>

#include "chain/run_mode.h"

namespace kalvora {

struct EngineConfiguration;
struct EngineLevelSettings;
class SettingsBlock;

struct StageSwitches {
  // Transmitter and paths.
  uint8_t composite_forced = 0;
  uint8_t composite_computed = 0;
  uint8_t am_path_active = 0;
  uint8_t lossy_output_optimisation_active = 0;
  uint8_t asymmetry_active = 0;
  float clipper_drive_minus_one = 0.0f;
  // Stereo image.
  uint8_t stereo_image_full = 0;
  uint8_t stereo_image_after_band = 0;
  uint8_t stereo_image_active = 0;
  // Dynamics and filters.
  uint8_t pre_compressor_on = 0;
  uint8_t pre_compressor_dual_band = 0;
  uint8_t agc_comp_a_active = 0;
  uint8_t agc_comp_b_active = 0;
  uint8_t za2_active = 0;
  uint8_t multiband3_on = 0;
  uint8_t multiband5_on = 0;
  uint8_t stereo_band_active = 0;
  uint8_t emphasis_path_active = 0;
  uint8_t phase_rotator_on = 0;
  uint8_t phase_rotator_early = 0;
  uint8_t singleband_active = 0;
  uint8_t singleband_2_active = 0;
  uint8_t channel_delay_active = 0;
  uint8_t output_filter_active = 0;
  uint8_t input_lowpass_active = 0;
  uint8_t output_highpass_active = 0;
  // FM encoders and composite.
  uint8_t stereo_encoder_on = 0;
  uint8_t polar_stereo = 0;
  uint8_t rds_active = 0;
  uint8_t fm_output_preemphasized = 0;
  uint8_t am_output_preemphasized = 0;
  uint8_t composite_tap_flag = 0;
  uint8_t composite_clipping_wanted = 0;
  uint8_t output_highpass_linear_phase = 0;
  uint8_t output_highpass_post_filter = 0;
  float pre_amplifier = 1.0f;
  uint8_t oversample_limiters = 0;
  uint8_t bs412_active = 0;
  // Run mode.
  uint8_t extra_loudness_active = 0;
  uint8_t hard_limit_active = 0;
  // Further.
  uint8_t bass_protection_active = 0;
  uint8_t rf_spectrum_active = 0;
  uint8_t fm_audio_output = 0;
};

// What the derivation reads besides the settings.
struct SwitchInputs {
  RunMode run_mode;
  float r128_pass_gain = 1.0f;
  float input_level = 1.0f;
  float input_balance = 1.0f;
  float transmitter_rate = 0.0f;       // of the previous refresh
  float output_level_factor = 1.0f;    // of the previous refresh
  uint8_t composite_clipper_active = 0;
  int32_t latency_order = 12;
};

// Writes `switches`, the single-band compressor 2 kind-2 switch of
// `levels`, the derived BS.412 levels of `settings` and the eight input gains.
void derive_stage_switches(SettingsBlock& settings, EngineLevelSettings& levels, const EngineConfiguration& config,
                           const SwitchInputs& inputs, StageSwitches& switches, float* input_gains);

}  // namespace kalvora
