#pragma once
// Plain settings groups of the simple dynamics and clipping stages.

#include <cstdint>

namespace kalvora {

struct SinglebandCompressorSettings {
  uint8_t enabled = 0;                 // "Singleband Compressor" / "Enabled"
  uint8_t difference = 0;              // "Singleband Compressor" / "Difference"
  float spare = 0.0f;
  float maximum_volume = 1.5f;         // "Singleband Compressor" / "Maximum volume"
  int32_t full_scale = 32767;
  float attack_speed = 0.004095f;      // "Singleband Compressor" / "Attack speed"
  float decay_speed = 0.000539601f;    // "Singleband Compressor" / "Decay speed"
  float above_top_limiter = 0.0f;      // "Singleband Compressor" / "Above Top Limiter"

  void reset_defaults() { *this = SinglebandCompressorSettings{}; }
};

// The single-band compressor's RMS-style variant; its switch, "AGC RMS style
// Enabled", lives in the engine.
struct SinglebandRmsSettings {
  float attack_speed = 0.000007f;      // "Singleband Compressor" / "AGC RMS style Attack speed"
  float decay_speed = 0.000241506f;    // "Singleband Compressor" / "AGC RMS style Decay speed"
  float target_rms_level = 25000.0f;   // "Singleband Compressor" / "AGC RMS style Target RMS level"
  float remove_peaks_above = 1.5f;     // "Singleband Compressor" / "AGC RMS style Remove remaining peaks above"

  void reset_defaults() { *this = SinglebandRmsSettings{}; }
};

struct BassProtectionSettings {
  uint8_t enabled = 0;                 // "Common" / "Bass protection - Enabled"
  uint8_t two_steps = 0;               // "Common" / "Bass protection - Two steps"
  float clip_level = 140.0f;           // "Common" / "Bass protection - Clip level"
  float deep_bass_boost = 0.0f;        // "Common" / "Bass protection - Deep bass boost"

  void reset_defaults() { *this = BassProtectionSettings{}; }
};

// Known elsewhere as `BassAgcSettings`.
struct PreCompressorBassSettings {
  uint8_t enabled = 0;                      // "Pre Compressor Bass" / "Enabled"
  uint8_t spare_flag = 0;
  float maximum_relative_volume = 1.2f;     // "Pre Compressor Bass" / "Maximum relative volume"
  float attack_speed = 0.000050304f;        // "Pre Compressor Bass" / "Attack speed"
  float decay_speed = 0.00214576f;          // "Pre Compressor Bass" / "Decay speed"
  float remove_peaks_above = 1.0f;          // "Pre Compressor Bass" / "Remove remaining peaks above (relative to maximum volume)"

  void reset_defaults() { *this = PreCompressorBassSettings{}; }
};

struct FinalLimiterSettings {
  uint8_t pre_limiter_enabled = 0;          // "Final Limiter" / "Pre-limiter enabled"
  float pre_limiter_relative_volume = 1.75f;  // "Final Limiter" / "Pre-limiter relative volume"
  uint8_t reduced_cpu = 0;                  // "Final Limiter" / "Reduced CPU processing"
  uint8_t difference = 0;                   // "Final Limiter" / "Difference"
  float pre_amp = 1.0f;                     // "Final Limiter" / "Pre-amp"
  uint8_t enabled = 0;                      // "Final Limiter" / "Enabled"

  void reset_defaults() { *this = FinalLimiterSettings{}; }
};

struct BassBoostSettings {
  uint8_t enabled = 0;                      // "Bass Boost" / "Enabled"
  float strength = 1.0f;                    // "Bass Boost" / "Strength"
  float drive = 0.5f;                       // "Bass Boost" / "Drive"
  float input_lowpass_start = 0.0f;         // "Bass Boost" / "Start lowpass frequency of input filter"
  float input_lowpass_end = 120.0f;         // "Bass Boost" / "End lowpass frequency of input filter"
  float output_lowpass_start = 120.0f;      // "Bass Boost" / "Start lowpass frequency of output filter"
  float output_lowpass_end = 250.0f;        // "Bass Boost" / "End lowpass frequency of output filter"
  float clip_level = 1.5f;                  // "Bass Boost" / "Clip level"
  uint8_t clip_level_relative = 1;          // "Bass Boost" / "Clip level is relative to estimated maximum level"
  uint8_t preserve_louder_peaks = 1;        // "Bass Boost" / "Preserve louder peaks"
  uint8_t difference = 0;                   // "Bass Boost" / "Difference"

  void reset_defaults() { *this = BassBoostSettings{}; }
};

}  // namespace kalvora
