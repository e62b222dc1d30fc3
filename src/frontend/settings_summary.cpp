#include "frontend/settings_summary.h"

#include <cstdio>

#include "engine/audio_engine.h"

namespace kalvora {

void print_settings_summary(const AudioEngine&) {}

}  // namespace kalvora
