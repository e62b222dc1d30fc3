/*
 * Gives settings code the address of the engine's own noise-removal record, and drops the slope
 * flag when no taps exist.
 */
#include "params/engine_access.h"

#include "dsp/output/audio_tap_set.h"
#include "engine/audio_engine.h"

namespace kalvora {

PnrSettings* pnr_settings_of(AudioEngine& engine) { return &engine.settings.pnr; }

void set_legacy_smooth_slope(AudioEngine& engine, bool flag) {
  if (engine.taps) engine.taps->legacy_bass_smooth_slope = flag ? 1 : 0;
}

}  // namespace kalvora
