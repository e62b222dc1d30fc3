#pragma once
// What a settings file holds that the reader could not take as written: a
// file with no setting the reader knows (empty, old Mac line ends), a file
// of NUL bytes or mostly of them, a file that ends inside a line, lines that
// are no setting, settings after a header's "]" or pasted after a value with
// CR line ends, keys and sections that are read and given more than once,
// sections and keys that no setting reads (with the known key a typo most
// likely meant), number texts that do not convert as a whole ("0,2",
// "12abc", "1.0" for a switch, "3.7" for a whole number), values outside
// their setting's range, and choice texts that name none of the setting's
// rows. The values are still read exactly as before (unknown keys ignored,
// C number conversion, floats unclamped, the last of repeated keys); this
// only tells the user.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalvora {

class ParameterRegistry;
class SettingsFileContents;

struct SettingsFileProblem {
  std::string section;
  // Empty for a problem of the whole section.
  std::string key;
  // What is wrong, in the words of the warning line.
  std::string text;
};

// The problems of one file in the order they are told: those of the file as
// a whole, then those of its lines in line order, then those of sections and
// keys in section and key order.
struct SettingsFileProblems {
  std::vector<SettingsFileProblem> found;
  // Further problems of lines, only counted (a file of stray lines may hold
  // millions).
  size_t counted_only = 0;

  size_t count() const { return found.size() + counted_only; }
};

// Warning lines listed before the rest are only counted.
inline constexpr size_t kListedSettingsFileProblems = 10;

// Run after the settings of `scope` took their values from `contents`, so
// that each problem can say what its setting now holds.
SettingsFileProblems find_settings_file_problems(ParameterRegistry& registry, const SettingsFileContents& contents,
                                                 int32_t scope);

// One line per problem on standard error, naming the file `source`; after
// kListedSettingsFileProblems lines, one line with the count of the rest.
void report_settings_file_problems(std::string_view source, const SettingsFileProblems& problems);

// `text` as a warning line shows it: control characters, characters that
// show nothing (a byte-order mark, zero-width and direction marks) and bytes
// that are not UTF-8 as \xNN for each byte (a NUL would end the line, an
// escape sequence would reach the terminal); other UTF-8 as it is. Cut with
// "..." past 60 bytes.
std::string shown_file_text(std::string_view text);

}  // namespace kalvora
