/*
 * Clamps a level; the negated comparison also sends NaN to 0.
 */
#include "fm/subcarrier_levels.h"

#include <algorithm>

namespace kalvora {

float held_subcarrier_level(float percent, float maximum) {
  if (!(percent > 0.0f)) return 0.0f;
  return std::min(percent, maximum);
}

}  // namespace kalvora
