#pragma once
// The two stored noise profiles of the noise and hum removal in settings
// files: section "PNR <profile>" with "Block size", "Overlap" and "Channels",
// and per channel a section "PNR <profile> channel <c>" with one key per bin
// ("Min %4d", "Avg %4d", "Sig %4d", bins 0 to block size / 2).

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/pnr_settings.h"

namespace kalvora {

class SettingsFileContents;

inline constexpr const char* kNoiseProfileNames[2] = {"Normal", "Low Latency Monitoring"};

// Fills both profiles from the contents; a profile without a positive block
// size gets only its block size. Raises the three profile-loaded flags.
void read_noise_profiles(const SettingsFileContents& contents, PnrSettings& pnr);

// Adds both profiles to the contents (statistics printed "%f").
void write_noise_profiles(const PnrSettings& pnr, SettingsFileContents& contents);

// Whether `section` is one of the profile sections above ("PNR Normal",
// "PNR Normal channel 2", ...).
bool is_noise_profile_section(std::string_view section);

// "Min", 5 -> "Min    5": the bin number right-aligned in four characters.
std::string noise_bin_key(const char* statistic, int32_t bin);

}  // namespace kalvora
