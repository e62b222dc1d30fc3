#pragma once
// Owner of every Parameter, in declaration order, with lookup by id and by
// position.
//
// STAND-IN until the parameter model lands: only the calls the front end makes.

namespace kalvora {

class AudioEngine;

class ParameterRegistry {
 public:
  explicit ParameterRegistry(AudioEngine& engine);
  ~ParameterRegistry();
  ParameterRegistry(const ParameterRegistry&) = delete;
  ParameterRegistry& operator=(const ParameterRegistry&) = delete;

  // Every parameter takes its live value from the engine.
  void read_parameters_from_engine(AudioEngine& engine);
  // Every parameter value goes into its live field of the engine.
  void transfer_parameters_to_engine(AudioEngine& engine);
};

}  // namespace kalvora
