/*
 * Restores the engine-level defaults, optionally sparing some side-channel values.
 */
#include "settings/engine_level_settings.h"

namespace kalvora {

void EngineLevelSettings::reset_defaults(bool full) {
  const EngineLevelSettings kept = *this;
  *this = EngineLevelSettings{};
  // The channel frequencies are not carried over, so they return to 67000 and 92000 either way.
  if (!full) {
    sca_channel1_enabled = kept.sca_channel1_enabled;
    sca_channel2_enabled = kept.sca_channel2_enabled;
    sca_channel1_volume = kept.sca_channel1_volume;
    sca_channel2_volume = kept.sca_channel2_volume;
    sca_lowpass_frequency = kept.sca_lowpass_frequency;
  }
}

}  // namespace kalvora
