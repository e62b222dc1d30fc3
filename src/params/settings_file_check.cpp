#include "params/settings_file_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "params/bool_parameter.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/nearest_key.h"
#include "params/noise_profile_sections.h"
#include "params/number_text.h"
#include "params/parameter_registry.h"
#include "params/settings_file_contents.h"
#include "params/string_parameter.h"
#include "platform/utf8.h"

namespace kalvora {

namespace {

// A key some setting reads: the item and value it belongs to (none for the
// keys of older files that are converted).
struct KnownKey {
  Parameter* item = nullptr;
  int32_t value = 0;
  bool in_scope = false;
};
using KnownKeys = std::map<std::string, std::map<std::string, KnownKey, std::less<>>, std::less<>>;

static_assert(kKeptLineNotes >= kListedSettingsFileProblems, "the lines listed first are all kept");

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

std::string escaped_byte(unsigned char byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  return {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
}

// Characters a terminal acts on rather than shows (C0 and C1 controls,
// DEL), and those that show nothing or turn the text around (the byte-order
// mark, zero-width characters and direction marks, line separators).
bool is_unseen(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFEFF || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069);
}

// The shortest text that reads back as the float: 0.1f shows as "0.1".
std::string range_end_text(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string settings_count_text(size_t count) {
  return integer_text(static_cast<int64_t>(count)) + (count == 1 ? " setting" : " settings");
}

std::string setting_text(const Parameter& item, std::string_view key, std::string_view value) {
  return "[" + item.section_name() + "] " + std::string(key) + "=" + shown_file_text(value);
}

// A value followed by settings pasted with CR line ends: they are part of
// the value, and keep the values they had. None for any other value.
std::optional<std::string> pasted_settings_problem(Parameter& item, std::string_view key, std::string_view text,
                                                   std::string_view now) {
  const size_t cr = text.find('\r');
  if (cr == std::string_view::npos) return std::nullopt;
  const std::string_view pasted = text.substr(cr);
  const size_t count = settings_in_cr_pieces(pasted);
  if (count == 0) return std::nullopt;
  // A text reads as it stands; any other value reads its own part or not.
  const bool text_value = dynamic_cast<StringParameter*>(&item) != nullptr;
  return setting_text(item, key, text.substr(0, cr)) + " is followed by " + settings_count_text(count) + " (\"" +
         shown_file_text(pasted) + "\") in lines that end in CR alone, which is no line end here: " +
         (count > 1 ? "they are" : "it is") + " part of its value" +
         (text_value ? "" : "; read as " + std::string(now));
}

// What the file's text for value i of `item` did not give as written, or
// none. `now` is the item's value text after the assignment.
std::optional<std::string> value_problem(Parameter& item, std::string_view key, std::string_view text,
                                         std::string_view now) {
  const std::string read_as = "; read as " + std::string(now);
  // A choice is stored by its row's text: one that names no row leaves the
  // choice as it was.
  if (dynamic_cast<ListParameter*>(&item) != nullptr) {
    if (text != now && without_trailing_blanks(text) != now) return " is not one of its choices" + read_as;
    return std::nullopt;
  }
  if (dynamic_cast<BoolParameter*>(&item) != nullptr) {
    // A switch reads the digits of "1.0" or "1e0" up to the "." or "e".
    if (!is_whole_int_text(text)) {
      const bool number = is_whole_float_text(text) && std::isfinite(parse_float_text(text));
      return (number ? " is not a whole number" : " is not a number") + read_as;
    }
    // Any whole number but 0 switches on, as it always has.
    if (const int32_t value = parse_int_text(text); value != 0 && value != 1) {
      return " is outside its range 0 to 1" + read_as;
    }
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
    const std::string range =
        "outside its range " + integer_text(whole->minimum()) + " to " + integer_text(whole->maximum());
    // The part after the point is dropped: 3.7 reads as 3.
    if (std::isfinite(x) && x != std::trunc(x)) {
      return " is not a whole number" + (inside ? "" : " and is " + range) + read_as;
    }
    if (inside) return std::nullopt;
    return " is " + range + read_as;
  }
  if (!std::isfinite(static_cast<float>(x))) return " is not a finite number" + read_as;
  return std::nullopt;
}

// Returns how many values of the scope the file gave.
size_t add_value_problems(ParameterRegistry& registry, const SettingsFileContents& contents, int32_t scope,
                          KnownKeys& known, std::vector<SettingsFileProblem>& problems) {
  size_t read = 0;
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
      if (!known[item->section_name()].try_emplace(key, KnownKey{item, i, in_scope}).second || !in_scope) continue;
      const std::string* text = contents.find(item->section_name(), key);
      if (text == nullptr) continue;
      ++read;
      if (std::optional<std::string> pasted = pasted_settings_problem(*item, key, *text, now_text)) {
        problems.push_back({item->section_name(), key, std::move(*pasted)});
      } else if (std::optional<std::string> problem = value_problem(*item, key, *text, now_text)) {
        problems.push_back({item->section_name(), key, setting_text(*item, key, *text) + *problem});
      }
    }
  }
  return read;
}

std::string ignored_key_text(const std::string& section, std::string_view key) {
  return "[" + section + "] unknown key \"" + shown_file_text(key) + "\" is ignored";
}

// What the reader says of an unknown key: the known key of its section it
// most likely meant (`names`: the keys of `known`), and what that one holds
// when the file lacks it.
std::string unknown_key_text(const SettingsFileContents& contents, const std::string& section,
                             const std::map<std::string, KnownKey, std::less<>>& known,
                             const std::vector<std::string_view>& names, std::string_view key) {
  std::string text = ignored_key_text(section, key);
  const std::optional<std::string_view> meant = nearest_key(key, names);
  if (!meant) return text;
  const KnownKey& setting = known.find(*meant)->second;
  const std::string name = "\"" + std::string(*meant) + "\"";
  const bool kept = contents.find(section, *meant) == nullptr && setting.item != nullptr && setting.in_scope;
  const std::optional<std::string_view> now = kept ? setting.item->value_text(setting.value) : std::nullopt;
  if (!now) return text + " (the nearest known key is " + name + ")";
  return text + "; the nearest known key, " + name + ", is not in the file and keeps its reset value " +
         shown_file_text(*now);
}

// "1 setting is", "3 settings are".
std::string settings_counted(size_t count) {
  return integer_text(static_cast<int64_t>(count)) + (count == 1 ? " setting is" : " settings are");
}

void add_unknown_names(const SettingsFileContents& contents, const KnownKeys& known,
                       const NoiseProfileSections& noise_profiles, std::vector<SettingsFileProblem>& problems) {
  size_t unknown_keys = 0;
  for (const auto& [section, keys] : contents.sections()) {
    if (keys.empty() || noise_profiles.reads(section)) continue;
    // Known, but not read: "unknown" would send the user looking for a typo.
    if (noise_profiles.left_unread(section)) {
      const std::string settings = settings_counted(keys.size());
      problems.push_back({section, "",
                          "section [" + shown_file_text(section) +
                              "] is not read while [PNR] \"External PNR data available\" is 0; its " + settings +
                              " ignored"});
      continue;
    }
    const auto found = known.find(section);
    if (found == known.end()) {
      const std::string settings = settings_counted(keys.size());
      problems.push_back({section, "",
                          section.empty() ? settings + " outside any [section] and ignored"
                                          : "unknown section [" + shown_file_text(section) + "]; its " + settings +
                                                " ignored"});
      continue;
    }
    // The section's known keys, listed once for the keys that look for one.
    std::vector<std::string_view> names;
    for (const auto& entry : keys) {
      const std::string& key = entry.first;
      if (found->second.contains(key)) continue;
      // Only the first few lines are shown: only they look for the key meant.
      if (++unknown_keys > kListedSettingsFileProblems) {
        problems.push_back({section, key, ignored_key_text(section, key)});
      } else {
        if (names.empty()) {
          names.reserve(found->second.size());
          for (const auto& known_key : found->second) names.push_back(known_key.first);
        }
        problems.push_back({section, key, unknown_key_text(contents, section, found->second, names, key)});
      }
    }
  }
}

constexpr const char* kResetValues = "no setting is read, and each keeps its reset value";

// Problems of the file as a whole: one that gives no setting, and why.
void add_file_problems(const SettingsTextNotes& notes, size_t values_read, std::vector<SettingsFileProblem>& problems) {
  if (notes.byte_count == 0) {
    problems.push_back({"", "", std::string("the file is empty: ") + kResetValues});
    return;
  }
  if (notes.mostly_nul_bytes()) {
    const std::string bytes = integer_text(static_cast<int64_t>(notes.byte_count));
    const std::string nul_bytes = integer_text(static_cast<int64_t>(notes.nul_byte_count));
    const std::string what =
        notes.only_nul_bytes() ? bytes + " NUL bytes" : bytes + " bytes, " + nul_bytes + " of them NUL";
    problems.push_back({"", "", "the file is " + what + ": " +
                                    (values_read == 0 ? kResetValues
                                                      : "if a crash zeroed it, the settings it lost keep their "
                                                        "reset values")});
    return;
  }
  if (notes.cr_line_ends_only) {
    problems.push_back({"", "", "the file's lines end in CR alone (old Mac text), which is no line end here: it "
                                "reads as one line"});
  }
  if (values_read == 0) {
    problems.push_back({"", "", "the file holds no setting this program reads: each keeps its reset value"});
  }
}

// "2 and 3", "2, 3 and 4", or with lines left out "2, 3, 4, 5, ... and 40".
std::string line_list(const GivenLines& given) {
  const std::vector<size_t> named = given.named();
  std::string list;
  for (size_t i = 0; i < named.size(); ++i) {
    const bool last = i + 1 == named.size();
    if (i > 0) list += last ? (given.times() > named.size() ? ", ... and " : " and ") : ", ";
    list += integer_text(static_cast<int64_t>(named[i]));
  }
  return list;
}

// "given twice, in lines 2 and 3", "given 3 times, in lines 2, 3 and 4".
std::string given_text(const GivenLines& given) {
  const std::string times =
      given.times() == 2 ? "twice" : integer_text(static_cast<int64_t>(given.times())) + " times";
  return "is given " + times + ", in lines " + line_list(given);
}

std::string repeat_text(const RepeatedName& repeat) {
  const std::string section = shown_file_text(*repeat.section);
  if (repeat.key == nullptr) {
    return "section [" + section + "] " + given_text(repeat.lines) + "; " +
           (repeat.lines.times() == 2 ? "both" : "all") + " are read as one section";
  }
  return "[" + section + "] key \"" + shown_file_text(*repeat.key) + "\" " + given_text(repeat.lines) + "; line " +
         integer_text(static_cast<int64_t>(repeat.lines.named().back())) + " is used";
}

// A repeat matters where its name is read: a key or a section that is
// ignored has its own line, and none of its lines is used.
bool is_read(const KnownKeys& known, const NoiseProfileSections& noise_profiles, const RepeatedName& repeat) {
  if (noise_profiles.reads(*repeat.section)) {
    return repeat.key == nullptr || noise_profiles.reads(*repeat.section, *repeat.key);
  }
  const auto section = known.find(*repeat.section);
  if (section == known.end()) return false;
  return repeat.key == nullptr || section->second.contains(*repeat.key);
}

std::string line_note_text(const SettingsLineNote& note) {
  const std::string line = integer_text(static_cast<int64_t>(note.line));
  const std::string in_section = note.section.empty() ? "" : "[" + shown_file_text(note.section) + "] ";
  switch (note.kind) {
    case SettingsLineNote::Kind::kNotASetting:
      return in_section + "line " + line + " \"" + shown_file_text(note.text) +
             "\" is not a setting (it has no \"=\") and is ignored";
    case SettingsLineNote::Kind::kTextAfterHeader: {
      const std::string what = note.count == 0 ? "text" : settings_count_text(note.count);
      return in_section + "line " + line + " holds " + what + " after \"]\" (\"" + shown_file_text(note.text) +
             "\")" + (note.cr_inside ? ", in lines that end in CR alone, which is no line end here" : "") + ": " +
             (note.count > 1 ? "they are" : "it is") + " ignored";
    }
    case SettingsLineNote::Kind::kNoLineEnd:
      return "the file ends without a line end, in line " + line + " \"" + shown_file_text(note.text) +
             "\": if it was cut short, the settings it lost keep their reset values";
  }
  return {};
}

struct LineProblem {
  size_t line;
  SettingsFileProblem problem;
};

// The problems of lines in line order: the first kKeptLineNotes of the
// notes and of the repeats that matter, the others only counted.
std::vector<LineProblem> line_problems(const SettingsTextNotes& notes, const KnownKeys& known,
                                       const NoiseProfileSections& noise_profiles, size_t& counted_only) {
  std::vector<LineProblem> problems;
  for (const SettingsLineNote& note : notes.lines) {
    problems.push_back({note.line, {note.section, note.text, line_note_text(note)}});
  }
  counted_only = notes.unkept_lines;
  size_t kept_repeats = 0;
  for (const RepeatedName& repeat : notes.repeats) {
    if (!is_read(known, noise_profiles, repeat)) continue;
    if (kept_repeats == kKeptLineNotes) {
      ++counted_only;
      continue;
    }
    ++kept_repeats;
    problems.push_back({repeat.lines.second(),
                        {*repeat.section, repeat.key == nullptr ? "" : *repeat.key, repeat_text(repeat)}});
  }
  std::stable_sort(problems.begin(), problems.end(),
                   [](const LineProblem& a, const LineProblem& b) { return a.line < b.line; });
  return problems;
}

}  // namespace

