#pragma once
// The three linked records of one compressor: the core, and the detector and
// envelope parts that each point to it. "Singleband Compressor 2" and
// "Post Agc Compressor" keep all three in the settings block; every band of a
// `MultibandSettings` has a core and, by the record's companions mask, a
// detector and an envelope. Parameters of a compressor reach the core through
// the detector's or the envelope's `core` pointer.
//
// Long names are those of section "Singleband Compressor 2"; "Post Agc
// Compressor" uses the same long names, and a band of a band-split record the
// same long name followed by " band %d".
//
// Other parts of the code base know the detector as `BandSettingsA`,
// `CompressorExtraSettings` or `BandDynamicsSettings`, the envelope as
// `BandSettingsB` or `CompressorShapeSettings`, and the core as
// `CompressorMainSettings` or `CompressorBandSettings`.

#include <cstdint>

#include "settings/eq_curve.h"

namespace kalvora {

struct CompressorSettings {
  uint8_t enabled = 0;                  // "Enabled"
  uint8_t difference = 0;               // "Difference"
  int32_t compressor_type = 2;          // "Compressor Type" (choice; 1 digital, 2 analog)
  float density = 1.0f;                 // "Density"
  float aggressiveness = 1.0f;          // "Aggressiveness"
  // No parameter: the multiband engine copies its "Attack multiplier" and
  // "Release multiplier" into the band cores every block.
  float attack_time_factor = 1.0f;
  float release_time_factor = 1.0f;
  float drive = 1.0f;                   // "Singleband Drive"
  float output_level = 1.0f;            // "Output Level"
  float threshold = 8192.0f;            // "Threshold level"; post-AGC: "Relative threshold level"
  float knee = 0.5f;                    // "Knee" (dB)
  float attack = 30.0f;                 // "Attack (time to drop 86%% in ms)"
  float release = 75.0f;                // "Release (time to rise 10 dB in ms)"
  int32_t detection_type = 0;           // "Detection type" (choice)
  float feedback = 0.0f;                // "Feedback"
  float ratio = 1000.0f;                // "Ratio"
  float spare = 0.0f;
  float channel_separation = 1.0f;      // "Channel separation"
  EqCurve curve = kSlotCurveLayout;     // "PEQ"
  uint8_t bs1770_band = 0;              // band records: "ITU-BS.1770 band %d"
  uint8_t bs1770_head = 0;              // "ITU-BS.1770 Head"
  uint8_t bs1770_bass = 0;              // "ITU-BS.1770 Bass"
  uint8_t peq_on = 0;                   // "Peq On"
  float limit_level = 8192.0f;          // "Limit level"
  float gate_level = 512.0f;            // "Gate level" ("Multiband Compressor 5": "Release Gate Slowdown band %d")
  uint8_t limit_before_compress = 1;    // "Limit before compress"

