#include "params/noise_profile_sections.h"

#include <algorithm>

#include "params/number_text.h"
#include "params/settings_file_contents.h"

namespace kalvora {

namespace {

struct Statistic {
  const char* key;
  float (PnrNoiseProfile::*values)[kPnrChannels][kPnrBins];
};

constexpr Statistic kStatistics[] = {
    {"Min", &PnrNoiseProfile::minimum},
    {"Avg", &PnrNoiseProfile::average},
    {"Sig", &PnrNoiseProfile::sigma},
};

std::string profile_section(int32_t profile) { return std::string("PNR ") + kNoiseProfileNames[profile]; }

std::string channel_section(int32_t profile, int32_t channel) {
  return profile_section(profile) + " channel " + integer_text(channel);
}

// Bins stored for a block size: 0 to block size / 2, within the record.
int32_t stored_bins(int32_t block_size) { return std::clamp(block_size / 2 + 1, 0, kPnrBins); }

int32_t stored_channels(int32_t channels) { return std::clamp(channels, 0, kPnrChannels); }

}  // namespace

bool is_noise_profile_section(std::string_view section) {
  for (int32_t k = 0; k < 2; ++k) {
    const std::string profile = profile_section(k);
    if (!section.starts_with(profile)) continue;
    const std::string_view rest = section.substr(profile.size());
    if (rest.empty()) return true;
    constexpr std::string_view kChannel = " channel ";
    if (rest.starts_with(kChannel) && rest.size() > kChannel.size() &&
        std::all_of(rest.begin() + kChannel.size(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return true;
    }
  }
  return false;
}

std::string noise_bin_key(const char* statistic, int32_t bin) {
  std::string number = integer_text(bin);
  if (number.size() < 4) number.insert(0, 4 - number.size(), ' ');
  return std::string(statistic) + " " + number;
}

void read_noise_profiles(const SettingsFileContents& contents, PnrSettings& pnr) {
  for (int32_t k = 0; k < 2; ++k) {
    PnrNoiseProfile& profile = pnr.profiles[k];
    const std::string section = profile_section(k);
    profile.block_size = parse_int_text(get_setting_value(contents, section, "Block size", "0"));
    std::fill(std::begin(pnr.profile_loaded), std::end(pnr.profile_loaded), 1);
    if (profile.block_size < 1) continue;
    profile.overlap = parse_int_text(get_setting_value(contents, section, "Overlap", "0"));
    profile.channels = parse_int_text(get_setting_value(contents, section, "Channels", "0"));
    const int32_t bins = stored_bins(profile.block_size);
    for (int32_t c = 0; c < stored_channels(profile.channels); ++c) {
      const std::string channel = channel_section(k, c + 1);
      for (const Statistic& statistic : kStatistics) {
        float* values = (profile.*statistic.values)[c];
        for (int32_t b = 0; b < bins; ++b) {
          // A NaN or an infinity is no statistic; the bin keeps its value.
          const std::optional<float> x =
              parse_finite_float_text(get_setting_value(contents, channel, noise_bin_key(statistic.key, b), "0"));
          if (x) values[b] = *x;
        }
      }
    }
  }
}

void write_noise_profiles(const PnrSettings& pnr, SettingsFileContents& contents) {
  for (int32_t k = 0; k < 2; ++k) {
    const PnrNoiseProfile& profile = pnr.profiles[k];
    const std::string section = profile_section(k);
    contents.entry(section, "Block size") = integer_text(profile.block_size);
    if (profile.block_size <= 0) continue;
    contents.entry(section, "Overlap") = integer_text(profile.overlap);
    contents.entry(section, "Channels") = integer_text(profile.channels);
    const int32_t bins = stored_bins(profile.block_size);
    for (int32_t c = 0; c < stored_channels(profile.channels); ++c) {
      const std::string channel = channel_section(k, c + 1);
      for (const Statistic& statistic : kStatistics) {
        const float* values = (profile.*statistic.values)[c];
        for (int32_t b = 0; b < bins; ++b) {
          contents.entry(channel, noise_bin_key(statistic.key, b)) = fixed_text(values[b], 6);
        }
      }
    }
  }
}

}  // namespace kalvora
