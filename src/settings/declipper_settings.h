#pragma once
// Declipper settings, section "Declipper".

#include <cstdint>

namespace kalvora {

struct DeclipperSettings {
  uint8_t enabled = 0;                                // "Enabled"
  uint8_t spare_flag = 0;
  uint8_t analog_input = 0;                           // "Analog input"
  float maximum_restored_peak = 4.0f;                 // "Maximum restored peak"
  float quality = 25.0f;                              // "Quality"
  float reduction_precision = 0.87f;                  // "Reduction precision"
  float maximum_expected_distortion = 0.11f;          // "Maximum expected distortion level"
  float definitely_clipped_below = 0.97f;             // "Definitely clipped if below (relative)"
  float probably_clipped_below = 0.8f;                // "Probably clipped if below (relative)"
  float maybe_clipped_below = 0.67f;                  // "Maybe clipped if below (relative)"
  float not_clipped_below = 2040.0f;                  // "Not clipped if below (absolute)"
  uint8_t only_if_tilt_known = 1;                     // "Only declip if tilt can be determined"
  float straight_line_margin = 0.45f;                 // "Clipping straight line margin"
  float short_term_margin = 0.27f;                    // "Clipped if below short term margin"
  uint8_t short_term_margin_enabled = 1;              // "Clipped if below short term margin Enabled"
  uint8_t restored_not_below_clipped = 0;             // "Do not allow restored peaks to be lower than clipped signal"
  float resemblance_threshold = 1.0f;                 // "Do not reconstruct if reconstructed signal resembles original - threshold"
  float resemblance_texture_threshold = 1.0f;         // "Do not reconstruct if reconstructed signal resembles original - texture threshold"
  float peak_removal_long_term = 0.31f;               // "Amount of peak samples to remove - long term"
  float peak_removal_short_term = 0.62f;              // "Amount of peak samples to remove - short term"
  float tilt_default_level = 0.0f;                    // "Tilt default level"
  float tilt_max_adjustment = 0.027777778f;           // "Tilt maximum adjustment per measurement"
  uint8_t tilt_detection_enabled = 1;                 // "Tilt level detection enabled"
  float tilt_minimum_level = -0.25f;                  // "Tilt minimum level"
  float tilt_maximum_level = 0.25f;                   // "Tilt maximum level"
  uint8_t only_if_histogram_symmetrical = 0;          // "Only declip if clipping histogram spike is symmetrical"
  int32_t declip_if_type = 3;                         // "Declip if (type)" (choice)
  float type4_long_term_margin = 0.92f;               // "Declip if type 4 long term margin"
  uint8_t raise_probably_clipped_level = 1;           // "Dynamically increase probably clipped level"
  uint8_t raise_maybe_clipped_level = 1;              // "Dynamically increase maybe clipped level"
  float veil_normal_down_speed = 0.44f;               // "Veil normal down speed (dB/ms)"
  float veil_after_spike_down_speed = 1.16f;          // "Veil after spike down speed (dB/ms)"
  float veil_speed_drop_reduction_time = 1.62f;       // "Veil speed drop time reduction time after spike (ms)"
  float veil_margin = 0.9f;                           // "Veil margin"
  uint8_t mp3_input = 1;                              // "MP3 input"
  float mp3_margin = 0.925f;                          // "MP3 margin"
  int32_t mp3_samples = 1;                            // "MP3 number of samples"

  void reset_defaults() { *this = DeclipperSettings{}; }
};

}  // namespace kalvora
