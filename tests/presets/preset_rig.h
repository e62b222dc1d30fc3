#pragma once
// One engine and its registry with the program's own definitions, shared by
// the preset tests; every preset application resets what it relies on.

#include <cstdint>
#include <string>

namespace kalvora {
class AudioEngine;
class ParameterRegistry;
class PresetManager;
}  // namespace kalvora

namespace kalvora::preset_test {

AudioEngine& engine();
ParameterRegistry& registry();
PresetManager& presets();

// Registry values after the last read-back, by id.
float float_value(int32_t id);
bool flag_value(int32_t id);
int32_t choice_value(int32_t id);
std::string value_text(int32_t id, int32_t index = 0);

}  // namespace kalvora::preset_test
