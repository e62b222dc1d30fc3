#include "settings/filter_group_settings.h"

#include <algorithm>

namespace kalvora {

void EqualizerSettings::reset_defaults() {
  enabled = 0;
  std::fill_n(curve.points, curve.used_points(), 0.0f);
  curve.bump_change_counter();
}

void PhaseEqualizerSettings::reset_defaults() {
  const PhaseEqualizerSettings defaults;
  enabled = defaults.enabled;
  slow_fir = defaults.slow_fir;
  lookahead = defaults.lookahead;
  lookahead_slope = defaults.lookahead_slope;
  // A preset that sets no curve must not inherit the previous preset's one.
  std::fill_n(curve.points, curve.used_points(), 0.0f);
  curve.bump_change_counter();
}

}  // namespace kalvora
