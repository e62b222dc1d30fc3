#pragma once
// The few engine fields the settings files reach directly, outside the
// parameters: the stored noise profiles and the legacy bass smooth-slope flag.

namespace kalvora {

class AudioEngine;
struct PnrSettings;

// The engine's noise-removal record.
PnrSettings* pnr_settings_of(AudioEngine& engine);

// Sets the legacy bass smooth-slope flag of the engine's audio taps.
void set_legacy_smooth_slope(AudioEngine& engine, bool flag);

}  // namespace kalvora
