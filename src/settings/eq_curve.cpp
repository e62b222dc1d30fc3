/*
 * Maintains the curve records, bumping a counter after a slot is cleared or a new extra value
 * stored.
 */
#include "settings/eq_curve.h"

#include <algorithm>

namespace kalvora {

void EqCurve::init() { *this = EqCurve{}; }

void EqCurve::set_layout(int32_t count, int32_t first) {
  point_count = count;
  first_layout = first;
}

bool EqCurve::set_extra_value(float x) {
  if (x == extra_value) return false;  // false whenever either side is NaN
  extra_value = x;
  bump_change_counter();
  return true;
}

// Keeps loops inside the point array: a stored count of 300 gives 256, and -5 gives 0.
int32_t EqCurve::used_points() const { return std::clamp(point_count, 0, kEqCurvePoints); }

void EqCurveSlot::clear() {
  mode = 0;
  std::fill_n(curve.points, curve.used_points(), 0.0f);
  curve.bump_change_counter();
  enabled = 0;
}

}  // namespace kalvora
