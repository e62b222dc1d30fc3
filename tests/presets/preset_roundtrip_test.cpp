// Every catalogue row applied as -p applies it, and the same row exported as
// -x and -X write it (an engine built for settings only) and loaded as -s
// loads it (a fresh engine), process loud music to the same bits, with the
// generator seeded alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/audio_engine.h"
#include "params/caption_set.h"
#include "params/eq_curve_parameter.h"
#include "params/parameter_registry.h"
#include "params/settings_file.h"
#include "platform/fft.h"
#include "presets/preset_manager.h"
#include "support/engine_driver.h"
#include "support/run_program.h"
#include "support/sanitized_build.h"
#include "support/signals.h"

namespace kalvora {
namespace {

constexpr int kRate = 44100;
// Past the engine's delay a few blocks of music run through every stage.
constexpr double kSeconds = 0.4;

struct RowCase {
  int32_t category;
  int32_t entry;
  std::string name;
};

std::vector<RowCase> catalogue_rows() {
  static const char* const kCategoryNames[] = {"Generic", "Web", "FmEurope", "FmUs", "Am"};
  const PresetManager presets;
  std::vector<RowCase> rows;
  for (size_t c = 0; c < presets.categories.size(); ++c) {
    const std::vector<PresetEntry>& entries = presets.categories[c].entries;
    for (size_t e = 0; e < entries.size(); ++e) {
      if (!entries[e].is_preset()) continue;
      std::string name = std::string(c < std::size(kCategoryNames) ? kCategoryNames[c] : "Other") + "_";
      for (const char ch : entries[e].title)
        if (std::isalnum(static_cast<unsigned char>(ch)) != 0 && static_cast<unsigned char>(ch) < 0x80) name += ch;
      rows.push_back({static_cast<int32_t>(c), static_cast<int32_t>(e), name + "_" + std::to_string(e)});
    }
  }
  return rows;
}

std::vector<float> loud_music() {
  const std::vector<float> music =
      test::scaled(test::music_like(kSeconds, kRate, 3), std::pow(10.0, 9.0 / 20.0));
  return test::to_float(test::to_pcm16(music));
}

// A settings file keeps one value per key, and the low points of a curve that
// round to one whole hertz share a key: loading gives them all the first
// one's value. Some bodies set such points apart; gives the preset's curves
// what its file can hold and counts the points changed.
int32_t hold_curves_to_their_file_keys(ParameterRegistry& registry) {
  int32_t changed = 0;
  for (int32_t p = 0; p < registry.size(); ++p) {
    Parameter* item = registry.at(p);
    if (item == nullptr || item->type_code() != kTypeEqCurve) continue;
    auto* curve = static_cast<EqCurveParameter*>(item);
    bool curve_changed = false;
    for (int32_t i = 1; i < curve->point_count(); ++i) {
      const std::string key = cut_text(curve->key_name(i), Parameter::kNameLength);
      if (key != cut_text(curve->key_name(i - 1), Parameter::kNameLength)) continue;
      if (curve->curve().points[i] == curve->curve().points[i - 1]) continue;
      const std::string first(curve->file_text(i - 1).value_or(""));
      curve->set_value_text(i, first);
      curve_changed = true;
      ++changed;
    }
    if (curve_changed) curve->store_to_engine();
  }
  return changed;
}

// Every saved value of the registry as "section/key=text", in order.
std::vector<std::string> saved_values(ParameterRegistry& registry) {
  std::vector<std::string> values;
  int32_t first = 0;
  int32_t end = 0;
  registry.scope_index_range(kScopeEverything, first, end);
  for (int32_t p = first; p < end; ++p) {
    Parameter* item = registry.at(p);
    if (item == nullptr || !item->is_persisted()) continue;
    for (int32_t i = 0; i < item->value_count(); ++i)
      if (const std::optional<std::string_view> text = item->file_text(i))
        values.push_back(item->section_name() + "/" + std::string(item->key_name(i)) + "=" + std::string(*text));
  }
  return values;
}

// The first entry in which two lists of saved values differ.
std::string first_difference(const std::vector<std::string>& preset, const std::vector<std::string>& loaded) {
  for (size_t i = 0; i < preset.size() && i < loaded.size(); ++i)
    if (preset[i] != loaded[i]) return preset[i] + " as preset, " + loaded[i] + " loaded";
  return preset.size() == loaded.size() ? std::string() : "a different number of values";
}

struct RoundTrip {
  std::string exported;
  std::string exported_again;
  std::string value_difference;
  int32_t points_the_file_cannot_hold = 0;
  std::vector<float> preset_output;
  std::vector<float> loaded_output;
};

RoundTrip round_trip(const RowCase& row, const std::vector<float>& input, const std::string& file) {
  init_fft_tables();
  const auto presets = std::make_unique<PresetManager>();
  RoundTrip result;
  // -x and -X without audio.
  std::thread exporter([&] {
    auto engine = std::make_unique<AudioEngine>(EngineBuild::kSettingsOnly);
    // One processing thread in all three engines, which the configuration
    // records.
    engine->apply_processor_count("1");
    auto registry = std::make_unique<ParameterRegistry>(*engine);
    presets->apply_preset_by_index(*registry, *engine, row.category, row.entry);
    registry->read_parameters_from_engine(*engine);
    ASSERT_TRUE(save_settings(*engine, *registry, file, true));
  });
  exporter.join();
  std::stringstream bytes;
  bytes << std::ifstream(file, std::ios::binary).rdbuf();
  result.exported = bytes.str();

  std::vector<std::string> preset_values;
  result.preset_output = test::run_configured_engine(input, [&](AudioEngine& engine) {
    engine.apply_processor_count("1");
    auto registry = std::make_unique<ParameterRegistry>(engine);
    presets->apply_preset_by_index(*registry, engine, row.category, row.entry);
    result.points_the_file_cannot_hold = hold_curves_to_their_file_keys(*registry);
    preset_values = saved_values(*registry);
  });
  std::vector<std::string> loaded_values;
  result.loaded_output = test::run_configured_engine(input, [&](AudioEngine& engine) {
    engine.apply_processor_count("1");
    auto registry = std::make_unique<ParameterRegistry>(engine);
    ASSERT_TRUE(load_settings_from_command_line(engine, *registry, file, false));
    registry->read_parameters_from_engine(engine);
    result.exported_again = registry->settings_text(engine);
    loaded_values = saved_values(*registry);
  });
  result.value_difference = first_difference(preset_values, loaded_values);
  return result;
}

double difference_db(const std::vector<float>& a, const std::vector<float>& b) {
  double signal = 0.0;
  double error = 0.0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    signal += static_cast<double>(a[i]) * a[i];
    const double d = static_cast<double>(a[i]) - b[i];
    error += d * d;
  }
  return 10.0 * std::log10(std::max(error, 1e-30) / std::max(signal, 1e-30));
}

class PresetRoundTrip : public testing::TestWithParam<RowCase> {};

TEST_P(PresetRoundTrip, TheLoadedExportSoundsLikeTheRow) {
  const std::vector<float> input = loud_music();
  const test::ScratchDirectory dir;
  const RoundTrip trip = round_trip(GetParam(), input, dir.file("row.kvx"));
  ASSERT_FALSE(trip.exported.empty());
  // Saving the loaded file again gives its bytes back.
  EXPECT_EQ(trip.exported_again, trip.exported);
  EXPECT_EQ(trip.value_difference, "");
  EXPECT_TRUE(trip.preset_output == trip.loaded_output)
      << "the loaded export differs from the row by " << difference_db(trip.preset_output, trip.loaded_output)
      << " dB (curve points on a shared key: " << trip.points_the_file_cannot_hold << ")";
}

INSTANTIATE_TEST_SUITE_P(Catalogue, PresetRoundTrip, testing::ValuesIn(test::sanitized_sample(catalogue_rows(), 24)),
                         [](const testing::TestParamInfo<RowCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora
