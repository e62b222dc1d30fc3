#pragma once
// One record type serves the "Vuriviza Vuzer" enhancer (fine_mode 0) and the
// delossifier's spectral hole filler (fine_mode 1); fine_mode selects the
// kind-dependent defaults. Known elsewhere as `SpectralHoleFillerSettings`.

#include <cstdint>

namespace kalvora {

struct HighsFillSettings {
  // Long names: "Vuriviza Vuzer" record / hole-filler record ("Delossifier").
  uint8_t enabled = 0;                   // "Highs On" / "Spectral hole filler - Enabled"
  uint8_t difference = 0;                // "Difference" / "Spectral hole filler - Difference"
  float strength = 1.0f;                 // "Effect strength" / "Spectral hole filler - strength"
  float band_head[7] = {1.5f, 100.0f, 24.0f, 5.0f, 0.3f, 160.0f, 1.0f};  // shape values, no parameter
  uint8_t single_band = 0;               // "Highs - 1 Band (7.85 BETA008)"
  uint8_t oversample_x4 = 0;             // "Highs - Oversampled"
  int32_t band_width = 32;               // "Highs - Shape width"
  float band_distance = 0.5f;            // "Highs - Band distance"
  uint8_t block_while_collecting = 1;    // "Highs - Block during collection of shape"
  float upper_freq = 11025.0f;           // "Slope up to"
  float lower_freq = 9200.0f;            // "Maximum working above" / "Spectral hole filler - Minimum frequency"
  int32_t follow_reference = 1;          // "Highpass filter follows Delossifier"
  int32_t auto_highpass = 0;             // "Auto detect highpass filter"
  float peak_distance_multiplier = 2.5f; // "Peak Distance Multiplier"
  float peak_distance_max = 1000.0f;     // "Peak Distance Maximum"
  int32_t position = 2;                  // "Before Multibands" (choice)
  uint8_t fine_mode = 0;                 // kind flag, set at construction
  float threshold = 5.0f;                // "Spectral hole filler - threshold"
  uint8_t top_part = 0;                  // "Spectral hole filler - Reconstruct top part"
  uint8_t top_part_if_likely = 1;        // "Spectral hole filler - Reconstruct top part if likely"
  uint8_t slow_rise = 1;                 // "Spectral hole filler - Reconstruct top part if likely - Slow rise"
  uint8_t avoid_flutter = 1;             // "Spectral hole filler - Reconstruct top part if likely - Slow rise - Avoid highs flutter"
  uint8_t stronger_flutter_protection = 0;  // "Spectral hole filler - Reconstruct top part if likely - Slow rise - Avoid highs flutter - Stronger"
  uint8_t repair_flag_a = 0;
  uint8_t repair_flag_b = 0;
  uint8_t detect_mpeg = 1;               // "Spectral hole filler - Detect MPEG"
  uint8_t histograms = 0;                // "Spectral hole filler - Show histograms"

  explicit HighsFillSettings(bool fine = false);

  // Every field but fine_mode, by fine_mode.
  void reset_defaults();

 private:
  void apply_kind_defaults();
};

}  // namespace kalvora
