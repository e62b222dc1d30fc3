// Limiting and clipping: the final peak remover, lossy-output optimisation,
// the simple clipper and the advanced clipper with its pre-limiter, bass,
// highs, CPU, distortion-protection, sound and composite-mask groups.

#include <cmath>

#include "engine/audio_engine.h"
#include "params/definitions/bass_multiband_limiter_groups.h"
#include "params/definitions/bass_multiband_limiter_rows.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/bool_parameter.h"
#include "params/parameter_registry.h"

namespace kalvora::bass_multiband_limiter {

// Turns a level into decibels above unity gain, counted as 20 log10(1 + level). A level of 0 gives
// 0 dB, 0.5 gives about 3.52 dB and 1 gives about 6.02 dB. This is the same reading that the "Base
// level" row 2585 shows, as its range ends in reference 0.
float per_curve_extra_value(float base_level) {
  // Negative levels count as 0, so the result is never below 0 dB. Without this, a level of -1
  // would ask for the logarithm of 0 and lower ones for that of a negative number.
  const float v = base_level < 0.0f ? 0.0f : base_level;
  // 20 log10(1 + v) from a natural logarithm taken in double precision.
  const float ln = static_cast<float>(std::log(static_cast<double>(1.0f + v)));
  // 0.43429446 is 1 / ln 10, which turns the natural logarithm into a base-10 one. For a level of
  // 1, ln 2 is 0.6931, and 20 * 0.6931 * 0.4343 gives 6.02.
  return 20.0f * ln * 0.43429446f;
}

namespace {

// Expands to a path that starts at `c`, a name the tables themselves don't declare. It can
// therefore be used only as an argument of the BML_ macros or where a LiveContext called c is in
// scope. The same holds for the similar macros here, which are undefined again after the last
// table.
#define ENGINE(field) c.engine.engine_settings.field
// The clipper fields hang off c.block, while ENGINE reads from the engine's settings. Rows of one
// group may mix the two: the volume boost rows use ENGINE and the pre-limiter rows CLIP.
#define CLIP(field) c.block.clipper.field
#define LIMITER(field) c.block.final_limiter.field

// Given through in_section to the two rows for files and streams, 278 and 279, and to their FM
// counterparts, 3941 and 3942. These would otherwise fall under "Common", the section set before
// their table is declared. Keeping the text in one constant makes sure that the four stay in the
// same section.
constexpr const char* kLossy = "Lossy compression output optimization";

// ---- Limiting & Clipping, Simple Clipper ----------------------------------------------------------
constexpr ItemRow kLimitingAndClipping[] = {
    group_row(10234, 1, {"Limiting & Clipping", "Limit & Clip"}),
    label_row(10126, "Final peak remover"),
    bool_row(10, "HaEnab", "Hard limit output", {"Hard Limit output|%s", "Hard Limit|%s"},
             BML_BYTE(c.block.hard_limit_output), kRowMainSwitch),
    separator_row(),
    label_row(10128, "Prepare for lossy compression (MP3/AAC/OGG/...)"),
    in_section(kLossy, bool_row(278, "LoEnab", "Enabled",
                                {"Pre-emphasized clipping/limiting (MP3/AAC/OGG/...)|%s",
                                 "Pre-emphasized clipping (MP3/AAC/OGG/...)|%s", "Pre-emphasize|%s"},
                                BML_BYTE(ENGINE(lossy_optimization)))),
    // Microseconds; the micro sign is the single byte 0xB5.
    in_section(kLossy, float_row(279, "LoTime", "Spike Protation pre-emphasis time",
                                 {"Pre-emphasis time|%.2f \xB5s", "Pre-emphasis|%.2f \xB5s"}, {0, 30, 2, 1, 100, 1},
                                 BML_FLOAT(ENGINE(spike_protection_time)))),
    label_row(10893, "Protect lossy FM stream to transmitter"),
    in_section(kLossy, bool_row(3941, "LoEnabFM", "Enabled FM",
                                {"Extra FM pre/de-emphasis (bad!)|%s", "Extra FM pre/de-emph|%s"},
                                BML_BYTE(ENGINE(lossy_optimization_fm)))),
    in_section(kLossy, float_row(3942, "LoTimeFM", "Spike Protation pre-emphasis time FM",
                                 {"Pre-emphasis time|%.2f \xB5s", "Pre-emphasis|%.2f \xB5s"}, {0, 30, 2, 1, 100, 1},
                                 BML_FLOAT(ENGINE(spike_protection_time_fm)))),
};

// The volume rows store a factor and show percent. In {0.1f, 1.5f, 0, 1, 25, 100} the first two
// numbers are the limits and the 100 turns the factor into the figure shown, so a stored 1.5 reads
// 150%. The pre-limiter volume works the same way from 1 to 3, or 100% to 300%.
constexpr ItemRow kSimpleClipper[] = {
    group_row(10235, 2, {"Simple Clipper"}),
    label_row(10121, "General"),
    bool_row(105, "FiLiEnab", "Enabled", {"Simple clipper|%s"}, BML_BYTE(LIMITER(enabled)), kRowMainSwitch),
    bool_row(106, "FiLiDiff", "Difference", {"Difference|%s"}, BML_BYTE(LIMITER(difference))),
    label_row(10123, "Amplification"),
    float_row(107, "FiLiAmp", "Pre-amp", {"Adjust volume|%3.f%%"}, {0.1f, 1.5f, 0, 1, 25, 100},
              BML_FLOAT(LIMITER(pre_amp))),
    separator_row(),
    label_row(10122, "CPU usage"),
    bool_row(206, "FiLiLoCp", "Reduced CPU processing", {"Reduced CPU usage|%s"}, BML_BYTE(LIMITER(reduced_cpu))),
    label_row(10124, "Pre Limiter"),
    bool_row(204, "FiLiPrOn", "Pre-limiter enabled", {"Pre-limiter enabled (avoids distortion)|%s"},
             BML_BYTE(LIMITER(pre_limiter_enabled)), kRowMainSwitch),
    float_row(205, "FiLiPrAm", "Pre-limiter relative volume", {"Pre-limiter volume|%3.f%%"}, {1, 3, 0, 1, 10, 100},
              BML_FLOAT(LIMITER(pre_limiter_relative_volume))),
};

// ---- Advanced Clipper ----------------------------------------------------------------------------------
constexpr RowCaptions kDriveCaptions = {"Clipper drive (Loudness)|%+.2f dB (%.2fx)"};

// For row 8 the item and its live field differ by 1: a drive of 1 (0 dB) is a field value of 0, a
// drive of 2 (+6.02 dB) is 1, and the lower limit 0.25 (-12.04 dB) is -0.75. Code that reads
// extra_loudness directly has to add the 1 back. Row 3936 has the same range but no such offset,
// so its field holds the factor itself. The reference rows point at items by id only and give
// neither tag nor field for them.
constexpr ItemRow kAdvancedClipper[] = {
    group_row(10236, 2, {"Advanced Clipper", "Clipper", "Clipper"}),
    label_row(10125, "Volume boost"),
    bool_row(539, "LdEnab", "Extra loudness - Enabled", {"Advanced Clipper|%s"},
             BML_BYTE(ENGINE(extra_loudness_enabled)), kRowMainSwitch),
    // The live field holds the drive factor minus 1.
    with_field_offset(scaled_row(8, "LdVal", "Extra loudness", kDriveCaptions, {0.25f, 4, 2, 1, 4, 1, 1},
                                 BML_FLOAT(ENGINE(extra_loudness))),
                      1.0f),
    scaled_row(3936, "LdValNor", "Relative loudness for non-FM",
               {"Relative non-FM loudness|%+.2f dB (%.2fx)", "Rel. non-FM loudness|%+.2f dB (%.2fx)",
                "Rel. non-FM|%+.2f dB (%.2fx)"},
               {0.25f, 4, 2, 1, 4, 1, 1}, BML_FLOAT(ENGINE(relative_loudness_non_fm))),
    meter_row(10034, 12),
    separator_row(),
    label_row(10127, "Oversample limiters and clippers"),
    bool_row(349, "OvEnab", "Oversample limiters", {"Oversampled limiting and clipping|%s"},
             BML_BYTE(ENGINE(oversample_limiters))),
    label_row(10518, "Composite clipping (FM)"),
    reference_row(2151),
    reference_row(2160),
    reference_row(3822),
    reference_row(3823),
    reference_row(3825),
    reference_row(2161),
    reference_row(2169),
    reference_row(2170),
    reference_row(2152),
    reference_row(2158),
    reference_row(2153),
    reference_row(2156),
    reference_row(2154),
    reference_row(2155),
    separator_row(),
    label_row(11034, "\"Rules are there to be broken\" - Louder!"),
    reference_row(4014),
    reference_row(4015),
    reference_row(4017),
    label_row(11029, "Multipath Stereo Phase Difference Remover"),
    reference_row(4001),
    reference_row(4002),
    reference_row(4003),
    reference_row(4004),
};

// ---- Pre-limiter ----------------------------------------------------------------------------------------
constexpr ListRow kPreLimiterBandRows[] = {
    {4, "8", "8 bands"},     {5, "16", "16 bands"},   {6, "32", "32 bands"},
    {7, "64", "64 bands"},   {8, "128", "128 bands"}, {9, "256", "256 bands"},
    {10, "512", "512 bands"}, {11, "1024", "1024 bands"}, {12, "2048", "2048 bands"},
};

// The band list above numbers its entries so that position n stands for 2 to the power n - 1
// bands: 4 is 8 bands, 6 is 32 and 12 is 2048. The two level rows are factors with reference 1, so
// 1 reads 0 dB (100%), the upper limit 1.28 reads +2.14 dB (128%) and the lower limit 0.25 reads
// -12.04 dB (25%). The closing display row has no tag and no live field, as it only shows
// something.
constexpr ItemRow kPreLimiter[] = {
    with_flags(group_row(10681, 3, {"Pre-limiter"}), kRowDeprecatedShown),
    label_row(10682, "Pre-Limiter and phase-optimizer"),
    bool_row(2833, "LdPreOn", "Extra loudness - Pre-limiter enabled", {"Enable Pre-Limiter|%s"},
             BML_BYTE(CLIP(pre_limiter_enabled)), kRowMainSwitch),
    bool_row(2834, "LdPreDIF", "Extra loudness - Pre-limiter Difference", {"Difference|%s"},
             BML_BYTE(CLIP(pre_limiter_difference))),
    bool_row(2840, "LdPreHea", "Extra loudness - Pre-limiter Monitor Output", {"Monitor Output|%s"},
             BML_BYTE(CLIP(pre_limiter_monitor_output))),
    list_row(2835, "LdPreBnd", "Extra loudness - Pre-limiter bands", {"Bands|%s"}, table_of(kPreLimiterBandRows), 32,
             BML_INT(CLIP(pre_limiter_bands))),
    scaled_row(2836, "LdPreLvC", "Extra loudness - Pre-limiter level clipping",
               {"Reference clipping level (0 dB to match clipper level)|%+.2f dB (%.0f%%)",
                "Reference clipping level|%+.2f dB (%.0f%%)"},
               {0.25f, 1.28f, 0, 1, 10, 100, 1}, BML_FLOAT(CLIP(pre_limiter_level_clipping))),
    scaled_row(2856, "LdPreLvT", "Extra loudness - Pre-limiter level clipping threshold",
               {"Never limit bands below (relative)|%+.2f dB (%.0f%%)"}, {0.25f, 1.28f, 0, 1, 10, 100, 1},
               BML_FLOAT(CLIP(pre_limiter_clipping_threshold))),
    float_row(2838, "LdPreSmo", "Extra loudness - Pre-limiter smothering",
              {"Smothering (0 for normal, 1 for top half only)|%4.2f", "Smothering|%4.2f"}, {0, 1, 2, 1, 10, 1},
              BML_FLOAT(CLIP(pre_limiter_smothering))),
    float_row(2842, "LdPreTon", "Extra loudness - Pre-limiter tones only",
              {"Tones only (0 for any sound)|%.0f", "Tones only|%.0f"}, {0, 1, 0, 1, 10, 100},
              BML_FLOAT(CLIP(pre_limiter_tones_only))),
    float_row(2843, "LdPreToT", "Extra loudness - Pre-limiter tones only threshold",
              {"Tones threshold (100 for any sound)|%.0f", "Tones threshold|%.0f"}, {0, 0.5f, 0, 1, 10, 100},
              BML_FLOAT(CLIP(pre_limiter_tones_threshold))),
    bool_row(2839, "LdPreAB", "Extra loudness - Pre-limiter after ABDP", {"After ABDP|%s"},
             BML_BYTE(CLIP(pre_limiter_after_abdp))),
    separator_row(),
    label_row(10697, "Pre-Limiter effect"),
    display_row(RowKind::kPreLimiterEffect, 10696),
};

// ---- Bass, Highs ---------------------------------------------------------------------------------------
void preset_gap_protection_on(RowDeclarer&, Parameter& item, const LiveContext&) {
  // The cast is not checked at run time, so this may be attached only to rows made with bool_row.
  // It is used for 438 and 439, the two preemphasized gap protection rows. The other two
  // parameters are there only because with_statement expects this signature.
  static_cast<BoolParameter&>(item).set_preset_default(true);
}

// Kept apart from the macros at the top because only the bass table uses it; it is undefined again
// after the highs table.
#define BASS_PROTECTION(field) c.block.bass_protection.field

// Two ways of storing a percentage meet here. "Badness" runs from 0 to 4 with a display factor of
// 100, so a stored 4 reads 400%. The clip level and deep bass boost of the old bass protection
// have a factor of 1 and store the percent figure itself, so 200 reads 200%. Moving a value
// between the two kinds needs a factor of 100. Row 212 carries two flags joined with |, as it is
// both a main switch and deprecated.
constexpr ItemRow kClipperBass[] = {
    group_row(10237, 3, {"Bass"}),
    label_row(10063, "Bass shape"),
    float_row(441, "LdBsShSt", "Extra loudness - Bass shape - Strength", {"Bass shape: Strength|%.2f"},
              {0, 1, 2, 1, 10, 1}, BML_FLOAT(CLIP(bass_shape_strength))),
    float_row(442, "LdBsShFr", "Extra loudness - Bass shape - Maximum harmonics frequency",
              {"Bass shape: Max harmonic frequency|%.0f Hz"}, {0, 500, 0, 1, 1000, 1},
              BML_FLOAT(CLIP(bass_shape_max_harmonics))),
    float_row(2845, "LdBsShBa", "Extra loudness - Bass shape - Badness",
              {"Bass shape: Badness (may cause knocking sound)|%.0f %%", "Bass shape: Badness|%.0f %%"},
              {0, 4, 0, 1, 100, 100}, BML_FLOAT(CLIP(bass_shape_badness))),
    reference_row(10129),
    reference_row(262),
    separator_row(),
    with_flags(label_row(10130, "Bass protection (Deprecated)"), kRowDeprecatedShown),
    bool_row(212, "LdBsPrEn", "Bass protection - Enabled", {"Bass protection|%s"}, BML_BYTE(BASS_PROTECTION(enabled)),
             kRowMainSwitch | kRowDeprecated),
    bool_row(213, "LdBsPr2S", "Bass protection - Two steps", {"Bass protection: 2 steps|%s"},
             BML_BYTE(BASS_PROTECTION(two_steps)), kRowDeprecated),
    float_row(214, "LdBsFilt", "Bass protection - Clip level", {"Bass protection: Clip level|%.0f%%"},
              {0, 200, 0, 1, 1000, 1}, BML_FLOAT(BASS_PROTECTION(clip_level)), kRowDeprecated),
    float_row(215, "LdBsShap", "Bass protection - Deep bass boost", {"Bass protection: Deep bass boost|%.0f%%"},
              {0, 100, 0, 1, 1000, 1}, BML_FLOAT(BASS_PROTECTION(deep_bass_boost)), kRowDeprecated),
};

// The de-esser limit is not a factor around 1 but a large number with 87000 as its 0 dB reference:
// 87000 reads 0 dB and the upper limit 200000 about +7.23 dB. Rows 438 and 439 have
// preset_gap_protection_on attached, which gives them a preset default of true, while 436 and 437
// keep the one bool_row gives them. The bar meter 10277 is the one that the Clip panel in
// gui_items.cpp shows by reference.
constexpr ItemRow kClipperHighs[] = {
    group_row(10238, 3, {"Highs"}),
    label_row(10064, "Highs de-esser"),
    scaled_row(419, "LdHiDees", "Extra loudness - De-esser limit", {"De-esser limit|%+.2f dB (%.0f)"},
               {1, 200000, -2, 1, 262144, 1, 87000}, BML_FLOAT(c.block.deesser_limit)),
    float_row(468, "LdHiDeSl", "Extra loudness - De-esser slope", {"De-esser slope|%.0f%%"}, {0, 1, 0, 1, 1, 100},
              BML_FLOAT(c.block.deesser_slope)),
    display_row(RowKind::kBarMeter, 10277),
    label_row(10767, "Small filter (latency 1024)"),
    bool_row(3036, "LdSmallF", "Extra loudness - Small Filter 1024",
             {"Extra filtering at latency 1024|%s", "Extra filtering|%s"}, BML_BYTE(CLIP(small_filter_1024))),
    separator_row(),
    label_row(10131, "Highs hole punch protection"),
    int_row(3814, "LdGapNw", "Extra loudness - New highs gap protection",
            {"Orvo's highs gap protection|%d", "Orvo's protection|%d"}, 0, 5, 10, BML_INT(CLIP(new_gap_protection))),
    float_row(3818, "LdGapBP", "Extra loudness - New highs gap protection - Bass priority", {"Bass priority|%.0f%%"},
              {0, 1, 0, 1, 1, 100}, BML_FLOAT(CLIP(gap_protection_bass_priority))),
    float_row(3824, "LdGapBP", "Extra loudness - New highs gap protection - Highs vs. Bass Threshold",
              {"Highs/Bass Threshold|%.0f%%"}, {1, 10, 0, 1, 100, 100}, BML_FLOAT(CLIP(gap_protection_threshold))),
    bool_row(436, "LdGapAlw", "Extra loudness - Highs gap protection: Always",
             {"Highs gap protection: Always|%s", "Gap protection Always|%s"}, BML_BYTE(CLIP(gap_protection_always)),
             kRowDeprecated),
    bool_row(437, "LdGapAHq", "Extra loudness - Highs gap protection: Always HQ",
             {"Highs gap protection: Always HQ|%s", "Gap protection Always HQ|%s"},
             BML_BYTE(CLIP(gap_protection_always_hq)), kRowDeprecated),
    with_statement(bool_row(438, "LdGapPre", "Extra loudness - Highs gap protection: Preemphasized",
                            {"Highs gap protection: Preemphasized|%s", "Gap protection Preemphasized|%s"},
                            BML_BYTE(CLIP(gap_protection_preemphasized)), kRowDeprecated),
                   preset_gap_protection_on),
    with_statement(bool_row(439, "LdGapPHq", "Extra loudness - Highs gap protection: Preemphasized HQ",
                            {"Highs gap protection: Preemphasized HQ|%s", "Gap protection Preemphasized HQ|%s"},
                            BML_BYTE(CLIP(gap_protection_preemphasized_hq)), kRowDeprecated),
                   preset_gap_protection_on),
    bool_row(3815, "LdGapSE", "Extra loudness - Smoothe highs early",
             {"Smoothe highs early (potentially more distortion)|%s", "Smoothe highs early|%s"},
             BML_BYTE(CLIP(smoothe_highs_early))),
};

#undef BASS_PROTECTION

// ---- CPU, Distortion protection ---------------------------------------------------------------------
constexpr ItemRow kClipperCpu[] = {
    group_row(10239, 3, {"CPU"}),
    label_row(10065, "CPU"),
    int_row(397, "LdQual", "Extra loudness - Clipping strictness", {"Strictness (CPU)|%d", "Strictness|%d"}, 0, 20, 50,
            BML_INT(CLIP(clipping_strictness))),
    reference_row(3822),
    reference_row(3823),
    reference_row(3825),
    reference_row(2161),
    bool_row(389, "LdOverLq", "Extra loudness - Take some shortcuts (CPU)",
             {"Take some shortcuts (CPU, reduces quality)|%s", "Shortcuts|%s"}, BML_BYTE(CLIP(take_cpu_shortcuts))),
    bool_row(404, "LdOverLq", "Extra loudness - Take oversampling shortcuts", {"Take oversampling shortcuts|%s"},
             BML_BYTE(CLIP(take_oversampling_shortcuts))),
    float_row(280, "LdRefl", "Extra loudness - Reflection strength", {"Stronger clipping|%.0f%%"}, {0, 1, 0, 1, 1, 100},
              BML_FLOAT(CLIP(reflection_strength))),
    int_row(3820, "LdMQual", "Extra loudness - Medium filtering steps", {"Medium stop (CPU)|%d", "Medium|%d"}, 0, 20,
            50, BML_INT(CLIP(medium_filtering_steps))),
};

// For a level shown both in dB and in percent. The last number is the 0 dB reference, so a stored
// 1 reads 0 dB (100%), 0.5 reads -6.02 dB (50%) and the upper limit 2 reads +6.02 dB (200%).
constexpr ValueRange kLevelPercent = {0, 2, 0, 1, 10, 100, 1};

// The accessor has to fit the type of the live field, not that of the item: besides 395 and 396,
// row 398 is also an integer item over a float field. Percentages again come in two forms. Row 399
// has a display factor of 1 and stores 5 for 5%, while row 400 has 100 and stores 0.25 for 25%.
// Highs priority, with reference 0, reads 3.52 dB at 0.5 and 6.02 dB at 1, whereas the rows with
// reference 1 read 0 dB at 1.
constexpr ItemRow kDistortionProtection[] = {
    group_row(10241, 3, {"Distortion protection"}),
    separator_row(),
    label_row(10067, "Protect"),
    bool_row(420, "LdBsEnab", "Extra loudness - Advanced Bass Protection", {"Advanced Bass Distortion Protection|%s"},
             BML_BYTE(CLIP(advanced_bass_protection)), kRowMainSwitch),
    bool_row(2858, "LdProDIF", "Extra loudness - Bass protection Difference", {"Difference|%s"},
             BML_BYTE(CLIP(bass_protection_difference))),
    scaled_row(3001, "LdBsSlop", "Extra loudness - New Bass Protection - Sloppy follow-up",
               {"Sloppy (louder, more open, more distortion)|%+.2f dB (%.0f%%)", "Sloppy (louder)|%+.2f dB (%.0f%%)",
                "Sloppy|%+.2f dB (%.0f%%)"},
               {1, 2, 0, 1, 10, 100, 1}, BML_FLOAT(CLIP(sloppy_follow_up))),
    bool_row(3002, "LdVoice", "Extra loudness - Detect and reduce voice vibrations",
             {"Reduce IMD voice vibrations|%s", "Reduce vibrations|%s", "Fix vibrations|%s"},
             BML_BYTE(CLIP(reduce_voice_vibrations))),
    label_row(10721, "Delay (punchy bass)"),
    float_row(545, "LdBsDely", "Extra loudness - New Bass Protection - Delay clipping",
              {"Delay clipping|%.3f sec", "Delay|%.3f s"}, {0, 0.2f, 3, 1, 1, 1}, BML_FLOAT(CLIP(delay_clipping))),
    scaled_row(546, "LdBsDeMx", "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level",
               {"Clipping level during delay|%+.2f dB (%.0f%%)", "Delay clip level|%+.2f dB (%.0f%%)"}, kLevelPercent,
               BML_FLOAT(CLIP(delay_clipping_fallback_level))),
    float_row(826, "LdBsDeSt", "Extra loudness - New Bass Protection - Delay clipping - Relative sensitivity",
              {"Relative sensitivity|%.0f%%", "Rel. Sensitivity|%.0f%%", "Rel. Sens.|%.0f%%"}, {0, 1, 0, 1, 1, 100},
              BML_FLOAT(CLIP(delay_clipping_sensitivity))),
    float_row(547, "LdBsDeRs", "Extra loudness - New Bass Protection - Delay clipping - Response speed",
              {"Response speed|%.1f Hz", "Response spd|%.1f Hz"}, {1, 25, 1, 1, 100, 1},
              BML_FLOAT(CLIP(delay_clipping_response_speed))),
    separator_row(),
    label_row(10720, "Bass"),
    bool_row(440, "LdAsymBs", "Extra loudness - Reduce asymmetric bass", {"Reduce asymmetric bass|%s"},
             BML_BYTE(CLIP(reduce_asymmetric_bass))),
    bool_row(2880, "LdBsSlop", "Extra loudness - New Bass Protection - Smooth Slope", {"Smooth slope|%s"},
             BML_BYTE(CLIP(bass_smooth_slope)), kRowDeprecated),
    int_row(409, "LdBsClSt", "Extra loudness - Bass protection - Bass clipping strictness",
            {"Bass clipping strictness|%d"}, 0, 10, 20, BML_INT(CLIP(bass_clipping_strictness))),
    // Integer items over float fields (Hz), read truncated.
    int_row(395, "LdBsClF1", "Extra loudness - New Bass Protection - Strict clipping frequency 1",
            {"Very low bass - Clipping from 0 Hz upto|%d Hz", "Bass clip from 0 upto|%d Hz"}, 0, 400, 1000,
            BML_FLOAT(CLIP(strict_clipping_frequency_1))),
    int_row(396, "LdBsClF2", "Extra loudness - New Bass Protection - Strict clipping frequency 2",
            {"Very low bass - Drop to no clipping at|%d Hz", "No clipping above|%d Hz"}, 0, 400, 1000,
            BML_FLOAT(CLIP(strict_clipping_frequency_2))),
    scaled_row(311, "LdBsClSt",
               "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above",
               {"Always clip deep bass below|%+.2f dB (%.0f%%)"}, {0, 1, 0, 1, 2, 100, 1},
               BML_FLOAT(CLIP(never_raise_bass_above))),
    scaled_row(294, "LdBsClDy", "Extra loudness - New Bass Protection - Clip very deep bass at",
               {"Dynamically reduce deep bass to|%+.2f dB (%.0f%%)"}, {0, 1, 0, 1, 1, 100, 1},
               BML_FLOAT(CLIP(clip_very_deep_bass_at))),
    meter_row(10276, 0),
    separator_row(),
    label_row(10722, "Mids IMD protection"),
    scaled_row(3828, "LdMdClip", "Extra loudness - Mids clipping level", {"Mids clipping|%+.2f dB (%.1f%%)"},
               {0.5f, 2, 0, 1, 10, 100, 1}, BML_FLOAT(CLIP(mids_clipping_level))),
    float_row(394, "LdSensMi", "Extra loudness - Non constant sound vibrations - Sensitivity (new)",
              {"Reduce bass for mids|%.2fx"}, {0, 5, 2, 1, 20, 1}, BML_FLOAT(CLIP(vibration_sensitivity))),
    int_row(398, "LdSmooW", "Bass protection - Smoothe mid frequencies",
            {"Constant tone distortion protection: Smoothe mid frequencies|%d", "Smoothe mid frequencies|%d"}, 0, 10,
            20, BML_FLOAT(CLIP(smoothe_mid_frequencies))),
    float_row(399, "LdSmooSt", "Bass protection - Smoothe peak detection steepness",
              {"Constant tone distortion protection: Peak detection steepness|%.2f%%",
               "Peak detection steepness|%.2f%%"},
              {0, 5, 2, 1, 10, 1}, BML_FLOAT(CLIP(smoothe_peak_steepness))),
    separator_row(),
    label_row(10723, "Highs protection"),
    scaled_row(2844, "LdHiClip", "Extra loudness - Highs clipping level", {"Highs clipping|%+.2f dB (%.1f%%)"},
               {0.5f, 2, 0, 1, 10, 100, 1}, BML_FLOAT(CLIP(highs_clipping_level))),
    float_row(449, "LdSensHi", "Extra loudness - Non constant sound vibrations - Relative highs sensitivity (new)",
              {"Reduce bass for highs|%.2fx"}, {0, 5, 2, 1, 20, 1}, BML_FLOAT(CLIP(vibration_highs_sensitivity))),
    float_row(400, "LdHiDiAl", "Bass protection - Allowed highs distortion", {"Allowed highs distortion|%.2f%%"},
              {0, 0.25f, 2, 1, 5, 100}, BML_FLOAT(CLIP(allowed_highs_distortion))),
    int_row(410, "LdBsClSt", "Extra loudness - Highs vs bass protection - strictness",
            {"Allowed highs distortion clipping strictness|%d"}, 0, 10, 10, BML_INT(CLIP(highs_vs_bass_strictness))),
    // Reference 0: the dB figure is that of 1 + value.
    scaled_row(443, "LdHiPrio", "Extra loudness - Highs priority", {"Highs priority|%.2f dB (%.1f%%)"},
               {0, 1, 1, 1, 1, 100, 0}, BML_FLOAT(CLIP(highs_priority))),
    bool_row(3819, "LdBsHClp", "Extra loudness - Upsampled highs clipping",
             {"Upsampled highs clipping (useless)|%s", "Upsampled clipping|%s", "Upsampled|%s"},
             BML_BYTE(CLIP(upsampled_highs_clipping)), kRowDeprecated),
};

// ---- Sound ---------------------------------------------------------------------------------------------
// Before the curve "PER" is built: its extra value from "Base level".
constexpr int32_t kPerExtraValueSlot = 0;

// Runs as the statement of row 2587, which stands after "Base level" (2585) and before the curve
// (2520). That place matters: earlier, the base level would not be in the registry yet, and later,
// the curve would already have been declared without its value.
void take_per_extra_value(RowDeclarer& d, Parameter&, const LiveContext& c) {
  // Looked up by id, so the number must match that of the "Base level" row in the table below; a
  // mismatch would not fail but quietly use 0.
  const FloatParameter* base = d.registry().find_float(2585);
  // Without a base level the function gets 0, which gives an extra value of 0 dB. With a base
  // level of 1 it is about 6.02 dB.
  const float e = per_curve_extra_value(base != nullptr ? base->value() : 0.0f);
  // Kept in the declarer, because the curve item does not exist yet at this point.
  // give_per_extra_value picks it up from the same slot, so the slot must not be reused between
  // the two rows.
  d.set_factor(kPerExtraValueSlot, e);
  // The live curve in the clipper gets the value straight away, so that it is already set when row
  // 2520 is declared over that curve.
  c.block.clipper.curve.set_extra_value(e);
}

// Second half of the hand-over that take_per_extra_value starts. It runs for row 2520 and gives
// the curve item the same value that the live curve already has, so item and live curve agree.
void give_per_extra_value(RowDeclarer& d, Parameter& item, const LiveContext&) {
  // The cast is unchecked and holds only because this is attached to a row of kind kEqCurve. The
  // slot must have been filled before, which the order of rows 2587 and 2520 sees to.
  static_cast<EqCurveParameter&>(item).set_extra_value(d.factor(kPerExtraValueSlot));
}

// Shared by the three airy highs rows 465, 466 and 467, so a change here moves the limits of all
// three. The values run from 0 to 5 and are shown as stored.
constexpr ValueRange kAiryRange = {0, 5, 2, 1, 10, 1};

// The order of the last rows is part of how they work: 2585 is declared, then 2587 with its
// statement works out the extra value from it, then the curve 2520 takes that value over. Moving
// one of them breaks the chain without an error. Rows 548 and 2518 are built under "Artistic
// effects" and appear again under "Sparkling Highs" by reference, so both places show one and the
// same setting. "Dirty" amounts are stored as factors, so 2.5 for the mids reads 250%.
constexpr ItemRow kClipperSound[] = {
    group_row(10242, 3, {"Sound"}),
    label_row(10068, "Open sound"),
    float_row(465, "LdAirSho", "Extra loudness - Airy highs multiplier - short", {"Airy Highs short|%.2f"}, kAiryRange,
              BML_FLOAT(CLIP(airy_highs_short))),
    float_row(466, "LdAirLon", "Extra loudness - Airy highs multiplier - long", {"Airy Highs long|%.2f"}, kAiryRange,
              BML_FLOAT(CLIP(airy_highs_long))),
    float_row(467, "LdAirSen", "Extra loudness - Airy highs detection - tone sensitivity",
              {"Airy Highs tone sensitivity|%.2f"}, kAiryRange, BML_FLOAT(CLIP(airy_highs_tone_sensitivity))),
    float_row(445, "LdTimeSh", "Extra loudness - Time spread - Short", {"Time spread Short|%.0f%%"},
              {0, 0.5f, 0, 1, 1, 100}, BML_FLOAT(CLIP(time_spread_short))),
    float_row(446, "LdTimeMi", "Extra loudness - Time spread - Medium", {"Time spread Medium|%.0f%%"},
              {0, 0.5f, 0, 1, 1, 100}, BML_FLOAT(CLIP(time_spread_medium))),
    separator_row(),
    label_row(10066, "Artistic effects"),
    float_row(312, "LdDisBs", "Extra loudness - Dirty Bass", {"Dirty Bass|%.0f%%"}, {0, 5, 0, 1, 10, 100},
              BML_FLOAT(CLIP(dirty_bass))),
    float_row(292, "LdDisMi", "Extra loudness - Allow more distortion", {"Dirty Mids|%.0f%%"}, {0, 2.5f, 0, 1, 5, 100},
              BML_FLOAT(CLIP(allow_more_distortion))),
    float_row(411, "LdDisHi", "Extra loudness - Allow more distortion - highs", {"Dirty Highs|%.0f%%"},
              {0, 1, 0, 1, 5, 100}, BML_FLOAT(CLIP(allow_more_distortion_highs))),
    bool_row(548, "LdDisPr", "Extra loudness - Allow more distortion - tone protection", {"Protect tones|%s"},
             BML_BYTE(CLIP(distortion_tone_protection))),
    bool_row(2518, "LdDisHi", "Extra loudness - Allow more distortion - only for loud highs",
             {"Only for loud highs|%s"},
             BML_BYTE(CLIP(distortion_only_loud_highs))),
    separator_row(),
    label_row(10857, "Sparkling Highs"),
    bool_row(3832, "LdDisSpr", "Extra loudness - Allow more distortion - Sparkling Highs", {"Sparkling Highs|%s"},
             BML_BYTE(CLIP(sparkling_highs))),
    float_row(3833, "LdDisSpM", "Extra loudness - Allow more distortion - Sparkling Highs Multiplier",
              {"Strength|%.0f%%"}, {0, 2, 0, 1, 10, 100}, BML_FLOAT(CLIP(sparkling_multiplier))),
    float_row(3831, "LdDisSmS", "Extra loudness - Allow more distortion - Sparkling Highs Soft Focus",
              {"Soft focus|%.2f"}, {0, 1, 2, 1, 10, 1}, BML_FLOAT(CLIP(sparkling_soft_focus))),
    float_row(3829, "LdDisPur", "Extra loudness - Allow more distortion - Sparkling Highs tone punch vs purity",
              {"Punch (distorts tones)|%.2f"}, {0, 4, 2, 1, 50, 1}, BML_FLOAT(CLIP(sparkling_punch_vs_purity))),
    float_row(3830, "LdDisBig", "Extra loudness - Allow more distortion - Sparkling Highs Highs Brilliance",
              {"Highs Brilliance|%.1f"}, {0, 100, 1, 1, 1000, 1}, BML_FLOAT(CLIP(sparkling_brilliance))),
    reference_row(548),
    reference_row(2518),
    separator_row(),
    label_row(10606, "Controlled Distortion"),
    bool_row(2584, "LdDisCo", "Extra loudness - Controlled Distortion Enabled", {"Enable|%s"},
             BML_BYTE(CLIP(controlled_distortion)), kRowMainSwitch),
    scaled_row(2585, "LdDisCB", "Extra loudness - Controlled Distortion - Base", {"Base level|%+.2f dB (%.0f%%)"},
               {0, 2, 0, 1, 10, 100, 0}, BML_FLOAT(CLIP(controlled_distortion_base))),
    float_row(2586, "LdDisCS", "Extra loudness - Controlled Distortion - IMD sensitivity", {"IMD sensitivity|%.1f"},
              {0, 30, 1, 1, 100, 1}, BML_FLOAT(CLIP(imd_sensitivity))),
    with_statement(float_row(2587, "LdDisCT", "Extra loudness - Controlled Distortion - IMD threshold",
                             {"IMD threshold|%.2f"}, {1, 5, 2, 1, 10, 1}, BML_FLOAT(CLIP(imd_threshold))),
                   take_per_extra_value),
    with_statement(make_row(RowKind::kEqCurve, 2520, "ClPEQ", "PER", {"PER|"}, {}, BML_CURVE(CLIP(curve)),
                            kRowCurveFlag),
                   give_per_extra_value),
};

// ---- Bravikmask FM -----------------------------------------------------------------------------------------
#define FM(field) c.block.fm_transmitter.field

// The fields come from two places: the mask switches 434 and 3847 and the output level 435 live in
// the FM transmitter's settings, while 2164, 2590 and 3813 live in the clipper. Row 435 has a live
// field but is not saved. The overshoot row is a factor shown in dB only, so 1 reads 0.00 dB,
// meaning no overshoot, and 2 reads 6.02 dB. The used area is stored as 0.5 to 1 and reads 50% to
// 100%.
constexpr ItemRow kCompositeMask[] = {
    group_row(10243, 3, {"Bravikmask FM", "Bravikmask", "Bravik FM"}),
    label_row(10069, "Bravikmask (same as under FM Transmitter)"),
    bool_row(434, "LdBravik", "Extra loudness - Bravikmask enabled",
             {"ITU-R SM.1268 (Bravikmask, improves reception)|%s", "ITU-R SM.1268 (Bravikmask)|%s", "Bravikmask|%s"},
             BML_BYTE(FM(sm1268_mask)), kRowMainSwitch),
    bool_row(3847, "LdBravFo", "Extra loudness - Bravikmask enabled even if not using composite clipping",
             {"Force Bravikmask even if not using Composite Clipping (bad for audio)|%s",
              "Force Bravikmask even if not using Composite Clipping|%s", "Force Bravikmask non-Composite Clipping|%s"},
             BML_BYTE(FM(sm1268_mask_without_composite)), kRowDeprecated),
    float_row(435, "LdBravLv", "Extra loudness - Bravikmask output level (if no MPX output)",
              {"Bravikmask output level (if no MPX output)|%.1f%%"}, {0, 1, 1, 1, 1, 100},
              BML_FLOAT(FM(sm1268_mask_output_level)), kRowNotSaved),
    scaled_row(2164, "BravLoos", "Extra loudness - Bravikmask - Allow some overshoots",
               {"Allow small overshoots (improves audio)|%.2f dB", "Allow small overshoots|%.2f dB"},
               {1, 2, 2, 1, 10, 1, 1}, BML_FLOAT(CLIP(mask_allow_overshoots))),
    label_row(10607, "Bravikmask CPU usage"),
    // Always 0 at start: no live field.
    bool_row(2588, "LdBravSm", "Extra loudness - Bravikmask - CPU - skip smoothing",
             {"Skip smoothing (less strict)|%s"}, {}, kRowNotSaved),
    bool_row(2589, "LdBravSF", "Extra loudness - Bravikmask - CPU - faster smoothing",
             {"Sloppy smoothing (lower audio quality)|%s"}, {}, kRowNotSaved),
    int_row(2590, "LdBravAQ", "Extra loudness - Bravikmask - CPU - audio quality", {"Strictness (CPU)|%d"}, 0, 3, 10,
            BML_INT(CLIP(mask_cpu_audio_quality))),
    float_row(3813, "LdBravUA", "Extra loudness - Bravikmask - CPU - use area", {"Use area (CPU)|%.0f%%"},
              {0.5f, 1, 0, 1, 10, 100}, BML_FLOAT(CLIP(mask_cpu_use_area))),
    separator_row(),
    label_row(11004, "RF spectrum analyzer"),
    reference_row(2168),
    separator_row(),
    reference_row(10521),
};

#undef FM
#undef ENGINE
#undef CLIP
#undef LIMITER

}  // namespace

// Declares the tables one after another with the same declarer, which carries the current section
// and the stored factors from row to row. The order of the calls is therefore part of the result,
// not a matter of taste.
void declare_limiting_and_clipping(RowDeclarer& d) {
  // Set explicitly, so that the result does not depend on the section the caller used last. The
  // four rows wrapped in in_section name their own.
  d.set_section("Common");
  d.declare(kLimitingAndClipping);
  // Applies to the simple clipper only; its live fields are those of c.block.final_limiter, which
  // LIMITER stands for.
  d.set_section("Final Limiter");
  d.declare(kSimpleClipper);
  // The section stays in force until it is set again. Without this line the advanced clipper and
  // the groups after it would be declared under "Final Limiter", as the simple clipper is.
  d.set_section("Common");
  // Its group row has a 2 as second argument and those of the tables below have a 3, which fits
  // their being subgroups of the advanced clipper. A table moved in front of this call would no
  // longer follow the group it belongs to.
  d.declare(kAdvancedClipper);
  d.declare(kPreLimiter);
  d.declare(kClipperBass);
  // Attaches preset defaults through a statement that runs as its rows are declared, so they are
  // in place once this call is done.
  d.declare(kClipperHighs);
  d.declare(kClipperCpu);
  // Builds meter 10276, which the Clip panel in gui_items.cpp refers to, together with 10277 from
  // the highs table and 10034 from the advanced clipper table.
  d.declare(kDistortionProtection);
  // Both curve statements run within this single call, so the factor slot is filled and read with
  // no other table in between. Splitting the table in two would put that at risk if something
  // declared in the gap used slot 0.
  d.declare(kClipperSound);
  // Leaves "Common" as the current section, so whoever goes on with the same declarer has to set
  // its own if it needs another.
  d.declare(kCompositeMask);
}

}  // namespace kalvora::bass_multiband_limiter
