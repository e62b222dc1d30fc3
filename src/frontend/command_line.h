#pragma once
// The option loop: fills RunOptions, prints usage, help, errors and preset
// listings.

#include <optional>
#include <string>

#include "frontend/run_options.h"

namespace kalvora {

class PresetManager;

// Parses arguments 1 .. argc - 1. Returns the exit code when the program must
// end now (help, an error, a listing, missing file names), nothing when the
// run goes on.
std::optional<int> parse_command_line(int argc, char** argv, const PresetManager& presets,
                                      RunOptions& options);

// Prints the missing-file-names error with the usage; returns its exit code.
int report_missing_file_names(const char* program);

// The per-user settings file: the profile directory joined with
// "dsp_kalvora.ini" (the name alone without a profile), cut to 512 characters.
std::string default_settings_path();

}  // namespace kalvora
