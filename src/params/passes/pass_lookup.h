#pragma once
// What the list passes read of other items, by id. An id the registry does
// not hold, or holds as another kind, is a failed internal check: it is
// logged once and reads as off, disabled or not a number, so a rule that
// needs it never enables anything and nothing is written elsewhere.

#include <cstdint>

namespace kalvora {

class AudioEngine;
class BoolParameter;
class FloatParameter;
class IntParameter;
class ListParameter;
class Parameter;
class ParameterRegistry;

class PassLookup {
 public:
  PassLookup(ParameterRegistry& registry, AudioEngine& engine) : registry_(registry), engine_(engine) {}

  // Switch x is enabled and set.
  bool on(int32_t id) const;
  // Switch x is enabled and clear.
  bool off(int32_t id) const;
  // The item's enabled flag, whatever its value.
  bool enabled(int32_t id) const;
  // Switch x's value, whatever its enabled flag.
  bool raw(int32_t id) const;
  // A float item's value; NaN when missing, so every comparison fails.
  float value(int32_t id) const;
  // An integer item's 64-bit value; 0 when missing.
  int64_t integer(int32_t id) const;
  // A float or integer item's value as a double (integers exactly up to
  // 2^53); NaN when missing.
  double number(int32_t id) const;
  // A list item's selected value; -9999 (the custom entry) when missing.
  int32_t choice(int32_t id) const;

  BoolParameter* find_bool(int32_t id) const;
  FloatParameter* find_float(int32_t id) const;
  IntParameter* find_int(int32_t id) const;
  ListParameter* find_list(int32_t id) const;
  Parameter* find(int32_t id) const;

  ParameterRegistry& registry() const { return registry_; }
  AudioEngine& engine() const { return engine_; }

 private:
  ParameterRegistry& registry_;
  AudioEngine& engine_;
};

// Items that the walks skip for enabled flags and transfers: structure that
// carries no setting of its own (groups, separators, breaks, references).
bool is_structure_item(const Parameter& item);

}  // namespace kalvora
