/*
 * Restores the settings records to their defaults and works out the band levels of the two noise
 * gates. The constructor links detectors and envelopes to cores held in the same object, and the
 * reset then goes through the records and ends by deriving the band levels from the freshly reset
 * noise gate inputs. The derived levels are stored rather than computed on reading, so they have
 * to be derived again after an input changes.
 */
#include "settings/settings_block.h"

#include <algorithm>

namespace kalvora {

namespace {

// Band level = max(floor, scale x level x relative level): 327.68 x 0.125 for
// the noise gate, ten times that for the absolute-highs gate.
constexpr float kNoiseGateLevelScale = 40.96f;
constexpr float kHighsGateLevelScale = 409.6f;
constexpr float kGateLevelFloor = 0.1f;

void derive_band_levels(NoiseGateSettings& gate, float scale, float level,
                        const float (&relative)[kNoiseGateBands]) {
  // Gate entries count from 1 and relative levels from 0, so band k takes relative[k - 1] and
  // entry 0 of maximum_volume is not written.
  for (int k = 1; k <= kNoiseGateBands; ++k) {
    // With the floor as first argument, std::max also returns the floor when the product is NaN.
    gate.maximum_volume[k] = std::max(kGateLevelFloor, scale * level * relative[k - 1]);
  }
}

}  // namespace

SettingsBlock::SettingsBlock() {
  singleband2_detector.core = &singleband2_core;
  singleband2_envelope.core = &singleband2_core;
  post_agc_detector.core = &post_agc_core;
  post_agc_envelope.core = &post_agc_core;
  singleband2_detector.reset_defaults();
  post_agc_detector.reset_defaults();
}

void SettingsBlock::reset_defaults(bool full) {
  for (SpectralStereoSettings& stereo : spectral_stereo) stereo.reset_defaults();
  multiband_compressor.reset_defaults();
  multiband3.reset_defaults();
  multiband5.reset_defaults();

  stereo_boost_reverb_protection = 0;
  phase_rotator.reset_defaults();
  singleband_compressor.reset_defaults();
  singleband_rms.reset_defaults();

  singleband2_detector.reset_defaults();
  singleband2_envelope.reset_defaults();
  razediz_uvazaduv2.reset_defaults();
  // The post-AGC envelope keeps its values through resets.
  post_agc_detector.reset_defaults();

  channel_delay.reset_defaults();
  noise_gates[0].reset_defaults();
  noise_gate_levels.noise_level = 1.0f;
  std::fill_n(noise_gate_levels.relative_level, kNoiseGateBands, 1.0f);
  noise_gates[1].reset_defaults();
  output_filter.reset_defaults();
  std::fill_n(noise_gate_levels.highs_relative_level, kNoiseGateBands, 1.0f);
  // A zero threshold makes every product zero, so the second gate starts with its bands at the 0.1
  // floor.
  noise_gate_levels.highs_gate_threshold = 0.0f;

  fm_pre_emphasis.clear();
  emphasis_slot_2.clear();

  fm_hiss.reset_defaults();
  declipper.reset_defaults();
  dequantizer.reset_defaults();
  clipper.reset_defaults(false);
  final_limiter.reset_defaults();
  bass_boost.reset_defaults();
  hard_limit_output = 0;
  bs412.reset_defaults();
  pre_compressor.reset_defaults();
  final_limiter.reset_defaults();
  bass_protection.reset_defaults();
  deesser_limit = 200000.0f;
  deesser_slope = 0.25f;
  pre_compressor_bass.reset_defaults();

  equalizer.reset_defaults();

  phase_equalizer.reset_defaults();
  duro_zizi.reset_defaults();

  vuriviza_vuzer.reset_defaults();
  spectral_hole_filler.reset_defaults();

  fm_transmitter.reset_defaults(full);
  am_transmitter.reset_defaults(full);

  emphasis_slot_3.clear();

  // Has to follow the resets of both gates and their inputs. With the defaults above, the first
  // gate gets 40.96 x 1 x 1 = 40.96 in each band.
  derive_noise_gate_levels();
}

void SettingsBlock::derive_noise_gate_levels() {
  derive_band_levels(noise_gates[0], kNoiseGateLevelScale, noise_gate_levels.noise_level,
                     noise_gate_levels.relative_level);
  // The threshold takes the place of the noise level here: 0.5 with a relative level of 1 gives
  // 409.6 x 0.5 = 204.8.
  derive_band_levels(noise_gates[1], kHighsGateLevelScale, noise_gate_levels.highs_gate_threshold,
                     noise_gate_levels.highs_relative_level);
}

}  // namespace kalvora
