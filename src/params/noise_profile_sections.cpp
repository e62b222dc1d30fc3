/*
 * Moves the two noise profiles between settings text and PnrSettings, and tells which sections and
 * keys of a file that reading uses. stored_profile fetches a profile's block size, overlap and
 * channel count; read_noise_profiles and the NoiseProfileSections constructor both start from it
 * and share the same bounds for bins and channels, so the answers agree with what is read. Writing
 * uses the same section and key builders. A changed bound or spelling belongs in these helpers, or
 * reading, writing and the answers drift apart.
 */
#include "params/noise_profile_sections.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <system_error>

#include "params/number_text.h"
#include "params/settings_file_contents.h"

namespace kalvora {

namespace {

// Pairs a key prefix with a pointer to the member array it fills, so that one loop serves all
// three statistics in reading, writing and key checks.
struct Statistic {
  const char* key;
  float (PnrNoiseProfile::*values)[kPnrChannels][kPnrBins];
};

constexpr Statistic kStatistics[] = {
    {"Min", &PnrNoiseProfile::minimum},
    {"Avg", &PnrNoiseProfile::average},
    {"Sig", &PnrNoiseProfile::sigma},
};

// `profile` indexes the name table unchecked and must be 0 or 1.
std::string profile_section(int32_t profile) { return std::string("PNR ") + kNoiseProfileNames[profile]; }

// Channels count from 1 in files and from 0 in the arrays: callers pass c + 1, so array row 0 is
// "PNR Normal channel 1".
std::string channel_section(int32_t profile, int32_t channel) {
  return profile_section(profile) + " channel " + integer_text(channel);
}

// Bins stored for a block size: 0 to block size / 2, within the record.
int32_t stored_bins(int32_t block_size) { return std::clamp(block_size / 2 + 1, 0, kPnrBins); }

// Bounds the loops over the channel arrays; the count in the profile itself is kept as read.
int32_t stored_channels(int32_t channels) { return std::clamp(channels, 0, kPnrChannels); }

// What a profile's section says of the rest of it.
struct StoredProfile {
  int32_t block_size = 0;
  int32_t overlap = 0;
  int32_t channels = 0;

  bool sized() const { return block_size >= 1; }
  // Channels 1 to this are read.
  int32_t channels_read() const { return sized() ? stored_channels(channels) : 0; }
};

// A missing key reads as 0, so a file without the section yields a profile that is not sized.
StoredProfile stored_profile(const SettingsFileContents& contents, int32_t profile) {
  const std::string section = profile_section(profile);
  return {parse_int_text(get_setting_value(contents, section, "Block size", "0")),
          parse_int_text(get_setting_value(contents, section, "Overlap", "0")),
          parse_int_text(get_setting_value(contents, section, "Channels", "0"))};
}

}  // namespace

NoiseProfileSections::NoiseProfileSections(const SettingsFileContents& contents, bool read) : read_(read) {
  for (int32_t k = 0; k < 2; ++k) {
    const StoredProfile stored = stored_profile(contents, k);
    // Listed even when the profile is not sized, because its "Block size" is looked up in any
    // case.
    sections_.push_back({profile_section(k), false, 0, stored.sized()});
    for (int32_t c = 0; c < stored.channels_read(); ++c) {
      sections_.push_back({channel_section(k, c + 1), true, stored_bins(stored.block_size), false});
    }
  }
}

// The pointer refers into sections_, which does not change after construction.
const NoiseProfileSections::ReadSection* NoiseProfileSections::find(std::string_view section) const {
  const auto it = std::find_if(sections_.begin(), sections_.end(),
                               [&](const ReadSection& read) { return read.name == section; });
  return it == sections_.end() ? nullptr : &*it;
}

bool NoiseProfileSections::reads(std::string_view section) const { return read_ && find(section) != nullptr; }

bool NoiseProfileSections::left_unread(std::string_view section) const { return !read_ && find(section) != nullptr; }

bool NoiseProfileSections::reads(std::string_view section, std::string_view key) const {
  const ReadSection* read = read_ ? find(section) : nullptr;
  if (read == nullptr) return false;
  if (!read->channel) return key == "Block size" || (read->sized && (key == "Overlap" || key == "Channels"));
  for (const Statistic& statistic : kStatistics) {
    const std::string_view name = statistic.key;
    if (!key.starts_with(name) || key.size() <= name.size() || key[name.size()] != ' ') continue;
    std::string_view number = key.substr(name.size() + 1);
    // For a key such as "Min " nothing but blanks is left and the search gives npos; the minimum
    // then removes just what is there, and from_chars fails on the empty rest.
    number.remove_prefix(std::min(number.find_first_not_of(' '), number.size()));
    int32_t bin = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), bin);
    if (error != std::errc() || end != number.data() + number.size()) return false;
    // Rebuilding the key demands the exact spelling: "Min 5" and "Min 0005" both parse as bin 5,
    // but the key read is "Min    5", so they are refused.
    return bin >= 0 && bin < read->bins && key == noise_bin_key(statistic.key, bin);
  }
  return false;
}

// Numbers of four or more digits get no padding: 12 gives "Avg   12", 1024 gives "Avg 1024".
std::string noise_bin_key(const char* statistic, int32_t bin) {
  std::string number = integer_text(bin);
  if (number.size() < 4) number.insert(0, 4 - number.size(), ' ');
  return std::string(statistic) + " " + number;
}

void read_noise_profiles(const SettingsFileContents& contents, PnrSettings& pnr) {
  for (int32_t k = 0; k < 2; ++k) {
    PnrNoiseProfile& profile = pnr.profiles[k];
    const StoredProfile stored = stored_profile(contents, k);
    profile.block_size = stored.block_size;
    // Done before the size check, so the flags go up even when neither profile has a positive
    // block size.
    std::fill(std::begin(pnr.profile_loaded), std::end(pnr.profile_loaded), 1);
    // Overlap, channel count and statistics keep their former values here.
    if (!stored.sized()) continue;
    profile.overlap = stored.overlap;
    profile.channels = stored.channels;
    const int32_t bins = stored_bins(profile.block_size);
    for (int32_t c = 0; c < stored.channels_read(); ++c) {
      const std::string channel = channel_section(k, c + 1);
      for (const Statistic& statistic : kStatistics) {
        // The member pointer picks the statistic's array and [c] its channel row, leaving a
        // pointer to the bins.
        float* values = (profile.*statistic.values)[c];
        // A missing bin key reads as "0" and sets the bin to 0.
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
    // Matches the reader, which takes nothing but the block size from such a profile.
    if (profile.block_size <= 0) continue;
    contents.entry(section, "Overlap") = integer_text(profile.overlap);
    contents.entry(section, "Channels") = integer_text(profile.channels);
    const int32_t bins = stored_bins(profile.block_size);
    for (int32_t c = 0; c < stored_channels(profile.channels); ++c) {
      const std::string channel = channel_section(k, c + 1);
      for (const Statistic& statistic : kStatistics) {
        const float* values = (profile.*statistic.values)[c];
        for (int32_t b = 0; b < bins; ++b) {
          // Six decimals are kept: 0.5 becomes "0.500000", and 0.0000004 becomes "0.000000".
          contents.entry(channel, noise_bin_key(statistic.key, b)) = fixed_text(values[b], 6);
        }
      }
    }
  }
}

}  // namespace kalvora
