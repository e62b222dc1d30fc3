/*
 * Copies the constant catalogue into owned categories and entries on construction, and turns a
 * row's position into the command id that apply_preset expects.
 */
#include "presets/preset_manager.h"

#include "params/parameter_registry.h"
#include "presets/preset_catalogue.h"

namespace kalvora {

PresetManager::PresetManager() { build_preset_catalogue(); }

PresetManager::~PresetManager() { clear_catalogue(); }

void PresetManager::build_preset_catalogue() {
  categories.reserve(kCategoryCount);
  for (const CatalogueCategory& source : preset_catalogue()) {
    PresetCategory& category = categories.emplace_back();
    category.name = source.name;
    category.entries.reserve(source.rows.size());
    for (const CatalogueRow& row : source.rows) category.entries.emplace_back(row.command_id, row.title);
  }
  // apply_preset picks its path by these positions, so they must match the order of the catalogue
  // copied above.
  generic_index = kGenericCategory;
  web_index = kWebCategory;
  fm_europe_index = kFmEuropeCategory;
  fm_us_index = kFmUsCategory;
  am_index = kAmCategory;
}

// The category positions stay set, so apply_preset still works afterwards, while
// apply_preset_by_index finds no rows.
void PresetManager::clear_catalogue() { categories.clear(); }

int32_t PresetManager::command_id_of(int32_t category_index, int32_t entry_index) const {
  const PresetEntry& entry = categories.at(static_cast<size_t>(category_index))
                                 .entries.at(static_cast<size_t>(entry_index));
  // A row with id 0 at position 4 yields 4; a row with id 12 yields 12 wherever it stands.
  return entry.command_id > 0 ? entry.command_id : entry_index;
}

}  // namespace kalvora
