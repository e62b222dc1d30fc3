// Enable pass: each list sets its items' enabled flags from current values.
// The lists walk the registry by position from the shared running position.

#include "params/definitions/configuration_rows.h"
#include "params/parameter_registry.h"

namespace kalvora {

void ParameterRegistry::list_pass_enable_configuration(AudioEngine&, int32_t& position, int32_t&) {
  // The RDS lists follow the pre-emphasis region whenever a pass runs.
  configuration_items::apply_regional_tables(*this);
  position = list_end(0);
}

void ParameterRegistry::list_pass_enable_repair_and_dynamics(AudioEngine&, int32_t& position, int32_t&) {
  position = list_end(1);
}

void ParameterRegistry::list_pass_enable_bass_multiband_limiter(AudioEngine&, int32_t& position, int32_t&) {
  position = list_end(2);
}

void ParameterRegistry::list_pass_enable_gui_items(AudioEngine&, int32_t& position) { position = list_end(3); }

}  // namespace kalvora
