#pragma once
// Noise and hum removal settings, section "PNR", with the two stored noise
// profiles. No reset touches this record: everything keeps its construction
// value until a settings file or a parameter changes it.

#include <cstdint>

namespace kalvora {

inline constexpr int32_t kPnrChannels = 8;
inline constexpr int32_t kPnrBins = 4608;

// One stored noise profile, filled from the settings file's "PNR %s" and
// "PNR %s channel %d" sections.
struct PnrNoiseProfile {
  // Written by the settings-file reader: readers clamp before using these as
  // sizes or counts.
  int32_t block_size = 0;                        // "Block size"
  int32_t overlap = 0;                           // "Overlap"
  int32_t channels = 0;                          // "Channels"
  uint8_t flag = 0;
  float minimum[kPnrChannels][kPnrBins] = {};    // "Min %4d"
  float average[kPnrChannels][kPnrBins] = {};    // "Avg %4d"
  float sigma[kPnrChannels][kPnrBins] = {};      // "Sig %4d"
};

struct PnrSettings {
  uint8_t enabled = 0;                           // "PNR" / "Enabled"
  uint8_t difference = 0;                        // "PNR" / "Differenec"
  uint8_t collect_data = 0;                      // "PNR" / "Collect Data"
  float minimum_median_position = 0.1f;          // "PNR" / "Minimum Median Position"
  float ignore_lowest = 0.1f;                    // "PNR" / "Ignore lowest values"
  float ignore_highest = 0.1f;                   // "PNR" / "Ignore highest values"
  float spare_1 = 0.0f;
  float minimum_multiplier = 1.0f;               // "PNR" / "Minimum Multiplier"
  float average_multiplier = 1.0f;               // "PNR" / "AVG Multiplier"
  float spare_2 = 0.0f;
  float sigma = 3.0f;                            // "PNR" / "Sigma"
  float sigma_steepness = 0.5f;                  // "PNR" / "Sigma Steepness"
  uint8_t spare_flag_1 = 0;
  uint8_t spare_flag_2 = 0;
  PnrNoiseProfile profiles[2];                   // [0] "Normal", [1] "Low Latency Monitoring"
  // All three are raised when any profile section is read.
  uint8_t profile_loaded[3] = {};
};

}  // namespace kalvora
