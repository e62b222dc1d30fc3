/*
 * Rescales two parameters in the registry, so it must run after the body has set them and before
 * the transfer; if one is missing, the other is still adapted.
 */
#include "presets/preset_fixups.h"

#include "params/float_parameter.h"
#include "params/parameter_registry.h"

namespace kalvora {

namespace {
constexpr int32_t kExtraLoudnessId = 8;
constexpr int32_t kHighsPriorityId = 443;
// One unit in the last place above the float nearest 1/1.15, so that 1.15
// becomes exactly 1.0.
constexpr float kLoudnessFactor75us = 0.86956525f;
constexpr float kHighsPriorityRaise = 1.5f;
constexpr float kHighsPriorityCap = 1.15f;
}  // namespace

void adapt_preset_for_75us(ParameterRegistry& registry) {
  if (FloatParameter* loudness = registry.find_float(kExtraLoudnessId))
    loudness->set_value(loudness->value() * kLoudnessFactor75us);
  if (FloatParameter* priority = registry.find_float(kHighsPriorityId)) {
    const float v = priority->value();
    const float raised = kHighsPriorityRaise * v;
    // The cap limits the raise but never lowers a value: 0.6 becomes 0.9, 0.9 stops at 1.15, and
    // 1.3 stays 1.3.
    const float bound = raised < kHighsPriorityCap ? raised : kHighsPriorityCap;
    priority->set_value(v > bound ? v : bound);
  }
}

}  // namespace kalvora
