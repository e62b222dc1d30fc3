#pragma once
// The two stored noise profiles of the noise and hum removal in settings
// files: section "PNR <profile>" with "Block size", "Overlap" and "Channels",
// and per channel a section "PNR <profile> channel <c>" with one key per bin
// ("Min %4d", "Avg %4d", "Sig %4d", bins 0 to block size / 2).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/pnr_settings.h"

namespace kalvora {

class SettingsFileContents;

inline constexpr const char* kNoiseProfileNames[2] = {"Normal", "Low Latency Monitoring"};

// Fills both profiles from the contents; a profile without a positive block
// size gets only its block size. Raises the three profile-loaded flags.
void read_noise_profiles(const SettingsFileContents& contents, PnrSettings& pnr);

// Adds both profiles to the contents (statistics printed "%f").
void write_noise_profiles(const PnrSettings& pnr, SettingsFileContents& contents);

// What read_noise_profiles reads of a file: each profile's section, and for
// a profile with a positive block size the sections of its channels 1 to
// its "Channels" (at most 8), each with the bins of its block size. Any
// other section is none of them: "PNR Normal channel 0", "channel 02", a
// channel beyond the count. A load reads the profiles only with "External
// PNR data available" on; with `read` false none of these sections is read,
// and they are only known as the ones the switch leaves unread.
class NoiseProfileSections {
 public:
  NoiseProfileSections(const SettingsFileContents& contents, bool read);

  bool reads(std::string_view section) const;
  bool reads(std::string_view section, std::string_view key) const;
  // A section that would be read with the switch on.
  bool left_unread(std::string_view section) const;

 private:
  struct ReadSection {
    std::string name;
    // A channel's section: bins 0 to bins - 1 are read. A profile's
    // section: its block size is positive, so "Overlap" and "Channels"
    // are read with it.
    bool channel = false;
    int32_t bins = 0;
    bool sized = false;
  };
  const ReadSection* find(std::string_view section) const;

  std::vector<ReadSection> sections_;
  bool read_ = false;
};

// "Min", 5 -> "Min    5": the bin number right-aligned in four characters.
std::string noise_bin_key(const char* statistic, int32_t bin);

}  // namespace kalvora
