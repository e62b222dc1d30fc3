/*
 * Builds and resets a band-split compressor record whose defaults depend on the band mask and the
 * two kind flags stored by the constructor. The constructor points the band pointers at storage
 * inside the record, then hands over to reset_defaults(), which can be called again later. The
 * reset works in layers: band records, band layout with the variant's cores, common values, then
 * natural-dynamics overrides. Where two layers write the same field, the later one wins.
 */
#include "settings/multiband_settings.h"

#include <algorithm>

namespace kalvora {

namespace {

struct RecordBandDefaults {
  int32_t number_of_bands;
  float center_frequency[kMultibandBands];
};

constexpr RecordBandDefaults kPlainBands = {
    5, {60.0f, 150.0f, 500.0f, 2000.0f, 10000.0f, 12000.0f, 15000.0f, 20000.0f, 22000.0f}};
constexpr RecordBandDefaults kVariantBands = {
    7, {40.0f, 130.0f, 330.0f, 860.0f, 2240.0f, 5800.0f, 15000.0f, 20000.0f, 22000.0f}};
constexpr RecordBandDefaults kNaturalDynamicsBands = {
    9, {26.0f, 59.0f, 131.0f, 296.0f, 677.0f, 1575.0f, 3471.0f, 7388.0f, 14765.0f}};

// Detector values of the natural-dynamics bands.
struct NaturalDynamicsBand {
  float multiplier;
  float new_method_subtract;
  float punch_rise_time;
  float punch_spread_time_multiplier;
  float look_ahead_time;
  float smooth_time_left;
  float smooth_time_right;
  float punch_big_spike_removal;
};

// Row b pairs with entry b of kNaturalDynamicsBands: row 0 goes with 26 Hz, row 8 with 14765 Hz.
// Punch rise and look-ahead times shrink toward the highs, while both smoothing times grow.
constexpr NaturalDynamicsBand kNaturalDynamicsBandValues[kMultibandBands] = {
    {0.88f, 0.15f, 0.0157f, 2.5f, 4.0f, 0.15f, 0.01f, 3.5f},
    {0.88f, 0.15f, 0.0078f, 2.6f, 3.0f, 0.3f, 0.02f, 3.5f},
    {0.88f, 0.13f, 0.0062f, 2.7f, 2.5f, 0.4f, 0.03f, 3.5f},
    {0.88f, 0.1f, 0.0044f, 2.5f, 2.0f, 0.5f, 0.04f, 3.5f},
    {0.88f, 0.1f, 0.004f, 2.4f, 1.5f, 0.6f, 0.05f, 3.5f},
    {0.86f, 0.1f, 0.0032f, 2.3f, 1.2f, 0.7f, 0.06f, 3.5f},
    {0.84f, 0.13f, 0.0028f, 2.1f, 0.9f, 0.8f, 0.07f, 3.5f},
    {0.82f, 0.33f, 0.0024f, 1.9f, 0.7f, 0.85f, 0.08f, 3.3f},
    {0.8f, 0.5f, 0.0018f, 1.7f, 0.5f, 0.9f, 0.09f, 2.9f},
};
constexpr float kNaturalDynamicsDetection = 0.2f;

// Band cores of the variant record: faster than the detector reset leaves
// them, and slower still in the two lowest bands.
constexpr float kVariantAttack = 0.6f;
constexpr float kVariantRelease = 1.875f;
// Band 1 has three times the common values (3 x 0.6 = 1.8, 3 x 1.875 = 5.625) and band 2 twice
// them (1.2 and 3.75); changing the common pair does not carry over to these four.
constexpr float kVariantBand1Attack = 1.8f;
constexpr float kVariantBand1Release = 5.625f;
constexpr float kVariantBand2Attack = 1.2f;
constexpr float kVariantBand2Release = 3.75f;

}  // namespace

MultibandSettings::MultibandSettings(bool natural, int32_t base_type, int32_t kinds, bool variant_flag)
    : band_kinds(kinds),
      base_compressor_type(base_type),
      variant(variant_flag ? 1 : 0),
      natural_dynamics(natural ? 1 : 0),
      initialised(1) {
  compressor_type = base_type;
  for (int b = 0; b < kMultibandBands; ++b) {
    // Set for every band whatever the mask says, so a detector and an envelope of the same band
    // share one core when both bits are set (mask 3).
    band_cores[b] = &band_core_storage[b];
    if (band_kinds & kBandsHaveDetectors) {
      band_detector_storage[b] = CompressorDetectorSettings(
          natural ? kCompressorKindNaturalDynamicsBand : kCompressorKindMultibandBand, natural);
      // Has to follow the assignment above, which replaces the whole record and its core pointer
      // with it.
      band_detector_storage[b].core = band_cores[b];
      band_detectors[b] = &band_detector_storage[b];
      band_detectors[b]->reset_defaults();
    }
    if (band_kinds & kBandsHaveEnvelopes) {
      band_envelope_storage[b].core = band_cores[b];
      band_envelopes[b] = &band_envelope_storage[b];
      band_envelopes[b]->reset_defaults();
    }
  }
  reset_defaults();
}

void MultibandSettings::reset_defaults() {
  const bool has_detectors = (band_kinds & kBandsHaveDetectors) != 0;
  const bool has_envelopes = (band_kinds & kBandsHaveEnvelopes) != 0;

  enabled = 0;
  difference = 0;
  combine_with_previous_filter = 0;
  // Envelopes force type 2 whatever the base type: mask 2 or 3 gives 2, while mask 1 with base
  // type 1 gives 1.
  compressor_type = has_envelopes ? 2 : base_compressor_type;

  // Must come before the variant and natural-dynamics blocks below, which write into these same
  // records and would lose their values to a later reset.
  for (int b = 0; b < kMultibandBands; ++b) {
    if (has_detectors && band_detectors[b] != nullptr) band_detectors[b]->reset_defaults();
    if (has_envelopes && band_envelopes[b] != nullptr) band_envelopes[b]->reset_defaults();
  }

  release_gate_speed = 4.0f;
  release_gate_stop = 0.0f;
  gate_level = 512.0f;

  const RecordBandDefaults& bands = variant ? kVariantBands : kPlainBands;
  number_of_bands = bands.number_of_bands;
  // All nine entries are copied even though the count is 5 or 7, so the slots past the count hold
  // defined frequencies too.
  std::copy_n(bands.center_frequency, kMultibandBands, center_frequency);
  // A variant record without envelopes still gets the seven-band layout above, but this block
  // leaves its cores alone.
  if (variant && has_envelopes) {
    for (CompressorSettings* core : band_cores) {
      if (core == nullptr) continue;
      core->feedback = 1.0f;
      core->ratio = 1000.0f;
      core->channel_separation = 1.0f;
      core->attack = kVariantAttack;
      core->release = kVariantRelease;
    }
    if (band_cores[0] != nullptr) {
      band_cores[0]->attack = kVariantBand1Attack;
      band_cores[0]->release = kVariantBand1Release;
    }
    if (band_cores[1] != nullptr) {
      band_cores[1]->attack = kVariantBand2Attack;
      band_cores[1]->release = kVariantBand2Release;
    }
  }

  const bool natural = natural_dynamics != 0;
  drive = 1.0f;
  density = 1.0f;
  output_level = 1.0f;
  std::fill_n(steepness_left, kMultibandBands, 32.0f);
  std::fill_n(steepness_right, kMultibandBands, 32.0f);
  std::fill_n(monitor, kMultibandBands, uint8_t{0});
  std::fill_n(flat_band_top_value, kMultibandBands, 0.75f);
  flat_frequency_response = natural ? 0.44f : 0.54f;
  flat_band_tops = 0;
  protect_weird_shapes = 1;
  aggressiveness = 1.0f;
  spare = 1.0f;
  attack_multiplier = 1.0f;
  release_multiplier = 1.0f;
  release_hold_multiplier = 1.0f;
  band_coupling = natural ? 0.2f : 0.4f;
  only_pull_down = 0;
  first_band_freedom = 0.71f;
  last_band_freedom = 0.71f;
  coupling_2_to_1 = 0.0f;
  coupling_3_to_2 = 0.0f;
  coupling_n2_to_n1 = 0.0f;
  coupling_n1_to_n = 0.0f;
  non_linear_coupling = 0;
  hide_median = 0;

  // Follows the common values so that its own win: 5 or 7 bands become 9, and both freedoms drop
  // from 0.71 to 0.61. global_multiplier is written only here, so resetting a record of another
  // kind leaves it as it is.
  if (natural) {
    global_multiplier = 1.0f;
    number_of_bands = kNaturalDynamicsBands.number_of_bands;
    first_band_freedom = 0.61f;
    last_band_freedom = 0.61f;
    std::copy_n(kNaturalDynamicsBands.center_frequency, kMultibandBands, center_frequency);
    if (has_detectors) {
      for (int b = 0; b < kMultibandBands; ++b) {
        CompressorDetectorSettings* detector = band_detectors[b];
        if (detector == nullptr) continue;
        const NaturalDynamicsBand& values = kNaturalDynamicsBandValues[b];
        detector->multiplier = values.multiplier;
        detector->new_method_subtract = values.new_method_subtract;
        detector->punch_rise_time = values.punch_rise_time;
        detector->punch_spread_time_multiplier = values.punch_spread_time_multiplier;
        detector->look_ahead_time = values.look_ahead_time;
        detector->smooth_time_left = values.smooth_time_left;
        detector->smooth_time_right = values.smooth_time_right;
        detector->punch_big_spike_removal = values.punch_big_spike_removal;
        detector->dynamics_detection = kNaturalDynamicsDetection;
        detector->punch_subtract = 0.0f;
        if (band_cores[b] != nullptr) {
          band_cores[b]->detection_type = 0;
          band_cores[b]->channel_separation = 0.0f;
        }
      }
    }
  }

  for (int row = 0; row < kMultibandBands; ++row) {
    for (int column = 0; column < kMultibandBands; ++column) {
      // Identity matrix: row 2 becomes 0, 0, 1, 0 and so on, so each band starts coupled to itself
      // alone.
      coupling_matrix[row][column] = row == column ? 1.0f : 0.0f;
    }
  }
  std::fill_n(coupling_automatic, kMultibandBands, uint8_t{1});
  std::fill_n(coupling_normalize, kMultibandBands, uint8_t{1});
  matrix_changed = 1;
  compatibility_mode = 0;
  spectral_balance_compensation = 0;
  sbc_start_from_100 = 1;
  std::fill_n(sbc_threshold, kMultibandBands, 2.5f);
  std::fill_n(sbc_slope, kMultibandBands, 3.0f);
  std::fill_n(sbc_power, kMultibandBands, 2.0f);
}

}  // namespace kalvora
