/*
 * Finds the available caption languages, loads one and applies it to the registry's items.
 * load_language clears the old translations, fills the map from a built-in text or a file of
 * "key=translation" lines, then rebuilds each item's display captions. The lookup key comes from
 * an item's first declared caption, with braced text taken out and put back into the translation.
 * An item without a matching entry shows its declared captions with the braces removed.
 */
#include "params/language_files.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "params/parameter.h"
#include "params/parameter_registry.h"
#include "params/settings_file_contents.h"

namespace kalvora {

namespace {

constexpr size_t kMaxFileNameLength = 255;
constexpr std::string_view kExtension = ".kvl";

// The name must be longer than the extension, so a file called just ".kvl" does not count. Each
// letter may be in either case, compared without regard to the locale.
bool has_language_extension(std::string_view name) {
  if (name.size() <= kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  if (tail[0] != '.') return false;
  for (size_t i = 1; i < kExtension.size(); ++i) {
    const char c = tail[i];
    if (c != kExtension[i] && c != kExtension[i] - 'a' + 'A') return false;
  }
  return true;
}

std::string without_braces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '{' && c != '}') out.push_back(c);
  }
  return out;
}

std::string fill_braces(std::string_view translation, std::string_view braced) {
  std::string out;
  for (size_t i = 0; i < translation.size(); ++i) {
    // Only an adjacent pair "{}" is replaced; a lone brace is copied as it is. The extra step of i
    // skips the closing brace.
    if (translation[i] == '{' && i + 1 < translation.size() && translation[i + 1] == '}') {
      out.append(braced);
      ++i;
    } else {
      out.push_back(translation[i]);
    }
  }
  return out;
}

// The variant an entry key serves: "Key.1" serves variant 1 of "Key"; a key
// without a ".<character>" ending serves variant 0.
bool entry_applies(std::string_view entry_key, std::string_view key, int32_t variant) {
  std::string_view base = entry_key;
  char digit = '0';
  if (entry_key.size() >= 3 && entry_key[entry_key.size() - 2] == '.') {
    base = entry_key.substr(0, entry_key.size() - 2);
    digit = entry_key.back();
  }
  return base == key && digit == static_cast<char>('0' + variant);
}

// The pointer refers to the map's own entry, so it must not be kept past a change to the map.
const Translations::value_type* lookup(const Translations& translations, const std::string& key) {
  const auto it = translations.find(key);
  return it == translations.end() ? nullptr : &*it;
}

}  // namespace

// The list is built on the first call and shared afterwards. The literal is split after \xE7
// because a hex escape takes in any hex digits that follow, here the "a" of "ais".
const std::vector<BuiltInLanguage>& built_in_languages() {
  // The translation texts themselves are not part of this build: every
  // built-in language is an empty text, which shows the declared captions.
  static const std::vector<BuiltInLanguage> languages = {
      {"Dutch (Nederlands).kvl", {}},
      {"French (Fran\xE7" "ais) (Vantreuil).kvl", {}},
      {"German (Deutsch) (Kellbrand).kvl", {}},
      {"Hungarian (Magyar) (Ferekosz, Zemtrak Radio Automation).kvl", {}},
      {"Spanish (Espa\xF1" "ol) (Quillam).kvl", {}},
      {"Russian (Orlavin).kvl", {}},
      {"Bulgarian (Brimbo).kvl", {}},
  };
  return languages;
}

// Built-in names come first, then the directory's files in the order the file system gives them.
// Duplicates stay: a file named like a built-in language is listed twice, and load_language picks
// the built-in one.
std::vector<std::string> language_list(const std::string& directory) {
  std::vector<std::string> names;
  for (const BuiltInLanguage& language : built_in_languages()) {
    std::string name = cut_text(language.file_name, Parameter::kNameLength);
    if (name.size() > kExtension.size()) name.resize(name.size() - kExtension.size());
    names.push_back(std::move(name));
  }
  if (directory.empty()) return names;
  std::error_code error;
  std::filesystem::directory_iterator it(cut_text(directory, kMaxFileNameLength), error);
  // The error_code forms do not throw on a directory that cannot be opened or read; the loop ends
  // and the names found so far are returned.
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string file = it->path().filename().string();
    if (has_language_extension(file)) names.push_back(file.substr(0, file.size() - kExtension.size()));
  }
  return names;
}

bool is_plain_language_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length of 3 is spelled out because the set contains a NUL, which would otherwise end the
  // literal early.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void add_translation_lines(std::string_view text, Translations& translations) {
  for_each_text_line(text, [&](std::string_view line) {
    // Splits at the first "=", so "A=B=C" maps "A" to "B=C". Nothing is trimmed here, lines
    // without "=" are skipped, and a repeated key takes its last value.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    translations.insert_or_assign(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
  });
}

