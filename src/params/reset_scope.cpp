// Reset of one scope to stored values, before a preset or a settings load.

#include "params/parameter_registry.h"

namespace kalvora {

void ParameterRegistry::reset_scope_to_defaults(int32_t scope, AudioEngine& engine, ResetMode mode) {
  const bool full = scope == kScopeAudio || scope == kScopeAudioFm || scope == kScopeAllSettings ||
                    scope == kScopeEverything || scope == kScopeProcessing;
  // Items outside the scope first take what the engine holds.
  read_parameters_from_engine(engine);
  int32_t first = 0;
  int32_t end = 0;
  scope_index_range(scope, first, end);
  for (int32_t p = first; p < end; ++p) at(p)->reset_to_default(mode);
  if (scope == kGroupAgc || full) agc_start_pending_ = true;
  if (scope == kGroupOldMultiband || full) {
    update_crossover_frequencies(true, false, false, false);
    update_crossover_frequencies(true, false, false, true);
  }
  if (scope == kGroupDynamics || full) update_crossover_frequencies(true, true, false, false);
  update_enabled_flags(engine);
  transfer_parameters_to_engine(engine);
}

}  // namespace kalvora
