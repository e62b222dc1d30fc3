#pragma once
// The -p option: category and preset patterns, the listings, the ambiguity
// messages, and the warning for a pattern that chose nothing.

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

// Handles `option` with `value` (null when it has none): a listing or an
// ambiguity prints its texts and gives exit code 1; otherwise the chosen row,
// or none, goes into `options` and the run goes on. Within a category a title
// equal to the pattern wins over titles that only contain it; a category name
// equal to its pattern likewise. A value that chooses nothing is kept in
// `options.unmatched_preset` for the warning.
std::optional<int> select_preset(const char* option, const char* value, const PresetManager& presets,
                                 RunOptions& options);

// One warning line, also under -q, when -p chose nothing: the pattern as typed
// and `used_instead` (what the run uses in its place).
void warn_unmatched_preset(const RunOptions& options, const std::string& used_instead);

}  // namespace kalvora
