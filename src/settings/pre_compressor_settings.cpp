/*
 * Resets by whole-record assignment, carrying entry 0 of both speeds and the curve slot across;
 * the slot is then cleared.
 */
#include "settings/pre_compressor_settings.h"

namespace kalvora {

void PreCompressorSettings::reset_defaults() {
  const float attack_entry0 = attack_speed[0];
  const float decay_entry0 = decay_speed[0];
  const EqCurveSlot slot = curve_slot;
  *this = PreCompressorSettings{};
  attack_speed[0] = attack_entry0;
  decay_speed[0] = decay_entry0;
  curve_slot = slot;
  curve_slot.clear();
}

}  // namespace kalvora
