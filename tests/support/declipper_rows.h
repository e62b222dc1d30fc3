#pragma once
// Declipper settings of catalogue rows that the engine's declipper tests run
// with every other stage off.

#include "settings/declipper_settings.h"

namespace kalvora::test {

// The declipper of "Fennick 54 - Fat Bastard" over the settings' defaults:
// analog input, no MP3 input, restored peaks held at least at the cut.
inline void set_fat_bastard_declipper(DeclipperSettings& d, bool on) {
  d.enabled = on ? 1 : 0;
  d.analog_input = 1;
  d.maximum_restored_peak = 3.0f;
  d.definitely_clipped_below = 0.95f;
  d.not_clipped_below = 4090.0f;
  d.restored_not_below_clipped = 1;
  d.mp3_input = 0;
}

}  // namespace kalvora::test