SettingsFileProblems find_settings_file_problems(ParameterRegistry& registry, const SettingsFileContents& contents,
                                                 int32_t scope) {
  std::vector<SettingsFileProblem> named;
  KnownKeys known;
  size_t values_read = 0;
  for (const LegacyKey& legacy : kLegacyKeys) {
    known[legacy.section].try_emplace(legacy.key);
    if (contents.find(legacy.section, legacy.key) != nullptr) ++values_read;
  }
  values_read += add_value_problems(registry, contents, scope, known, named);
  const NoiseProfileSections noise_profiles(contents, registry.noise_profiles_available());
  add_unknown_names(contents, known, noise_profiles, named);
  std::stable_sort(named.begin(), named.end(), [](const SettingsFileProblem& a, const SettingsFileProblem& b) {
    return std::tie(a.section, a.key) < std::tie(b.section, b.key);
  });

  SettingsFileProblems problems;
  const SettingsTextNotes& notes = contents.notes();
  add_file_problems(notes, values_read, problems.found);
  // An empty or zeroed file that gave nothing has said all there is.
  if (notes.byte_count == 0 || (notes.mostly_nul_bytes() && values_read == 0)) return problems;
  for (LineProblem& line : line_problems(notes, known, noise_profiles, problems.counted_only)) {
    problems.found.push_back(std::move(line.problem));
  }
  // The few problems of the file go in front of the named ones, which a
  // file of stray keys may hold by the million: they are not copied.
  named.insert(named.begin(), std::make_move_iterator(problems.found.begin()),
               std::make_move_iterator(problems.found.end()));
  problems.found = std::move(named);
  return problems;
}

