#include "params/settings_file_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "params/bool_parameter.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/noise_profile_sections.h"
#include "params/number_text.h"
#include "params/parameter_registry.h"
#include "params/settings_file_contents.h"

namespace kalvora {

namespace {

using KnownKeys = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

// Keys of older files that the reader converts before assignment.
struct LegacyKey {
  const char* section;
  const char* key;
};
constexpr LegacyKey kLegacyKeys[] = {
    {"Multiband Compressor", "Equalize before multiband-compression"},
    {"Pre Compressor", "Dual band"},
    {"Pre Compressor", "Third band"},
};

// Values the preset catalogue itself stores outside a setting's range (the
// range is the slider's; stored values are not held to it). A setting whose
// key is the stem, or the stem, a blank and a band number, counts as in
// range up to that value as well.
struct CatalogueValue {
  const char* section;
  const char* key_stem;
  float value;
};
constexpr CatalogueValue kCatalogueValuesOutsideRange[] = {
    {"BS412", "Multipath clipper - level", 0.7f},
    {"Common", "Extra loudness - De-esser limit", 2000000.0f},
    {"Declipper", "Reduction precision", 0.99f},
    {"Multiband Compressor 3", "Fast Attack Ratio band", 0.0f},
    {"Multiband Compressor 3", "Inertia band", 6.02f},
    {"Multiband Compressor 3", "Max Attack Speed band", 100.0f},
    {"Multiband Compressor 3", "Max Release Speed band", 100.0f},
    {"Multiband Compressor 3", "Threshold level band", 1.0f},
    {"Post Agc Compressor", "Relative threshold level", 0.0f},
    {"Pre Compressor", "Matrix mode L+R to L-R channel mix", -1.0f},
    {"Pre Compressor", "New style highs AGC - highs frequency", 300.0f},
    {"Pre Compressor", "Remove remaining peaks above (relative to maximum volume)", 99.0f},
    {"Pre Compressor", "Remove remaining peaks above (relative to maximum volume) - band", 99.0f},
    {"Pre Compressor Bass", "Remove remaining peaks above (relative to maximum volume)", 99.0f},
    {"Razediz Uvazaduv 2", "Smooth time Left (dB/ms) - band", 10.0f},
    {"Singleband Compressor", "AGC RMS style Remove remaining peaks above", 99.0f},
    {"Singleband Compressor 2", "Inertia", 8.0f},
    {"Stereo", "Stereo Boost multiplier", 1.1f},
};

bool key_has_stem(std::string_view key, std::string_view stem) {
  if (!key.starts_with(stem)) return false;
  const std::string_view rest = key.substr(stem.size());
  return rest.empty() || (rest.size() > 1 && rest[0] == ' ' &&
                          std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// The range a stored value of the setting may take without a warning: the
// definition's, reaching out to what the catalogue stores.
std::pair<float, float> tolerated_range(const Parameter& item, std::string_view key, float minimum, float maximum) {
  for (const CatalogueValue& c : kCatalogueValuesOutsideRange) {
    if (item.section_name() != c.section || !key_has_stem(key, c.key_stem)) continue;
    minimum = std::min(minimum, c.value);
    maximum = std::max(maximum, c.value);
  }
  return {minimum, maximum};
}

// Longer names and values are shown cut, so that one line stays short.
constexpr size_t kShownValueLength = 60;

std::string shown_value(std::string_view value) {
  if (value.size() <= kShownValueLength) return std::string(value);
  return std::string(value.substr(0, kShownValueLength)) + "...";
}

// The shortest text that reads back as the float: 0.1f shows as "0.1".
std::string range_end_text(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string setting_text(const Parameter& item, std::string_view key, std::string_view value) {
  return "[" + item.section_name() + "] " + std::string(key) + "=" + shown_value(value);
}

// What the file's text for value i of `item` did not give as written, or
// none. `now` is the item's value text after the assignment.
std::optional<std::string> value_problem(Parameter& item, std::string_view key, std::string_view text,
                                         std::string_view now) {
  const std::string read_as = "; read as " + std::string(now);
  // A choice is stored by its row's text: one that names no row leaves the
  // choice as it was.
  if (dynamic_cast<ListParameter*>(&item) != nullptr) {
    if (text != now) return " is not one of its choices" + read_as;
    return std::nullopt;
  }
  if (dynamic_cast<BoolParameter*>(&item) != nullptr) {
    if (!is_whole_int_text(text)) return " is not a number" + read_as;
    return std::nullopt;
  }
  const bool number = dynamic_cast<FloatParameter*>(&item) != nullptr ||
                      dynamic_cast<IntParameter*>(&item) != nullptr ||
                      dynamic_cast<EqCurveParameter*>(&item) != nullptr;
  if (!number) return std::nullopt;
  if (!is_whole_float_text(text)) return " is not a number" + read_as;
  const double x = parse_float_text(text);
  if (const FloatParameter* real = dynamic_cast<FloatParameter*>(&item)) {
    const float value = static_cast<float>(x);
    const std::string range =
        " is outside its range " + range_end_text(real->minimum()) + " to " + range_end_text(real->maximum());
    // A NaN or an infinity is not stored: the value stays as it was.
    if (!std::isfinite(value)) return range + read_as;
    const auto [low, high] = tolerated_range(item, key, real->minimum(), real->maximum());
    if (value < low || value > high) return range;
    return std::nullopt;
  }
  if (const IntParameter* whole = dynamic_cast<IntParameter*>(&item)) {
    const int64_t value = truncate_to_int64(x);
    const bool inside = !std::isnan(x) && ((value >= whole->minimum() && value <= whole->maximum()) ||
                                           value == whole->default_value());
    if (inside) return std::nullopt;
    return " is outside its range " + integer_text(whole->minimum()) + " to " + integer_text(whole->maximum()) +
           read_as;
  }
  if (!std::isfinite(static_cast<float>(x))) return " is not a finite number" + read_as;
  return std::nullopt;
}

void add_value_problems(ParameterRegistry& registry, const SettingsFileContents& contents, int32_t scope,
                        KnownKeys& known, std::vector<SettingsFileProblem>& problems) {
  int32_t first = 0;
  int32_t end = 0;
  registry.scope_index_range(scope, first, end);
  for (int32_t p = 0; p < registry.size(); ++p) {
    Parameter* item = registry.at(p);
    if (item == nullptr || !item->is_persisted()) continue;
    const bool in_scope = p >= first && p < end;
    for (int32_t i = 0; i < item->value_count(); ++i) {
      // Values without a text are neither read nor written.
      const std::optional<std::string_view> now = item->value_text(i);
      if (!now) continue;
      const std::string now_text(*now);
      const std::string key(item->key_name(i));
      // Curve points whose keys coincide read one value: checked once.
      if (!known[item->section_name()].insert(key).second || !in_scope) continue;
      const std::string* text = contents.find(item->section_name(), key);
      if (text == nullptr) continue;
      if (std::optional<std::string> problem = value_problem(*item, key, *text, now_text)) {
        problems.push_back({item->section_name(), key, setting_text(*item, key, *text) + *problem});
      }
    }
  }
}

void add_unknown_names(const SettingsFileContents& contents, const KnownKeys& known,
                       std::vector<SettingsFileProblem>& problems) {
  for (const auto& [section, keys] : contents.sections()) {
    if (keys.empty() || is_noise_profile_section(section)) continue;
    const auto found = known.find(section);
    if (found == known.end()) {
      const std::string settings = integer_text(static_cast<int64_t>(keys.size())) +
                                   (keys.size() == 1 ? " setting is" : " settings are");
      problems.push_back({section, "",
                          section.empty() ? settings + " outside any [section] and ignored"
                                          : "unknown section [" + shown_value(section) + "]; its " + settings +
                                                " ignored"});
      continue;
    }
    for (const auto& entry : keys) {
      const std::string& key = entry.first;
      if (found->second.contains(key)) continue;
      problems.push_back({section, key, "[" + section + "] unknown key \"" + shown_value(key) + "\" is ignored"});
    }
  }
}

}  // namespace

std::vector<SettingsFileProblem> find_settings_file_problems(ParameterRegistry& registry,
                                                             const SettingsFileContents& contents, int32_t scope) {
  std::vector<SettingsFileProblem> problems;
  KnownKeys known;
  for (const LegacyKey& legacy : kLegacyKeys) known[legacy.section].insert(legacy.key);
  add_value_problems(registry, contents, scope, known, problems);
  add_unknown_names(contents, known, problems);
  std::stable_sort(problems.begin(), problems.end(), [](const SettingsFileProblem& a, const SettingsFileProblem& b) {
    return std::tie(a.section, a.key) < std::tie(b.section, b.key);
  });
  return problems;
}

void report_settings_file_problems(std::string_view source, const std::vector<SettingsFileProblem>& problems) {
  const std::string prefix = "Warning: KVX file '" + std::string(source) + "': ";
  const size_t listed = std::min(problems.size(), kListedSettingsFileProblems);
  for (size_t i = 0; i < listed; ++i) std::fprintf(stderr, "%s%s\n", prefix.c_str(), problems[i].text.c_str());
  if (problems.size() > listed) {
    std::fprintf(stderr, "%s%zu more problems not listed\n", prefix.c_str(), problems.size() - listed);
  }
}

}  // namespace kalvora
