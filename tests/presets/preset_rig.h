#pragma once
// One engine and its registry with the program's own definitions, shared by
// the preset tests; every preset application resets what it relies on.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The body the dispatcher runs for a row; empty for rows that run none.
std::string_view body_of_row(int32_t category, int32_t command_id);

struct CatalogueBodyRow {
  int32_t category;
  int32_t entry;
  std::string title;  // code page 1252, as the catalogue keeps it
  std::string_view body;
};

// Every preset row outside AM that runs a body, in catalogue order.
std::vector<CatalogueBodyRow> body_rows();

}  // namespace kalvora::preset_test
