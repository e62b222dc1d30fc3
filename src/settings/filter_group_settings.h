#pragma once
// Plain settings groups of the filter and stereo stages: output filter,
// equalisers, phase rotator, channel and stereo delay. Groups without a reset
// keep their construction values through every reset.

#include <cstdint>

#include "settings/eq_curve.h"

namespace kalvora {

struct PhaseRotatorSettings {
  uint8_t enabled = 0;                 // "Phase Rotator" / "Enabled"
  float start_frequency = 700.0f;      // "Phase Rotator" / "Start frequency"
  float start_speed = 1400.0f;         // "Phase Rotator" / "Start speed"
  float rotations = 4.0f;              // "Phase Rotator" / "Number of rotations"
  float smoothness = 0.98f;            // "Phase Rotator" / "Smoothness"

  void reset_defaults() { *this = PhaseRotatorSettings{}; }
};

// Constructor only.
struct LowLatencySettings {
  int32_t look_ahead = 32;             // "Phase Rotator" / "Low latency look ahead samples"
  int32_t look_back = 128;             // "Phase Rotator" / "Low latency look back samples"
};

struct ChannelDelaySettings {
  uint8_t fake_stereo = 0;             // "Channel Delay" / "Fake Stereo Enabled"
  float delay = 0.0f;                  // "Channel Delay" / "Left Delay"

  void reset_defaults() { *this = ChannelDelaySettings{}; }
};

// Known to the FFT band filter as `BandFilterSettings`. Instance [0] of the
// output filter group is bound to parameters; [1] carries the same values.
struct OutputFilterSettings {
  float lowpass_frequency = 20000.0f;     // "Output Filter" / "Lowpass filter"
  float fm_lowpass_frequency = 15500.0f;  // "FM Transmitter" / "FM lowpass frequency"
  uint8_t fm_lowpass_enabled = 1;         // "FM Transmitter" / "FM lowpass enabled"
  float am_lowpass_frequency = 4500.0f;   // "AM Transmitter" / "AM lowpass frequency"
  uint8_t am_lowpass_enabled = 1;         // "AM Transmitter" / "AM lowpass enabled"
  // Start of the fade towards the lowpass frequency; negative = automatic.
  float fade_start = -1.0f;
  uint8_t hard_cut = 0;
  float highpass_frequency = 20.0f;       // "Output Filter" / "Highpass filter"
  // Set by the state refresh from the output-filter settings.
  uint8_t linear_phase_highpass = 0;
  uint8_t highpass_exact = 0;
  uint8_t highpass_lower_bin = 1;
};

struct OutputFilterGroup {
  int32_t nonlinear_highpass_order = 6;   // "Output Filter" / "Non-phase-linear highpass filter order" (choice)
  OutputFilterSettings filters[2];

  void reset_defaults() { *this = OutputFilterGroup{}; }
};

struct EqualizerSettings {
  uint8_t enabled = 0;                    // "Equalizer" / "Enabled"
  EqCurve curve = EqCurve::with_layout(kEqCurvePoints, 9, -1, 1);  // "Equalizer" / "PEQ"

  // Enabled off, the points in use zeroed, the counter bumped.
  void reset_defaults();
};

struct PhaseEqualizerSettings {
  uint8_t enabled = 0;                    // "Phase Equalizer" / "Enabled"
  EqCurve curve = EqCurve::with_layout(kEqCurvePoints, 60, 16384, 0, 1);
  uint8_t slow_fir = 0;                   // "Phase Equalizer" / "Slow FIR (testing)"
  float lookahead = 1.0f;                 // "Phase Equalizer" / "Lookahead"
  float lookahead_slope = 0.5f;           // "Phase Equalizer" / "Lookahead Slope"

  // The switches and values; the curve's points in use return to 0.
  void reset_defaults();
};

// Section "Stereo Delay"; constructor only. Times in ms, frequencies in Hz.
struct StereoDelaySettings {
  uint8_t enabled = 0;                              // "Enabled"
  uint8_t difference = 0;                           // "Difference"
  float delay = 10.0f;                              // "Delay"
  float boost = 1.0f;                               // "Boost"
  float limit_below = 0.33f;                        // "Limit below"
  float nothing_if_wider_than = 0.66f;              // "Do nothing if wider than"
  float nothing_if_smaller_than = 0.02f;            // "Do nothing if smaller than"
  float lookahead_time = 2.0f;                      // "Lookahead time"
  float off_if_stereo_too_fast = 0.000014f;         // "Switch off if too much stereo speed"
  float peak_follow_attack = 0.1f;                  // "Peak follow attack speed"
  float peak_follow_release = 0.00005f;             // "Peak follow release speed"
  float attenuation_attack = 0.01f;                 // "Attenuation attack speed"
  float attenuation_release = 0.001f;               // "Attenuation release speed"
  float secondary_speedup = 16.0f;                  // "Secundary measurement speedup"
  float highpass_start = 40.0f;                     // "Highpass start frequency"
  float highpass_stop = 200.0f;                     // "Highpass stop frequency"
  float lowpass_start = 10000.0f;                   // "Lowpass start frequency"
  float lowpass_stop = 20000.0f;                    // "Lowpass stop frequency"
  float lowpass_end_level = 0.5f;                   // "Lowpass end level"
  uint8_t spare_flag = 0;
  float spare_factor = 1.0f;
  float peak_drop_speed = 0.001f;                   // "Peak detection drop speed"
  float peak_attack_speed = 0.02f;                  // "Peak detection attack speed"
  float peak_release_speed = 0.0008f;               // "Peak detection release speed"
  float peak_relative_release_for_volume = 0.5f;    // "Peak detection relative release speed for volume"
  float peak_speedup_multiplier = 1.0f;             // "Peak detection response speedup multiplier"
  float peak_volume_effect = 0.75f;                 // "Peak detection volume effect strength"
  float peak_contrast_sum = 1.3f;                   // "Peak detection contrast L+R"
  float peak_contrast_difference = 2.5f;            // "Peak detection contrast L-R"
  float peak_method1_release = 0.00004f;            // "Peak detection method 1 release speed"
};

}  // namespace kalvora
