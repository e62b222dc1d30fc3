#pragma once
// Duro Zizi bass enhancer, section "Duro Zizi". Band 1 binds the long names
// below; band 2 the same names with the final 1 replaced by 2.

#include <cstdint>

namespace kalvora {

struct BiyfBandSettings {
  uint8_t enabled = 0;                 // "Enabled 1"
  uint8_t difference = 0;              // "Difference 1"
  float volume = 1.0f;                 // "Volume 1"
  float drop_steepness = 1.5f;         // "Downward drop steepness 1"
  float peak_frequency = 100.0f;       // "Peak frequency 1" (Hz)
  float upper_slope = 24.0f;           // "Upper slope per octave 1"
  float look_up_factor = 5.0f;         // "Look at frequencies upto 1"
  float pre_ringing_level = 0.3f;      // "Pre-ringing filter level 1"
  float voice_start = 160.0f;          // "Voice start freq 1" (Hz)
  float voice_rumble = 1.0f;           // "Allow voice rumble 1"
  int32_t band_index = -1;

  // Switches the band on and writes its index and its shape (volume, drop
  // steepness, peak frequency, upper slope, look-up factor) for index 0 or 1;
  // other indexes get only the switch and the index. Difference and the last
  // three values keep theirs.
  void init(int32_t band);
};

struct DuroZiziSettings {
  uint8_t enabled = 0;                 // "Enabled"
  int32_t position = 0;                // "Before Multibands" (choice)
  float relative_highpass = 0.67f;     // "Non-phase linear relative highpass filter frequency"
  BiyfBandSettings bands[2];

  void reset_defaults();
};

}  // namespace kalvora
