#pragma once
// The -v summary: one line per module of what the loaded settings switch on,
// read from the engine's live settings.

namespace kalvora {

class AudioEngine;

void print_settings_summary(const AudioEngine& engine);

}  // namespace kalvora
