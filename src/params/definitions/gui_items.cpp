// The items of the graphical edition; they lie after the settings scopes.

#include "params/parameter_registry.h"

namespace kalvora {

void ParameterRegistry::define_gui_items(AudioEngine&, int32_t&, int32_t) {}

}  // namespace kalvora
