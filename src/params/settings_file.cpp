/*
 * Loads settings text into the registry and the engine, and builds the text for a save. A load
 * raises loading_settings_, parses the bytes, converts keys of older files, gives each persisted
 * item in the scope its text, adjusts values that depend on others, and only then hands the result
 * to the engine and lowers the flag. A save goes the other way: settings_text collects the items'
 * texts and, when loaded, the noise profiles, and write_settings_file puts them in place of the
 * old file. The free functions at the end wrap these methods for the front end.
 */
#include "params/settings_file.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/engine_access.h"
#include "params/file_replace.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/noise_profile_sections.h"
#include "params/number_text.h"
#include "params/parameter_registry.h"
#include "params/settings_file_check.h"
#include "params/settings_file_choice.h"
#include "params/settings_file_contents.h"

namespace kalvora {

namespace {

// Items the reader converts for files of older versions.
constexpr int32_t kExternalPnrDataId = 2878;           // "PNR" / "External PNR data available"
constexpr int32_t kEqualizeAfterMultibandId = 92;       // "Multiband Compressor" / "Equalize after multiband compression"
constexpr int32_t kAgcBandCountId = 254;                // "Pre Compressor" / "Number of AGC bands"
constexpr int32_t kExtraLoudnessId = 8;                 // "Common" / "Extra loudness"
constexpr int32_t kExtraLoudnessEnabledId = 539;
constexpr int32_t kStrictClippingId = 311;
constexpr int32_t kFallbackClippingId = 546;
constexpr int32_t kAdvancedBassProtectionId = 420;
constexpr int32_t kSmoothSlopeId = 2880;
constexpr int32_t kFlatResponseId = 1866;               // "Multiband Compressor 3" / "Flat frequency response"
constexpr int32_t kFlatResponseNewId = 2480;
constexpr int32_t kFmTransmitterEnabledId = 109;
constexpr int32_t kPreEmphasizeId = 110;
constexpr int32_t kSubtractBand1Id = 2414;              // "Razediz Uvazaduv 2" / "New method Subtract - band 1" .. 9

constexpr const char* kCommon = "Common";
constexpr const char* kConfiguration = "Kalvora Configuration";

// Pairs an older affinity mask item with the list item that goes with it; list_key is the file key
// whose absence triggers the conversion.
struct AffinityConversion {
  const char* list_key;
  int32_t mask_id;
  int32_t list_id;
};

constexpr AffinityConversion kAffinityConversions[] = {
    {"Affinity Processing main - list", 2846, 3005},
    {"Affinity Processing secondary - list", 2847, 3006},
    {"Affinity GUI - list", 2854, 3009},
    {"Affinity Server - list", 2855, 3010},
};
// All 32 low bits set: a mask with this value restricts nothing, so the list is left as it is.
constexpr int64_t kAllCoresMask = 4294967295LL;
constexpr int32_t kUseMaskRow = 1023;

// kScopeProcessing is not among these; apply_settings_text adds it where processing settings alone
// matter.
bool is_whole_scope(int32_t scope) {
  return scope == kScopeAudio || scope == kScopeAudioFm || scope == kScopeAllSettings || scope == kScopeEverything;
}

// "Missing" in a file: absent or empty.
bool missing(const SettingsFileContents& contents, std::string_view section, std::string_view key) {
  const std::string* value = contents.find(section, key);
  return value == nullptr || value->empty();
}

void write_error(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// A stray NUL or two may be part of a value; more are what a crash zeroed.
constexpr size_t kFewNulCharacters = 16;

// "UTF-16 text", and how much of it is NUL where that is more than a few
// characters.
std::string wide_text_description(const WideText& wide) {
  std::string text = std::string(wide.encoding) + " text";
  if (wide.nul_characters <= kFewNulCharacters) return text;
  return text + " with " + integer_text(static_cast<int64_t>(wide.nul_characters)) + " of its " +
         integer_text(static_cast<int64_t>(wide.characters)) + " characters NUL";
}

// A value as the reader will see it again: its line ends at the first LF, and
// CRs at the end of a line are line-end characters. Writing only that much
// keeps write, read and write byte-identical (and keeps a value from adding
// lines of its own).
std::string_view file_value(std::string_view text) {
  // "a\r\nb" gives "a", while a CR in the middle, as in "a\rb", stays.
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

void set_text_of(ParameterRegistry& registry, int32_t id, std::string_view text) {
  if (Parameter* item = registry.find_parameter(id)) item->set_value_text(0, text);
}

// Reads the registry's value, which during a load may be ahead of the engine's; an item that does
// not exist counts as off.
bool bool_on(const ParameterRegistry& registry, int32_t id) {
  const BoolParameter* item = registry.find_bool(id);
  return item != nullptr && item->value();
}

// Runs before the items are assigned, so the converted value becomes the item's own text. The loop
// in apply_settings_text falls back on that text when the newer key is absent, and a newer key in
// the file still wins.
void convert_before_assignment(ParameterRegistry& registry, const SettingsFileContents& contents, bool processing,
                               int32_t scope) {
  if (processing) {
    const std::string* before = contents.find("Multiband Compressor", "Equalize before multiband-compression");
    // The two settings are opposites, so the value is swapped. Any text other than exactly "0" or
    // "1" converts nothing.
    if (before != nullptr && *before == "0") set_text_of(registry, kEqualizeAfterMultibandId, "1");
    if (before != nullptr && *before == "1") set_text_of(registry, kEqualizeAfterMultibandId, "0");
  }
  if (processing || scope == kGroupAgc) {
    const std::string* dual = contents.find("Pre Compressor", "Dual band");
    const std::string* third = contents.find("Pre Compressor", "Third band");
    if (dual != nullptr && *dual == "0") set_text_of(registry, kAgcBandCountId, "1");
    if (dual != nullptr && *dual == "1") {
      // "Dual band" 0 gives 1 band; 1 gives 2 bands, or 3 when "Third band" is 1 as well. "Third
      // band" has no effect without "Dual band".
      set_text_of(registry, kAgcBandCountId, third != nullptr && *third == "1" ? "3" : "2");
    }
  }
}

// Runs after the items are assigned, because it works on their numeric values. Most steps fill in
// a newer setting from an older one, and only where the file lacks the newer key, so that a value
// the file does give is not overwritten.
void convert_after_assignment(ParameterRegistry& registry, AudioEngine& engine, const SettingsFileContents& contents,
                              bool processing, bool limiter, int32_t scope) {
  if (scope == kScopeEverything) {
    for (const AffinityConversion& c : kAffinityConversions) {
      const IntParameter* mask = registry.find_int(c.mask_id);
      ListParameter* list = registry.find_list(c.list_id);
      if (mask == nullptr || list == nullptr) continue;
      if (missing(contents, kConfiguration, c.list_key) && mask->value() != kAllCoresMask) {
        list->set_selected_value(kUseMaskRow);
      }
    }
  }
  // Without "Extra loudness" in the file there is nothing to derive from, and the whole block is
  // skipped.
  if ((processing || limiter) && !missing(contents, kCommon, "Extra loudness")) {
    if (missing(contents, kCommon, "Extra loudness - Enabled")) {
      const FloatParameter* extra = registry.find_float(kExtraLoudnessId);
      if (BoolParameter* enabled = registry.find_bool(kExtraLoudnessEnabledId); enabled != nullptr && extra != nullptr) {
        // A level of 1.0 or less turns the switch off; 1.5 turns it on.
        enabled->set_value(extra->value() > 1.0f);
      }
    }
    if (!missing(contents, kCommon,
                 "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above") &&
        missing(contents, kCommon, "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level")) {
      const FloatParameter* strict = registry.find_float(kStrictClippingId);
      if (FloatParameter* fallback = registry.find_float(kFallbackClippingId); fallback && strict) {
        const float s = strict->value();
        // The fallback lies 0.2 above the strict level up to 0.6, then halfway between that level
        // and 1, and never below the strict level itself: 0.4 gives 0.6, 0.8 gives 0.9, and 1.2
        // stays 1.2.
        fallback->set_value(std::max(s, std::min(s + 0.2f, 0.5f * s + 0.5f)));
      }
    }
    if (!missing(contents, "Multiband Compressor 3", "Flat frequency response") &&
        missing(contents, "Multiband Compressor 3", "Flat frequency response new")) {
      const FloatParameter* old_flat = registry.find_float(kFlatResponseId);
      if (FloatParameter* new_flat = registry.find_float(kFlatResponseNewId); new_flat && old_flat) {
        // An old value of 0.25 becomes 0.5 * 0.76 = 0.38.
        new_flat->set_value(std::sqrt(old_flat->value()) * 0.76f);
      }
    }
    if (missing(contents, kCommon, "Extra loudness - New Bass Protection - Smooth Slope")) {
      // On only when all four switches are on. This has to follow the step above that may have
      // just set kExtraLoudnessEnabledId, and it reads the registry because the engine has not
      // received the loaded values yet.
      set_legacy_smooth_slope(engine, bool_on(registry, kFmTransmitterEnabledId) &&
                                          bool_on(registry, kExtraLoudnessEnabledId) &&
                                          bool_on(registry, kAdvancedBassProtectionId) &&
                                          bool_on(registry, kSmoothSlopeId));
    }
  }
  if (processing || scope == kGroupDynamics) {
    // The nine bands have consecutive ids, 2414 to 2422, so the band number is added to the first
    // id.
    for (int32_t band = 0; band < 9; ++band) {
      FloatParameter* subtract = registry.find_float(kSubtractBand1Id + band);
      // Turns a negative value positive: -0.5 becomes 0.5, while -0.05 is above the limit and
      // stays. This does not depend on which keys the file holds.
      if (subtract != nullptr && subtract->value() < -0.09f) subtract->set_value(-subtract->value());
    }
  }
}

// Unlike bool_on, this asks for the value the engine holds; no engine value counts as off.
bool live_on(const ParameterRegistry& registry, int32_t id) {
  const BoolParameter* item = registry.find_bool(id);
  return item != nullptr && item->engine_value().value_or(false);
}

// The second group of emphasis filters has no setting of its own: an FM
// preset gives it the pre-emphasis time, any other leaves it at 50 us. A
// loaded file does the same, so that it plays as the preset it was saved from.
void follow_pre_emphasis_time(const ParameterRegistry& registry, AudioEngine& engine) {
  // Needs the engine to hold the loaded values already, so it may run only after the load has
  // transferred them.
  const bool fm = live_on(registry, kFmTransmitterEnabledId) && live_on(registry, kPreEmphasizeId);
  engine.settings.emphasis_slot_2.mode = fm ? engine.settings.fm_pre_emphasis.mode : 0;
}

}  // namespace

// Every load starts here, and every way out of a load must lower loading_settings_ again:
// apply_settings_text does so at its end, the early returns of load_settings_file on their own.
// The wait is bounded at 100 sleeps of 1 ms; after that the load goes on even if
// constraints_running_ is still set.
void ParameterRegistry::begin_settings_load(int32_t scope) {
  loading_settings_.store(true);
  // A constraint pass started elsewhere gets a moment to finish.
  for (int i = 0; i < 100 && constraints_running_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (is_whole_scope(scope) || scope == kScopeRepair || scope == kGroupPnr) {
    // Cleared first because a missing key leaves an item as it was: a file that does not mention
    // external PNR data must end with the switch off, or the load would go looking for noise
    // profiles.
    if (BoolParameter* external = find_bool(kExternalPnrDataId)) external->set_value(false);
  }
}

// False means that no setting was taken from the file, though begin_settings_load may already have
// switched the external PNR item off.
bool ParameterRegistry::load_settings_file(const SettingsFileChoice& file, int32_t scope, AudioEngine& engine,
                                           bool verbose) {
  begin_settings_load(scope);
  if (file.name.empty()) {
    loading_settings_.store(false);
    return false;
  }
  // What is said of a ".bak" copy read in the file's place names the copy.
  if (!file.read()) {
    write_error(file.result == FileReadResult::kTooLarge
                    ? "Error: KVX file '" + file.path + "' is larger than 64 MiB, not read\n\n"
                    : "Error: Could not open KVX file '" + file.name + "'\n\n");
    loading_settings_.store(false);
    return false;
  }
  // Read as bytes, such a file gives no section and every setting its reset
  // value; it is refused as a file that cannot be read is.
  if (const std::optional<WideText> wide = wide_text(file.bytes)) {
    write_error("Error: KVX file '" + file.path + "' is " + wide_text_description(*wide) +
                ", not read (save it as UTF-8)\n\n");
    loading_settings_.store(false);
    return false;
  }
  // Passing the path makes apply_settings_text report the file's problems under that name.
  apply_settings_text(file.bytes, scope, engine, verbose, file.path);
  return true;
}

// For text that does not come from a file: the empty source means no problems are reported, and
// the result is true whatever the text holds.
bool ParameterRegistry::load_settings_text(std::string_view bytes, int32_t scope, AudioEngine& engine,
                                           bool verbose) {
  begin_settings_load(scope);
  apply_settings_text(bytes, scope, engine, verbose, {});
  return true;
}

// Expects begin_settings_load to have run for the same scope, and lowers loading_settings_ when it
// is done. The order of the steps matters: each one reads what the one before has stored.
void ParameterRegistry::apply_settings_text(std::string_view bytes, int32_t scope, AudioEngine& engine,
                                            bool verbose, std::string_view source) {
  const bool whole = is_whole_scope(scope);
  const bool processing = whole || scope == kScopeProcessing;
  const bool repair = whole || scope == kScopeRepair;
  const bool limiter = scope == kGroupLimitAndClip || scope == kGroupClipper;
  const bool pnr = scope == kGroupPnr;
  SettingsFileContents contents;
  contents.parse(bytes);

  convert_before_assignment(*this, contents, processing, scope);

  int32_t first = 0;
  int32_t end = 0;
  scope_index_range(scope, first, end);
  std::string own_text;
  std::string listing;
  for (int32_t p = first; p < end; ++p) {
    Parameter* item = at(p);
    if (item == nullptr || !item->is_persisted()) continue;
    const int32_t count = item->value_count();
    for (int32_t i = 0; i < count; ++i) {
      const std::optional<std::string_view> own = item->value_text(i);
      if (!own) continue;
      // Copied, so that the fallback text does not depend on the item while set_value_text changes
      // it.
      own_text.assign(*own);
      // A missing key gives the item its own text back.
      const std::string_view key = item->key_name(i);
      if (verbose && i == 0) listing = item->section_name() + ":" + std::string(key) + " = ";
      item->set_value_text(i, get_setting_value(contents, item->section_name(), key, own_text));
      if (verbose) {
        // Read back from the item, so the listing shows what the item made of the text rather than
        // the text in the file. An item with three values is listed as "Section:Key = 1  2  3".
        listing.append(item->value_text(i).value_or(""));
        listing.append(i + 1 < count ? "  " : "\n");
      }
    }
    if (verbose && !listing.empty()) {
      write_error(listing);
      listing.clear();
    }
  }

  // What was not taken as written, while the items still hold what their
  // keys gave them.
  if (!source.empty()) report_settings_file_problems(source, find_settings_file_problems(*this, contents, scope));
  // Only now, as these conversions change values away from what the file says, and the report
  // above would take that for a misread value.
  convert_after_assignment(*this, engine, contents, processing, limiter, scope);
  if (scope == kGroupAgc || processing) agc_start_pending_ = true;
  // The switch tested here was set by the loop above from the file's own key, so profiles are read
  // only when the file says it has them. They go straight into the engine's PNR settings, not
  // through registry items.
  if ((repair || pnr) && noise_profiles_available()) {
    if (PnrSettings* settings = pnr_settings_of(engine)) read_noise_profiles(contents, *settings);
  }
  update_all_crossover_frequencies(false);
  // The engine gets the converted values before constraints are enforced and the enabled flags
  // updated; loading_settings_ stays raised until all of that is finished.
  transfer_parameters_to_engine(engine);
  enforce_constraints(engine, true);
  update_enabled_flags(engine);
  loading_settings_.store(false);
}

bool ParameterRegistry::noise_profiles_available() const { return bool_on(*this, kExternalPnrDataId); }

bool ParameterRegistry::write_settings_file(const std::string& path, AudioEngine& engine, ReplaceFailure* failure,
                                            const ReaderWait* wait) {
  return replace_file_contents(path, settings_text(engine), failure, wait);
}

// Not a pure read: it sets the external PNR switch to whether a profile is loaded, so that the
// saved key agrees with the profile sections added at the end. A later load relies on that key to
// decide whether to read them.
std::string ParameterRegistry::settings_text(AudioEngine& engine) {
  const PnrSettings* pnr = pnr_settings_of(engine);
  const bool profiles = pnr != nullptr && pnr->profile_loaded[0] != 0;
  if (BoolParameter* external = find_bool(kExternalPnrDataId)) external->set_value(profiles);

  SettingsFileContents contents;
  int32_t first = 0;
  int32_t end = 0;
  scope_index_range(kScopeEverything, first, end);
  std::string first_key;
  std::string previous_key;
  for (int32_t p = first; p < end; ++p) {
    Parameter* item = at(p);
    if (item == nullptr || !item->is_persisted()) continue;
    const int32_t count = item->value_count();
    for (int32_t i = 0; i < count; ++i) {
      const std::optional<std::string_view> text = item->file_text(i);
      // The cut key is the one compared and written below, so two names that differ only after
      // kNameLength characters count as the same key.
      const std::string key = cut_text(item->key_name(i), Parameter::kNameLength);
      if (i == 0) {
        first_key = key;
        // file_value keeps a line break inside a value from starting a line that would be read as
        // another setting.
        if (text) contents.entry(item->section_name(), key) = std::string(file_value(*text));
      } else if (text && key != previous_key) {
        // Further values of an item stand right under its first key, in order.
        contents.entry(item->section_name(), first_key).append("\r\n").append(key).append("=").append(file_value(*text));
      }
      previous_key = key;
    }
  }
  if (profiles) write_noise_profiles(*pnr, contents);
  return contents.print();
}

bool SettingsFileOptions::load_all(AudioEngine& engine, ParameterRegistry& registry,
                                   const SettingsFileChoice& file) const {
  // The reset has to come first, because keys missing from the file leave their items at what they
  // hold at that moment. It covers the audio/FM scope only, while the load covers everything, and
  // it is not undone when the load fails.
  registry.reset_scope_to_defaults(kScopeAudioFm, engine, kResetChangedPresetDefault);
  if (!registry.load_settings_file(file, kScopeEverything, engine, verbose_)) return false;
  follow_pre_emphasis_time(registry, engine);
  return true;
}

bool load_settings_from_command_line(AudioEngine& engine, ParameterRegistry& registry, const std::string& path,
                                     bool verbose) {
  return load_settings_from_command_line(engine, registry, choose_settings_file(path), verbose);
}

bool load_settings_from_command_line(AudioEngine& engine, ParameterRegistry& registry,
                                     const SettingsFileChoice& file, bool verbose) {
  return SettingsFileOptions(verbose).load_all(engine, registry, file);
}

bool write_all_settings(AudioEngine& engine, ParameterRegistry& registry, const std::string& path,
                        ReplaceFailure* failure, const ReaderWait* wait) {
  return registry.write_settings_file(path, engine, failure, wait);
}

bool save_settings(AudioEngine& engine, ParameterRegistry& registry, const std::string& path, bool,
                   ReplaceFailure* failure, const ReaderWait* wait) {
  return write_all_settings(engine, registry, path, failure, wait);
}

}  // namespace kalvora
