#pragma once
// The repair and dynamics list as row tables, in declaration order: the repair
// part (list head, PNR, declipper, dequantizer, delossifier, noise gate, FM
// hiss, common gains and the "Levels" overview), the dynamics part
// (Razediz Uvazaduv, phase rotator and equaliser, AGC, post AGC compressor)
// and the stereo part (stereo, ACR stereo, fake stereo, equaliser).

#include <array>
#include <cstdint>
#include <span>

#include "params/definitions/definition_rows.h"

namespace kalvora::definitions {

// Rules of this list, run right after their item is added and again by the
// list's walks.
enum RepairAndDynamicsRule : int16_t {
  // Noise gate band b: gate level = max(0.1, total x 327.68 x band level x 0.125).
  kRuleGateLevel = 1,
  // Noise gate meter of band b: label "%d Hz" of the band's whole frequency.
  kRuleBandMeterLabel,
  // Post amplifier above 1.0 turns the 0 dB limit off; the limit sets the
  // post amplifier's maximum to 1.0, else 10.0.
  kRulePostAmplifier,
  // Display factors of the post AGC compressor that follow other items.
  kRuleReleaseFactor,
  kRuleHoldFactor,
  kRuleAttackShapeFactor,
  kRuleReleaseShapeFactor,
};

// The list's rule hook; the walks call it for the same items again.
void apply_repair_and_dynamics_rule(ParameterRegistry& registry, AudioEngine& engine, Parameter& item,
                                    int32_t rule, int32_t band);

// What the list's walks repeat, from the list's first position; advances
// `position` to the list's end.
void repeat_repair_and_dynamics_statements(ParameterRegistry& registry, AudioEngine& engine, int32_t& position);

// The whole list: the three parts in order.
std::array<std::span<const RowTable>, 3> repair_and_dynamics_tables();

std::span<const RowTable> repair_tables();
std::span<const RowTable> dynamics_tables();
std::span<const RowTable> stereo_tables();

}  // namespace kalvora::definitions
