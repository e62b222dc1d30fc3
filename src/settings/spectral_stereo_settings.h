#pragma once
// Settings of one spectral stereo processor. The block holds three: [0] section
// "Stereo", [1] no parameters (filled from [0] in split mode), [2] the
// multipath stereo remover of section "BS412". The mode word picks the
// mode-dependent defaults.

#include <cstdint>

namespace kalvora {

struct SpectralStereoSettings {
  uint8_t azimuth_enabled = 0;        // "Stereo" / "Stereo AZIMUTH Enabled"
  uint8_t image_enabled = 0;          // "Stereo" / "Stereo Image Enabled"; [2]: "BS412" / "Multipath Stereo Enabled"
  uint8_t spare_flag = 0;
  uint8_t boost_enabled = 0;          // "Stereo" / "Stereo Boost Enabled"
  uint8_t difference = 0;             // "Stereo" / "Stereo Image Difference"; [2]: "BS412" / "Multipath Stereo Difference"
  float phase_gain = 1.0f;            // "Stereo" / "Image phase amplifier"
  float width_gain = 1.0f;            // "Stereo" / "Image width amplifier"
  float extra_phase = 0.0f;           // "Stereo" / "Extra phase shift"
  float max_angle = 1.0f;             // "Stereo" / "Image phase amplifier maximum angle (new)"
  float max_separation = 1.0f;        // "Stereo" / "Image phase amplifier maximum separation strength (new)"
  float mono_stereo = 0.0f;           // "Stereo" / "Mono or stereo only"
  uint8_t center_bass = 0;            // "Stereo" / "Center bass"
  float azimuth_limit = 60.0f;        // "Stereo" / "AZIMUTH limit"
  float azimuth_speed = 0.2f;         // "Stereo" / "AZIMUTH change speed"
  uint8_t allow_azimuth = 1;
  uint8_t allow_image = 1;
  float full_phase_below_hz = 0.0f;   // [2]: "BS412" / "Normal phase difference below"
  float no_phase_above_hz = 0.0f;     // [2]: "BS412" / "No phase difference above"
  int32_t mode = 0;
  uint8_t initialised = 1;

  explicit SpectralStereoSettings(int32_t mode_word = 0);

  // Common fields, then those of the mode word (modes 0 to 2; other modes
  // get the common fields only). Leaves `mode` and `initialised` alone.
  void reset_defaults();
};

}  // namespace kalvora
