#include "frontend/preset_selection.h"

#include <cstdio>
#include <vector>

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

bool any_category_matches(const PresetManager& presets, std::string_view pattern) {
  for (const PresetCategory& category : presets.categories) {
    if (contains_no_case(category.name, pattern)) return true;
  }
  return false;
}

// A preset pattern looked for in every category: a title equal to it wins
// over titles that only contain it, as within one category. Returns the exit
// code of an ambiguity; chooses nothing when no title matches.
std::optional<int> select_in_all_categories(const PresetManager& presets, const std::string& pattern,
                                            RunOptions& options) {
  struct Match {
    size_t category;
    size_t entry;
  };
  std::vector<Match> found;
  std::vector<Match> exact;
  for (size_t c = 0; c < presets.categories.size(); ++c) {
    const std::vector<PresetEntry>& entries = presets.categories[c].entries;
    for (size_t e = 0; e < entries.size(); ++e) {
      if (!entries[e].is_preset() || !contains_no_case(entries[e].title, pattern)) continue;
      found.push_back({c, e});
      if (equals_no_case(entries[e].title, pattern)) exact.push_back({c, e});
    }
  }
  const std::vector<Match>& candidates = exact.size() == 1 ? exact : found;
  if (candidates.empty()) return std::nullopt;
  const auto full_name = [&](const Match& m) {
    const PresetCategory& category = presets.categories[m.category];
    return category.name + "/" + category.entries[m.entry].title;
  };
  if (candidates.size() > 1) {
    print_banner();
    std::fputs("All categories:\n", stderr);
    std::fputs("Preset name is ambiguous. Use -p without arguments to get a list of allowed\n", stderr);
    std::fputs("presets.\n", stderr);
    return report_two_matches(full_name(candidates[0]), full_name(candidates[1]));
  }
  options.preset_category = static_cast<int32_t>(candidates[0].category);
  options.preset_entry = static_cast<int32_t>(candidates[0].entry);
  return std::nullopt;
}

// A value that chooses no preset ends the run: what the user named must exist.
int report_no_match(const char* value) {
  print_banner();
  std::fprintf(stderr, "Error: no preset matches \"%s\"\n", value);
  std::fputs("Use -p without arguments for a list of categories, and -p <category>/ for the\n", stderr);
  std::fputs("presets within one.\n", stderr);
  return kListingExit;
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
  if (value == nullptr) {
    print_category_list(presets, option);
    std::fputs("\n", stderr);
    std::fputs("To select a preset, specify the category name and the preset name, separated\n", stderr);
    std::fputs("by a / . Preset names may be abbreviated, but must be unambiguous.\n", stderr);
    // A row of the catalogue, in UTF-8 as the listings show it.
    std::fputs("For example -p 75/classic resolves to preset\n", stderr);
    std::fputs("FM RADIO STATIONS - US (75 \u00b5s)/Haskel - Classic Hits FM (75 \u00b5s)\n", stderr);
    return kListingExit;
  }
  // Patterns typed in UTF-8 are compared with the catalogue's own bytes.
  const PresetPatterns patterns = split_preset_value(presets, utf8_to_cp1252(value));
  if (patterns.category.empty()) {
    print_category_list(presets, option);
    return kListingExit;
  }
  const bool listing = patterns.preset.empty();
  if (listing && !any_category_matches(presets, patterns.category)) {
    // "-p ibiza": no category of that name, so it names a preset.
    if (const std::optional<int> exit_code = select_in_all_categories(presets, patterns.category, options)) {
      return exit_code;
    }
    return options.preset_chosen() ? std::nullopt : std::optional<int>(report_no_match(value));
  }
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
  if (!options.preset_chosen()) return report_no_match(value);
  return std::nullopt;
}

}  // namespace kalvora
