// Transfer between the parameters and the engine's live fields. Every item
// bound to a field copies itself; items with other targets are handled by the
// lists' own transfer code.

#include "engine/audio_engine.h"
#include "params/parameter_registry.h"
#include "params/passes/configuration_transfer.h"

namespace kalvora {

void ParameterRegistry::read_parameters_from_engine(AudioEngine& engine) {
  for (const auto& item : items_) item->load_from_engine();
  read_configuration_specials_from_engine(*this, engine);
  update_enabled_flags(engine);
}

void ParameterRegistry::transfer_parameters_to_engine(AudioEngine& engine) {
  for (const auto& item : items_) item->store_to_engine();
  transfer_configuration_specials_to_engine(*this, engine);
  if (agc_start_pending_) {
    agc_start_pending_ = false;
    engine.update_agc_startup_gain();
  }
}

}  // namespace kalvora
