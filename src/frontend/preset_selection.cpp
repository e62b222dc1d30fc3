#include "frontend/preset_selection.h"

#include <cstdio>

#include "frontend/console_texts.h"
#include "frontend/text_encoding.h"
#include "presets/preset_manager.h"

namespace kalvora {

namespace {

constexpr int kListingExit = 1;

char upper_ascii(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = upper_ascii(ch);
  return out;
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_no_case(text.substr(0, prefix.size()), prefix);
}

void print_category_list(const PresetManager& presets, const char* option) {
  print_banner();
  std::fprintf(stderr, "%s: No preset name specified, listing all preset categories.\n", option);
  std::fputs("\n", stderr);
  for (const PresetCategory& category : presets.categories) {
    std::fprintf(stderr, "  %s/\n", cp1252_to_utf8(category.name).c_str());
  }
}

// The end of an ambiguity message: the first match and the one that made the
// pattern ambiguous (catalogue bytes).
int report_two_matches(const std::string& first, const std::string& second) {
  std::fprintf(stderr, "Match: %s\n", cp1252_to_utf8(first).c_str());
  std::fprintf(stderr, "Match: %s - Aborting\n", cp1252_to_utf8(second).c_str());
  return kListingExit;
}

// The one position whose text equals the pattern, or -1 when none does or
// several do (then the pattern is as ambiguous as any other).
template <class Items, class TextOf>
int32_t unique_exact_match(const Items& items, std::string_view pattern, TextOf text_of) {
  int32_t found = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string* text = text_of(items[i]);
    if (text == nullptr || !equals_no_case(*text, pattern)) continue;
    if (found != -1) return -1;
    found = static_cast<int32_t>(i);
  }
  return found;
}

int32_t exact_category(const PresetManager& presets, std::string_view pattern) {
  return unique_exact_match(presets.categories, pattern, [](const PresetCategory& c) { return &c.name; });
}

int32_t exact_title(const PresetCategory& category, std::string_view pattern) {
  return unique_exact_match(category.entries, pattern,
                            [](const PresetEntry& e) { return e.is_preset() ? &e.title : nullptr; });
}

// Walks one matching category's rows: lists them, or finds the preset pattern
// among the titles. Returns the exit code of an ambiguity.
std::optional<int> walk_category(const PresetCategory& category, const std::string& preset_pattern, bool listing,
                                 RunOptions& options) {
  const int32_t exact = listing ? -1 : exact_title(category, preset_pattern);
  for (size_t e = 0; e < category.entries.size(); ++e) {
    const PresetEntry& entry = category.entries[e];
    if (!entry.is_preset()) continue;
    if (listing) {
      std::fprintf(stderr, "  %s/%s\n", cp1252_to_utf8(category.name).c_str(), cp1252_to_utf8(entry.title).c_str());
      continue;
    }
    if (!contains_no_case(entry.title, preset_pattern)) continue;
    // The title the user typed out in full hides those that only contain it.
    if (exact != -1 && static_cast<int32_t>(e) != exact) continue;
    if (options.preset_entry != -1) {
      print_banner();
      std::fprintf(stderr, "Category %s:\n", cp1252_to_utf8(category.name).c_str());
      std::fputs("Preset name is ambiguous. Use -p without arguments to get a list of allowed\n", stderr);
      std::fputs("presets.\n", stderr);
      return report_two_matches(category.entries[static_cast<size_t>(options.preset_entry)].title, entry.title);
    }
    options.preset_entry = static_cast<int32_t>(e);
  }
  return std::nullopt;
}

}  // namespace

bool contains_no_case(std::string_view text, std::string_view pattern) {
  return upper_ascii(text).find(upper_ascii(pattern)) != std::string::npos;
}

bool equals_no_case(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (upper_ascii(text[i]) != upper_ascii(pattern[i])) return false;
  }
  return true;
}

PresetPatterns split_preset_value(const PresetManager& presets, std::string_view value) {
  size_t split = std::string_view::npos;
  size_t longest = 0;
  for (const PresetCategory& category : presets.categories) {
    const size_t length = category.name.size();
    const bool whole_name = starts_with_no_case(value, category.name) &&
                            (value.size() == length || value[length] == '/');
    if (whole_name && length > longest) {
      longest = length;
      split = length;
    }
  }
  if (longest == 0) split = value.find('/');
  PresetPatterns patterns;
  patterns.category = std::string(value.substr(0, split));
  if (split != std::string_view::npos && split < value.size()) patterns.preset = std::string(value.substr(split + 1));
  return patterns;
}

std::optional<int> select_preset(const char* option, const char* value, const PresetManager& presets,
                                 RunOptions& options) {
  // A later -p replaces an earlier choice as a whole, so that a row position
  // found in one category is never paired with another category.
  options.preset_category = -1;
  options.preset_entry = -1;
  options.unmatched_preset.reset();
  if (value == nullptr) {
    print_category_list(presets, option);
    std::fputs("\n", stderr);
    std::fputs("To select a preset, specify the category name and the preset name, separated\n", stderr);
    std::fputs("by a / . Preset names may be abbreviated, but must be unambiguous.\n", stderr);
    std::fputs("For example -p 75/Extreme resolves to preset\n", stderr);
    std::fputs("FM Radio Stations (US, 75 us)/FM Transmitter Extreme (US, Stereo)\n", stderr);
    return kListingExit;
  }
  // Patterns typed in UTF-8 are compared with the catalogue's own bytes.
  const PresetPatterns patterns = split_preset_value(presets, utf8_to_cp1252(value));
  if (patterns.category.empty()) {
    print_category_list(presets, option);
    return kListingExit;
  }
  const bool listing = patterns.preset.empty();
  if (listing) {
    print_banner();
    std::fputs("Preset name not specified; listing all presets in category.\n", stderr);
  }
  const int32_t exact = exact_category(presets, patterns.category);
  for (size_t c = 0; c < presets.categories.size(); ++c) {
    const PresetCategory& category = presets.categories[c];
    if (!contains_no_case(category.name, patterns.category)) continue;
    if (exact != -1 && static_cast<int32_t>(c) != exact) continue;
    if (options.preset_category != -1) {
      print_banner();
      std::fputs("Category name is ambiguous. Use -p without arguments to get a list of\n", stderr);
      std::fputs("available presets.\n", stderr);
      return report_two_matches(presets.categories[static_cast<size_t>(options.preset_category)].name, category.name);
    }
    options.preset_category = static_cast<int32_t>(c);
    if (const std::optional<int> exit_code = walk_category(category, patterns.preset, listing, options)) {
      return exit_code;
    }
    if (listing) return kListingExit;
  }
  if (!options.preset_chosen()) options.unmatched_preset = value;
  return std::nullopt;
}

void warn_unmatched_preset(const RunOptions& options, const std::string& used_instead) {
  if (!options.unmatched_preset) return;
  std::fprintf(stderr, "Warning: no preset matches \"%s\"; using %s instead\n", options.unmatched_preset->c_str(),
               used_instead.c_str());
}

}  // namespace kalvora
