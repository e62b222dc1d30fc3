/*
 * Fills one spectral stereo record with defaults, taking the mode-dependent ones from a small
 * table indexed by the mode word. The constructor stores the mode first and then runs the same
 * reset that later calls use.
 */
#include "settings/spectral_stereo_settings.h"

#include <iterator>

namespace kalvora {

namespace {

struct ModeDefaults {
  float phase_gain;
  float width_gain;
  float full_phase_below_hz;
  float no_phase_above_hz;
};

// Mode 0 the stereo image, mode 1 (the chain's AM mono record) nothing,
// mode 2 the multipath remover with its phase ramp.
constexpr ModeDefaults kModeDefaults[] = {
    {1.0f, 1.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 1.0f, 3500.0f, 6000.0f},
};

}  // namespace

SpectralStereoSettings::SpectralStereoSettings(int32_t mode_word) : mode(mode_word) {
  reset_defaults();
}

void SpectralStereoSettings::reset_defaults() {
  // The range check keeps the table index valid. For a mode such as 3, azimuth_enabled and the
  // four table fields keep their present values, which during construction are the member
  // initialisers.
  if (mode >= 0 && mode < static_cast<int32_t>(std::size(kModeDefaults))) {
    const ModeDefaults& d = kModeDefaults[mode];
    azimuth_enabled = 0;
    phase_gain = d.phase_gain;
    width_gain = d.width_gain;
    full_phase_below_hz = d.full_phase_below_hz;
    no_phase_above_hz = d.no_phase_above_hz;
  }
  image_enabled = 0;
  spare_flag = 0;
  boost_enabled = 0;
  difference = 0;
  extra_phase = 0.0f;
  max_angle = 1.0f;
  max_separation = 1.0f;
  mono_stereo = 0.0f;
  center_bass = 0;
  azimuth_limit = 60.0f;
  azimuth_speed = 0.2f;
  allow_azimuth = 1;
  allow_image = 1;
}

}  // namespace kalvora
