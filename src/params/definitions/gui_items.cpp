// The items of the graphical edition: the button bar, the level panels, the
// module panels, the status bar and the message boxes. In this program they
// are registry entries only: they lie after the settings scopes, so no file
// holds them, and the list passes walk their positions in this order.

#include <iterator>
#include <span>
#include <string>

#include "engine/audio_engine.h"
#include "params/definitions/gui_item_rows.h"
#include "params/parameter_registry.h"
#include "stage/assertion_log.h"

namespace kalvora {
namespace gui_items {
namespace {

using configuration_items::field_of;
using E = AudioEngine;

// Passed as group number to labels in most of the panels below. The level labels give it for both
// group_a and group_b, while the module labels mostly pair it as group_b with a group of their
// own, as "PhR" does with 10231.
constexpr int32_t kProcessingGroup = 10707;

// The three one-entry lists go to the menu() calls for 10375, 10376 and 10422. A Row keeps only a
// pointer to its list, so these arrays have to stay at namespace scope, where they outlive the
// constant tables that point at them.
constexpr ListRow kAboutRows[] = {{0, "0", "About"}};
constexpr ListRow kHelpRows[] = {{0, "0", "Help"}};
constexpr ListRow kDownloadRows[] = {{0, "0", "Download"}};

// Like the other helpers, this names only the fields it needs. C++20 wants designators in the
// order in which Row declares its members, and a member left out keeps Row's own default, so a new
// field must be slotted in at its declared place rather than appended. Groups are built as
// kHidden.
constexpr Row group(int32_t id, const char* caption) {
  return {.kind = Kind::kGroup, .id = id, .caption = caption, .shown = Shown::kHidden};
}
// A separator sets no id, so it can be told apart only by its kind and its place in the table.
// Adding or dropping one therefore shifts what follows it in both walks at the end of this
// namespace.
constexpr Row separator(Shown shown = Shown::kAsBuilt) { return {.kind = Kind::kSeparator, .shown = shown}; }
// The two group numbers default to -1, as for the plain "Input & Output" labels. Module labels
// pass two, which may be equal: "Clip" gives 10236 twice, the id of the Advanced Clipper group row
// in limiting_rows.cpp.
constexpr Row label(int32_t id, const char* caption, int32_t group_a = -1, int32_t group_b = -1,
                    Shown shown = Shown::kAsBuilt) {
  return {.kind = Kind::kLabel, .id = id, .caption = caption, .group_a = group_a, .group_b = group_b, .shown = shown};
}
// Points at an item that another row builds, so it carries the target's id and no caption. An
// interval_source of 0 is the ordinary case; references to 10251 pass kFmOutputWaveform there,
// which ties them to that display's interval instead of to their own id.
constexpr Row reference(int32_t id, Shown shown = Shown::kAsBuilt, int32_t interval_source = 0) {
  return {.kind = Kind::kReference, .id = id, .shown = shown, .interval_source = interval_source};
}
// Packs a run of references into one table row, with the first id in `id` and the length in
// `count`. references(10333, 7) is thus one Row for seven references, so the number of table rows
// is not the number of items and can't be used to work out a registry position.
constexpr Row references(int32_t first, int32_t count, Shown shown = Shown::kAsBuilt) {
  return {.kind = Kind::kReferenceRun, .id = first, .count = count, .shown = shown};
}
// The table holds only the first id and which band count applies; the number of bands is not
// written here. Like a run of references, one such row can stand for many items.
constexpr Row band_loop(int32_t first, BandCount band) { return {.kind = Kind::kBandLoop, .id = first, .band = band}; }
// The meter label is stored in `name`, not in `caption`, and value_a is fixed at -30 for all level
// meters. The callers pass mode 1 with "IN " and mode 2 with "OUT"; the trailing blank keeps both
// labels three characters long.
constexpr Row level_meter(int32_t id, const char* meter_label, int32_t mode) {
  return {.kind = Kind::kLevelMeter, .id = id, .value_a = -30.0f, .mode = mode, .name = meter_label};
}
// The order of a and b is kept as given and is not sorted: the callers pass pairs such as 30 and
// 0, -18 and 0, or 16 and 4, and the Clip panel even passes 0 twice for 10688. Code that uses the
// pair can't take the first as the smaller one.
constexpr Row scale(int32_t id, float a, float b, bool flag, Shown shown = Shown::kAsBuilt) {
  return {.kind = Kind::kMeterScale, .id = id, .value_a = a, .value_b = b, .flag = flag, .shown = shown};
}
// `largest`: the bar shows the largest reading since the last redraw.
constexpr Row bar_meter(int32_t id, float value, bool largest, int32_t mode, Shown shown = Shown::kAsBuilt) {
  // `largest` lands in the general `flag` member, the same one that scale() fills from its own
  // `flag` argument. What the member means therefore depends on the row's kind.
  return {.kind = Kind::kBarMeter, .id = id, .value_a = value, .mode = mode, .flag = largest, .shown = shown};
}
// Only buttons with a fixed list pass `rows`, and these give -1 as area. Reset, Load and Save pass
// no list and take areas 0 to 2, and the preset button, written out by hand in the button bar
// table, takes 3. A new button with an area needs a number outside 0 to 3.
constexpr Row menu(int32_t id, const char* caption, const char* caption2, const char* name, int32_t area,
                   const ListRow* rows = nullptr, Shown shown = Shown::kAsBuilt) {
  return {.kind = Kind::kMenuButton,
          .id = id,
          .caption = caption,
          .caption2 = caption2,
          .shown = shown,
          .name = name,
          .rows = rows,
          .area = area};
}
// A waveform names itself as its interval source, so waveform(10252) depends on its own interval.
// The reference to 10251 names 10252 as well and so follows the same display.
constexpr Row waveform(int32_t id) {
  return {.kind = Kind::kWaveform, .id = id, .shown = Shown::kAsBuilt, .interval_source = id};
}
// Sets nothing but kind and id, so visibility is left at Row's default, unlike the helpers that
// set kAsBuilt themselves. Panels 1A and 2A each end with one, under different ids.
constexpr Row spacer(int32_t id) { return {.kind = Kind::kPanelSpacer, .id = id}; }

// Enabled while the FM output waveform display's interval is long enough.
constexpr int32_t kFmOutputWaveform = 10252;

// --- Button bar and level panels ------------------------------------------

constexpr Row kButtonBarRows[] = {
    group(10361, "BUTTONS"),
    separator(),
    label(10362, ""),
    menu(10371, "RESET|%s", nullptr, "Reset", 0),
    menu(10372, "LOAD|%s", nullptr, "Load", 1),
    menu(10373, "SAVE|%s", nullptr, "Save", 2),
    {.kind = Kind::kPresetMenuButton, .id = 10374, .caption = "PRESET|%s", .name = "Preset", .area = 3},
    separator(),
    label(10363, ""),
    menu(10375, "ABOUT|%s", nullptr, "About", -1, kAboutRows),
    menu(10376, "HELP|%s", "?|%s", "Help", -1, kHelpRows),
    menu(10422, "Download|%s", "?|%s", "Download", -1, kDownloadRows, Shown::kInvisible),
    reference(237),
};

// Opens two groups in a row, 10340 and then 10343, before any content. The level meters 10301 and
// 10320 are built here and nowhere else in these tables; the horizontal, vertical and level panels
// only refer to them, so taking one out here leaves those references without the row that builds
// it. Item 10034, referred to near the end, is the meter row of kAdvancedClipper in
// limiting_rows.cpp.
constexpr Row kBottom1aRows[] = {
    group(10340, "BOTTOM 1"),
    group(10343, "BOTTOM 1A"),
    {.kind = Kind::kBandCountItem, .id = 10482},
    separator(),
    label(10330, "Levels", kProcessingGroup, kProcessingGroup),
    level_meter(10301, "IN ", 1),
    level_meter(10320, "OUT", 2),
    separator(),
    reference(10262),
    band_loop(10865, BandCount::kDynamics),
    reference(10635),
    reference(10641),
    reference(10035),
    reference(10036),
    reference(10037),
    reference(10273),
    reference(10674),
    references(10024, 10, Shown::kMultiband),
    band_loop(10464, BandCount::kMultiband),
    band_loop(10806, BandCount::kMultiband2),
    reference(10034),
    spacer(10350),
};

// Builds the two waveform displays 10327 and 10252 that the later panels show by reference. 10251
// comes after 10252 and takes its interval from it, so the two ids belong together when either is
// changed.
constexpr Row kBottom1bRows[] = {
    group(10344, "BOTTOM 1B"),
    separator(),
    label(10324, "Input & Output"),
    reference(2612),
    waveform(10327),
    waveform(10252),
    reference(10251, Shown::kAsBuilt, kFmOutputWaveform),
    reference(10256),
};

// The horizontal form of the panel above, with the levels put in front. It builds no meter or
// waveform of its own: apart from the group, the separator and the two labels, the rows are
// references, so a change to a display is made where it is built.
constexpr Row kBottom1bHorizontalRows[] = {
    group(10345, "BOTTOM 1BHOR"),
    separator(),
    label(10332, "Levels", kProcessingGroup, kProcessingGroup),
    reference(10301),
    reference(10320),
    label(10325, "Input & Output"),
    reference(2612),
    reference(10327),
    reference(10252),
    reference(10251, Shown::kAsBuilt, kFmOutputWaveform),
    reference(10256),
};

// The vertical form can show the levels in two ways. The rows marked kMeters give the meters 10301
// and 10320 with scale 10622, and those marked kBar give the single bar 10631 with scale 10632;
// the label above them serves both. The bar is first built as kInvisible and then shown through a
// reference to the same id, so the two rows form a pair and the building row comes first.
constexpr Row kBottom1bVerticalRows[] = {
    group(10346, "BOTTOM 1BVER"),
    separator(),
    label(10331, "Levels", kProcessingGroup, kProcessingGroup, Shown::kBarOrMeters),
    reference(10301, Shown::kMeters),
    reference(10320, Shown::kMeters),
    scale(10622, 30.0f, 0.0f, false, Shown::kMeters),
    bar_meter(10631, 18.0f, true, 21, Shown::kInvisible),
    reference(10631, Shown::kBar),
    scale(10632, -18.0f, 0.0f, false, Shown::kBar),
    separator(),
    label(10326, "Input & Output"),
    reference(2612),
    separator(),
    reference(10327),
    reference(10252),
    separator(),
    label(10838, "MPX"),
    reference(10251, Shown::kAsBuilt, kFmOutputWaveform),
    reference(10256),
};

// Has level meters of its own, 10300 and 10319, with the same labels and modes as 10301 and 10320
// in panel 1A. They are separate items, so a change to one pair does not reach the other. The
// waveforms, by contrast, are shared with panel 1B through references.
constexpr Row kBottom2aRows[] = {
    group(10341, "BOTTOM 2"),
    group(10347, "BOTTOM 2A"),
    separator(),
    label(10329, "Input & Output", kProcessingGroup, kProcessingGroup),
    level_meter(10300, "IN ", 1),
    level_meter(10319, "OUT", 2),
    separator(),
    reference(2612),
    reference(10327),
    reference(10252),
    reference(10251, Shown::kAsBuilt, kFmOutputWaveform),
    reference(10256),
    spacer(10349),
};

// --- Module panels ------------------------------------------------------------

constexpr Row kModulePanelRows[] = {
    group(10348, "BOTTOM 2B"),
    label(10358, "DC", 10194, 10177),
    reference(10262),
    // Noise gate
    separator(),
    label(10328, "Noise gate", 10206, 10177),
    references(10333, 7),
    scale(10614, 18.0f, 0.0f, false),
    separator(),
    bar_meter(10323, 12.0f, false, 6),
    // Razediz Uvazaduv
    separator(),
    label(10596, "Razediz Uvazaduv", 10555, kProcessingGroup),
    band_loop(10865, BandCount::kDynamics),
    // Phase rotator
    separator(),
    label(10351, "PhR", 10231, kProcessingGroup),
    reference(10253),
    reference(1895),
    // AGC
    separator(),
    label(10356, "AGC", 10212, kProcessingGroup),
    reference(10635),
    reference(10641),
    scale(10615, 36.0f, 0.0f, true),
    reference(10035),
    reference(10036),
    reference(10037),
    reference(10456, Shown::kTargetShown),
    reference(10849, Shown::kTargetShown),
    scale(10616, 24.0f, 0.0f, false),
    separator(),
    reference(10038),
    // Stereo
    separator(),
    label(10360, "Stereo", 10218, kProcessingGroup),
    reference(10254),
    separator(),
    reference(10273),
    reference(10274),
    reference(10275),
    reference(10674),
    // Duro Zizi
    separator(),
    label(10892, "TB", 10880, kProcessingGroup),
    reference(10890),
    reference(10891),
    // The old multiband compressor, while no band count is set
    separator(Shown::kMultiband),
    label(10359, "Multiband", 10223, kProcessingGroup, Shown::kMultiband),
    references(10024, 10, Shown::kMultiband),
    scale(10617, 18.0f, 0.0f, false, Shown::kMultiband),
    // The multiband compressor with a band count
    separator(Shown::kNotMultiband),
    label(10478, "Multiband", 10461, kProcessingGroup, Shown::kNotMultiband),
    band_loop(10464, BandCount::kMultiband),
    scale(10618, 24.0f, 0.0f, false, Shown::kNotMultiband),
    // The second multiband compressor
    separator(),
    label(10826, "ZA2", 10781, kProcessingGroup),
    band_loop(10806, BandCount::kMultiband2),
    scale(10827, 24.0f, 0.0f, false, Shown::kNotMultiband),
    // Bass boost
    separator(),
    label(10357, "BB", 10229, kProcessingGroup),
    reference(10261),
    // Single-band compressors: the variant is chosen before the first label.
    separator(),
    {.kind = Kind::kSinglebandChoice},
    label(10352, "SB", 10233, kProcessingGroup, Shown::kVariant1),
    reference(10279, Shown::kVariant1),
    scale(10619, 12.0f, 0.0f, false, Shown::kVariant1),
    label(10451, "SB", 10442, kProcessingGroup, Shown::kVariant2Or3),
    reference(10446, Shown::kVariant2),
    reference(10763, Shown::kVariant3),
    scale(10620, 24.0f, 0.0f, false, Shown::kVariant2Or3),
    // Clip
    separator(),
    label(10353, "Clip", 10236, 10236),
    reference(10034),
    scale(10621, 12.0f, 0.0f, true),
    reference(10277),
    reference(10276),
    scale(10688, 0.0f, 0.0f, true),
    {.kind = Kind::kSwitch, .id = 10689},
    // FM, shown by the enable rules while 10689 is on
    separator(Shown::kFmPanel),
    label(10683, "FM", 10245, 10245, Shown::kFmPanel),
    bar_meter(10685, 16.0f, true, 21, Shown::kInvisible),
    reference(10685, Shown::kFmPanel),
    scale(10684, 16.0f, 4.0f, true, Shown::kFmPanel),
    bar_meter(10686, 16.0f, true, 24, Shown::kInvisible),
    reference(10686, Shown::kFmPanel),
    bar_meter(10687, 16.0f, true, 24, Shown::kInvisible),
    reference(10687, Shown::kFmPanel),
    // Level panel
    group(10837, "BOTTOM3"),
    separator(),
    label(10835, "Levels", kProcessingGroup, kProcessingGroup),
    reference(10301),
    reference(10320),
    scale(10836, 30.0f, 0.0f, false),
};

// --- Status bar -------------------------------------------------------------------

constexpr Row kStatusBarRows[] = {
    group(10408, "STATUS BAR"),
    separator(),
    label(10417, ""),
    {.kind = Kind::kNumberText, .id = 10421, .caption = "%d"},
    {.kind = Kind::kPlainText, .id = 10666, .caption = ""},
    {.kind = Kind::kRangeText, .id = 10419, .caption = "%d-%d Hz"},
    {.kind = Kind::kNameText, .id = 10420, .caption = "%s"},
    {.kind = Kind::kPlainText, .id = 10424, .caption = "NO"},
    {.kind = Kind::kPlainText, .id = 10423, .caption = "FM"},
    {.kind = Kind::kStatusText, .id = 10418, .caption = "%s|", .shown = Shown::kInvisible},
};

// --- Message texts (Windows-1252; "\n" breaks lines) ------------------------------

constexpr char kText10648[] =
    "AN EXCEPTION OCCURRED IN KALVORA. EXCEPTION INFO WILL BE WRITTEN IN PLACE OF THIS TEXT, SO IT "
    "MUST BE LONG ENOUGH.";
// Has no switch: its row gives 0 as switch number and a null function, so no stored setting
// supplies a starting choice for this box.
constexpr char kText10706[] =
    "PNR Noise & Hum is disabled because the current processing settings differ from those used when "
    "the PNR data was collected and analysed. Restore the previous settings (Latency, Quality, "
    "number of channels) or re-run the analysis.";
constexpr char kText10758[] =
    "The new 'Smooth Slope' setting in Advanced Clipper -> Distortion which was introduced in "
    "version 7.60 has been automatically enabled. This gives a much warmer sound with better "
    "bass.\n\nIn some very rare combinations of settings this can cause the sound to loose too much "
    "highs. If that occurs either disable Smooth Slope or change the bass clipping settings to make "
    "room for the highs again.\n\nTo access the Smooth Slope settings, the GUI Operating Mode (under "
    "Configuration) must be set to Extreme Tweaker.";
constexpr char kText10698[] =
    "If possible, use ASIO for sound card input and output. This avoids many problems and reduces "
    "the latency a lot.\n\nWindows Vista, 7 and 8: If you don't use ASIO, make sure that the sample "
    "rate of the sound card configured in Windows matches that in Kalvora, or you'll get resampling "
    "artifacts from Windows' built-in (and not very good) resampler. This may also cause the stereo "
    "and RDS encoder to not work well. See:\nControl Panel\n  -> Hardware and Sound\n    -> Sound\n  "
    "    -> Manage audio devices\n        -> (Device)\n          -> Advanced.";
// Works as reserved room as well as text, like the exception text above. The two are the only
// messages whose row has a number other than 0 right after the text, 840 there and 793 here, so
// keep those numbers in mind when either text is edited.
constexpr char kText10668[] =
    "A SOUND CARD ERROR OCCURRED. ERROR INFO WILL BE WRITTEN HERE, THIS TEXT MUST BE LONG ENOUGH FOR "
    "IT TO FIT IN (130 * 5 CARDS AT THIS MOMENT)";
constexpr char kText10431[] =
    "Turning multicore processing off will reduce the performance, and may cause the sound to "
    "stutter.\n\nYou should only turn it off if you have a good reason for it!";
constexpr char kText10429[] =
    "Pre-emphasis is needed for FM broadcasts, but it reduces the audio quality.\n\nIf you don't use "
    "an FM transmitter, turn FM processing off to get brighter highs.";
// The delays are the sample counts divided by a rate of 44100 Hz: 4096 / 44100 = 0.093 seconds and
// 512 / 44100 = 0.012 seconds. At another rate the same sample counts give other times, so the
// figures have to be worked out again if that rate is not the one meant.
constexpr char kText10430[] =
    "Lowering the latency reduces the audio quality.\nOnly lower the latency if you need a smaller "
    "audio delay.\n\n- Latency 4096 samples: Best quality, delay 0.093 seconds\n- Latency 2048 "
    "samples: Slightly reduced quality, delay 0.046 seconds\n- Latency 1024 samples: Clearly reduced "
    "quality, delay 0.023 seconds\n- Latency   512 samples: Bad quality, delay 0.012 seconds";
// One of two texts for message id 10428. This one belongs to the row that ends in 1, and
// kText10428SoundCard to the row that ends in 2.
constexpr char kText10428[] =
    "FM Transmitter synchronization should only be used if you are feeding FM transmitters with "
    "streaming audio. It slightly speeds up or slows down the playback speed to keep the average "
    "buffer filling (hence the delay) very constant. This ensures that the sound card buffer doesn't "
    "starve or overflow, and if you use the same settings for multiple transmitters, when "
    "synchronization is reached RDS AF switches will be unnoticeable.\n\nIf you use this when "
    "playing audio from a file, which always arrives at maximum speed, it will just continue to "
    "speed up in an attempt to get the buffer less full.";
// Shares not only the id 10428 but also switch 541 and the live field no_fm_sync_warning with the
// transmitter text. Both boxes thus start from the same stored choice, and changing it for one
// changes it for the other.
constexpr char kText10428SoundCard[] =
    "Sound card synchronization should only be used if you are using a different sound card for "
    "input than for output. It slightly speeds up or slows down the speed of the input signal to "
    "match the output sample rate. This ensures that the sound card output buffer doesn't starve or "
    "overflow after a while.\n\nWarning: This only synchronizes the input to ONE of the outputs, so "
    "you could still have issues if you use different sound cards for different outputs. If "
    "synchronizes to FM output if that's enabled, otherwise it synchronizes to Normal output. Does "
    "not work with ASIO outputs!";
constexpr char kText10434[] =
    "FM Calibration has been superseded by FM Tilt calibration in the main FM sound card section. "
    "Using FM Calibration should not be necessary unless there are problems in the signal path (bad "
    "sound card, bad link to transmitter, bad transmitter).\n\nYou need reliable measurement "
    "equipment to measure FM signal deviation!\nThe Volume setting in the main FM sound card "
    "settings should be set such that the deviation of the signal is as close as possible to 75 kHz "
    "(it's best to test this with a tone around 400 Hz). You can use a lower level if you need to "
    "adjust a transmitter that may have listeners, the beep tones generated in the next steps will "
    "be loud!\n\n1. Tick the 'Vol test' checkbox for each frequency and adjust the volume so the "
    "measured deviation of the FM signal is the same (75 kHz) for each frequency.\n\n2. Tick the "
    "'Phase test' checkbox of the 19 kHz pilot tone and adjust it so that you hear as little audio "
    "as possible on a good quality FM receiver.\n\n3. Now tick each 'Phase test' check box and "
    "adjust the phase until you hear silence on the left channel on a good quality FM receiver. You "
    "may need to *very* slightly adjust the volume levels as well, but they should still have the "
    "correct amount of deviation. Start at 640 Hz and go up from there to 10 kHz, then adjust the "
    "lower frequencies from 320 Hz downwards. Finally adjust the high frequencies.\n\nWARNING: The "
    "adjustments in steps 2 and 3 may cause spikes in the signal that is broadcast. There is "
    "currently no reliable way to determine whether the corrections match the exact behavior of the "
    "path between Kalvora and the transmitter output. Normally you should only need to make very "
    "small adjustments, and then the problem is also small, but if you need large phase adjustments "
    "it's probably a good idea to check the equipment first.\n\nAdjustments at low frequencies can "
    "cause artifacts, and should be avoided whenever possible (use FM Tilt Correction in the main FM "
    "sound card window for those). Also, this filter causes additional latency.\n\nWhen finished, "
    "use the 3 test modes to check that you receive silence on the right channel in each of these "
    "test modes. You can also try this before performing the calibrations, there should be a clear "
    "improvement in stereo separation.";
// Letters outside ASCII are written as single Windows-1252 bytes, so typing them directly in a
// UTF-8 source would give two bytes each. A hex escape in C++ takes in every hex digit that
// follows, which is why two literals are split: in "m\xF6" "chten" the c, and in "\xFC" "ber" the
// b and e, would otherwise be read as part of the number. No split is needed in "gr\xFCn", as n is
// not a hex digit. The box title for this message is split for the same reason.
constexpr char kText10432[] =
    "ITU-R.BS412 is a mandatory standard for FM broadcasts in some European countries.\n\nThe "
    "Kalvora BS412 limiter works best if the audio that is fed to it is already very constant in "
    "level. So avoid filters like Bass Boost and extreme equalizer settings in Multiband.\n\nBS412 "
    "allows 3 dB louder stereo sounds than mono sounds, so you might want to enable or increase "
    "Stereo Boost. The AGC is aware of this and acts slightly differently when BS412 is "
    "enabled.\n\nAdjust the BS412 input level slider such that the black line (BS412 output level "
    "over 60 seconds) stays close to 0 dB, but the red and green/pink line should not drop too far "
    "either (the closer they stay to 0 dB, the more constant the sound is). As a rule of thumb, "
    "green/pink line drops below -2 dB should be rare.\n\n\n\n\n\nITU-R.BS412 ist in einigen "
    "europ\xE4ischen L\xE4ndern verpflichted f\xFCr FM Ausstrahlungen.\n\nDie Kalvora BS412 "
    "Begrenzer funktioniert am besten, wenn die zugef\xFChrte Audio schon sehr konstant in Pegel "
    "ist. Also vermeiden Sie bitte Filter wie Bass Boost und extreme Equalizer-Einstellungen in "
    "Multiband.\n\nBS412 erlaubt 3 dB lautere stereo Sounds als mono Sounds (die AGC beachtet "
    "dieses!), also viellecht m\xF6"
    "chten Sie Stereo Boost ativieren oder verst\xE4rken.\n\nPassen "
    "Sie den BS412 Eingangspegel ('input level') an, so dass die schwarze Linie (BS412 Ausgangspegel "
    "\xFC"
    "ber 60 Sekunden) nahe zu 0 dB bleibt, aber die rote und gr\xFCn/rosa Linie sollte nicht "
    "zu weit fallen (je n\xE4her zu 0 dB sie bleiben, desto mehr konstant der Sound ist). Als "
    "Faustregel gilt, die gr\xFCn/rosa Linie sollte selten unter -2 dB fallen.";
constexpr char kText10433[] =
    "Remote web access is currently experimental. Most importantly, no access protection has been "
    "implemented yet. So, unless the network is protected otherwise, *anyone* can access and modify "
    "Kalvora settings when remote access is enabled.";
constexpr char kText10520[] =
    "For best audio quality on FM, enable the Composite Clipper!\n\nNotes:\n- It uses more "
    "processing power\n\nGo to Configuration -> FM Transmitter -> Composite to configure it.";
constexpr char kText10669[] =
    "Translations are provided by Kalvora users.\nWe cannot guarrantee that they are "
    "accurate.\n\nPlease contact us if you find any problems.\nYou can also look for updated "
    "translations in our forum, or upload your own improved translations there.";
constexpr char kText10894[] =
    "If you de-emphasize the output from Kalvora and use another device for pre-emphasis, chances "
    "are that the pre-emphasis of that device is not phase linear. Usually a 1st order Butterworth "
    "filter is used. Enabling 'Non-phase linear de-emphasis' matches the behavior of this filter, "
    "which gives far better peak control.\n\nBe aware that this can cause peaks in the de-emphasized "
    "signal, so you need to give the signal some headroom.";
constexpr char kText11003[] =
    "Polar Stereo is an old stereo standard that is still in use in some Eastern European countries, "
    "on FM stations on the OIRT band (64-73 MHz). YOU PROBABLY DON'T WANT THIS.";
// This and the next texts up to the close warning ask for a yes or no, and their rows set the
// first of the three closing flags to false, where the plain notices set it to true. A notice
// turned into a question, or the reverse, needs its row changed with it.
constexpr char kText10501[] =
    "You have changed the number of bands for the multiband compressor.\n\nDo you want to load the "
    "default band frequencies for the new number of bands? If you choose yes, you will loose the "
    "currently selected frequencies.";
// Differs from the text for 10501 only in naming the second compressor, but has its own switch,
// 3708 instead of 1883, so the stored choice for one question leaves the other alone.
constexpr char kText10830[] =
    "You have changed the number of bands for the 2nd multiband compressor.\n\nDo you want to load "
    "the default band frequencies for the new number of bands? If you choose yes, you will loose the "
    "currently selected frequencies.";
constexpr char kText10597[] =
    "You have changed the number of bands for Razediz Uvazaduv.\n\nDo you want to load the default "
    "band frequencies for the new number of bands? If you choose yes, you will loose the currently "
    "selected frequencies.";
// Yes here means going back to Expert mode, not confirming the mode just chosen. Code that acts on
// the answer, or a rewording of the question, has to keep that direction.
constexpr char kText10680[] =
    "You have just set the user interface mode to Extreme Tweaker. Extreme Tweaker contains extra "
    "settings that (almost) no-one should ever need; they are mainly there for testing "
    "purposes.\n\nDo you want to switch to Expert mode instead?";
// The only message whose row sets the last of the three closing flags. As in the other questions,
// the first two are false.
constexpr char kText10609[] = "Do you really want to close Kalvora? If you choose YES, processing will stop!";
// RDS sits on a 57 kHz subcarrier, and a sampled signal can only hold frequencies below half its
// rate. At 96 kHz the limit is 48 kHz, which is too low; at 176.4 kHz it is 88.2 kHz, which leaves
// room for the whole stereo and RDS signal.
constexpr char kText10887[] =
    "The current FM sound card output sample rate is too low to output a stereo coded signal with "
    "RDS. Please set the sample rate to 176.4 or 192 kHz.";
constexpr char kText10888[] =
    "When 'Ignore high frequencies' is enabled, the input waveform in the GUI doesn't show which "
    "samples are detected as being clipped.";

// The message boxes; a box with a switch starts with the switch's live value
// as its choice.
constexpr MessageRow kMessages[] = {
    {10648, "EXCEPTION!", kText10648, 840, 400, 300, 0, nullptr, true, false, false},
    {10706, "PNR Noise & Hum", kText10706, 0, 256, 140, 0, nullptr, true, false, false},
    {10758, "Preset upgrade warning: Advanced Clipper", kText10758, 0, 320, 220, 0, nullptr, true, false, false},
    {10698, "Sound card advise", kText10698, 0, 340, 280, 2859,
     [](E& e) { return field_of(e.configuration.interface_state.no_sound_card_warning); }, true, true, false},
    {10668, "Sound card error", kText10668, 793, 400, 150, 0, nullptr, true, false, false},
    {10431, "Performance warning", kText10431, 0, 350, 160, 417,
     [](E& e) { return field_of(e.configuration.interface_state.no_performance_warning); }, true, true, false},
    {10429, "FM processing warning", kText10429, 0, 286, 170, 497,
     [](E& e) { return field_of(e.configuration.interface_state.no_fm_quality_warning); }, true, true, false},
    {10430, "Low latency quality warning", kText10430, 0, 350, 196, 496,
     [](E& e) { return field_of(e.configuration.interface_state.no_low_latency_warning); }, true, true, false},
    {10428, "FM Transmitter Synchronization warning", kText10428, 0, 350, 256, 541,
     [](E& e) { return field_of(e.configuration.interface_state.no_fm_sync_warning); }, true, true, false, 1},
    {10428, "Sound card synchronization warning", kText10428SoundCard, 0, 350, 256, 541,
     [](E& e) { return field_of(e.configuration.interface_state.no_fm_sync_warning); }, true, true, false, 2},
    {10434, "FM Calibration info", kText10434, 0, 600, 420, 0, nullptr, true, false, false},
    {10432,
     "Important information about BS412 / Wichtige Informationen \xFC"
     "ber BS412",
     kText10432, 0, 640, 420, 498, [](E& e) { return field_of(e.configuration.interface_state.no_bs412_information); },
     true, true, false},
    {10433, "REMOTE INTERFACE WARNING", kText10433, 0, 256, 168, 0, nullptr, true, false, false},
    {10520, "Composite clipper", kText10520, 0, 350, 190, 2162,
     [](E& e) { return field_of(e.configuration.interface_state.no_composite_advice); }, true, true, false},
    {10669, "Translations", kText10669, 0, 240, 160, 0, nullptr, true, false, false},
    {10894, "Butterworth FM de-emphasis", kText10894, 0, 555, 176, 3945,
     [](E& e) { return field_of(e.configuration.interface_state.no_deemphasis_warning); }, true, true, false},
    {11003, "Important information about Polar Stereo", kText11003, 0, 320, 192, 3981,
     [](E& e) { return field_of(e.configuration.interface_state.no_polar_stereo_information); }, true, true, false},
    {10501, "Multiband compressor bands", kText10501, 0, 356, 136, 1883,
     [](E& e) { return field_of(e.configuration.interface_state.no_multiband_reset_question); }, false, false, false},
    {10830, "Multiband compressor bands", kText10830, 0, 356, 136, 3708,
     [](E& e) { return field_of(e.configuration.interface_state.no_multiband2_reset_question); }, false, false, false},
    {10597, "Razediz Uvazaduv bands", kText10597, 0, 356, 136, 2454,
     [](E& e) { return field_of(e.configuration.interface_state.no_dynamics_reset_question); }, false, false, false},
    {10680, "Extreme Tweaker mode", kText10680, 0, 340, 136, 2830,
     [](E& e) { return field_of(e.configuration.interface_state.no_mode_question); }, false, false, false},
    {10609, "Close warning", kText10609, 0, 400, 84, 2591,
     [](E& e) { return field_of(e.configuration.interface_state.no_close_warning); }, false, false, true},
    {10887, "Stereo/RDS encoder not working!", kText10887, 0, 227, 160, 3937,
     [](E& e) { return field_of(e.configuration.interface_state.no_sample_rate_warning); }, true, true, false},
    {10888, "Declipping not shown in GUI", kText10888, 0, 207, 160, 3938,
     [](E& e) { return field_of(e.configuration.interface_state.no_declipper_display_warning); }, true, true, false},
};

// The panels in list order; the messages follow them.
template <class Visit>
void for_each_panel(Visit&& visit) {
  // Each table is turned into a span so that one lambda with a fixed parameter type can take
  // arrays of different lengths. The button bar has to stay first: repeat_gui_rows compares the id
  // of its first row, 10361, with the registry before it walks on.
  visit(std::span<const Row>(kButtonBarRows));
  // The order of these calls is the order of the registry positions, as both define_gui_items and
  // repeat_gui_rows go through this function. A panel moved or added here moves in both at once,
  // so the two can't drift apart.
  visit(std::span<const Row>(kBottom1aRows));
  visit(std::span<const Row>(kBottom1bRows));
  visit(std::span<const Row>(kBottom1bHorizontalRows));
  visit(std::span<const Row>(kBottom1bVerticalRows));
  visit(std::span<const Row>(kBottom2aRows));
  // The longest table. Its single-band part holds rows for several variants side by side, such as
  // 10446 for kVariant2 and 10763 for kVariant3, and leans on the choice row before them. The FM
  // bars 10685, 10686 and 10687 follow the pattern of 10631: built as kInvisible, then shown by a
  // reference right after. The level panel at its end opens a new group, 10837, within the same
  // table.
  visit(std::span<const Row>(kModulePanelRows));
  // Last of the panels, so in define_gui_items the position it leaves behind is where the first
  // message box goes.
  visit(std::span<const Row>(kStatusBarRows));
}

}  // namespace

// Goes through the same tables as define_gui_items, but against a registry that is already filled,
// and checks row by row that the items are where the tables put them. It stops at the first
// mismatch and logs it. The message boxes are not part of this walk.
void repeat_gui_rows(ParameterRegistry& registry) {
  int32_t position = registry.list_begin(3);
  // The result may be null when nothing is stored at that position, so it is tested before its id
  // is read.
  const Parameter* first = registry.at(position);
  // A registry built from other lists (tests) has nothing at these places.
  if (first == nullptr || first->id() != kButtonBarRows[0].id) return;
  // One state for all panels, made before the walk and not reset between them. Some rows depend on
  // earlier ones, such as the single-band rows on the choice row, so the rows have to be passed in
  // table order with the same object.
  WalkState walk;
  // Lives outside the lambda and is captured by reference, because it has to keep its value from
  // one panel to the next.
  bool in_step = true;
  for_each_panel([&](std::span<const Row> rows) {
    for (const Row& row : rows) {
      // This return leaves only the lambda for the current panel. for_each_panel still calls it
      // for the panels that follow, and each of those calls ends here at its first row, so no item
      // is checked after a mismatch.
      if (!in_step) return;
      // Nothing else in this function changes `position`, so the call itself has to move it on. It
      // can't be a plain increment here, as a run or a band loop covers more than one item with a
      // single row.
      in_step = repeat_gui_row(registry, row, walk, position);
      // Reached with false only once, since the test at the top of the loop stops later rows. One
      // misplaced item would put those behind it out of place too, and this keeps the log to a
      // single entry that names the first.
      if (!in_step) {
        // The id is the table's, not that of the item found in the registry. For a run or a band
        // loop it is the first id of the row, and for a row without an id, such as a separator, it
        // is just Row's default and does not tell which one failed.
        const std::string message = "list walk: interface item " + std::to_string(row.id) + " out of place";
        log_assert_failure(false, message.c_str());
      }
    }
  });
}

}  // namespace gui_items

// Adds the items to the registry, starting at `position`, which the caller passes by reference and
// finds moved past the last message afterwards. The last parameter has no name because it is not
// used here.
void ParameterRegistry::define_gui_items(AudioEngine& engine, int32_t& position, int32_t) {
  using namespace gui_items;
  // Starts fresh here as it does in repeat_gui_rows, so that both walks begin from the same state
  // and pass through the same rows.
  WalkState walk;
  for_each_panel([&](std::span<const Row> rows) {
    // The place of a row in its table decides the registry position of its item. Inserting a row
    // therefore shifts the items behind it, including those of later panels and the messages.
    for (const Row& row : rows) declare_gui_row(*this, engine, row, walk, position);
  });
  // Messages are declared after the panels and need no WalkState, as no row depends on the one
  // before. In each row the switch number and the function go together: either 0 and nullptr, or a
  // number and a function that finds the live field. Filling in only one of them would break that
  // pairing.
  for (const MessageRow& message : kMessages) declare_message(*this, engine, message, position);
}

}  // namespace kalvora
