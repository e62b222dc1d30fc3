#pragma once
// The -p option: category and preset patterns, the listings, the ambiguity
// messages, and the error for a pattern that chooses nothing.

#include <optional>
#include <string>
#include <string_view>

#include "frontend/run_options.h"

namespace kalvora {

class PresetManager;

// True when `pattern` occurs in `text`, ASCII a-z compared as upper case; no
// other byte is folded. An empty pattern occurs everywhere.
bool contains_no_case(std::string_view text, std::string_view pattern);
// Equal texts under the same folding.
bool equals_no_case(std::string_view text, std::string_view pattern);

// A -p value (catalogue bytes) cut into its category and preset patterns.
struct PresetPatterns {
  std::string category;
  std::string preset;
};

// Category names hold "/" themselves: a value that begins with a whole
// category name followed by "/" (or is one) splits after that name; any other
// at its first "/" (no "/": all of it is the category pattern).
PresetPatterns split_preset_value(const PresetManager& presets, std::string_view value);

// Handles `option` with `value` (null when it has none): a listing, an
// ambiguity or a value that chooses no preset prints its texts and gives exit
// code 1; otherwise the chosen row goes into `options` and the run goes on.
// Within a category a title equal to the pattern wins over titles that only
// contain it; a category name equal to its pattern likewise. A value without
// "/" that no category name contains is a preset pattern, looked for in every
// category.
std::optional<int> select_preset(const char* option, const char* value, const PresetManager& presets,
                                 RunOptions& options);

}  // namespace kalvora
