/*
 * Resets the two-band bass enhancer, filling each band's shape from a constant table row picked by
 * the band's index.
 */
#include "settings/duro_zizi_settings.h"

namespace kalvora {

namespace {

struct BandShape {
  float volume;
  float drop_steepness;
  float peak_frequency;
  float upper_slope;
  float look_up_factor;
};

constexpr BandShape kBandShapes[2] = {
    {1.25f, 1.5f, 50.0f, 48.0f, 6.0f},
    {1.0f, 1.5f, 85.0f, 96.0f, 4.0f},
};

}  // namespace

void BiyfBandSettings::init(int32_t band) {
  enabled = 1;
  band_index = band;
  // The table has two rows, so an index such as -1 or 2 must leave before the lookup; its shape
  // fields stay as they were.
  if (band != 0 && band != 1) return;
  const BandShape& shape = kBandShapes[band];
  volume = shape.volume;
  drop_steepness = shape.drop_steepness;
  peak_frequency = shape.peak_frequency;
  upper_slope = shape.upper_slope;
  look_up_factor = shape.look_up_factor;
}

void DuroZiziSettings::reset_defaults() {
  enabled = 0;
  position = 0;
  relative_highpass = 0.67f;
  bands[0].init(0);
  bands[1].init(1);
}

}  // namespace kalvora
