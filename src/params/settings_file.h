#pragma once
// KVX settings files: the front end's load and save entries.

#include <string>

namespace kalvora {

class AudioEngine;
class ParameterRegistry;
struct ReaderWait;
struct ReplaceFailure;
struct SettingsFileChoice;

// Around one load or save call: carries the verbose flag.
class SettingsFileOptions {
 public:
  explicit SettingsFileOptions(bool verbose) : verbose_(verbose) {}

  // Resets the audio/FM scope (reset mode 4), then reads every setting from
  // the file chosen and read for a name (choose_settings_file). True when a
  // file was read.
  bool load_all(AudioEngine& engine, ParameterRegistry& registry, const SettingsFileChoice& file) const;

 private:
  bool verbose_;
};

// Loads `path` (or its ".bak" copy). Returns true when a file was read.
bool load_settings_from_command_line(AudioEngine& engine, ParameterRegistry& registry,
                                     const std::string& path, bool verbose);
// Loads the file already chosen and read (choose_settings_file).
bool load_settings_from_command_line(AudioEngine& engine, ParameterRegistry& registry,
                                     const SettingsFileChoice& file, bool verbose);

// Writes the settings to `path` through "<path>.NEW" and "<path>.bak".
// Returns false when the file could not be written (the old file is then
// untouched); `failure` (when given) then tells which step failed on which
// file, and why. `configuration` (-X rather than -x) writes the same items:
// every setting, the configuration included. `wait` limits how long a
// terminal, FIFO or pipe written in place waits for its reader.
bool save_settings(AudioEngine& engine, ParameterRegistry& registry, const std::string& path, bool configuration,
                   ReplaceFailure* failure = nullptr, const ReaderWait* wait = nullptr);

// The registry's write_settings_file for `path`.
bool write_all_settings(AudioEngine& engine, ParameterRegistry& registry, const std::string& path,
                        ReplaceFailure* failure = nullptr, const ReaderWait* wait = nullptr);

}  // namespace kalvora
