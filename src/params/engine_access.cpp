#include "params/engine_access.h"

#include "engine/audio_engine.h"

namespace kalvora {

PnrSettings* pnr_settings_of(AudioEngine&) { return nullptr; }

void set_legacy_smooth_slope(AudioEngine&, bool) {}

}  // namespace kalvora