void report_settings_file_problems(std::string_view source, const SettingsFileProblems& problems) {
  const std::string prefix = "Warning: KVX file '" + std::string(source) + "': ";
  const size_t listed = std::min(problems.found.size(), kListedSettingsFileProblems);
  std::string lines;
  for (size_t i = 0; i < listed; ++i) lines.append(prefix).append(problems.found[i].text).append("\n");
  if (problems.count() > listed) {
    lines.append(prefix).append(integer_text(static_cast<int64_t>(problems.count() - listed)));
    lines.append(" more problems not listed\n");
  }
  std::fwrite(lines.data(), 1, lines.size(), stderr);
}

std::string shown_file_text(std::string_view text) {
  // Plain ASCII, the common case, is shown as it is.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    if (text.size() <= kShownValueLength) return std::string(text);
    return std::string(text.substr(0, kShownValueLength)) + "...";
  }
  std::string shown;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    size_t length = decode_utf8_character(text, pos, c);
    std::string piece;
    if (length == 0 || is_unseen(c)) {
      // Every byte of such a character is shown.
      length = std::max<size_t>(length, 1);
      for (size_t i = 0; i < length; ++i) piece += escaped_byte(static_cast<unsigned char>(text[pos + i]));
    } else {
      piece.assign(text.substr(pos, length));
    }
    if (shown.size() + piece.size() > kShownValueLength) return shown + "...";
    shown += piece;
    pos += length;
  }
  return shown;
}

}  // namespace kalvora
