#pragma once
// Settings that live in the engine itself rather than in the settings block.

#include <cstdint>

namespace kalvora {

struct EngineLevelSettings {
  uint8_t bypass = 0;                                  // "Kalvora Configuration" / "Bypass Kalvora"
  uint8_t output_filter_enabled = 0;                   // "Output Filter" / "Enabled"
  uint8_t lowpass_before_processing = 1;               // "Output Filter" / "Lowpass filter before processing"
  uint8_t phase_rotator_early = 1;                     // "Phase Rotator" / "As early as possible"
  uint8_t pnr_after_declipper = 0;                     // "PNR" / "After declipper"
  uint8_t singleband_2b_active = 0;                    // derived again by the state refresh
  int32_t highpass_linearity = 0;                      // "Output Filter" / "Highpass filter linearity" (choice)
  uint8_t highpass_post_filter = 1;                    // "Output Filter" / "Highpass post filter"
  uint8_t highpass_post_filter_avoid_artifacts = 1;    // "Output Filter" / "Highpass post filter - avoid artifacts"
  uint8_t lossy_optimization = 0;                      // "Lossy compression output optimization" / "Enabled"
  float spike_protection_time = 15.0f;                 // "Lossy compression output optimization" / "Spike Protation pre-emphasis time" (us)
  uint8_t lossy_optimization_fm = 0;                   // "Lossy compression output optimization" / "Enabled FM"
  float spike_protection_time_fm = 0.0f;               // "Lossy compression output optimization" / "Spike Protation pre-emphasis time FM" (us)
  uint8_t agc_rms_style = 0;                           // "Singleband Compressor" / "AGC RMS style Enabled"
  float pre_amplifier = 1.0f;                          // "Common" / "Pre amplifier"
  float post_amplifier = 1.0f;                         // "Common" / "Post amplifier"
  float plugin_output_level = 1.0f;                    // "Kalvora Configuration" / "Plug-in output level"
  uint8_t extra_loudness_enabled = 0;                  // "Common" / "Extra loudness - Enabled"
  // The parameter's value minus 1: the transfer stores value - 1 and the
  // read-back adds 1, so 0 here is "Extra loudness" 1.
  float extra_loudness = 0.0f;                         // "Common" / "Extra loudness"
  float relative_loudness_non_fm = 1.0f;               // "Common" / "Relative loudness for non-FM"
  float sca_channel1_frequency = 67000.0f;             // "Side Channels" / "Channel 1 Frequency" (Hz)
  float sca_channel2_frequency = 92000.0f;             // "Side Channels" / "Channel 2 Frequency" (Hz)
  uint8_t remove_loudness_dc = 0;                      // "Common" / "Extra loudness - Forcibly remove DC component caused by Loudness"
  uint8_t oversample_limiters = 0;                     // "Common" / "Oversample limiters"
  // Full reset only.
  uint8_t sca_channel1_enabled = 0;                    // "Side Channels" / "Channel 1 Enabled"
  uint8_t sca_channel2_enabled = 0;                    // "Side Channels" / "Channel 2 Enabled"
  float sca_channel1_volume = 10.0f;                   // "Side Channels" / "Channel 1 Volume"
  float sca_channel2_volume = 10.0f;                   // "Side Channels" / "Channel 2 Volume"
  float sca_lowpass_frequency = 7000.0f;               // "Side Channels" / "Lowpass frequency" (Hz)
  // Every reset.
  float fm_overdrive_volume = 1.0f;                    // "FM Transmitter" / "FM overdrive volume"
  uint8_t poll_kvx_enabled = 0;                        // "Kalvora Dynamic Settings" / "Poll KVX Enabled"

  // Runs after SettingsBlock::reset_defaults. With `full` the side-channel
  // switches, volumes and lowpass are reset as well; the engine resets its
  // stream output's levels itself, between the side-channel switches and the
  // volumes (the two touch nothing in common).
  void reset_defaults(bool full);
};

}  // namespace kalvora
