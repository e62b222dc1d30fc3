#pragma once
// What a settings file holds that the reader could not take as written:
// sections and keys that no setting reads, number texts that do not convert
// as a whole ("0,2", "12abc"), values outside their setting's range, and
// choice texts that name none of the setting's rows. The
// values are still read exactly as before (unknown keys ignored, C number
// conversion, floats unclamped); this only tells the user.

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

// Warning lines listed before the rest are only counted.
inline constexpr size_t kListedSettingsFileProblems = 10;

// Run after the settings of `scope` took their values from `contents`, so
// that each problem can say what its setting now holds. In section and key
// order.
std::vector<SettingsFileProblem> find_settings_file_problems(ParameterRegistry& registry,
                                                             const SettingsFileContents& contents, int32_t scope);

// One line per problem on standard error, naming the file `source`; after
// kListedSettingsFileProblems lines, one line with the count of the rest.
void report_settings_file_problems(std::string_view source, const std::vector<SettingsFileProblem>& problems);

}  // namespace kalvora
