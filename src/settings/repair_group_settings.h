#pragma once
// Plain settings groups of the repair stages: dequantizer, delossifier, FM
// hiss removal and the noise gate levels.

#include <cstdint>

namespace kalvora {

struct DequantizerSettings {
  uint8_t enabled = 0;                 // "Dequantizer" / "Enabled"
  uint8_t spare_flag = 0;
  float quality = 0.8f;                // "Dequantizer" / "Quality"
  float step_reduction = 0.71f;        // "Dequantizer" / "Reduction precision"
  float input_bits = 16.0f;            // "Dequantizer" / "Input bits"
  float max_reduction = 2.0f;          // "Dequantizer" / "Maximum reduction"
  float reduction_start = 1.0f;        // "Dequantizer" / "Reduction start"
  int32_t block_sizes = 2;             // "Dequantizer" / "Block sizes" (choice)

  void reset_defaults() { *this = DequantizerSettings{}; }
};

// Constructor only.
struct DelossifierSettings {
  uint8_t enabled = 0;                 // "Delossifier" / "Enabled"
  uint8_t pre_ringing_killer = 1;      // "Delossifier" / "Pre-ringing killer enabled"
  uint8_t difference = 0;              // "Delossifier" / "Difference"
  uint8_t left_only = 0;               // "Delossifier" / "Left channel only (testing)"
  float max_reduction = 1.5f;          // "Delossifier" / "Maximum relative volume reduction"
};

struct FmHissSettings {
  uint8_t enabled = 0;                 // "FM Hiss" / "Enabled"
  uint8_t difference = 0;              // "FM Hiss" / "Difference"
  float median_position = 25.0f;       // "FM Hiss" / "FM median pos"
  float measure_max_multiplier = 2.0f; // "FM Hiss" / "FM measure max multiplier"
  float reduction = 150.0f;            // "FM Hiss" / "FM reduce"
  float delay = 2.5f;                  // "FM Hiss" / "FM delay"
  float delay_median = 7.5f;           // "FM Hiss" / "FM delay median"

  void reset_defaults() { *this = FmHissSettings{}; }
};

inline constexpr int32_t kNoiseGateBands = 7;

// Inputs of the two noise gates' band levels; entry k - 1 is band k.
struct NoiseGateLevels {
  float noise_level = 1.0f;                        // "Noise Gate" / "Noise level"
  float relative_level[kNoiseGateBands] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};  // "Noise Gate" / "Relative noise gate level - Band %d"
  // The reset sets 0, so the absolute-highs gate comes up at its floor.
  float highs_gate_threshold = 1.0f;               // "Vuriviza Vuzer" / "Threshold (gate)"
  float highs_relative_level[kNoiseGateBands] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};  // no parameter
};

}  // namespace kalvora
