// Fuzz target for the KVX settings reader: arbitrary bytes are read as a
// settings file into a registry holding items of every kind, and the result
// is written again. Reading what was written and writing once more must give
// the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>

#include "engine/audio_engine.h"
#include "fuzzer_flags.h"
#include "params/bool_parameter.h"
#include "params/display_items.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "params/password_digest.h"
#include "params/string_parameter.h"
#include "params/structure_items.h"
#include "platform/fft.h"
#include "settings/eq_curve.h"

namespace kalvora {
namespace {

// The first field is the stored value and need not follow the row order. The text "RMS" belongs to
// value 4 in the last column and to value 1 in the middle one, so which value it gives depends on
// the column searched.
constexpr ListRow kModeRows[] = {{0, "Peak", "Peak"}, {4, "RMS (improved)", "RMS"}, {1, "RMS", "RMS (old)"}};
constexpr ListRow kLanguageRows[] = {{0, "Standard (English)", "Standard (English)"}, {1, "Dutch", "Dutch"}};
constexpr ListRow kAffinityRows[] = {{1022, "Any", "Any"}, {0, "Core 0", "Core 0"}, {1023, "Use mask", "Use mask"}};

// Scopes a load may cover; the first input byte picks one.
constexpr int32_t kScopes[] = {kScopeEverything, kScopeAudio,     kScopeAudioFm, kScopeAllSettings,
                               kScopeRepair,     kScopeProcessing, kGroupAgc,     kGroupLimitAndClip,
                               kGroupDynamics,   kGroupPnr};

// The curves and fields below are bound to items by address, so they must live as long as the
// registry does; at namespace scope they last until the process ends.
EqCurve curve_a = EqCurve::with_layout(256, 9, -1, 1);
EqCurve curve_b = EqCurve::with_layout(64, 12, -1, -1);
char password_field[160];
float level_field;

// Adds nine items with consecutive ids from first_id: 833 gives 833 to 841, named band 1 to band
// 9, with 100, 200 and so on up to 900 as the value that differs between them. A new first_id
// needs nine free ids after it. The position p is a reference, so it carries on from one call to
// the next.
void add_band_items(ParameterRegistry& r, int32_t& p, int32_t first_id, const char* section, const char* format) {
  for (int32_t b = 0; b < 9; ++b) {
    r.emplace<FloatParameter>(p, first_id + b, 0.0f, 24000.0f, 24000.0f, 100.0f * (b + 1), 0, 2.0f, "", section,
                              r.format_with_int(format, b + 1), CaptionSet("Band|%.0f"));
  }
}

// Items of every kind, with the ids the reader converts, after the built-in
// configuration list (inside every whole scope).
void add_items(ParameterRegistry& r, int32_t& p) {
  // The four groups added in this function are the four group scopes in kScopes, so a load
  // narrowed to one of them finds its group in the registry.
  r.emplace<ParameterGroup>(p, kGroupPnr, 1, CaptionSet("PNR"));
  r.emplace<BoolParameter>(p, 2878, false, false, "", "PNR", "External PNR data available", CaptionSet("x"));
  r.emplace<ParameterGroup>(p, kGroupAgc, 1, CaptionSet("AGC"));
  r.emplace<IntParameter>(p, 254, 1, 3, 3, 2, "", "Pre Compressor", "Number of AGC bands", CaptionSet("n"));
  r.emplace<BoolParameter>(p, 92, true, false, "", "Multiband Compressor", "Equalize after multiband compression",
                           CaptionSet("x"));
  r.emplace<ParameterGroup>(p, kGroupDynamics, 1, CaptionSet("Dynamics"));
  // A row holds the id of the band count, then the first ids of three band lists; a 0 means that
  // the section has no such list. The row of 3193 therefore adds the count and 3207 to 3215, and
  // nothing more.
  for (const auto& [count, band, rms, distortion, section] :
       {std::tuple{829, 833, 2661, 2507, "Multiband Compressor 3"}, std::tuple{3193, 3207, 0, 0, "Multiband Compressor 5"},
        std::tuple{2178, 2204, 2621, 0, "Razediz Uvazaduv 2"}}) {
    r.emplace<IntParameter>(p, count, 1, 9, 9, 5, "", section, "Number of bands", CaptionSet("n"));
    add_band_items(r, p, band, section, "Center frequency band %d");
    if (rms != 0) add_band_items(r, p, rms, section, "RMS block size band %d");
    if (distortion != 0) add_band_items(r, p, distortion, section, "Limiter attack distortion band %d");
  }
  add_band_items(r, p, 2414, "Razediz Uvazaduv 2", "New method Subtract - band %d");
  r.emplace<ParameterGroup>(p, kGroupLimitAndClip, 1, CaptionSet("Limit & Clip"));
  for (int32_t id : {8, 311, 546, 1866, 2480}) {
    r.emplace<FloatParameter>(p, id, 0.0f, 4.0f, 4.0f, 1.0f, 2, 1.0f, "", id == 1866 || id == 2480 ? "Multiband Compressor 3" : "Common",
                              r.format_with_int("Float %d", id), CaptionSet("F|%.2f"));
  }
  // Of these switches only 3951 gets a true preset default. Its plain default is false, so the two
  // kinds of reset give it different values.
  for (int32_t id : {539, 420, 2880, 109, 3951}) {
    r.emplace<BoolParameter>(p, id, false, false, "", "Common", r.format_with_int("Switch %d", id), CaptionSet("S|%s"))
        .set_preset_default(id == 3951);
  }
  r.emplace<ScaledFloatParameter>(p, 90001, 0, 4, 4, 1.0f, 2, 1, 1.0f, 100.0f, "", "Common", "Gain",
                                  CaptionSet("Gain|%+.2f dB (%.1f%%)"))
      .bind(&level_field);
  r.emplace<TimeConstantParameter>(p, 90002, 0, 0, 0, 0.001f, 0, 0, 0, 0, "", "Common", "Rise", CaptionSet("R"));
  r.emplace<HexMaskParameter>(p, 2846, 8, 4294967295LL, "", "Kalvora Configuration", "Affinity Processing main",
                              CaptionSet("M|%llX"));
  // The numbers after the row count are row values, not row positions: 1023 and 1022 are both
  // first fields in kAffinityRows.
  r.emplace<ListParameter>(p, 3005, kAffinityRows, false, 3, 1023, 1022, "", "Kalvora Configuration",
                           "Affinity Processing main - list", CaptionSet("A|%s"));
  r.emplace<FixedDigitIntParameter>(p, 90003, 5, 8080, "", "Kalvora Configuration", "Port", CaptionSet("P|%lld"));
  r.emplace<ListParameter>(p, 90004, kModeRows, false, 3, 4, 0, "", "Compressor", "Detector", CaptionSet("D|%s"));
  r.emplace<ListParameter>(p, 2607, kLanguageRows, true, 2, 1, 0, "", "Kalvora Configuration", "Language",
                           CaptionSet("L|%s"));
  r.emplace<StringParameter>(p, 90005, 64, "text", "", "RDS", "Text", CaptionSet("T|%s"));
  r.emplace<StringParameter>(p, 3003, 20, "", "", "Kalvora Configuration", "Password", CaptionSet("P"))
      .set_masked(true)
      .bind(password_field, sizeof password_field)
      .exclude_from_reset();
  r.emplace<EqCurveParameter>(p, 90006, false, &curve_a, 0, "", "Equalizer", "PEQ", CaptionSet("PEQ"));
  r.emplace<EqCurveParameter>(p, 90007, true, &curve_b, 0, "", "Common", "PER", CaptionSet("PER"));
  // The display gets empty sample views and no source, so only its interval matters here; the
  // target below sets that by text through id 90008.
  r.emplace<WaveformDisplay>(p, 90008, SampleHistoryView(), SampleHistoryView(), nullptr, false, 0.0125f, 0, 0, "",
                             "Kalvora Configuration", "Main waveform displays interval time");
}

// Built on the first call and never deleted, so no destructor runs at exit while something still
// points at the engine. The FFT tables are set up before the engine is constructed.
AudioEngine& fuzz_engine() {
  static AudioEngine* engine = [] {
    init_fft_tables();
    return new AudioEngine();
  }();
  return *engine;
}

// Built once, since setting up all items for each input would be slow. The minimum hash cost is
// set before the registry exists, so no password is hashed at a higher one.
ParameterRegistry& fuzz_registry() {
  static ParameterRegistry* registry = [] {
    set_password_hash_cost(PasswordHashCost::kMinimum);
    ParameterRegistry::DefinitionLists lists = ParameterRegistry::DefinitionLists::built_in();
    // The built-in list is copied out first because the lambda takes its place in lists; calling
    // lists.configuration from inside would not reach the original.
    const ParameterRegistry::DefinitionList configuration = lists.configuration;
    lists.configuration = [configuration](ParameterRegistry& r, AudioEngine& e, int32_t& p, int32_t& s) {
      configuration(r, e, p, s);
      add_items(r, p);
    };
    return new ParameterRegistry(fuzz_engine(), lists);
  }();
  return *registry;
}

}  // namespace
}  // namespace kalvora

