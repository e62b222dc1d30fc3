// The whole catalogue against the built bodies: every body that a dispatch row
// names is built, and applying any row again gives the same settings.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "engine/audio_engine.h"
#include "params/parameter_registry.h"
#include "preset_rig.h"
#include "presets/dispatch_tables.h"
#include "presets/preset_body.h"
#include "presets/preset_catalogue.h"
#include "presets/preset_manager.h"
#include "support/sanitized_build.h"

namespace kalvora {
namespace {

bool body_is_built(std::string_view name) { return !find_preset_body(name).empty(); }

TEST(CatalogueBodies, EveryDispatchedBodyIsBuilt) {
  std::set<std::string_view> named;
  for (const preset_test::CatalogueBodyRow& row : preset_test::body_rows()) {
    named.insert(row.body);
    EXPECT_TRUE(body_is_built(row.body)) << "\"" << row.title << "\" runs " << row.body << ", which is not built";
  }
  // Every built body serves a row under its registered name.
  for (const NamedBody& body : built_preset_bodies()) EXPECT_TRUE(named.count(body.name)) << body.name;
}

// Each application re-derives the crossover items' stored defaults from what
// it leaves, and transmitter items a body does not name keep what the row
// before left; so the comparison starts after the row has run twice.
TEST(CatalogueBodies, ApplyingARowAgainGivesTheSameSettings) {
  ParameterRegistry& registry = preset_test::registry();
  AudioEngine& engine = preset_test::engine();
  PresetManager& presets = preset_test::presets();
  int32_t applied = 0;
  for (const preset_test::CatalogueBodyRow& row : test::sanitized_sample(preset_test::body_rows(), 3)) {
    if (!body_is_built(row.body)) continue;  // reported above
    SCOPED_TRACE(row.title);
    presets.apply_preset_by_index(registry, engine, row.category, row.entry);
    presets.apply_preset_by_index(registry, engine, row.category, row.entry);
    const std::string once = registry.settings_text(engine);
    presets.apply_preset_by_index(registry, engine, row.category, row.entry);
    EXPECT_EQ(registry.settings_text(engine), once);
    ++applied;
  }
  EXPECT_GT(applied, 0);
}

}  // namespace
}  // namespace kalvora
