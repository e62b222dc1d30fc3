#pragma once
// The classic multiband compressor ("Multiband Compressor") and the noise
// gates share one field order and differ only in the length of their per-band
// arrays: 11 for the compressor (entry 0 and bands 1 to 10), 8 for a noise
// gate (entry 0 and bands 1 to 7). Band k of a per-band setting is entry k.
//
// Long names below are those of section "Multiband Compressor" unless another
// section is named. The noise gates bind only their enabled and difference
// flags (gate [0]: "Noise Gate" / "Enabled", "Difference"); their band levels
// are derived from the noise gate levels of the block.

#include <cstdint>

namespace kalvora {

template <int N>
struct BandLevelSettings {
  static constexpr int kEntries = N;

  uint8_t enabled;                         // "Enabled"
  uint8_t difference;                      // "Difference"
  float maximum_volume[N];                 // "Maximum volume - Band %d" (noise gate: band threshold)
  float attack_speed[N];                   // "Attack speed - Band %d"
  float decay_speed[N];                    // "Decay speed - Band %d"
  float relative_clip_position[N];         // "Relative clip position - Band %d"
  uint8_t equalizer_enabled;               // "Equalizer enabled"
  uint8_t equalize_after_compression;      // "Equalize after multiband compression"
  float above_top_limiter;                 // "Above Top Limiter"
  float final_limiter_clipping;            // "Final limiter clipping"
  float final_limiter_value;               // "Final limiter value"
  float final_limiter_decay_speed;         // "Final limiter decay speed"
  uint8_t clipping_enabled;                // "Clipping enabled"
  uint8_t postprocessing_enabled;          // "Postprocessing enabled"
  uint8_t spare_flag;
  float top_frequency;
  // Set by the state refresh from "Stereo" / "Stereo Boost Enabled".
  uint8_t stereo_boost_on;
  float stereo_boost_strength;             // "Stereo" / "Stereo Boost strength"
  float stereo_boost_max_amplification;    // "Stereo" / "Stereo Boost maximum amplification"
  float stereo_boost_multiplier;           // "Stereo" / "Stereo Boost multiplier"
  uint8_t stereo_boost_never_reduce;       // "Stereo" / "Stereo Boost - Never reduce below original level"
  uint8_t flat_frequency_response;         // "Flat frequency response enabled"
  uint8_t steepness_protection;            // "Channel separation steepness protection enabled"
  float channel_separation_steepness;      // "Channel separation steepness (maximum artifact strength)"
  float band12_locking;                    // "Band 1+2 locking strength"
  float center_frequency[N];               // "Center frequency - Band %d" (Hz)
  float equalizer_position[N];             // "Equalizer position - Band %d"
  float voice_protection_strength;         // "Voice protection strength"
  int32_t voice_protection_first_band;     // "Voice protection first band"
  int32_t voice_protection_last_band;      // "Voice protection last band"

  // Writes every field; "Above Top Limiter" starts at 1 and only the reset
  // brings the compressor's down to 0.
  BandLevelSettings();

  // Every field, except the compressor's centre frequency entry 0, which no
  // band uses.
  void reset_defaults();
};

extern template struct BandLevelSettings<11>;
extern template struct BandLevelSettings<8>;

// Named records, so that stages can declare them ahead.
struct MultibandCompressorSettings : BandLevelSettings<11> {};
struct NoiseGateSettings : BandLevelSettings<8> {};

// Noise gate band level entry 0 and the level the derivation starts from.
inline constexpr float kNoiseGateEntryLevel = 32.768f;

}  // namespace kalvora