// Inputs as long as a whole settings file.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static const char* const kFlags[] = {kalvora::fuzz::kSettingsMaxLen};
  kalvora::fuzz::put_default_flags(argc, argv, kFlags);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kalvora;
  // Without a first byte there is no scope to pick, and size - 1 below would wrap round.
  if (size == 0) return 0;
  ParameterRegistry& registry = fuzz_registry();
  AudioEngine& engine = fuzz_engine();
  // The remainder maps any byte to one of the ten scopes: 13 gives index 3, kScopeAllSettings. An
  // input of one byte goes on with an empty settings text.
  const int32_t scope = kScopes[data[0] % (sizeof kScopes / sizeof kScopes[0])];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // Every run starts from the same settings.
  registry.reset_scope_to_defaults(kScopeEverything, engine, kResetToDefault);
  // The interval is put back on its own, to the 0.0125 it was added with. The lookup is not
  // checked, so add_items must keep registering 90008.
  registry.find_parameter(90008)->set_value_text(0, "0.0125");
  // This comes after the plain reset, which would otherwise overwrite the preset defaults.
  registry.reset_scope_to_defaults(kScopeAudioFm, engine, kResetChangedPresetDefault);
  registry.load_settings_text(bytes, scope, engine, false);
  // The input itself is no yardstick, as arbitrary bytes may hold values the reader changes or
  // ignores. The first written text is the reference instead.
  const std::string written = registry.settings_text(engine);
  // No reset comes between the two loads. The written text is made without regard to scope, so
  // under a narrow scope the settings outside it must simply stay as they are for the texts to
  // match.
  registry.load_settings_text(written, scope, engine, false);
  if (registry.settings_text(engine) != written) std::abort();
  return 0;
}
