// Every catalogue row, exported as the program exports it, reads back without
// a warning of the settings reader: what the catalogue stores is what a
// settings file may hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio_engine.h"
#include "params/parameter_registry.h"
#include "params/settings_file_check.h"
#include "params/settings_file_contents.h"
#include "preset_rig.h"
#include "presets/preset_manager.h"
#include "support/sanitized_build.h"

// Its own namespace: a unity build joins this file with others that have
// helpers of the same names.
namespace kalvora::catalogue_export_check_test {
namespace {

struct Row {
  int32_t category;
  int32_t entry;
};

std::vector<Row> catalogue_rows() {
  std::vector<Row> rows;
  const PresetManager& presets = preset_test::presets();
  for (size_t c = 0; c < presets.categories.size(); ++c) {
    const PresetCategory& category = presets.categories[c];
    for (size_t e = 0; e < category.entries.size(); ++e) {
      if (category.entries[e].is_preset()) rows.push_back({static_cast<int32_t>(c), static_cast<int32_t>(e)});
    }
  }
  return rows;
}

TEST(CatalogueExportCheck, EveryRowReadsBackWithoutAWarning) {
  ParameterRegistry& registry = preset_test::registry();
  AudioEngine& engine = preset_test::engine();
  PresetManager& presets = preset_test::presets();
  const std::vector<Row> rows = catalogue_rows();
  ASSERT_GT(rows.size(), 200u);
  for (const Row& row : test::sanitized_sample(rows, 8)) {
    const PresetCategory& category = presets.categories[static_cast<size_t>(row.category)];
    SCOPED_TRACE(category.name + "/" + category.entries[static_cast<size_t>(row.entry)].title);
    presets.apply_preset_by_index(registry, engine, row.category, row.entry);
    SettingsFileContents contents;
    contents.parse(registry.settings_text(engine));
    const SettingsFileProblems problems = find_settings_file_problems(registry, contents, kScopeEverything);
    for (const SettingsFileProblem& problem : problems.found) ADD_FAILURE() << problem.text;
    EXPECT_EQ(problems.counted_only, 0u);
  }
}

}  // namespace
}  // namespace kalvora::catalogue_export_check_test
