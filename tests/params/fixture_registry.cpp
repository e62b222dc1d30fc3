/*
 * Builds a small registry from four list functions, which run in turn while the ParameterRegistry
 * is constructed. Each function adds its items at a running position that carries over from list
 * to list, so the order of the calls is the order of the items. Selected items are bound to a
 * FixtureFields on the heap, which lets a test watch values arrive outside the engine. The engine
 * is one shared instance, created on first use after the FFT tables are ready.
 */
#include "fixture_registry.h"

#include <sys/stat.h>


#include "params/bool_parameter.h"
#include "params/display_items.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/string_parameter.h"
#include "params/structure_items.h"
#include "platform/fft.h"

namespace kalvora::testing {

namespace {

constexpr ListRow kProgramTypeRows[] = {{0, "None", "None"}, {1, "News", "News"}};
// Values and row positions differ here: the second row has the value 4 and the third the value 1,
// so mixing up index and value shows in a test.
constexpr ListRow kDetectorRows[] = {
    {0, "Peak", "Peak"},
    {4, "RMS (improved)", "RMS"},
    {1, "RMS", "RMS (compatibility mode)"},
};

// Gives 18 rows: "Any" first, then cores 0 to 15, then "Use mask". The row count passed along with
// this table must change with it.
const ListRow* affinity_rows() {
  static const auto rows = [] {
    // The rows hold pointers into these strings, so the array is static and of fixed size: the
    // strings never move, and each is assigned once, before its pointer is taken.
    static std::string names[16];
    std::vector<ListRow> r;
    r.push_back({1022, "Any", "Any"});
    for (int i = 0; i < 16; ++i) {
      names[i] = "Core " + std::to_string(i);
      r.push_back({i, names[i].c_str(), names[i].c_str()});
    }
    r.push_back({1023, "Use mask", "Use mask"});
    return r;
  }();
  // The vector is static as well, so the pointer stays valid until the program ends.
  return rows.data();
}

// Uses the name as the caption too, and returns the new item so that the caller can chain a
// binding or a preset default.
FloatParameter& add_float(ParameterRegistry& r, int32_t& p, int32_t id, const char* section, const char* name,
                          float value) {
  return r.emplace<FloatParameter>(p, id, -1000.0f, 100000.0f, 100000.0f, value, 2, 1.0f, "", section, name,
                                   CaptionSet(name));
}

// Adds nine floats with consecutive ids. Ids count from first_id but names from 1: first_id 2204
// gives "band 1" the id 2204 and "band 9" the id 2212. Other items must stay clear of all nine
// ids.
void add_bands(ParameterRegistry& r, int32_t& p, int32_t first_id, const char* section, const char* format,
               float value) {
  for (int32_t b = 0; b < 9; ++b) add_float(r, p, first_id + b, section, r.format_with_int(format, b + 1), value);
}

}  // namespace

AudioEngine& test_engine() {
  // Initialised once, on the first call, and never deleted, so a registry may refer to it until
  // the process ends. The tables come first because the engine is constructed right after them.
  static AudioEngine* engine = [] {
    init_fft_tables();
    return new AudioEngine();
  }();
  return *engine;
}

FixtureRegistry::FixtureRegistry() {
  // The list functions capture this pointer by value. The fields member is declared before the
  // registry member, so it exists by now and is destroyed after the items bound to it.
  FixtureFields* f = fields.get();
  ParameterRegistry::DefinitionLists lists;
  lists.configuration = [f](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
    // The first list sets the starting position; the later ones continue from where p stands.
    p = 0;
    // Starts from the field's own value, so item and field agree from the beginning.
    add_float(r, p, kWindowXId, "Kalvora Configuration", "Main window x", f->window_x).bind(&f->window_x);
    r.add_scope_marker(kMarkerAllSettingsStart, "---ALLSETTINGS START---", p);
    // The size passed to bind is that of the whole array, 160 bytes; it would become a pointer's
    // size if the field were changed to a pointer.
    r.emplace<StringParameter>(p, kPasswordId, 20, "", "", "Kalvora Configuration", "Password", CaptionSet("Password"))
        .set_masked(true)
        .bind(f->password, sizeof f->password)
        .exclude_from_reset();
    // The constant 4294967295 is 2^32 - 1, so all 32 bits are set.
    r.emplace<HexMaskParameter>(p, 2846, 8, 4294967295LL, "", "Kalvora Configuration", "Affinity Processing main",
                                CaptionSet("Mask|%llX"));
    // The 18 is the number of rows in affinity_rows: 16 cores and the two special entries.
    r.emplace<ListParameter>(p, 3005, affinity_rows(), false, 18, 1023, 1022, "", "Kalvora Configuration",
                             "Affinity Processing main - list", CaptionSet("Affinity|%s"));
    r.emplace<WaveformDisplay>(p, kWaveformIntervalId, SampleHistoryView(), SampleHistoryView(), nullptr, false,
                               0.0125f, 0, 0, "", "Kalvora Configuration", "Main waveform displays interval time");
    r.add_scope_marker(kMarkerAudioFmStart, "---AUDIO/FM START---", p);
    r.emplace<ParameterGroup>(p, kTransmitterGroupId, 0, CaptionSet("FM Transmitter"));
    r.emplace<BoolParameter>(p, 109, false, true, "", "FM Transmitter", "Enabled", CaptionSet("Enabled|%s"))
        .bind(&f->fm_enabled);
    r.emplace<StringParameter>(p, kStationId, 16, "KALVORA", "", "RDS", "Station", CaptionSet("Station|%s"));
    r.emplace<ListParameter>(p, kProgramTypeId, kProgramTypeRows, true, 2, 1, 0, "", "RDS", "Program type",
                             CaptionSet("Type|%s"));
  };
  lists.repair_and_dynamics = [f](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
    r.add_scope_marker(kMarkerAudioStart, "---AUDIO START---", p);
    r.add_scope_marker(kMarkerRepairStart, "---REPAIR START---", p);
    r.emplace<ParameterGroup>(p, kGroupPnr, 1, CaptionSet("PNR Noise & Hum"));
    r.emplace<BoolParameter>(p, 2878, false, false, "", "PNR", "External PNR data available", CaptionSet("x"));
    r.add_scope_marker(kMarkerRepairEnd, "---REPAIR END---", p);
    r.add_scope_marker(kMarkerProcessingStart, "---PROCESSING START---", p);
    r.emplace<ParameterGroup>(p, kProcessingGroupId, 0, CaptionSet("Processing"));
    r.emplace<ParameterGroup>(p, kGroupAgc, 1, CaptionSet("AGC"));
    // Starts at 2, the default of the bound agc_bands field; change the two together.
    r.emplace<IntParameter>(p, 254, 1, 3, 3, 2, "", "Pre Compressor", "Number of AGC bands", CaptionSet("Bands|%lld"))
        .bind(&f->agc_bands);
    r.emplace<ParameterGroup>(p, kGroupDynamics, 1, CaptionSet("Dynamics"));
    r.emplace<IntParameter>(p, 2178, 1, 9, 9, 9, "", "Razediz Uvazaduv 2", "Number of bands", CaptionSet("n"));
    // The three runs take the ids 2204 to 2212, 2621 to 2629 and 2414 to 2422, which do not
    // overlap.
    add_bands(r, p, 2204, "Razediz Uvazaduv 2", "Center frequency band %d", 100.0f);
    add_bands(r, p, 2621, "Razediz Uvazaduv 2", "RMS block size band %d", 10.0f);
    add_bands(r, p, 2414, "Razediz Uvazaduv 2", "New method Subtract - band %d", 0.0f);
  };
  lists.bass_multiband_limiter = [f](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
    r.emplace<ParameterGroup>(p, kGroupOldMultiband, 1, CaptionSet("Old Multiband Compressor"));
    r.emplace<BoolParameter>(p, 92, true, false, "", "Multiband Compressor", "Equalize after multiband compression",
                             CaptionSet("x"));
    r.emplace<IntParameter>(p, 829, 1, 9, 9, 5, "", "Multiband Compressor 3", "Number of bands", CaptionSet("n"));
    add_bands(r, p, 833, "Multiband Compressor 3", "Center frequency band %d", 100.0f);
    add_bands(r, p, 2661, "Multiband Compressor 3", "RMS block size band %d", 10.0f);
    add_bands(r, p, 2507, "Multiband Compressor 3", "Limiter attack distortion band %d", 0.01f);
    add_float(r, p, 1866, "Multiband Compressor 3", "Flat frequency response", 0.0f);
    add_float(r, p, 2480, "Multiband Compressor 3", "Flat frequency response new", 0.0f);
    r.emplace<IntParameter>(p, 3193, 1, 9, 9, 9, "", "Multiband Compressor 5", "Number of bands", CaptionSet("n"));
    add_bands(r, p, 3207, "Multiband Compressor 5", "Center frequency band %d", 100.0f);
    r.emplace<ParameterGroup>(p, kGroupLimitAndClip, 1, CaptionSet("Limit & Clip"));
    add_float(r, p, 8, "Common", "Extra loudness", f->extra_loudness).bind(&f->extra_loudness);
    r.emplace<BoolParameter>(p, 539, false, true, "", "Common", "Extra loudness - Enabled", CaptionSet("x"));
    add_float(r, p, 311, "Common",
              "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above", 0.5f);
    add_float(r, p, 546, "Common", "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level",
              0.0f);
    r.emplace<BoolParameter>(p, 420, false, false, "", "Common", "Extra loudness - Advanced Bass Protection",
                             CaptionSet("x"));
    r.emplace<BoolParameter>(p, 2880, false, false, "", "Common",
                             "Extra loudness - New Bass Protection - Smooth Slope", CaptionSet("x"));
    // The start value 1.0 and the preset default 2.0 differ on purpose of the tests: the result
    // shows which of the two was applied.
    add_float(r, p, kLevelId, "Common", "Level", 1.0f).set_preset_default(2.0f);
    r.emplace<ListParameter>(p, kDetectorModeId, kDetectorRows, false, 3, 4, 0, "", "Compressor", "Detector",
                             CaptionSet("Detector|%s"))
        .bind(&f->detector_mode);
    r.emplace<EqCurveParameter>(p, kEqualizerId, false, &f->equalizer, 0, "", "Equalizer", "PEQ", CaptionSet("PEQ"));
    // Starts off but has a preset default of on, and is left out of a reset, so the two ways back
    // to a default can be told apart.
    r.emplace<BoolParameter>(p, 3951, false, false, "", "Common", "De-basser compatibility mode (no ITU.1770)",
                             CaptionSet("x"))
        .set_preset_default(true)
        .exclude_from_reset();
    // Must stand after the last setting and before the closing markers: the count is the size
    // reached so far, and whatever is added later lies outside it.
    r.set_settings_item_count(r.size());
    // Closes the open scopes from the inside out: processing, audio, audio/FM, then all settings.
    // The repair scope was already closed in the list before.
    r.add_scope_marker(kMarkerProcessingEnd, "---PROCESSING END---", p);
    r.add_scope_marker(kMarkerAudioEnd, "---AUDIO END---", p);
    r.add_scope_marker(kMarkerAudioFmEnd, "---AUDIO/FM END---", p);
    r.add_scope_marker(kMarkerAllSettingsEnd, "---ALLSETTINGS END---", p);
    r.load_language("", std::nullopt);
  };
  // Runs after the settings count was fixed, so its one item lies beyond the settings. It binds
  // nothing and needs no capture.
  lists.gui_items = [](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
    add_float(r, p, kOutsideId, "Common", "Outside", 3.0f);
  };
  // The constructor runs the four functions; the local list object is not needed for the bindings,
  // which point into the heap fields.
  registry = std::make_unique<ParameterRegistry>(test_engine(), lists);
}

bool file_exists(const std::string& path) {
  struct stat status;
  // Gives true for a directory as well, and false whenever stat fails, for whatever reason.
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace kalvora::testing
