#pragma once
// Direct writes into the engine's live settings, each named by the parameter
// bound to the field. The parameter itself keeps its value until the engine
// is read back into the registry.

#include <cstdint>

namespace kalvora {

class ParameterRegistry;

class LiveSettings {
 public:
  explicit LiveSettings(const ParameterRegistry& registry) : registry_(registry) {}

  void set_flag(int32_t id, bool on) const;
  // `value` is the parameter's value (Extra loudness 3.0 stores its field 2.0).
  void set_number(int32_t id, float value) const;
  void set_choice(int32_t id, int32_t row_value) const;

 private:
  const ParameterRegistry& registry_;
};

}  // namespace kalvora
