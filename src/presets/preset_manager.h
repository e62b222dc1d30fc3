#pragma once
// The built-in preset catalogue and the application of presets.
//
// Applying a preset's values comes with the parameter and preset-body work;
// until then apply_preset leaves the engine's defaults in place.

#include <cstdint>
#include <vector>

#include "presets/preset_category.h"

namespace kalvora {

class AudioEngine;
class ParameterRegistry;

class PresetManager {
 public:
  PresetManager();
  ~PresetManager();
  PresetManager(const PresetManager&) = delete;
  PresetManager& operator=(const PresetManager&) = delete;

  // Resets the audio settings, applies the category's values and the preset
  // body of `command_id`, and hands the values to the engine.
  void apply_preset(ParameterRegistry& registry, AudioEngine& engine, int32_t category_index,
                    int32_t command_id);
  // Applies catalogue row `entry_index` of a category, then reads the engine's
  // values back into the parameters. Both positions must be valid.
  void apply_preset_by_index(ParameterRegistry& registry, AudioEngine& engine,
                             int32_t category_index, int32_t entry_index);

  // A row's own id when above 0, else its position in the category.
  int32_t command_id_of(int32_t category_index, int32_t entry_index) const;

  void clear_catalogue();

  // The registry a preset body writes to; set only while a body runs.
  ParameterRegistry* registry = nullptr;
  std::vector<PresetCategory> categories;
  int32_t generic_index = -1;
  int32_t web_index = -1;
  int32_t fm_europe_index = -1;
  int32_t fm_us_index = -1;
  int32_t am_index = -1;

 private:
  void build_preset_catalogue();
};

}  // namespace kalvora
