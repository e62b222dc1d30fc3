// The repair and dynamics list: the repair modules, then the processing from
// the group "Processing" on. The items are the rows of the three row files;
// this file declares them and carries out the list's rules.

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/definitions/repair_and_dynamics_rows.h"
#include "params/display_items.h"
#include "params/float_parameter.h"
#include "params/parameter_registry.h"

namespace kalvora {

namespace definitions {

namespace {

// The rules find these items in the registry by number at run time. The numbers must agree with
// the item rows, and a mismatch wouldn't show at compile time: if the lookup returns null, the
// rule does nothing or falls back to a neutral factor.
constexpr int32_t kPostAmplifierId = 7;
constexpr int32_t kAggressivenessId = 1885;
constexpr int32_t kAutoAttackShapeId = 3786;
constexpr int32_t kAutoReleaseShapeId = 3787;
constexpr float kGateLevelMinimum = 0.1f;
// Lower bound of a divisor. It limits the release factor to 0.4 / 0.01 = 40 and the hold factor to
// 1 / 0.01 = 100.
constexpr float kLowestAggressiveness = 0.01f;

// Band b of the repair group's noise gate, from its live total and band level.
void apply_gate_level(AudioEngine& engine, int32_t b) {
  // Bands count from 1. Without this check band 0 would read relative_level at index -1.
  if (b < 1 || b > kNoiseGateBands) return;
  const NoiseGateLevels& levels = engine.settings.noise_gate_levels;
  // The relative levels are stored from index 0, but the gate's maximum_volume is written at index
  // b itself. With a total of 1 and a band level of 1 the result is 327.68 x 0.125 = 40.96, and
  // with either of them at 0 the floor of 0.1 applies.
  const float level = levels.noise_level * 327.68f * levels.relative_level[b - 1] * 0.125f;
  // max() keeps the floor for a NaN level too.
  engine.settings.noise_gates[0].maximum_volume[b] = std::max(kGateLevelMinimum, level);
}

// Whole hertz of a band frequency; a frequency that is no number reads 0.
int32_t whole_hertz(float frequency) {
  // Infinities are caught here too and also read 0.
  if (!std::isfinite(frequency)) return 0;
  // The limits are compared as double because float can't hold the largest int32_t exactly and
  // would round it up to 2147483648, which no longer fits the cast below. Double holds both limits
  // exactly.
  const double limited = std::clamp(static_cast<double>(frequency),
                                    static_cast<double>(std::numeric_limits<int32_t>::min()),
                                    static_cast<double>(std::numeric_limits<int32_t>::max()));
  // The cast drops the fraction, so 999.9 reads 999.
  return static_cast<int32_t>(limited);
}

// Takes the frequency from the live gate settings on each run, so running the rule again brings
// the label up to date after a band has moved. A centre of 1234.7 gives the number 1234. An item
// that isn't a level meter, or a band out of range, is left as it is.
void apply_band_meter_label(AudioEngine& engine, Parameter& item, int32_t b) {
  auto* meter = dynamic_cast<LevelMeterDisplay*>(&item);
  if (meter == nullptr || b < 1 || b > kNoiseGateBands) return;
  meter->set_label_number("%d Hz", whole_hertz(engine.settings.noise_gates[0].center_frequency[b]));
}

// The item passed in is the limit switch, and the post amplifier is looked up by id. It has to be
// declared before the switch, as it is in the common rows, because the rule runs as soon as the
// switch is added and returns early if it finds no amplifier.
void apply_post_amplifier(ParameterRegistry& registry, Parameter& item) {
  auto* limit = dynamic_cast<BoolParameter*>(&item);
  FloatParameter* post = registry.find_float(kPostAmplifierId);
  if (limit == nullptr || post == nullptr) return;
  // This comes before the maximum is chosen. With a value of 3.0 and the limit on, the switch goes
  // off first and the maximum becomes 10.0; in the reverse order, 1.0 would be set as the maximum
  // while the value was still above it.
  if (post->value() > 1.0f) limit->set_value(false);
  post->set_maximum(limit->value() ? 1.0f : 10.0f);
}

// Returns a divisor for the release and hold rules, so the result is at least
// kLowestAggressiveness. If the item isn't found, the neutral value 1.0 is used.
float aggressiveness(ParameterRegistry& registry) {
  const FloatParameter* item = registry.find_float(kAggressivenessId);
  const float a = item == nullptr ? 1.0f : item->value();
  // The comparison is written this way round so that a NaN fails it and also yields the lowest
  // value.
  return a >= kLowestAggressiveness ? a : kLowestAggressiveness;
}

float shape_factor(ParameterRegistry& registry, int32_t switch_id, float record_factor) {
  const BoolParameter* automatic = registry.find_bool(switch_id);
  return automatic != nullptr && automatic->value() ? record_factor : 1.0f;
}

}  // namespace

// Runs once when an item is declared and again on each walk over the list. Each rule works from
// the current settings and item values and overwrites its earlier result, so repeated runs don't
// add up. Only the two noise gate rules read the band.
void apply_repair_and_dynamics_rule(ParameterRegistry& registry, AudioEngine& engine, Parameter& item,
                                    int32_t rule, int32_t band) {
  // Null for an item that isn't a float parameter; the four display factor rules then skip it.
  auto* number = dynamic_cast<FloatParameter*>(&item);
  const CompressorEnvelopeSettings& shapes = engine.settings.post_agc_envelope;
  switch (rule) {
    case kRuleGateLevel:
      apply_gate_level(engine, band);
      break;
    case kRuleBandMeterLabel:
      apply_band_meter_label(engine, item, band);
      break;
    case kRulePostAmplifier:
      apply_post_amplifier(registry, item);
      break;
    case kRuleReleaseFactor:
      // An aggressiveness of 2 gives a factor of 0.2, and the default of 1 gives 0.4.
      if (number != nullptr) number->set_display_factor(0.4f / aggressiveness(registry));
      break;
    case kRuleHoldFactor:
      // An aggressiveness of 2 gives a factor of 0.5.
      if (number != nullptr) number->set_display_factor(1.0f / aggressiveness(registry));
      break;
    case kRuleAttackShapeFactor:
      if (number != nullptr) {
        number->set_display_factor(shape_factor(registry, kAutoAttackShapeId, shapes.shape_factor_attack));
      }
      break;
    case kRuleReleaseShapeFactor:
      if (number != nullptr) {
        number->set_display_factor(shape_factor(registry, kAutoReleaseShapeId, shapes.shape_factor_release));
      }
      break;
    // A rule number that isn't listed above leaves the item unchanged.
    default:
      break;
  }
}

// The one place that sets the order of the three parts. Declaration and walks both go through it,
// so their positions stay in step. The array holds views of the tables, not copies of the rows.
std::array<std::span<const RowTable>, 3> repair_and_dynamics_tables() {
  return {repair_tables(), dynamics_tables(), stereo_tables()};
}

// The same position variable is handed from table to table, so each part carries on where the one
// before it stopped. The tables have to be visited in the order in which they were declared, or
// the position would no longer point at the matching item.
void repeat_repair_and_dynamics_statements(ParameterRegistry& registry, AudioEngine& engine, int32_t& position) {
  for (const auto tables : repair_and_dynamics_tables()) {
    repeat_row_statements(registry, engine, position, tables, apply_repair_and_dynamics_rule);
  }
}

}  // namespace definitions

// Hands the same rule function to the declaration that the walks use later, so an item gets its
// derived limits, labels and factors as soon as it is added. The two unnamed parameters take no
// part in this list.
void ParameterRegistry::define_repair_and_dynamics_parameters(AudioEngine& engine, int32_t& position, int32_t,
                                                              int32_t&) {
  for (const auto tables : definitions::repair_and_dynamics_tables()) {
    definitions::declare_rows(*this, engine, position, tables, definitions::apply_repair_and_dynamics_rule);
  }
}

}  // namespace kalvora
