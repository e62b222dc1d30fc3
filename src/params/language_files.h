#pragma once
// Caption translations: built-in texts chosen by file name, and ".kvl" files
// in the language directory. Lines hold key "=" translation; the key of a
// caption is its first variant up to "|" with the text inside braces removed
// ("Band {} frequency"), optionally followed by "." and a variant digit.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kalvora {

class Parameter;

using Translations = std::map<std::string, std::string, std::less<>>;

struct BuiltInLanguage {
  const char* file_name;  // Windows-1252 bytes, as stored by the graphical edition
  std::string_view text;  // lines ended by CR LF
};

// The seven built-in languages, in their listing order.
const std::vector<BuiltInLanguage>& built_in_languages();

// Language names for the language choice: the built-in ones without ".kvl",
// then the ".kvl" files of `directory` (no scan when it is empty).
std::vector<std::string> language_list(const std::string& directory);

// True when `name` can only name a file directly inside the language
// directory (no separators, no "." or "..", no NUL).
bool is_plain_language_name(std::string_view name);

// Enters every line of `text` that holds "=" (a later key replaces an earlier).
void add_translation_lines(std::string_view text, Translations& translations);

// Re-derives the item's display captions from its declared captions.
void translate_parameter_captions(Parameter& item, const Translations& translations);

}  // namespace kalvora
