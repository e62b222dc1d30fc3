// The configuration list: window and start-up state, the general
// configuration (bypass, language, interface, lock, CPU and latency, thread
// affinities), the plug-in host, scheduler, display and web settings, then
// from "---AUDIO/FM START---" on the FM transmitter with RDS, UECP and the
// side channels, BS.412, composite clipping, multipath stereo and the AM
// transmitter. The list passes walk these positions, so order and count are
// fixed.

#include <sodium.h>

#include <iterator>
#include <span>

#include "engine/audio_engine.h"
#include "params/definitions/configuration_rows.h"
#include "params/definitions/rds_list_tables.h"
#include "params/definitions/row_interpreter.h"
#include "params/parameter_registry.h"

namespace kalvora {
namespace configuration_items {
namespace {

using E = AudioEngine;

// An item's section is separate from the group it is shown under. The window, password, CPU,
// affinity, plug-in, scheduler and web tables mostly use this one, but single rows among them name
// kPresets, kCommon, kDynamicSettings or kSoundCardInput instead. A key need not be unique within
// the section: "GlobAGui" belongs both to item 3009, the list of cores, and to item 2854, the
// mask. Their ids and names tell the two apart, so keep both distinct when adding a row.
constexpr const char kConfig[] = "Kalvora Configuration";
// Three items from two distant tables share this section: 263 and 264 stand in the CPU table,
// while 262, the DC removal switch, stands at the end of the AM table. Moving 262 to kAm because
// of its neighbours would change the section the row carries, though its place in the list would
// stay the same. Choose the section by what the row already declares, not by the table it sits in.
constexpr const char kCommon[] = "Common";
// Used by item 532 alone, which sits among window rows that use kConfig. Its bounds are 0 to 65536
// while the bound field starts at -1, so code that reads the item has to cope with a value outside
// the declared range until a preset number has been set.
constexpr const char kPresets[] = "Presets";
// Covers the two polling items, 9046 and 9047. They share a section but not an owner: the switch
// is bound to engine_settings, and the file name, declared with a length of 256, to
// interface_state. A section therefore says nothing about which engine structure holds the value;
// the row's accessor has to be read for that.
constexpr const char kDynamicSettings[] = "Kalvora Dynamic Settings";
// Belongs to item 526, the display synchronization source. The item is declared in the web table
// but carries kSoundCardEdition, as do the group, labels, button and separator around it. A
// further sound-card row placed there needs the same flag, given directly or through with_flags,
// or it would be declared without the edition condition its neighbours have.
constexpr const char kSoundCardInput[] = "Soundcard - Input";
// Shared by the FM, RDS and UECP tables, whose values live in several places: fm_transmitter,
// output_filter, fm_pre_emphasis, configuration, engine_settings and uecp. Rows wrapped in
// with_rds pass nullptr as accessor and name an RdsValue instead, so a null accessor there is
// intended and must not be filled in. Keys repeat here as well: "UESpecOn" is used by items 3840
// and 3845, which differ in id, name and bound field.
constexpr const char kFm[] = "FM Transmitter";
// Used by the seven items of the SCA table, all bound to engine_settings. Their ids do not rise
// with their place: the table runs 501, 503, 502, 504, 2797, 2798, 505, so that the two switches
// come first, then the volumes, the frequencies and the shared lowpass. Sorting the rows by id
// would move items to other positions in the list.
constexpr const char kSideChannels[] = "Side Channels";
// Reaches further than the BS412 group: the composite clipping items and the multipath stereo
// items 4001 to 4004 carry it too, although they are bound to fm_transmitter, clipper and
// spectral_stereo[2]. Some keys occur twice in it. "LdQualCo" stands for item 3823 with a range of
// 0 to 10 and for item 2161 with a range of 0 to 20, each with its own field, so a lookup by
// section and key alone does not settle which one is meant.
constexpr const char kBs412[] = "BS412";
// Three rows in the middle of the BS412 details use this section: 450, 451 and 452, the attack
// speed, decay speed and peak removal. Their neighbours 426 and 430 use kBs412, and all of them
// are bound to the same settings.bs412 structure. The section is part of what each row declares,
// so bringing these three into line with the rows around them would change the items and not just
// tidy the table.
constexpr const char kSingleband[] = "Singleband Compressor";
// Used by the AM table except for item 262, which carries kCommon. Items 2791 and 2792 have the
// same key, "AmStereo", but different names and fields, mono_output and cquam_stereo. The lowpass
// items read output_filter.filters[0], the element that also holds the FM lowpass, through fields
// of their own. Item 2790 is bound to configuration while the other asymmetry items are bound to
// settings.am_transmitter.
constexpr const char kAm[] = "AM Transmitter";

// Flag set for values the interface keeps for itself, such as the window geometry, the active
// preset and the "don't show again" switches. Rows may add bits to it: items 527 and 528 have no
// accessor and add kStartWindowTop and kStartWindowBottom, which tell the two apart. Item 530
// spells out kHidden and kAux without kNoReset, so it must not be folded into this constant. A bit
// added here reaches all these rows at once.
constexpr uint32_t kGuiValue = kHidden | kAux | kNoReset;

// The lock password's field keeps the whole digest, never a cut one.
static_assert(InterfaceState::kPasswordFieldLength >= crypto_pwhash_STRBYTES);

// --- Row tables of the lists ---------------------------------------------

constexpr ListRow kAffinityRows[] = {
    {1022, "Any", "Any"},       {0, "Core 0", "Core 0"},        {1, "Core 1", "Core 1"},    {2, "Core 2", "Core 2"},
    {3, "Core 3", "Core 3"},    {4, "Core 4", "Core 4"},        {5, "Core 5", "Core 5"},    {6, "Core 6", "Core 6"},
    {7, "Core 7", "Core 7"},    {8, "Core 8", "Core 8"},        {9, "Core 9", "Core 9"},    {10, "Core 10", "Core 10"},
    {11, "Core 11", "Core 11"}, {12, "Core 12", "Core 12"},     {13, "Core 13", "Core 13"}, {14, "Core 14", "Core 14"},
    {15, "Core 15", "Core 15"}, {1023, "Use mask", "Use mask"},
};

// A list row holds the number kept in the bound field, a short text and the text for display. Here
// the number equals the row's index, 0 to 4, and both texts agree. A new mode belongs at the end
// with a new number, because renumbering would give a value already held in operating_mode another
// meaning. The row count follows the table through count_of, but the 16 that item 1545 passes
// after it is a separate argument that does not.
constexpr ListRow kOperatingModeRows[] = {
    {0, "Simple", "Simple"},
    {1, "Basic", "Basic"},
    {2, "Advanced", "Advanced"},
    {3, "Expert", "Expert"},
    {4, "Extreme Tweaker", "Extreme Tweaker"},
};

// The numbers are not in table order: they run 0, 6, 1, 2, 3. The value held in the skin field
// therefore has to be matched against the first column and must not be used as an index. Value 6
// is the second row, index 1, while index 6 would lie past the end of this five-row table.
// Reordering the rows changes the order of the choices but not what a held number means; changing
// a number does.
constexpr ListRow kSkinRows[] = {
    {0, "", "Pelmar's Classic skin"},
    {6, "ulmstead.out_of_the_blue", "Ulmstead's Out of the Blue"},
    {1, "kettamar_vs_jaroltv.consistency_blue", "Kettamar's Consistency + Jarolt V's Blue Meters"},
    {2, "pelmar.blue", "Pelmar's Blue meters"},
    {3, "kettamar.blue_white", "Kettamar's Blue White skin"},
};

// The number is the power of two of the block length, which is why the bound field is
// latency_order: 9 gives 1 << 9 = 512 samples, 10 gives 1024, 11 gives 2048 and 12 gives 4096. The
// field holds the exponent and not the sample count, so writing 512 into it would match no row.
// Keep number and texts in step when adding a length; 8192 samples, for instance, would need the
// number 13.
constexpr ListRow kLatencyRows[] = {
    {9, "512", "512 samples"},
    {10, "1024", "1024 samples"},
    {11, "2048", "2048 samples"},
    {12, "4096", "4096 samples"},
};

// Values for item 526, held in display_sync_source. The plug-in group has a setting of its own for
// a related purpose, switch 235, which is bound to display_sync_fm. The two fields are independent
// in these tables: choosing value 2, the FM output, here does not set that switch. The item that
// uses this table carries kSoundCardEdition, so a change to the rows concerns that edition.
constexpr ListRow kDisplaySyncRows[] = {
    {0, "Input", "Input"},
    {1, "Normal output", "Normal output"},
    {2, "FM output", "FM output"},
    {3, "Monitoring output", "Monitoring output"},
};

// The display texts hold the micro sign as the single byte 0xB5.
constexpr ListRow kPreEmphasisRows[] = {
    {0, "50", "50 \xB5s"},
    {1, "75", "75 \xB5s"},
};

// Used by item 161, which has no accessor and is marked kNotPersisted. Its value comes from
// with_fixed, which is given 2, the number of the "Always" row. The rows 0 and 1 still belong to
// the declared list even though no engine field stands behind the item. If the numbers are
// changed, the fixed 2 in the FM table has to change with them, since nothing ties the two
// together at compile time.
constexpr ListRow kMpxOversamplingRows[] = {
    {0, "Never", "Never oversample (Non-compliant FM)"},
    {1, "Follow main Quality setting", "Depending on main Quality setting (Non-compliant FM)"},
    {2, "Always", "Always use oversampling"},
};

// Numbers for the uecp.mode field of item 4007. That item has no flags, unlike the port and
// address items around it, which carry kAux and kNoValue. The 16 passed after the row count is not
// the number of rows: count_of yields 2 here. A new mode row raises the count by itself and leaves
// that argument as it is.
constexpr ListRow kUecpModeRows[] = {
    {0, "UECP", "UECP"},
    {1, "ASCII", "ASCII"},
};

// Numbering starts at 1, so a row's index is its number minus one: value 3, "Steep Optimal", is
// the row at index 2. No row stands for 0, and a field holding 0 would match none of them. Whether
// single sideband is used at all is a separate switch, item 2153, bound to single_sideband; this
// list sets just the type. The short texts differ from the display texts for 2 and 4, so edit the
// column you mean.
constexpr ListRow kSidebandTypeRows[] = {
    {1, "Standard", "Standard"},
    {2, "Optimal", "Probably Optimal"},
    {3, "Steep Optimal", "Steep Optimal"},
    {4, "Hilbert", "Extreme (pure Hilbert) - Bad!"},
};

// Says which side may have the bigger peaks: 0 stands for the top and 1 for the bottom, held in
// asymmetry_direction of the AM transmitter. How much bigger is set by item 2173 and whether
// asymmetry applies at all by item 2171, so the direction has a value even while the switch is
// off. Item 2790 offers to apply the asymmetry settings to FM too, which means a change to these
// numbers is not an AM matter alone.
constexpr ListRow kAsymmetryDirectionRows[] = {
    {0, "Top", "Top"},
    {1, "Bottom", "Bottom"},
};

// The array is taken by reference, so the compiler deduces N from its type and the count cannot
// drift from the table when a row is added or removed. A plain pointer does not bind to this
// parameter and fails to compile instead of giving a wrong count. That is why item 117 passes its
// programme type table as data() with a separate count constant, and why the language item, which
// has no rows here, passes nullptr and 0.
template <size_t N>
constexpr int32_t count_of(const ListRow (&)[N]) {
  // Being constexpr, the count is available while the row tables themselves are built at compile
  // time. The cast makes the change from size_t to a signed 32-bit value explicit; the tables are
  // tiny, so nothing is lost. For kAffinityRows the result is 18: sixteen cores plus "Any" and
  // "Use mask". It is the number of rows and not the highest value, which is 1023 in that table.
  return static_cast<int32_t>(N);
}

// For fields that hold a fraction or factor but are shown in percent. The bounds stay in the
// field's own unit: the quality item passes 0.2 and 1.0, which read as 20% and 100%, and the FM
// overdrive passes 1.0 and 1.2 for 100% and 120%. A field that already holds percent needs plain
// instead. The pilot volume runs from 0 to 18 in percent, and with this helper its maximum would
// read as 1800%.
constexpr Limits percent(double minimum, double maximum, double norm, int32_t decimals) {
  // The braces fill Limits by position, so the order here has to match its declaration. Items 450
  // and 451 write the same six values by hand because they need other factors than the two helpers
  // offer; a field added to Limits or moved in it has to be followed there as well. The arguments
  // are stored as given, without a check, so the caller must keep minimum at or below maximum.
  return {minimum, maximum, norm, decimals, 1.0f, 100.0f};
}
// For fields whose number is shown as it is held, whatever the unit in the caption: Hz, kHz,
// seconds, dB or percent. The SCA volume, for example, is bounded by 0.0 and 20.0 and printed with
// "%.2f%%", so a field value of 4.5 reads as 4.50%. The norm is an argument of its own and often
// larger than the maximum: the FM lowpass ends at 16400 Hz with a norm of 3840000.
constexpr Limits plain(double minimum, double maximum, double norm, int32_t decimals) {
  // A last factor of 1.0 leaves the number unchanged, where percent has 100. The decimals are
  // passed on as they come and are not derived from the caption, so the two are set separately:
  // the host latency gives 2 decimals and prints "%.02f", while a frequency in whole Hz gives 0
  // and prints "%.0f". When changing the precision of an item, look at both places.
  return {minimum, maximum, norm, decimals, 1.0f, 1.0f};
}

// --- Window and start-up state, recent files, active preset -------------

constexpr Row kWindowRows[] = {
    integer(
        265, "GlobWPX", kConfig, "Main Window position X", {"Main Window position X|%d"}, -32768, 32768, 65536,
        [](E& e) { return field_of(e.configuration.interface_state.window_x); }, kGuiValue),
    integer(
        266, "GlobWPY", kConfig, "Main Window position Y", {"Main Window position Y|%d"}, -32768, 32768, 65536,
        [](E& e) { return field_of(e.configuration.interface_state.window_y); }, kGuiValue),
    integer(
        267, "GlobWPWi", kConfig, "Main Window width", {"Main Window width|%d"}, -32768, 32768, 65536,
        [](E& e) { return field_of(e.configuration.interface_state.window_width); }, kGuiValue),
    integer(
        268, "GlobWPHi", kConfig, "Main Window height", {"Main Window height|%d"}, -32768, 32768, 65536,
        [](E& e) { return field_of(e.configuration.interface_state.window_height); }, kGuiValue),
    switch_item(
        269, "GlobWPMx", kConfig, "Main Window Maximized", {"Main Window Maximized|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.window_maximized); }, kGuiValue),
    // The interval of the main waveform displays; its own setting.
    with_fixed({.kind = Kind::kWaveform,
                .id = 2612,
                .key = "ScWvIn",
                .section = kConfig,
                .name = "Main waveform displays interval time",
                .flags = kHidden | kFlagByte | kIntervalEnable},
               0.0125),
    integer(527, "WindTop", kConfig, "Startup window top", {"Startup window top|%d"}, 0, 32768, 32768, nullptr,
            kGuiValue | kStartWindowTop),
    integer(528, "WindBot", kConfig, "Startup window bottom", {"Startup window bottom|%d"}, 0, 32768, 32768, nullptr,
            kGuiValue | kStartWindowBottom),
    {.kind = Kind::kRecentFiles},
    // Starts at -1, below its minimum: defaults are not clamped.
    integer(
        532, "PresAct", kPresets, "Preset active", {"Preset active|%d"}, 0, 65536, 65536,
        [](E& e) { return field_of(e.configuration.preset_active); }, kGuiValue),
    marker(kMarkerAllSettingsStart, "---ALLSETTINGS START---"),
    switch_item(
        530, "HACK_Dua", kConfig, "HACK: LowLatencyDualProcessingHack", {"LowLatencyDualProcessingHack|%s"},
        [](E& e) { return field_of(e.configuration.low_latency_dual_processing); }, kHidden | kAux),
};

// --- Group "Configuration": bypass, language, development, interface ------

constexpr Row kConfigurationRows[] = {
    group(10178, 0, {"Configuration", "Config"}),
    label(10076, "Bypass"),
    switch_item(237, "GlobByps", kConfig, "Bypass Kalvora", {"Bypass processing|%s", "BYPASS|%s"},
                [](E& e) { return field_of(e.engine_settings.bypass); }),
    label(10611, "Language"),
    // No rows of its own: the registry's language table.
    choice(
        2607, "LANGUAGE", kConfig, "Language", {"Language|%s"}, nullptr, 0, 256,
        [](E& e) { return field_of(e.configuration.interface_state.language); }, kAux | kNoReset | kCustomEntry),
    button(10612, "Export language file Export.kvl|"),
    label(10649, "Crash (only for development)"),
    // Does nothing in this program.
    button(10660, "TEST ERROR (CRASH!)|"),
    separator(),
    separator(),
    label(10078, "User interface"),
    switch_item(
        238, "GlobIcon", kConfig, "Iconify at startup", {"Startup minimized in system tray|%s", "Startup in tray|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.start_in_tray); }, kAux),
    choice(
        1545, "MODE", kConfig, "Operating mode", {"Operating mode|%s"}, kOperatingModeRows,
        count_of(kOperatingModeRows), 16, [](E& e) { return field_of(e.configuration.operating_mode); },
        kAux | kNoReset),
    switch_item(
        3963, "GuiToolT", kConfig, "Show tooltips", {"Show tooltips|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.show_tooltips); }, kAux),
    switch_item(
        3952, "GlobDepr", kConfig, "Force display deprecated settings",
        {"Show deprecated settings|%s", "Show deprecated|%s"},
        [](E& e) { return field_of(e.configuration.force_display_deprecated); }, kAux),
    choice(3810, "Skin", kConfig, "GUI Skin", {"Skin|%s"}, kSkinRows, count_of(kSkinRows), 256,
           [](E& e) { return field_of(e.configuration.interface_state.skin); }),
    switch_item(
        2592, "GlobFull", kConfig, "Full screen mode", {"Full screen mode|%s", "Full screen|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.full_screen); }, kAux),
    switch_item(
        3707, "GlobFulH", kConfig, "Full height mode", {"Full height mode|%s", "Full height|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.full_height); }, kAux),
    switch_item(
        3817, "GlobGWHH", kConfig, "Draw scopes at half height",
        {"Draw scopes at half height|%s", "Half height scopes|%s", "Small scopes|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.half_height_scopes); }, kAux),
    text(
        10855, "XtraInfo", kConfig, "Extra info in title bar", {"Title bar info|%s"}, 16,
        [](E& e) { return field_of(e.configuration.interface_state.title_info); }, kNoReset),
    separator(),
};

// --- Password protection -------------------------------------------------

constexpr Row kPasswordRows[] = {
    label(10715, "Password protection"),
    // Held only as a salted digest; the 20 characters apply to the password
    // as typed, and the bound field holds the whole digest.
    text(
        3003, "PASSWORD", kConfig, "Password", {"Password|%s"}, 20,
        [](E& e) { return field_of(e.configuration.interface_state.password); }, kAux | kNoReset | kMasked),
    switch_item(
        3004, "PASS_on", kConfig, "Password protection enabled", {"Turn password protection on|"},
        [](E& e) { return field_of(e.configuration.interface_state.lock_enabled); }, kAux),
    label(10716, "Log in"),
    text(
        10717, "", kConfig, "", {"Password|%s"}, 20,
        [](E& e) { return field_of(e.configuration.interface_state.login_entry); }, kNotPersisted | kNoReset | kMasked),
    button(10718, "Log in|"),
    button(10719, "Log out|"),
};

// --- Group "CPU & Latency" -------------------------------------------------

constexpr Row kCpuRows[] = {
    group(10181, 1, {"CPU & Latency", "CPU"}),
    label(10077, "CPU and latency"),
    switch_item(
        416, "GlobMCor", kConfig, "Allow multicore processing (new)", {"Multicore processing|%s"},
        [](E& e) { return field_of(e.configuration.allow_multicore); }, kAux),
    choice(263, "GlobLate", kCommon, "Latency (samples)", {"Latency|%s"}, kLatencyRows, count_of(kLatencyRows), 20,
           [](E& e) { return field_of(e.configuration.latency_order); }),
    real(264, "GlobQual", kCommon, "CPU usage - Quality (new style)", {"Quality (CPU load)|%3.f%%", "Quality|%3.f%%"},
         percent(0.2, 1.0, 1.0, 0), [](E& e) { return field_of(e.configuration.quality); }),
    real(1, "GlobRefr", kConfig, "CPU usage - Screen refresh speed",
         {"Display refresh speed (CPU load)|%3.f%%", "Display refresh|%3.f%%"}, percent(0.0, 1.0, 1.0, 0),
         [](E& e) { return field_of(e.front_end.screen_refresh_speed); }),
    switch_item(
        3914, "GlobRefA", kConfig, "CPU usage - Screen refresh speed - Automatically adjust", {"Auto|%s"},
        [](E& e) { return field_of(e.configuration.screen_refresh_auto); }, kProcessorCountDefault),
    switch_item(3826, "Glob38K", kConfig, "Ignore high frequencies",
                {"Ignore high frequencies|%s", "Ignore high freqs|%s", "Ignore highs|%s"},
                [](E& e) { return field_of(e.configuration.ignore_high_frequencies); }),
    switch_item(3949, "Glob38KA", kConfig, "Ignore high frequencies automatic frequency",
                {"Automatic frequency|%s", "Auto frequency|%s", "Auto freq|%s"},
                [](E& e) { return field_of(e.configuration.ignore_high_frequencies_auto); }),
    // The live value is a float; the item holds its whole part.
    integer(3827, "Glob38KF", kConfig, "Ignore high frequencies above", {"Frequency|%d Hz", "Freq|%d Hz"}, 16000, 24000,
            192000, [](E& e) { return field_of(e.configuration.ignore_high_frequencies_above); }),
    separator(),
};

// --- CPU core affinities and load meters ------------------------------------

constexpr Row kAffinityItemRows[] = {
    label(10695, "CPU core affinities"),
    choice(3005, "GlobEN1", kConfig, "Affinity Processing main - list", {"Processing main|%s", "Main|%s"},
           kAffinityRows, count_of(kAffinityRows), 1024,
           [](E& e) { return field_of(e.configuration.affinity[0].selector); }),
    hex_mask(2846, "GlobAN1", kConfig, "Affinity Processing main", {"Mask|%llX"}, 8,
             [](E& e) { return mask_field_of(e.configuration.affinity[0].mask); }),
    choice(3006, "GlobEN2", kConfig, "Affinity Processing secondary - list", {"Processing 2nd|%s", "Secondary|%s"},
           kAffinityRows, count_of(kAffinityRows), 1024,
           [](E& e) { return field_of(e.configuration.affinity[1].selector); }),
    hex_mask(2847, "GlobAN2", kConfig, "Affinity Processing secondary", {"Mask|%llX"}, 8,
             [](E& e) { return mask_field_of(e.configuration.affinity[1].mask); }),
    choice(3009, "GlobAGui", kConfig, "Affinity GUI - list", {"GUI|%s"}, kAffinityRows, count_of(kAffinityRows), 1024,
           [](E& e) { return field_of(e.configuration.affinity[EngineConfiguration::kGuiAffinity].selector); }),
    hex_mask(2854, "GlobAGui", kConfig, "Affinity GUI", {"Mask|%llX"}, 8,
             [](E& e) { return mask_field_of(e.configuration.affinity[EngineConfiguration::kGuiAffinity].mask); }),
    choice(3010, "GlobASer", kConfig, "Affinity Server - list", {"Server|%s"}, kAffinityRows, count_of(kAffinityRows),
           1024,
           [](E& e) { return field_of(e.configuration.affinity[EngineConfiguration::kServerAffinity].selector); }),
    hex_mask(2855, "GlobASer", kConfig, "Affinity Server", {"Mask|%llX"}, 8,
             [](E& e) { return mask_field_of(e.configuration.affinity[EngineConfiguration::kServerAffinity].mask); }),
    label(10663, "Percentage of time in processing (top is incl. overhead)"),
    {.kind = Kind::kBarMeter, .id = 10665, .size = 1, .flags = kNotPersisted | kPercentCaption},
    {.kind = Kind::kBarMeter, .id = 10856, .size = 1, .flags = kNotPersisted | kPercentCaption},
    label(10664, "Percentage of time in GUI display"),
    {.kind = Kind::kBarMeter, .id = 10667, .size = 1, .flags = kNotPersisted | kPercentCaption},
};

// --- Group "Plug-in" ---------------------------------------------------------

constexpr Row kPluginRows[] = {
    group(10182, 1, {"Plug-in"}),
    label(10049, "Host"),
    // The host workarounds exist only in the plug-in editions, with the
    // captions of the one that is set.
    switch_item(
        232, "GlobWinE", kConfig, "Winamp bugfix - Clean buffer at start of new track",
        {"Winamp bug fix: Clean buffer at start of new track|%s", "Winamp bug fix|%s"},
        [](E& e) { return field_of(e.configuration.clean_buffer_at_new_track); }, kAux | kWinampEdition),
    real(
        233, "GlobWinT", kConfig, "Winamp bugfix - Time no data received before start of new track",
        {"Winamp bug fix: Assume new track starts if no new data arrives for|%.02f sec",
         "Winamp bug fix time|%.02f sec"},
        plain(0.1, 5.0, 10.0, 2), [](E& e) { return field_of(e.configuration.new_track_silence_time); },
        kAux | kWinampEdition),
    switch_item(
        232, "GlobWinE", kConfig, "Winamp bugfix - Clean buffer at start of new track",
        {"VST workaround: Clean buffer at start of new track|%s", "VST workaround|%s"},
        [](E& e) { return field_of(e.configuration.clean_buffer_at_new_track); }, kAux | kVstEdition),
    real(
        233, "GlobWinT", kConfig, "Winamp bugfix - Time no data received before start of new track",
        {"VST workaround: Assume new track starts if no new data arrives for|%.02f sec",
         "VST workaround time|%.02f sec"},
        plain(0.1, 5.0, 10.0, 2), [](E& e) { return field_of(e.configuration.new_track_silence_time); },
        kAux | kVstEdition),
    real(
        234, "GlobDSyT", kConfig, "Display synchronization - External delay before audio is played (%s)",
        {"Synchronize display with audio: Plug-in host latency|%.02f sec", "Host latency|%.02f sec"},
        plain(0.0, 10.0, 10.0, 2), [](E& e) { return field_of(e.configuration.interface_state.host_latency); },
        kAux | kNoReset | kHostNameInName),
    switch_item(
        235, "GlobDSyF", kConfig, "Display synchronization - Synchronize with FM output",
        {"Synchronize display with audio: FM Output|%s", "Sync display with FM output|%s"},
        [](E& e) { return field_of(e.configuration.display_sync_fm); }, kAux),
    label(10441, "Low input level correction"),
    scaled(
        542, "ScInGain", kConfig, "Gain", {"Input gain|%+.2f dB (%.1f%%)"}, percent(1.0, 40.0, 100.0, 0),
        [](E& e) { return field_of(e.configuration.input_level); }, kAux),
    scaled(
        2829, "ScInGaiB", kConfig, "Balance", {"Balance|%+.2f dB (%.1f%%)"}, percent(0.71, 1.41, 100.0, 1),
        [](E& e) { return field_of(e.configuration.input_balance); }, kAux),
    label(10889, "Output"),
    scaled(
        3939, "MainPosP", kConfig, "Plug-in output level",
        {"Plug-in output level|%+.2f dB (%.1f%%)", "Output level|%+.2f dB (%.1f%%)"}, percent(0.0, 1.0, 100.0, 1),
        [](E& e) { return field_of(e.engine_settings.plugin_output_level); }, kAux),
};

// --- Group "Scheduler", display options and don't-show-again flags -----------

constexpr Row kSchedulerRows[] = {
    group(10183, 1, {"Scheduler"}),
    label(10050, "Schedule"),
    // Stored and transferred only: nothing polls the file.
    switch_item(
        9046, "GlobPolE", kDynamicSettings, "Poll KVX Enabled", {"Poll KVX Enabled|%s"},
        [](E& e) { return field_of(e.engine_settings.poll_kvx_enabled); }, kFlagByte),
    text(
        9047, "GlobPolF", kDynamicSettings, "Poll KVX File name", {"Poll KVX File name|%s"}, 256,
        [](E& e) { return field_of(e.configuration.interface_state.poll_file_name); }, kNoReset),
    switch_item(
        236, "GlobDWav", kConfig, "Display - Do not display wave forms", {"Display - Do not display wave forms|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_wave_forms); }, kGuiValue),
    switch_item(
        495, "GlobDGho", kConfig, "Display - Ghosting", {"Display - Ghosting|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.ghosting); }, kGuiValue),
    switch_item(
        417, "GlobWMul", kConfig, "Allow multicore processing - Don't show performance warning",
        {"Allow multicore processing - Don't show performance warning|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_performance_warning); }, kGuiValue),
    switch_item(
        496, "GlobWLoL", kConfig, "Don't show Low Latency quality warning",
        {"Don't show Low Latency quality warning|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_low_latency_warning); }, kGuiValue),
    switch_item(
        498, "GlobW412", kConfig, "Don't show BS412 limiting information", {"Don't show BS412 limiting information|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_bs412_information); }, kGuiValue),
    switch_item(
        497, "GlobWFmQ", kConfig, "Don't show FM processing quality warning",
        {"Don't show FM processing quality warning|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_fm_quality_warning); }, kGuiValue),
    switch_item(
        541, "GlobWFmS", kConfig, "Don't show FM synchronization warning", {"Don't show FM synchronization warning|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_fm_sync_warning); }, kGuiValue),
    switch_item(
        1883, "GlobMBRS", kConfig, "Don't ask if multiband bands must be reset when changing number of bands",
        {"Don't ask if multiband bands must be reset when changing number of bands|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_multiband_reset_question); }, kGuiValue),
    switch_item(
        3708, "GlobMBR5", kConfig, "Don't ask if multiband 2 bands must be reset when changing number of bands",
        {"Don't ask if multiband 2 bands must be reset when changing number of bands|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_multiband2_reset_question); }, kGuiValue),
    switch_item(
        2454, "GlobNDRS", kConfig, "Don't ask if Razediz Uvazaduv bands must be reset when changing number of bands",
        {"Don't ask if Razediz Uvazaduv bands must be reset when changing number of bands|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_dynamics_reset_question); }, kGuiValue),
    switch_item(
        2162, "GlobWCom", kConfig, "Don't show advice to enable composite clipping for FM",
        {"Don't show advice to enable composite clipping for FM|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_composite_advice); }, kGuiValue),
    switch_item(
        2591, "GlobWClo", kConfig, "Don't show warning on close", {"Don't show warning on close|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_close_warning); }, kGuiValue),
    // A key of its own, so it never shares a value with item 2454.
    switch_item(
        2830, "GlobNDRS", kConfig, "Don't ask to switch to Extreme Tweaker mode",
        {"Don't ask to switch to Extreme Tweaker mode|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_mode_question); }, kGuiValue),
    switch_item(
        2859, "GlobWASI", kConfig, "Use ASIO - Don't show warning", {"Use ASIO - Don't show warning|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_sound_card_warning); }, kGuiValue),
    switch_item(
        3937, "GlobSRS", kConfig, "Stereo/RDS too low sample rate - Don't show warning",
        {"Stereo/RDS too low sample rate - Don't show warning|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_sample_rate_warning); }, kGuiValue),
    switch_item(
        3938, "GlobDGR", kConfig, "Declipper Ignore High Frequencies GUI - Don't show warning",
        {"Declipper Ignore High Frequencies GUI - Don't show warning|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_declipper_display_warning); }, kGuiValue),
    switch_item(
        3945, "GlobDBD", kConfig, "Butterworth De-emphasis - Don't show warning",
        {"Butterworth De-emphasis GUI - Don't show warning|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_deemphasis_warning); }, kGuiValue),
    switch_item(
        3981, "GlobWPol", kConfig, "Don't show Polar Stereo information", {"Don't show Polar Stereo information|%s"},
        [](E& e) { return field_of(e.configuration.interface_state.no_polar_stereo_information); }, kGuiValue),
};

// --- Group "Web interface" and, in a sound-card edition, "Sound cards" -------

constexpr Row kWebRows[] = {
    group(10184, 1, {"Web interface"}),
    label(10051, "Web"),
    // Stored and transferred only: nothing opens a port.
    switch_item(
        524, "WebEnab", kConfig, "Enable web interface", {"Enable web interface|%s"},
        [](E& e) { return field_of(e.configuration.web_interface_enabled); }, kFlagByte | kAux | kNoValue),
    digits(
        525, "WebPort", kConfig, "Port", {"Port|%d"}, 5,
        [](E& e) { return field_of(e.configuration.web_interface_port); }, kAux | kNoReset | kNoValue),
    switch_item(
        10170, "WebSmall", kConfig, "Small buttons", {"Small buttons|%s"},
        [](E& e) { return field_of(e.configuration.small_buttons); }, kAux | kNoReset),
    with_flags(group(10185, 1, {"Sound cards"}), kSoundCardEdition),
    with_flags(label(10299, "Display synchronization"), kSoundCardEdition),
    choice(
        526, "ScSync", kSoundCardInput, "Synchronize display with", {"Synchronize with|%s"}, kDisplaySyncRows,
        count_of(kDisplaySyncRows), 10, [](E& e) { return field_of(e.configuration.display_sync_source); },
        kAux | kNoReset | kSoundCardEdition),
    with_flags(label(10440, "Restart sound cards"), kSoundCardEdition),
    with_flags(button(10439, "Restart|"), kSoundCardEdition),
    with_flags(separator(), kSoundCardEdition),
};

// --- "---AUDIO/FM START---", group "FM Transmitter" ---------------------------

constexpr Row kFmRows[] = {
    marker(kMarkerAudioFmStart, "---AUDIO/FM START---"),
    group(10245, 1, {"FM Transmitter"}),
    label(10056, "General"),
    switch_item(
        109, "FmEnab", kFm, "Enabled", {"Enabled|%s"}, [](E& e) { return field_of(e.settings.fm_transmitter.enabled); },
        kFlagByte),
    switch_item(2860, "FmLowPEn", kFm, "FM lowpass enabled", {"Lowpass|%s"},
                [](E& e) { return field_of(e.settings.output_filter.filters[0].fm_lowpass_enabled); }),
    real(2861, "FmLowP", kFm, "FM lowpass frequency", {"Lowpass frequency|%.0f Hz", "Lowpass|%.0f Hz"},
         plain(0.0, 16400.0, 3840000.0, 0),
         [](E& e) { return field_of(e.settings.output_filter.filters[0].fm_lowpass_frequency); }),
    label(10070, "Pre-emp"),
    switch_item(110, "FmPreOn", kFm, "Pre-emphasize", {"Pre-emphasis|%s"},
                [](E& e) { return field_of(e.settings.fm_transmitter.pre_emphasize); }),
    switch_item(112, "FmPreOut", kFm, "Output is pre-emphasized", {"Pre-emphasize output|%s", "Pre-emph output|%s"},
                [](E& e) { return field_of(e.settings.fm_transmitter.output_pre_emphasized); }),
    switch_item(3944, "FmDeNPL", kFm, "Non-phase linear de-emphasis",
                {"Non-phase linear deemphasis|%s", "Non-phase linear|%s"},
                [](E& e) { return field_of(e.settings.fm_transmitter.nonlinear_deemphasis); }),
    choice(111, "FmPreTm", kFm, "Pre-emphasis time", {"Pre-emphasis time|%s"}, kPreEmphasisRows,
           count_of(kPreEmphasisRows), 1, [](E& e) { return field_of(e.settings.fm_pre_emphasis.mode); }),
    label(10522, "RF spectrum analyzer"),
    switch_item(
        2168, "VwRf", kFm, "View RF output", {"Calculate RF spectrum (CPU!)|%s"},
        [](E& e) { return field_of(e.configuration.view_rf_output); }, kFlagByte | kInvisible),
    {.kind = Kind::kRfSpectrum, .id = 10521},
    separator(),
    label(10071, "Stereo"),
    switch_item(113, "FmEncSte", kFm, "Stereo encoder enabled", {"Encode Stereo|%s"},
                [](E& e) { return field_of(e.settings.fm_transmitter.stereo_encoder); }),
    real(115, "FmPilVol", kFm, "Pilot signal volume", {"Pilot volume|%.2f%%"}, plain(0.0, 18.0, 100.0, 2),
         [](E& e) { return field_of(e.settings.fm_transmitter.pilot_volume); }),
    switch_item(3955, "FmEncStP", kFm, "Polar stereo",
                {"Polar stereo (Eastern Europe, 64-73 MHz)|%s", "Polar stereo (Eastern Europe)|%s", "Polar stereo|%s"},
                [](E& e) { return field_of(e.settings.fm_transmitter.polar_stereo); }),
    label(10073, "RDS"),
    switch_item(114, "FmEncRds", kFm, "RDS encoder enabled", {"Encode RDS|%s"},
                [](E& e) { return field_of(e.settings.fm_transmitter.rds_encoder); }),
    // No list declares 3837: the reference shows nothing.
    reference(3837),
    real(116, "FmRdsVol", kFm, "RDS signal volume", {"RDS volume|%.2f%%"}, plain(0.0, 9.0, 100.0, 2),
         [](E& e) { return field_of(e.settings.fm_transmitter.rds_volume); }),
    with_rds(switch_item(3912, "FmEncRQm", kFm, "RDS encoder quadrature mode", {"Quadrature|%s"}, nullptr),
             RdsValue::kQuadrature),
    label(10075, "Drive"),
    real(159, "FmOverdr", kFm, "FM overdrive volume", {"FM composite limiter overdrive|%.0f%%"},
         percent(1.0, 1.2, 10.0, 0), [](E& e) { return field_of(e.engine_settings.fm_overdrive_volume); }),
    {.kind = Kind::kBarMeter, .id = 10391, .size = 13},
    with_fixed(choice(161, "FmMpxOv", kFm, "MPX Oversampling mode", {"MPX Oversampling mode|%s", "MPX Oversampling|%s"},
                      kMpxOversamplingRows, count_of(kMpxOversamplingRows), 10, nullptr, kNotPersisted),
               2),
    separator(),
    label(10264, "Output signal"),
    switch_item(3821, "FmAlways", kFm, "Calculate FM signal even if no FM high samplerate output is generated",
                {"Force generate Composite even if no output|%s", "Force generate Composite|%s", "Force Composite|%s"},
                [](E& e) { return field_of(e.configuration.calculate_fm_signal); }),
    {.kind = Kind::kOutputWaveform, .id = 10251},
    with_fixed({.kind = Kind::kWaveform,
                .id = 10321,
                .key = "ScFmTilt",
                .section = kFm,
                .name = "Tilt correction - waveform display",
                .flags = kNotPersisted},
               0.1),
    {.kind = Kind::kRdsStatus, .id = 10260},
    reference(10256),
};

// --- Group "RDS" --------------------------------------------------------------

constexpr Row kRdsRows[] = {
    group(10246, 2, {"RDS"}),
    separator(),
    label(10072, "RDS"),
    with_rds(hex_mask(119, "FmRdsPi", kFm, "RDS PI", {"RDS PI|%X", "PI|%X"}, 4, nullptr, kNoReset), RdsValue::kPi),
    with_rds(
        text(9041, "FmRdsPS", kFm, "RDS PS text", {"RDS PS text|%s", "PS text|%s", "PS|%s"}, 8192, nullptr, kNoReset),
        RdsValue::kPsText),
    with_rds(choice(117, "FmRdsPty", kFm, "RDS PTY", {"PTY|%s"}, kEuropeanProgrammeTypeRows.data(), kProgrammeTypeRows,
                    64, nullptr, kNoReset | kRegionalTable),
             RdsValue::kPty),
    with_rds(switch_item(118, "FmRdsDPt", kFm, "RDS Dynamic PTY", {"Dynamic PTY|%s"}, nullptr, kNoReset),
             RdsValue::kDynamicPty),
    separator(),
    with_rds(switch_item(125, "FmRdsRad", kFm, "RDS RadioText Enabled",
                         {"RDS RadioText on|%s", "RadioText on|%s", "RT on|%s"}, nullptr, kNoReset),
             RdsValue::kRadiotextOn),
    with_rds(text(9042, "FmRdsRT", kFm, "RDS RadioText text", {"RDS RadioText|%s", "RadioText|%s", "RT|%s"}, 8192,
                  nullptr, kNoReset),
             RdsValue::kRadiotext),
    with_rds(switch_item(544, "FmRdsLat", kFm, "RDS decode Windows-1252",
                         {"Windows-1252 input|%s", "Windows-1252|%s", "Win-1252|%s"}, nullptr, kNoReset),
             RdsValue::kWindows1252),
    separator(),
    with_rds(switch_item(120, "FmRdsTp", kFm, "RDS TP", {"RDS TP|%s", "TP|%s"}, nullptr, kNoReset), RdsValue::kTp),
    with_rds(switch_item(121, "FmRdsTa", kFm, "RDS TA", {"RDS TA|%s", "TA|%s"}, nullptr, kNoReset), RdsValue::kTa),
    with_rds(switch_item(122, "FmRdsMus", kFm, "RDS Music", {"RDS Music|%s", "Music|%s"}, nullptr, kNoReset),
             RdsValue::kMusic),
    with_rds(switch_item(123, "FmRdsArt", kFm, "RDS Artificial Head",
                         {"RDS Artificial Head|%s", "Artificial Head|%s", "Art Hd|%s"}, nullptr, kNoReset),
             RdsValue::kArtificialHead),
    with_rds(switch_item(124, "FmRdsCom", kFm, "RDS Compressed", {"RDS Compressed|%s", "Compressed|%s", "Compr|%s"},
                         nullptr, kNoReset),
             RdsValue::kCompressed),
    with_rds(switch_item(126, "FmRdsClo", kFm, "RDS ClockTime Enabled", {"RDS ClockTime|%s", "ClockTime|%s", "Time|%s"},
                         nullptr, kNoReset),
             RdsValue::kClockTime),
    separator(),
    // Items 127..151, slots 0..24; they repeat the key of item 111.
    {.kind = Kind::kAlternativeFrequencies, .key = "FmPreTm", .section = kFm},
    reference(10260),
    switch_item(
        10864, "", kFm, "", {"UECP is connected|%s", "UECP connected|%s", "UECP|%s"},
        [](E& e) { return field_of(e.uecp.connected); }, kNotPersisted | kDefaultOnly),
};

// --- Group "RDS UECP": stored and transferred only; there is no link ----------

constexpr Row kUecpRows[] = {
    group(10860, 2, {"RDS UECP"}),
    label(10859, "RDS UECP / remote control over Tcp/IP"),
    switch_item(
        3838, "UECPEnab", kFm, "Enable UECP", {"Enable UECP|%s"}, [](E& e) { return field_of(e.uecp.enabled); },
        kFlagByte | kAux | kNoValue),
    choice(4007, "UECPMode", kFm, "Mode", {"Mode|%s"}, kUecpModeRows, count_of(kUecpModeRows), 16,
           [](E& e) { return field_of(e.uecp.mode); }),
    digits(
        3839, "UECPPort", kFm, "UECP Port", {"Port|%d"}, 5, [](E& e) { return field_of(e.uecp.port); },
        kAux | kNoReset | kNoValue),
    label(10863, "Connected?"),
    reference(10864),
    separator(),
    label(10861, "Specific address"),
    switch_item(
        3840, "UESpecOn", kFm, "UECP listen on specific encoder address", {"Specific address|%s"},
        [](E& e) { return field_of(e.uecp.listen_on_encoder_address); }, kAux | kNoValue),
    digits(
        3841, "UESpSiAd", kFm, "UECP Site Address", {"Site Address|%d"}, 4,
        [](E& e) { return field_of(e.uecp.site_address); }, kAux | kNoReset | kNoValue),
    digits(
        3842, "UESpEnAd", kFm, "UECP Encoder Address", {"Encoder Address|%d"}, 2,
        [](E& e) { return field_of(e.uecp.encoder_address); }, kAux | kNoReset | kNoValue),
    digits(
        3843, "UESpDsn", kFm, "UECP DSN", {"DSN|%d"}, 3, [](E& e) { return field_of(e.uecp.data_set_number); },
        kAux | kNoReset | kNoValue),
    digits(
        3844, "UESpPsn", kFm, "UECP PSN", {"PSN|%d"}, 3, [](E& e) { return field_of(e.uecp.programme_service_number); },
        kAux | kNoReset | kNoValue),
    label(10862, "Error behavior"),
    switch_item(
        3845, "UESpecOn", kFm, "UECP use standard RDS settings when connection closed",
        {"Use standard RDS settings when connection closed|%s", "Standard RDS when connection closed|%s",
         "Standard when connection closed|%s"},
        [](E& e) { return field_of(e.uecp.standard_rds_when_closed); }, kAux | kNoValue),
};

// --- Group "SCA (HAM)" ----------------------------------------------------------

constexpr Row kScaRows[] = {
    group(10247, 2, {"SCA (HAM)"}),
    separator(),
    label(10074, "SCA (HAM Radio)"),
    switch_item(
        501, "FmSca1En", kSideChannels, "Channel 1 Enabled", {"SCA Channel 1 Enabled|%s"},
        [](E& e) { return field_of(e.engine_settings.sca_channel1_enabled); }, kFlagByte),
    switch_item(
        503, "FmSca2En", kSideChannels, "Channel 2 Enabled", {"SCA Channel 2 Enabled|%s"},
        [](E& e) { return field_of(e.engine_settings.sca_channel2_enabled); }, kFlagByte),
    real(
        502, "FmSca1Vo", kSideChannels, "Channel 1 Volume", {"SCA Channel 1 Volume|%.2f%%"}, plain(0.0, 20.0, 100.0, 2),
        [](E& e) { return field_of(e.engine_settings.sca_channel1_volume); }, kNoReset),
    real(
        504, "FmSca2Vo", kSideChannels, "Channel 2 Volume", {"SCA Channel 2 Volume|%.2f%%"}, plain(0.0, 20.0, 100.0, 2),
        [](E& e) { return field_of(e.engine_settings.sca_channel2_volume); }, kNoReset),
    real(
        2797, "FmSca1Fr", kSideChannels, "Channel 1 Frequency", {"SCA Channel 1 Frequency|%.0f Hz"},
        plain(0.0, 96000.0, 192000.0, 0), [](E& e) { return field_of(e.engine_settings.sca_channel1_frequency); },
        kNoReset),
    real(
        2798, "FmSca2Fr", kSideChannels, "Channel 2 Frequency", {"SCA Channel 2 Frequency|%.0f Hz"},
        plain(0.0, 96000.0, 192000.0, 0), [](E& e) { return field_of(e.engine_settings.sca_channel2_frequency); },
        kNoReset),
    real(
        505, "FmScaLow", kSideChannels, "Lowpass frequency", {"SCA channels lowpass|%.0f Hz"},
        plain(0.0, 22050.0, 22050.0, 0), [](E& e) { return field_of(e.engine_settings.sca_lowpass_frequency); },
        kNoReset),
};

// --- Group "BS412" with "Details" -------------------------------------------------

constexpr Row kBs412Rows[] = {
    group(10249, 2, {"BS412"}),
    label(10115, "General"),
    switch_item(
        422, "B412On", kBs412, "Enabled", {"BS412|%s"},
        [](E& e) { return field_of(e.settings.fm_transmitter.bs412_enabled); }, kFlagByte),
    label(10116, "Input signal strength"),
    real(424, "B412Amp", kBs412, "Input amplification", {"Input amplification|%.2f", "Input amp|%.2f"},
         plain(0.0, 2.0, 10.0, 2), [](E& e) { return field_of(e.settings.bs412.input_amplification); }),
    label(10270, "MPX output peak levels"),
    {.kind = Kind::kLevelHistory, .id = 10255},
    separator(),
    label(10117, "Target level"),
    real(425, "B412Tar", kBs412, "Target maximum level (dB)",
         {"Target maximum level (60 s)|%+.2f dB", "Target|%+.2f dB"}, plain(-3.0, 7.0, 20.0, 2),
         [](E& e) { return field_of(e.settings.bs412.target_max_level_db); }),
    real(454, "B412Dev", kBs412, "Max MPX deviation", {"Max MPX deviation|%.1f kHz", "MPX dev|%.1f kHz"},
         plain(37.5, 75.0, 100.0, 1), [](E& e) { return field_of(e.settings.bs412.max_mpx_deviation); }),
    label(10271, "MPX output power"),
    {.kind = Kind::kLevelHistory, .id = 10256},
    group(10250, 3, {"Details"}),
    separator(),
    label(10118, "Compressor"),
    real(426, "B412Dyn", kBs412, "Allowed dynamics (dB)", {"Dynamics|%+.2f dB"}, plain(-5.0, 5.0, 20.0, 2),
         [](E& e) { return field_of(e.settings.bs412.allowed_dynamics_db); }),
    real(450, "412Up", kSingleband, "BS412 Attack speed", {"BS412 Compressor upspeed|%7.5f dB/sec/6 dB"},
         {0.0, 1.0, 1.0, -1, 20.0f, 381735.0f}, [](E& e) { return field_of(e.settings.bs412.attack_speed); }),
    real(451, "412Down", kSingleband, "BS412 Decay speed", {"BS412 Compressor downspeed|%7.5f dB/sec/6 dB"},
         {0.0, 1.0, 1.0, 1, 10.0f, 37279.5625f}, [](E& e) { return field_of(e.settings.bs412.decay_speed); }),
    real(452, "412RPA", kSingleband, "BS412 Remove remaining peaks above",
         {"BS412 Remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"}, percent(1.0, 5.0, 10.0, 0),
         [](E& e) { return field_of(e.settings.bs412.remove_peaks_above); }),
    label(10272, "MPX output power"),
    {.kind = Kind::kLevelHistory, .id = 10257},
    separator(),
    label(10119, "Slow response limiter"),
    real(430, "B412Dow", kBs412, "Volume dropping shape (power)", {"Volume drop speed|^%.2f"}, plain(1.0, 5.0, 10.0, 2),
         [](E& e) { return field_of(e.settings.bs412.volume_dropping_shape); }),
    real(427, "B412DeE", kBs412, "De-esser threshold (dB)", {"De-esser threshold|%+.2f dB"}, plain(-5.0, 5.0, 20.0, 2),
         [](E& e) { return field_of(e.settings.bs412.deesser_threshold_db); }),
    real(428, "B412DeB", kBs412, "De-basser threshold (dB)", {"De-basser threshold|%+.2f dB"},
         plain(-5.0, 5.0, 20.0, 2), [](E& e) { return field_of(e.settings.bs412.debasser_threshold_db); }),
    real(429, "B412DeBP", kBs412, "De-basser pumping vs. bass reduction",
         {"De-basser pumping vs. bass reduction|%.2f", "Bass/Pump|%.2f"}, plain(0.0, 1.0, 1.0, 2),
         [](E& e) { return field_of(e.settings.bs412.debasser_pumping); }),
    // Default 0, preset default 1; resets always reach it.
    switch_item(
        3951, "B412CoBs", kBs412, "De-basser compatibility mode (no ITU.1770)",
        {"De-basser non-ITU.1770 compatibility mode (bad)|%s", "De-basser compatibility mode (bad)|%s",
         "De-basser comp.|%s"},
        [](E& e) { return field_of(e.settings.bs412.debasser_compatibility); }, kDeprecated | kPresetDefaultOn),
    label(10120, "Headroom"),
    real(453, "B412Head", kBs412, "Headroom", {"Headroom|-%.2f dB"}, plain(0.0, 0.5, 1.0, 2),
         [](E& e) { return field_of(e.settings.bs412.headroom); }),
};

// --- Group "Bravikmask": items of the limiter list shown a second time --------

constexpr Row kMaskRows[] = {
    group(10425, 2, {"Bravikmask", "Bravik"}),
    label(10426, "Bravikmask (requires Advanced Clipper)"),
    reference(434),
    reference(3847),
    reference(435),
    reference(2164),
    label(10608, "Bravikmask CPU usage"),
    reference(2590),
    reference(3813),
    separator(),
    label(10523, "RF spectrum analyzer"),
    reference(2168),
    separator(),
    reference(10521),
};

// --- Group "Composite Clipping", asymmetry and multipath stereo ---------------

constexpr Row kCompositeRows[] = {
    group(10519, 2, {"Composite Clipping", "Clipping"}),
    label(10517, "Composite clipping (required Advanced Clipper)"),
    switch_item(
        2151, "COMPOS", kBs412, "Use composite clipping", {"COMPOSITE CLIPPER|%s"},
        [](E& e) { return field_of(e.settings.fm_transmitter.composite_clipping); }, kFlagByte),
    scaled(2160, "LdValCom", kBs412, "Compposite clipping - Extra loudness",
           {"Extra Composite clipper drive (Extra Composite Loudness)|%+.2f dB (%.2fx)"}, plain(1.0, 1.2, 2.0, 2),
           [](E& e) { return field_of(e.settings.fm_transmitter.composite_clipping_drive); }),
    switch_item(
        3822, "LdMQOrvo", kBs412, "Extra loudness - Orvo's CPU load trick",
        {"Orvo's clipper efficiency modification|%s", "Orvo's efficiency mod|%s"},
        [](E& e) { return field_of(e.settings.clipper.orvo_cpu_load_trick); }, kDeprecated),
    integer(3823, "LdQualCo", kBs412, "Composite clipping - Extra loudness - Orvo's clipping strictness",
            {"Composite clipping Strictness (Orvo) (CPU)|%d", "Composite Strictness (Orvo)|%d"}, 0, 10, 50,
            [](E& e) { return field_of(e.settings.clipper.orvo_clipping_strictness); }),
    integer(3825, "LdQualUp", kBs412, "Composite clipping - Extra loudness - Orvo's clipping Upsample quality",
            {"True Peak precision (Orvo) (CPU)|%d", "True Peak (Orvo)|%d"}, 1, 12, 50,
            [](E& e) { return field_of(e.settings.clipper.orvo_upsample_quality); }),
    integer(
        2161, "LdQualCo", kBs412, "Composite clipping - Extra loudness - Clipping strictness",
        {"Composite clipping Strictness (CPU)|%d", "Composite Strictness|%d"}, 0, 20, 50,
        [](E& e) { return field_of(e.settings.clipper.composite_clipping_strictness); }, kDeprecated),
    switch_item(2169, "COMPLimP", kBs412, "Composite clipper - Clip demodulated peaks",
                {"Clip demodulated peaks|%s", "Clip demod peaks|%s"},
                [](E& e) { return field_of(e.settings.clipper.composite_clip_demodulated_peaks); }),
    scaled(2170, "COMPLimV", kBs412, "Compposite clipping - Clip demodulated peaks at",
           {"Clip demodulated at|%+.2f dB (%.0f%%)", "Clip demod at|%+.2f dB (%.0f%%)", "Clip at|%+.2f dB (%.0f%%)"},
           percent(1.0, 1.5, 2.0, 0), [](E& e) { return field_of(e.settings.clipper.composite_clip_demodulated_at); }),
    switch_item(2152, "COMPOST", kBs412, "Composite clipping - Not for low frequencies",
                {"Also composite clip low frequencies (CPU!)|%s", "Also low freqs (CPU!)|%s"},
                [](E& e) { return field_of(e.settings.clipper.composite_not_for_low_frequencies); }),
    switch_item(2158, "COMPMpPO", kBs412, "Composite clipping - Use oversampling during pre-clipping",
                {"Oversampled pre-clipping (CPU!)|%s", "Oversampled pre-clip (CPU!)|%s", "HQ Pre-clip (CPU!)|%s"},
                [](E& e) { return field_of(e.settings.clipper.composite_oversampled_preclip); }),
    switch_item(2153, "COMPOSSB", kBs412, "Composite clipping - Single Side Band mode",
                {"Single Side Band (SSB)|%s", "SSB|%s"},
                [](E& e) { return field_of(e.settings.fm_transmitter.single_sideband); }),
    choice(2156, "COMPSSBT", kBs412, "Composite clipper - Single sideband type", {"Type|%s"}, kSidebandTypeRows,
           count_of(kSidebandTypeRows), 16,
           [](E& e) { return field_of(e.settings.fm_transmitter.single_sideband_type); }),
    switch_item(2154, "COMPMpOn", kBs412, "Composite clipping - Multipath clipper", {"Multipath clipper|%s"},
                [](E& e) { return field_of(e.settings.fm_transmitter.multipath_clipper); }),
    real(2155, "COMPMp", kBs412, "Multipath clipper - level", {"Level|%.0f%%"}, percent(1.0, 2.0, 5.0, 0),
         [](E& e) { return field_of(e.settings.fm_transmitter.multipath_clipper_level); }),
    separator(),
    label(11033, "\"Rules are there to be broken\" - Louder!"),
    switch_item(4014, "COMPQ", kBs412, "Composite clipping - Allow L-R asymmetry",
                {"Allow L-R spectrum asymmetry if louder (may deteriorate reception)|%s",
                 "Allow L-R asymmetry if louder|%s", "Allow L-R asymmetry|%s"},
                [](E& e) { return field_of(e.settings.clipper.composite_allow_lr_asymmetry); }),
    integer(4015, "COMPQSt", kBs412, "Composite clipping - Allow L-R asymmetry - Extra steps",
            {"Extra steps (more CPU)|%d"}, 0, 6, 50,
            [](E& e) { return field_of(e.settings.clipper.composite_asymmetry_extra_steps); }),
    real(4017, "COMPQLvl", kBs412, "Composite clipping - Allow L-R asymmetry - Maximum level",
         {"Maximum asymmetry|%.0f%%"}, percent(0.0, 1.0, 2.0, 0),
         [](E& e) { return field_of(e.settings.clipper.composite_asymmetry_max_level); }),
    label(11028, "Multipath Stereo Phase Difference Remover"),
    switch_item(
        4001, "MPImagEn", kBs412, "Multipath Stereo Enabled", {"Multipath Stereo enabled|%s"},
        [](E& e) { return field_of(e.settings.spectral_stereo[2].image_enabled); }, kFlagByte),
    switch_item(4002, "MPImDiff", kBs412, "Multipath Stereo Difference",
                {"Multipath Stereo Difference|%s", "Difference|%s"},
                [](E& e) { return field_of(e.settings.spectral_stereo[2].difference); }),
    real(4003, "MpImagF1", kBs412, "Normal phase difference below",
         {"Normal phase difference below|%.0f Hz", "Normal phase diff below|%.0f Hz", "Normal below|%.0f Hz"},
         plain(0.0, 24000.0, 3840000.0, 0),
         [](E& e) { return field_of(e.settings.spectral_stereo[2].full_phase_below_hz); }),
    real(4004, "MpImagF1", kBs412, "No phase difference above",
         {"No phase difference above|%.0f Hz", "No phase diff below|%.0f Hz", "None below|%.0f Hz"},
         plain(0.0, 24000.0, 3840000.0, 0),
         [](E& e) { return field_of(e.settings.spectral_stereo[2].no_phase_above_hz); }),
};

// --- Group "AM Transmitter" with the DC switch ----------------------------------

// The captions of item 2788 hold the micro sign as the single byte 0xB5.
constexpr Row kAmRows[] = {
    group(10525, 1, {"AM Transmitter"}),
    label(10524, "AM Transmitter"),
    switch_item(
        2787, "AmOn", kAm, "AM Enabled", {"AM Transmitter|%s"},
        [](E& e) { return field_of(e.settings.am_transmitter.am_enabled); }, kFlagByte),
    switch_item(2862, "AmLowPEn", kAm, "AM lowpass enabled", {"Lowpass|%s"},
                [](E& e) { return field_of(e.settings.output_filter.filters[0].am_lowpass_enabled); }),
    real(2863, "AmLowP", kAm, "AM lowpass frequency", {"Lowpass frequency|%.0f Hz", "Lowpass|%.0f Hz"},
         plain(0.0, 15000.0, 3840000.0, 0),
         [](E& e) { return field_of(e.settings.output_filter.filters[0].am_lowpass_frequency); }),
    label(10645, "AM Pre-emphasis"),
    switch_item(2788, "AmPreemp", kAm, "AM modified 75us Pre-emphasis",
                {"NRSC Modified 75 \xB5s AM Standard Preemphasis (US)|%s",
                 "NRSC 75 \xB5s AM Standard Preemphasis (US)|%s", "NRSC AM Preemphasis (US)|%s"},
                [](E& e) { return field_of(e.settings.am_transmitter.modified_75us_pre_emphasis); }),
    switch_item(2789, "AmPreOut", kAm, "Pre-emphasized AM output", {"Pre-emphasize output|%s"},
                [](E& e) { return field_of(e.settings.am_transmitter.pre_emphasized_output); }),
    label(10662, "AM Stereo"),
    switch_item(2791, "AmStereo", kAm, "AM mono output", {"AM Downmix to mono|%s", "AM Mono|%s"},
                [](E& e) { return field_of(e.settings.am_transmitter.mono_output); }),
    switch_item(2792, "AmStereo", kAm, "AM Stereo C-QUAM",
                {"AM Stereo (C-QUAM) clipping/limiting|%s", "AM Stereo (C-QUAM)|%s", "AM Stereo|%s"},
                [](E& e) { return field_of(e.settings.am_transmitter.cquam_stereo); }),
    separator(),
    label(10644, "AM asymmetry"),
    switch_item(2171, "AmAsymOn", kAm, "Asymmetry Enabled",
                {"AM asymmetric limiting and clipping|%s", "AM asymmetric lim/clip|%s", "AM asymmetric|%s"},
                [](E& e) { return field_of(e.settings.am_transmitter.asymmetry_enabled); }),
    choice(2172, "AmAsymDr", kAm, "Asymmetry Direction", {"Allow bigger peaks to|%s", "Bigger peaks to|%s", "To|%s"},
           kAsymmetryDirectionRows, count_of(kAsymmetryDirectionRows), 2,
           [](E& e) { return field_of(e.settings.am_transmitter.asymmetry_direction); }),
    real(2173, "AmAsymSt", kAm, "Asymmetry Strength", {"Asymmetry Strength|%.0f %%"}, percent(1.0, 2.0, 3.0, 0),
         [](E& e) { return field_of(e.settings.am_transmitter.asymmetry_strength); }),
    scaled(
        2786, "AmAsymHd", kAm, "Volume reduction for asymmetry headroom",
        {"Volume reduction for asymmetry headroom|%+.1f dB (%.0f%%)", "Asymmetry headroom|%+.1f dB (%.0f%%)"},
        percent(0.5, 1.0, 1.0, 0), [](E& e) { return field_of(e.settings.am_transmitter.headroom_volume_reduction); },
        kDeprecated),
    switch_item(2790, "AmAsymFM", kAm, "Asymmetry also for FM",
                {"Use asymmetry settings also for FM (Experimental)|%s",
                 "Use asymmetry settings for FM (Experimental)|%s", "Also for FM (Experimental)|%s"},
                [](E& e) { return field_of(e.configuration.asymmetry_also_for_fm); }),
    label(10129, "DC offset"),
    switch_item(262, "LdBsDc", kCommon, "Extra loudness - Forcibly remove DC component caused by Loudness",
                {"Forcibly remove DC caused by Advanced Clipper (reduces quality)|%s",
                 "Forcibly remove DC caused by Adv. Clipper|%s", "Remove DC|%s"},
                [](E& e) { return field_of(e.engine_settings.remove_loudness_dc); }),
};

}  // namespace

// Sends the tables through whatever interpreter the caller supplies, so the mode of the pass is
// decided outside and the order is written down once. Unlike the tables it is not in the unnamed
// namespace and can be called from other source files. The rows are constant and hold no engine:
// their accessors are lambdas without captures that take the engine as an argument, so it has to
// be handed along with each row. No result is returned, and the walk does not stop early by
// itself.
void walk_configuration_rows(definitions::RowInterpreter& interpreter, AudioEngine& engine) {
  // The tables have different lengths and therefore different array types; the explicit span gives
  // them one type so that a braced list can hold them. The spans own nothing, which is fine
  // because the tables have static storage. A new table must be entered here or its rows are not
  // walked. Place matters too: kPasswordRows and kAffinityItemRows have no group row of their own
  // and continue the group opened by the table before them, and the FM table brings the marker
  // that opens the audio part.
  for (const std::span<const Row> rows :
       {std::span<const Row>(kWindowRows), std::span<const Row>(kConfigurationRows), std::span<const Row>(kPasswordRows),
        std::span<const Row>(kCpuRows), std::span<const Row>(kAffinityItemRows), std::span<const Row>(kPluginRows),
        std::span<const Row>(kSchedulerRows), std::span<const Row>(kWebRows), std::span<const Row>(kFmRows),
        std::span<const Row>(kRdsRows), std::span<const Row>(kUecpRows), std::span<const Row>(kScaRows),
        std::span<const Row>(kBs412Rows), std::span<const Row>(kMaskRows), std::span<const Row>(kCompositeRows),
        std::span<const Row>(kAmRows)}) {
    // Rows are handed on without a filter, including those tied to an edition. Items 232 and 233
    // occur twice in the plug-in table, once with kWinampEdition and once with kVstEdition, so the
    // choice between them falls behind this call. One row is not always one item: the alternative
    // frequencies row stands for the 25 items 127 to 151, so do not work out positions by counting
    // rows. References may also point ahead, as 10256 does in the FM table, since its own row
    // comes later with BS412.
    for (const Row& row : rows) declare_configuration_row(interpreter, engine, row);
  }
}

}  // namespace configuration_items

// Declares the whole configuration list in this registry in one pass: it restarts the position,
// builds an interpreter on the registry and lets the walker feed it the tables. The position is
// taken by reference and whatever the caller had in it is discarded. The unnamed integer is
// ignored, and list_state is neither read nor written, so a caller finds it unchanged afterwards.
// Both remain part of the signature that callers have to match.
void ParameterRegistry::define_configuration_parameters(AudioEngine& engine, int32_t& position, int32_t,
                                                        int32_t& list_state) {
  // The state word is the caller's (-1); it only ever chose layout widths.
  (void)list_state;
  // The configuration list begins at position 0, whatever was declared before. This has to come
  // before the interpreter is built, because the position is one of its constructor arguments and
  // the first row, the window position X, is meant to take the first place. Leaving it out would
  // start the list at whatever number the caller passed in.
  position = 0;
  // The interpreter is tied to this registry, to the position set above and to the configuration
  // layout, and kDeclare selects the declaring pass. It is a local object that lives just for this
  // call, so nothing may keep a pointer to it after the function returns. The layout belongs to
  // this list: the row tables and the layout have to be changed together if the structure of the
  // list changes.
  definitions::RowInterpreter interpreter(*this, position, definitions::RowInterpreter::Mode::kDeclare,
                                          configuration_items::configuration_layout());
  // The engine enters here and not in the constructor, because the accessors in the rows need it
  // to find their fields, for example configuration.quality for item 264. Rows with a null
  // accessor, such as 527, 528 and 161, have no such field and depend on their flags or on a fixed
  // value. The function ends right after the walk, without a step of its own to check or complete
  // the list.
  configuration_items::walk_configuration_rows(interpreter, engine);
}

}  // namespace kalvora
