#pragma once
// The built-in preset catalogue and the application of presets.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "presets/preset_body.h"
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
  // of `command_id`, hands the values to the engine and makes the category's
  // direct engine writes. No argument is validated: an unknown category or
  // command id applies only the steps that do not depend on it.
  void apply_preset(ParameterRegistry& registry, AudioEngine& engine, int32_t category_index,
                    int32_t command_id);
  // Applies catalogue row `entry_index` of a category, clears the multiband
  // band states and reads the engine's values back into the parameters.
  // Positions outside the catalogue apply nothing.
  void apply_preset_by_index(ParameterRegistry& registry, AudioEngine& engine,
                             int32_t category_index, int32_t entry_index);

  // A row's own id when above 0, else its position in the category.
  int32_t command_id_of(int32_t category_index, int32_t entry_index) const;

  void clear_catalogue();

  // Setters by parameter id, for preset bodies: each hands the value as
  // settings-file text to the parameter's own set-from-text operation, so a
  // preset value is parsed and clamped like a value read from a file. An id
  // the registry does not know sets nothing. Only while `registry` is set.
  void set_param_bool(int32_t id, uint8_t flag);
  void set_param_float(int32_t id, float value);
  void set_param_float_at(int32_t id, int32_t element, float value);
  void set_param_text(int32_t id, std::string_view text);
  // Moves compressors still on the old RMS detector to the improved one and
  // raises their thresholds by the factor that keeps their loudness.
  void convert_legacy_detection_types();

  // Runs a body's records in order through the setters above; a record whose
  // id is unknown or of the wrong kind is skipped.
  void run_body(std::span<const BodyRecord> records);

  // Presets that write the engine's live settings directly instead of
  // parameters. The registry only locates the live fields.
  static void preset_constant_volume(const ParameterRegistry& registry, AudioEngine& engine, bool reduced_noise);
  static void preset_am_transmitter(const ParameterRegistry& registry, AudioEngine& engine, int32_t command_id);

  // The registry a preset body writes to; set only while a body runs.
  ParameterRegistry* registry = nullptr;
  std::vector<PresetCategory> categories;
  int32_t generic_index = -1;
  int32_t web_index = -1;
  int32_t fm_europe_index = -1;
  int32_t fm_us_index = -1;
  int32_t am_index = -1;

 private:
  enum class CategoryKind : uint8_t { kNone, kGeneric, kWeb, kFm, kAm };

  void build_preset_catalogue();
  CategoryKind kind_of(int32_t category_index) const;
  static void set_category_values(ParameterRegistry& registry, CategoryKind kind, bool us_emphasis);
  void apply_fm_row(ParameterRegistry& registry, AudioEngine& engine, int32_t command_id, bool us_emphasis);
  void apply_generic_or_web_row(ParameterRegistry& registry, AudioEngine& engine, int32_t command_id,
                                bool generic);
  // Runs a named body with `registry` set, then the post amplifier and the
  // transfer into the engine.
  void run_body_and_transfer(ParameterRegistry& registry, AudioEngine& engine, std::string_view body,
                             bool us_fixup, float post_amplifier);
};

}  // namespace kalvora
