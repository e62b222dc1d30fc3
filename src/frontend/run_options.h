#pragma once
// What the command line asks for; filled by the option loop, read by the run.

#include <cstdint>
#include <optional>
#include <string>

namespace kalvora {

// The lowest sample rate a run accepts, from -r or from a header.
inline constexpr int32_t kMinSampleRate = 200;

struct RunOptions {
  std::string input_name;
  std::string output_name;
  int file_count = 0;
  // Not given: the per-user settings file. Given empty: no file at all.
  std::optional<std::string> settings_path;
  std::optional<std::string> export_path;
  bool export_configuration = false;
  // Without -r a RIFF/WAVE header's rate replaces the default.
  float sample_rate = 44100.0f;
  bool sample_rate_given = false;
  bool r128 = false;
  // Stored negated: "--r128-target 23" means -23 LUFS.
  float r128_target = -23.0f;
  float r128_true_peak = -1.0f;
  float r128_precision = 0.1f;
  bool summary = false;
  bool verbose = false;
  bool quiet = false;
  int32_t preset_category = -1;
  int32_t preset_entry = -1;

  bool preset_chosen() const { return preset_category != -1 && preset_entry != -1; }
};

}  // namespace kalvora
