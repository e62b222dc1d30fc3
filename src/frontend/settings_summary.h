#pragma once
// The -v summary: one line per module of what the loaded settings switch on
// and with which main values, read from the engine's live settings.

#include <string>

namespace kalvora {

class AudioEngine;
class SettingsBlock;
struct EngineLevelSettings;

std::string format_settings_summary(const SettingsBlock& settings, const EngineLevelSettings& engine_settings);

// Writes the summary to standard error.
void print_settings_summary(const AudioEngine& engine);

}  // namespace kalvora
