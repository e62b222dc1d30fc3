#pragma once
// KVX settings files: the front end's load and save entries.
//
// STAND-IN until the parameter model lands.

#include <string>

namespace kalvora {

class AudioEngine;
class ParameterRegistry;

// Loads `path` (or its ".bak" copy). Returns true when a file was read.
bool load_settings_from_command_line(AudioEngine& engine, ParameterRegistry& registry,
                                     const std::string& path, bool verbose);

// Writes the settings to `path` through "<path>.NEW" and "<path>.bak".
// Returns false when the file could not be written (the old file is then untouched).
bool save_settings(AudioEngine& engine, ParameterRegistry& registry, const std::string& path,
                   bool configuration);

}  // namespace kalvora