void translate_parameter_captions(Parameter& item, const Translations& translations) {
  if (!item.is_translatable()) return;
  const CaptionSet& declared = item.captions();
  CaptionSet display;
  display.count = std::clamp(declared.count, 0, CaptionSet::kVariantCount);
  // Length of the translated text in front of the "|" for each variant; it stays 0 where no entry
  // applies.
  std::array<size_t, CaptionSet::kVariantCount> literal{};
  for (int32_t v = 0; v < display.count; ++v) display.variants[v] = without_braces(declared.variants[v]);
  // Without a language (the usual case) no key can match: the declared
  // captions stand, and the keys need not be built.
  if (!declared.variants[0].empty() && !translations.empty()) {
    std::string key;
    std::string braced;
    bool has_format = false;
    bool inside = false;
    // Splits the first caption into key and braced text: "{AGC} level|%.1f" gives the key "{}
    // level" and the braced text "AGC", and the "|" ends the scan. A translation "{}-Pegel" then
    // becomes "AGC-Pegel|%.1f".
    for (char c : std::string_view(declared.variants[0]).substr(0, CaptionSet::kDisplayLength)) {
      if (c == '|') {
        has_format = true;
        break;
      }
      if (c == '{' || c == '}') {
        inside = c == '{';
        key.push_back(c);
      } else if (inside) {
        braced.push_back(c);
      } else {
        key.push_back(c);
      }
    }
    // Runs over every possible variant, not just the declared ones, so entries can also serve
    // variants beyond the declared count.
    for (int32_t h = 0; h < CaptionSet::kVariantCount; ++h) {
      const Translations::value_type* entry = nullptr;
      if (h == 0) {
        entry = lookup(translations, key);
        // Variant 0 may be written with or without the ".0" ending; the plain key is tried first.
        if (entry == nullptr) entry = lookup(translations, key + ".0");
      } else {
        entry = lookup(translations, key + "." + static_cast<char>('0' + h));
      }
      // A found key can still belong to another caption: "Vol.1" means variant 1 of "Vol", so a
      // caption whose own key is "Vol.1" does not take it as variant 0.
      if (entry == nullptr || !entry_applies(entry->first, key, h)) continue;
      const std::string text = cut_text(fill_braces(entry->second, braced), CaptionSet::kDisplayLength);
      if (has_format) {
        const std::string_view variant = declared.variants[h];
        const size_t bar = variant.find('|');
        // The format comes from the declared variant and not from the translation. A variant
        // without "|" is taken as format as a whole.
        const std::string_view format = bar == std::string_view::npos ? variant : variant.substr(bar + 1);
        const size_t room = format.size() < CaptionSet::kDisplayLength ? CaptionSet::kDisplayLength - format.size() : 0;
        // When space is short, the translated text is cut to the room beside the format.
        const size_t take = std::min(text.size(), room);
        display.variants[h] = cut_text(text.substr(0, take) + "|" + std::string(format), CaptionSet::kDisplayLength);
        literal[h] = take;
      } else {
        display.variants[h] = text;
        literal[h] = text.size();
      }
      if (h > 0) display.count = entry->second.empty() ? std::min(display.count, h) : std::max(display.count, h);
    }
  }
  item.set_translated_captions(display, literal);
}

// Also serves to switch translation off: with no name the map stays empty, and the loop over the
// items puts the declared captions back.
void ParameterRegistry::load_language(const std::string& directory, const std::optional<std::string>& name) {
  translations_.clear();
  link_caption_band_counts_ = {-1, -1};
  if (name && !name->empty()) {
    const std::string file_name = cut_text(*name + std::string(kExtension), kMaxFileNameLength);
    const auto& languages = built_in_languages();
    const auto built_in = std::find_if(languages.begin(), languages.end(),
                                       [&](const BuiltInLanguage& l) { return file_name == l.file_name; });
    // A built-in language wins over a file of the same name in the directory.
    if (built_in != languages.end()) {
      add_translation_lines(built_in->text, translations_);
    } else if (!directory.empty() && is_plain_language_name(*name)) {
      // Only a plain name directly inside the language directory is read.
      const std::string path = directory + "/" + *name + std::string(kExtension);
      std::string bytes;
      // The length limit applies to the whole path. If it is too long or the file cannot be read,
      // the map stays empty and the declared captions are shown.
      if (path.size() <= kMaxFileNameLength && read_file_bytes(path, bytes)) {
        add_translation_lines(bytes, translations_);
      }
    }
  }
  for (const auto& item : items_) translate_parameter_captions(*item, translations_);
  // Reset after the captions have changed, so that no view number remembered from before the load
  // survives.
  view_state_.caption_view_a = -1;
  view_state_.caption_view_b = -1;
}

}  // namespace kalvora
