/*
 * Gives the preset tests one engine, one registry bound to it and one preset manager, built on
 * first use and kept until the process ends, so values set by one test are still there for the
 * next. The small readers look parameters up by id in that registry. body_of_row picks a row's
 * body from the dispatch tables, and body_rows walks the catalogue with it.
 */
#include "preset_rig.h"

#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/float_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "platform/fft.h"
#include "presets/dispatch_tables.h"
#include "presets/preset_catalogue.h"
#include "presets/preset_manager.h"

namespace kalvora::preset_test {

AudioEngine& engine() {
  // The FFT tables are set up before the engine is constructed, and the static makes both happen
  // once.
  static AudioEngine* shared = [] {
    init_fft_tables();
    return new AudioEngine();
  }();
  return *shared;
}

ParameterRegistry& registry() {
  static ParameterRegistry* shared = new ParameterRegistry(engine());
  return *shared;
}

PresetManager& presets() {
  static PresetManager* shared = new PresetManager();
  return *shared;
}

// These readers use the lookup result directly, so the id must exist and be of the kind asked for.
float float_value(int32_t id) { return registry().find_float(id)->value(); }
bool flag_value(int32_t id) { return registry().find_bool(id)->value(); }
int32_t choice_value(int32_t id) { return registry().find_list(id)->selected_value(); }
std::string value_text(int32_t id, int32_t index) {
  return std::string(registry().find_parameter(id)->value_text(index).value_or("<none>"));
}

std::string_view body_of_row(int32_t category, int32_t command_id) {
  const char* body = nullptr;
  if (category == kFmEuropeCategory || category == kFmUsCategory) {
    if (const FmRow* row = find_fm_row(command_id))
      body = category == kFmUsCategory && row->body_75us != nullptr ? row->body_75us : row->body;
  } else if (const GenericWebRow* row = find_generic_web_row(command_id)) {
    const bool generic = category == kGenericCategory;
    // A row closed to this category or flagged kConstantVolume yields an empty view. Otherwise a
    // generic row without a generic_body falls back to web_body.
    if ((row->flags & (generic ? kNoGenericRow : kNoWebRow)) == 0 && (row->flags & kConstantVolume) == 0)
      body = generic && row->generic_body != nullptr ? row->generic_body : row->web_body;
  }
  return body == nullptr ? std::string_view() : std::string_view(body);
}

std::vector<CatalogueBodyRow> body_rows() {
  std::vector<CatalogueBodyRow> rows;
  const PresetManager& manager = presets();
  for (int32_t c = 0; c < kCategoryCount; ++c) {
    if (c == kAmCategory) continue;
    const auto& entries = manager.categories[static_cast<size_t>(c)].entries;
    for (size_t e = 0; e < entries.size(); ++e) {
      if (!entries[e].is_preset()) continue;
      const std::string_view body = body_of_row(c, manager.command_id_of(c, static_cast<int32_t>(e)));
      if (!body.empty()) rows.push_back({c, static_cast<int32_t>(e), entries[e].title, body});
    }
  }
  return rows;
}

}  // namespace kalvora::preset_test
