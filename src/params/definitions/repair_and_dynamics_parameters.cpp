// The repair and dynamics list: the repair modules, then the processing from
// the group "Processing" on.

#include "params/parameter_registry.h"

namespace kalvora {

void ParameterRegistry::define_repair_and_dynamics_parameters(AudioEngine&, int32_t& position, int32_t, int32_t&) {
  add_scope_marker(kMarkerAudioStart, "---AUDIO START---", position);
  add_scope_marker(kMarkerRepairStart, "---REPAIR START---", position);
  add_scope_marker(kMarkerRepairEnd, "---REPAIR END---", position);
  add_scope_marker(kMarkerProcessingStart, "---PROCESSING START---", position);
}

}  // namespace kalvora
