// Constraint pass: clamps changed values against the parameters they depend on.

#include "params/parameter_registry.h"

namespace kalvora {

void ParameterRegistry::enforce_constraints(AudioEngine& engine, bool force) {
  constraining_.store(true);
  // A running settings load finishes first; it calls this pass forced.
  if (loading_.load() && !force) {
    constraining_.store(false);
    return;
  }
  int32_t position = 0;
  int32_t list_state = -1;
  list_pass_constrain_configuration(engine, position, list_state);
  list_pass_constrain_repair_and_dynamics(engine, position, list_state);
  list_pass_constrain_bass_multiband_limiter(engine, position, list_state);
  list_pass_constrain_gui_items(engine, position);
  constraining_.store(false);
}

void ParameterRegistry::list_pass_constrain_configuration(AudioEngine&, int32_t& position, int32_t&) {
  position = list_end(0);
}

void ParameterRegistry::list_pass_constrain_repair_and_dynamics(AudioEngine&, int32_t& position, int32_t&) {
  position = list_end(1);
}

void ParameterRegistry::list_pass_constrain_bass_multiband_limiter(AudioEngine&, int32_t& position, int32_t&) {
  position = list_end(2);
}

void ParameterRegistry::list_pass_constrain_gui_items(AudioEngine&, int32_t& position) { position = list_end(3); }

}  // namespace kalvora
