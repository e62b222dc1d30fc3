#pragma once
// Settings of the band-split compressors "Multiband Compressor 3",
// "Multiband Compressor 5" and "Razediz Uvazaduv 2". Band arrays have nine
// entries; "band %d" is entry %d - 1. Each band has its own compressor records,
// held inside the record (the band pointers point into it), so the record is
// neither copied nor moved.

#include <cstdint>

#include "settings/compressor_settings.h"

namespace kalvora {

inline constexpr int32_t kMultibandBands = 9;

// `band_kinds` bits.
inline constexpr int32_t kBandsHaveDetectors = 1;
inline constexpr int32_t kBandsHaveEnvelopes = 2;

struct MultibandSettings {
  uint8_t enabled = 0;                          // "Enabled"
  uint8_t difference = 0;                       // "Difference" ("Razediz Uvazaduv 2" only)
  int32_t band_kinds = 0;                       // companions mask: kBandsHave* bits
  int32_t compressor_type = 1;                  // "Compressor Type" (choice)
  int32_t base_compressor_type = 1;
  uint8_t variant = 0;                          // set for "Multiband Compressor 5"
  int32_t number_of_bands = 5;                  // "Number of bands"
  float drive = 1.0f;                           // "Drive"
  float density = 1.0f;                         // "Density"
  float output_level = 1.0f;                    // "Output level"
  float flat_frequency_response = 0.54f;        // "Flat frequency response new" ("Razediz Uvazaduv 2": "Flat frequency response")
  float steepness_left[kMultibandBands] = {};   // "Steepness left band %d"
  float steepness_right[kMultibandBands] = {};  // "Steepness right band %d"
  float center_frequency[kMultibandBands] = {}; // "Center frequency band %d" (Hz)
  uint8_t monitor[kMultibandBands] = {};        // band flags, no parameter here
  float aggressiveness = 1.0f;                  // "Aggressiveness"
  float spare = 1.0f;
  float attack_multiplier = 1.0f;               // "Attack multiplier"
  float release_multiplier = 1.0f;              // "Release multiplier"
  float release_hold_multiplier = 1.0f;         // "Release Hold multiplier"
  float band_coupling = 0.4f;                   // "Band coupling"
  uint8_t only_pull_down = 0;                   // "Band coupling - only pull down"
  float first_band_freedom = 0.71f;             // "Band coupling - First band freedom"
  float last_band_freedom = 0.71f;              // "Band coupling - Last band freedom"
  float coupling_2_to_1 = 0.0f;                 // "Band coupling - 2 -> 1"
  float coupling_3_to_2 = 0.0f;                 // "Band coupling - 3 -> 2"
  float coupling_n2_to_n1 = 0.0f;               // "Band coupling - N-2 -> N-1"
  float coupling_n1_to_n = 0.0f;                // "Band coupling - N-1 -> N"
  uint8_t non_linear_coupling = 0;              // "Band coupling - Non-linear"
  uint8_t hide_median = 0;                      // "Hide median"
  uint8_t flat_band_tops = 0;                   // "Flat band tops"
  float flat_band_top_value[kMultibandBands] = {}; // "Flat band tops value band %d"
  uint8_t protect_weird_shapes = 1;             // "Flat band tops - Protect weird shapes"
  float global_multiplier = 1.0f;               // "Global multiplier" ("Razediz Uvazaduv 2" only)
  uint8_t natural_dynamics = 0;                 // kind flag: set for "Razediz Uvazaduv 2"
  // "Band %d coupling to band 1" .. "Band %d coupling to band 9"; row = band %d.
  float coupling_matrix[kMultibandBands][kMultibandBands] = {};
  uint8_t coupling_automatic[kMultibandBands] = {};
  uint8_t coupling_normalize[kMultibandBands] = {};
  uint8_t matrix_changed = 1;
  float release_gate_speed = 4.0f;              // "Release Gate Speed"
  float release_gate_stop = 0.0f;               // "Release Gate Stop"
  float gate_level = 512.0f;                    // "Gate level"
  // Detectors and envelopes exist only when their band_kinds bit is set;
  // the pointers are null otherwise.
  CompressorSettings* band_cores[kMultibandBands] = {};
  CompressorDetectorSettings* band_detectors[kMultibandBands] = {};
  CompressorEnvelopeSettings* band_envelopes[kMultibandBands] = {};
  uint8_t compatibility_mode = 0;               // "Flat Frequency Response compatibility mode (bad)"
  uint8_t initialised = 1;
  uint8_t spectral_balance_compensation = 0;    // "Spectral Balance Compensation on"
  uint8_t sbc_start_from_100 = 1;               // "Spectral Balance Compensation  - Start from 100%"
  float sbc_threshold[kMultibandBands] = {};    // "Band %d SBC threshold"
  float sbc_slope[kMultibandBands] = {};        // "Band %d SBC slope"
  float sbc_power[kMultibandBands] = {};        // "Band %d SBC power"
  uint8_t combine_with_previous_filter = 0;     // "Combine with previous filter" ("Multiband Compressor 5" only)

  // Storage behind the band pointers.
  CompressorSettings band_core_storage[kMultibandBands];
  CompressorDetectorSettings band_detector_storage[kMultibandBands];
  CompressorEnvelopeSettings band_envelope_storage[kMultibandBands];

  // Stores the four arguments, builds the band records the mask asks for
  // (detectors of kind 2, or -1 with the natural-dynamics flag when
  // `natural_dynamics` is set; each linked to its core and reset), then
  // applies reset_defaults().
  MultibandSettings(bool natural_dynamics, int32_t base_type, int32_t band_kinds,
                    bool variant);
  MultibandSettings(const MultibandSettings&) = delete;
  MultibandSettings& operator=(const MultibandSettings&) = delete;

  void reset_defaults();
};

}  // namespace kalvora
