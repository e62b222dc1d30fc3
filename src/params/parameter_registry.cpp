#include "params/parameter_registry.h"

namespace kalvora {

ParameterRegistry::ParameterRegistry(AudioEngine&) {}
ParameterRegistry::~ParameterRegistry() = default;
void ParameterRegistry::read_parameters_from_engine(AudioEngine&) {}
void ParameterRegistry::transfer_parameters_to_engine(AudioEngine&) {}

}  // namespace kalvora
