/*
 * Fills the settings record shared by the multiband compressor and the noise gates with its
 * starting values. One template serves both lengths: the entry count N picks a constant table for
 * the values that differ, and the reset writes the common ones directly. Construction runs the
 * same reset and then adjusts what the reset leaves alone or sets differently, so a new record and
 * a reset one are not identical for the compressor.
 */
#include "settings/band_level_settings.h"

#include <algorithm>

namespace kalvora {

namespace {

// The per-record values; every other field has one default for both.
template <int N>
struct BandLevelDefaults {
  float maximum_volume[N];
  float attack_speed[N];
  float decay_speed[N];
  float relative_clip_position[N];
  float center_frequency[N];
  float above_top_limiter;       // after a reset; construction writes 1
  float final_limiter_clipping;
  // With 1, as for the compressor, centre frequency entry 0 keeps its value through a reset; with
  // 0 all entries are rewritten.
  int first_center_entry;        // the reset leaves entries below this alone
};

// Multiband compressor: entry 0 and bands 1 to 10. Crossovers of bands 1 to 8
// are 44100/1024 Hz doubled per band.
constexpr BandLevelDefaults<11> kMultibandCompressorDefaults = {
    {1000.0f, 6270.0f, 7290.0f, 7290.0f, 7120.0f, 7120.0f, 6780.0f, 5420.0f, 3560.0f, 2200.0f,
     1190.0f},
    {0.00005f, 0.00005f, 0.00005f, 0.00005f, 0.00005f, 0.00005f, 0.00005f, 0.00005f, 0.00005f,
     0.00005f, 0.00005f},
    {0.0004f, 0.0004f, 0.0004f, 0.0004f, 0.0004f, 0.0004f, 0.0004f, 0.0004f, 0.0004f, 0.0004f,
     0.0004f},
    {1.5f, 3.0f, 3.0f, 2.5f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f},
    {0.0f, 43.066406f, 86.13281f, 172.26562f, 344.53125f, 689.0625f, 1378.125f, 2756.25f, 5512.5f,
     10000.0f, 15000.0f},
    0.0f,
    2.5f,
    1,
};

// Noise gate: entry 0 and bands 1 to 7. The band levels of bands 1 to 7 are
// derived from the noise gate levels after every reset.
constexpr BandLevelDefaults<8> kNoiseGateDefaults = {
    {kNoiseGateEntryLevel, kNoiseGateEntryLevel, kNoiseGateEntryLevel, kNoiseGateEntryLevel,
     kNoiseGateEntryLevel, kNoiseGateEntryLevel, kNoiseGateEntryLevel, kNoiseGateEntryLevel},
    {0.00015f, 0.000012500001f, 0.000075f, 0.00015f, 0.00015f, 0.00015f, 0.00015f, 0.00015f},
    {0.2f, 0.025f, 0.1f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f},
    {1.5f, 20.0f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f},
    {},
    1.0f,
    1.0f,
    0,
};

// The general form has no body, so a length other than 11 or 8 has no table to use and cannot be
// built.
template <int N>
constexpr const BandLevelDefaults<N>& band_level_defaults();
template <>
constexpr const BandLevelDefaults<11>& band_level_defaults<11>() { return kMultibandCompressorDefaults; }
template <>
constexpr const BandLevelDefaults<8>& band_level_defaults<8>() { return kNoiseGateDefaults; }

}  // namespace

template <int N>
BandLevelSettings<N>::BandLevelSettings() {
  // Needed because the compressor's reset starts at entry 1 and would leave this entry
  // uninitialised.
  center_frequency[0] = 0.0f;
  reset_defaults();
  // Must follow the reset, which stores the table value: 0 for the compressor, 1 for the noise
  // gate.
  above_top_limiter = 1.0f;
}

template <int N>
void BandLevelSettings<N>::reset_defaults() {
  const BandLevelDefaults<N>& d = band_level_defaults<N>();
  enabled = 0;
  difference = 0;
  std::copy_n(d.maximum_volume, N, maximum_volume);
  std::copy_n(d.attack_speed, N, attack_speed);
  std::copy_n(d.decay_speed, N, decay_speed);
  std::copy_n(d.relative_clip_position, N, relative_clip_position);
  equalizer_enabled = 0;
  equalize_after_compression = 0;
  above_top_limiter = d.above_top_limiter;
  final_limiter_clipping = d.final_limiter_clipping;
  final_limiter_value = 1.0f;
  final_limiter_decay_speed = 0.0007f;
  clipping_enabled = 1;
  postprocessing_enabled = 0;
  spare_flag = 0;
  top_frequency = 24000.0f;
  stereo_boost_on = 0;
  stereo_boost_strength = 1.0f;
  stereo_boost_max_amplification = 3.0f;
  stereo_boost_multiplier = 1.0f;
  stereo_boost_never_reduce = 1;
  flat_frequency_response = 1;
  steepness_protection = 1;
  channel_separation_steepness = 0.3f;
  band12_locking = 0.0f;
  // Source and destination are shifted by the same offset, so entry k always lands in entry k. The
  // compressor copies entries 1 to 10, the noise gate 0 to 7.
  std::copy(d.center_frequency + d.first_center_entry, d.center_frequency + N,
            center_frequency + d.first_center_entry);
  std::fill_n(equalizer_position, N, 1.0f);
  voice_protection_strength = 1.0f;
  voice_protection_first_band = 4;
  voice_protection_last_band = 7;
}

// The member bodies are visible only in this file, so these two lines supply the code that the
// header's extern declarations promise.
template struct BandLevelSettings<11>;
template struct BandLevelSettings<8>;

}  // namespace kalvora