  // The initialiser bumps the curve's counter once after zeroing its points.
  CompressorSettings() { curve.bump_change_counter(); }
};

// `band_kind` values.
inline constexpr int32_t kCompressorKindSingleband2 = 0;
inline constexpr int32_t kCompressorKindPostAgc = 1;
inline constexpr int32_t kCompressorKindMultibandBand = 2;
inline constexpr int32_t kCompressorKindNaturalDynamicsBand = -1;

struct CompressorDetectorSettings {
  CompressorSettings* core = nullptr;
  // 0 single-band 2, 1 post-AGC, 2 band of "Multiband Compressor 3" or "5",
  // -1 band of "Razediz Uvazaduv 2"; selects the core defaults of the reset.
  int32_t band_kind = 0;
  uint8_t plain_gain_mode = 0;
  uint8_t weighted_copy_mode = 0;
  uint8_t spare_flag = 0;
  float soft_release_start = 25.0f;          // "Soft release start" (ms)
  float dynamic_release_speed = 1.0f;        // "Dynamic release speed"
  float dynamic_release_to_0db = 0.0f;       // "Dynamic release to 0 dB"
  uint8_t fast_attack_enabled = 0;           // "Fast Attack enabled"
  float fast_attack_ratio = 2.0f;            // "Fast Attack Ratio"
  float fast_attack = 1.5f;                  // "Fast Attack"
  float fast_release_speedup = 1.0f;         // "Fast Release speedup"
  float loud_burst_minimum_drop = 4.0f;      // "Loud burst minimum drop band 10" (bands: "Loud burst minimum drop band %d")
  float look_ahead_time = 0.0f;              // "Look-ahead time" (1 with block_detector)
  float attack_gamma = 1.0f;                 // "Attack Gamma"
  float release_gamma = 1.0f;                // "Release Gamma"
  float inertia = 0.0f;                      // "Inertia"
  float limiter_attack_distortion = 0.03f;   // "Limiter attack distortion"
  float rms_block_size = 10.0f;              // "RMS block size"
  float peak_smoothing = 1.5678f;            // "Peak smoothing" (natural dynamics: "Peak smoothing ms band %d")
  float peak_bass_detection = 160.0f;        // "Peak bass detection"
  int32_t smoothing_bass_power = 3;          // "Smoothing bass power"
  float limiter_maximum_release = 70.0f;     // "Limiter Maximum Release (time to rise 10 dB in ms)"
  float gass_mode = 0.0f;                    // "Gass mode"
  uint8_t attack_compatibility_mode = 1;     // "Attack compatibility mode"
  // No parameter: the multiband engine copies values into these every block.
  float attack_time_divisor = 1.0f;
  float hold_time_factor = 1.0f;
  uint8_t slope_mode = 1;
  // Natural-dynamics flag: set at construction for "Razediz Uvazaduv 2" bands.
  uint8_t block_detector = 0;
  // The fields below are bound only for "Razediz Uvazaduv 2" bands.
  float dynamics_detection = 0.0f;           // "Dynamics Detection - band %d"
  float spare_factor_1 = 1.25f;
  float spare_factor_2 = 1.5f;
  float multiplier = 1.0f;                   // "Multiplier - band %d"
  uint8_t use_punch_detection = 1;           // "Use Punch detection - band %d"
  float punch_multiplier = 1.0f;             // "Punch Multiplier - band %d"
  float punch_subtract = 0.5f;               // "Punch Subtract - band %d"
  float punch_rise_time = 0.0166f;           // "Punch rise time - band %d"
  float punch_spread_time_multiplier = 2.0f; // "Punch spread time multiplier - band %d"
  float smooth_time_left = 1.0f;             // "Smooth time Left (dB/ms) - band %d"
  float smooth_time_right = 0.05f;           // "Smooth time Right (dB/ms) - band %d"
  float new_method_multiply = 0.4f;          // "New method Multiply - band %d"
  float new_method_subtract = 0.1f;          // "New method Subtract - band %d"
  float new_method_max = 1.0f;               // "New method Max - band %d"
  float follow_speed = 0.00001f;             // "Follow speed - band %d"
  float punch_big_spike_removal = 3.5f;      // "Punch big spike removal - band %d"
  // No parameter: the multiband engine copies its "Global multiplier" here.
  float global_multiplier = 1.0f;
  uint8_t initialised = 1;

  CompressorDetectorSettings() = default;
  CompressorDetectorSettings(int32_t kind, bool natural_dynamics);

  // Writes the detector defaults and, when linked, the kind-dependent values
  // of the core. Leaves `core`, `band_kind`, `block_detector` and
  // `initialised` alone.
  void reset_defaults();
};

struct CompressorEnvelopeSettings {
  CompressorSettings* core = nullptr;
  uint8_t auto_fix_attack_shape = 1;                 // "Auto Fix Attack Shape"
  float attack_shape = 1.0f;                         // "Attack Shape"
  uint8_t auto_fix_release_shape = 1;                // "Auto Fix Release Shape"
  float release_shape = 1.0f;                        // "Release Shape"
  float release_oil_temperature_effect = 0.0f;       // "Release Oil Temperature Effect"
  float max_release_speed = 50.0f;                   // "Max Release Speed"
  float attack_oil_temperature_effect = 0.1f;        // "Attack Oil Temperature Effect"
  float max_attack_speed = 50.0f;                    // "Max Attack Speed"
  float exponential_release = 0.0f;                  // "Exponential Release"
  float peak_mode = 1.0f;                            // "Peak mode"
  uint8_t attack_decay_switch = 1;
  float look_ahead = 0.0f;                           // "Lookahead (ms)"
  float lowpass_filter_frequency = 200.0f;           // "Lowpass Filter frequency"
  float attack_oil_temperature_rise_speed = 0.05f;   // "Attack Oil Temperature Rise Speed"
  float release_oil_temperature_rise_speed = 0.025f; // "Release Oil Temperature Rise Speed"
  float limit_speed = 4.0f;                          // "Limit speed"
  float release_gate_speed = 4.0f;                   // "Release Gate Speed"
  float release_gate_stop = 0.0f;                    // "Release Gate Stop"
  float density_drive = 1.0f;                        // bands: "Density drive band %d"
  // Automatic shape factors, written by band processor B while it runs.
  float shape_factor_attack = 1.0f;
  float shape_factor_release = 1.0f;
  uint8_t initialised = 1;

  // Every field but `core` and `initialised`.
  void reset_defaults();
};

}  // namespace kalvora
