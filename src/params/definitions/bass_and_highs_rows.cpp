// The bass enhancer, the absolute-highs enhancer, the output band-pass filter
// and bass boost.

#include "engine/audio_engine.h"
#include "params/definitions/bass_multiband_limiter_groups.h"
#include "params/definitions/bass_multiband_limiter_rows.h"

namespace kalvora::bass_multiband_limiter {

namespace {

// ---- Duro Zizi ---------------------------------------------------------------

#define DZ(field) BML_FLOAT(c.block.duro_zizi.field)
// DZ1 and DZ2 give only the path to a band field, and the row wraps it in BML_BYTE or BML_FLOAT to
// suit the field; DZ has BML_FLOAT built in and serves float fields only. The bare c has a meaning
// only inside the BML macros.
#define DZ1(field) c.block.duro_zizi.bands[0].field
#define DZ2(field) c.block.duro_zizi.bands[1].field

// Settings shared by both bands. Rows appear in the list in array order, whatever their ids, so a
// row inserted here moves those after it and changes the total of positions. Captions run from
// long to short and split at "|" into label and value format, where "%%" prints one percent sign:
// "%.0f%%" filled with 50 gives "50%".
constexpr ItemRow kDuroZiziHead[] = {
    group_row(10880, 1, {"Duro Zizi"}),
    separator_row(),
    label_row(10881, "Duro Zizi"),
    bool_row(3915, "BiyfOn12", "Enabled", {"Duro Zizi|%s"}, BML_BYTE(c.block.duro_zizi.enabled), kRowMainSwitch),
    label_row(10886, "Place in chain"),
    list_row(3940, "BiyfBefM", "Before Multibands", {"Before multibands|%s"}, table_of(kChainPositionRows), 16,
             BML_INT(c.block.duro_zizi.position)),
    label_row(10895, "Filter output"),
    float_row(3950, "BiyfHPF", "Non-phase linear relative highpass filter frequency",
              {"Relative highpass filter frequency|%.0f%%", "Relative HPF frequency|%.0f%%", "Rel HPF freq|%.0f%%"},
              {0, 1, 0, 1, 10, 100}, DZ(relative_highpass)),
};

// Bound to bands[0]. A format must suit what fills it: "level|%+.2f dB (%.0f%%)" takes two floats,
// decibels first, so 6.02 and 200 give "level|+6.02 dB (200%)", while a conversion of another kind
// would stay in the caption as plain text. with_factor_of ties item 3922 to 3920, the peak
// frequency of the same band. The difference switch carries kRowNotSaved, unlike those of Vuriviza
// Vuzer and Bass Boost.
constexpr ItemRow kDuroZiziBand1[] = {
    separator_row(),
    label_row(10882, "Band 1"),
    bool_row(3916, "BiyfOn", "Enabled 1", {"Band 1 Enabled|%s", "Band 1|%s", "1|%s"}, BML_BYTE(DZ1(enabled)),
             kRowMainSwitch),
    bool_row(3917, "BiyfDiff", "Difference 1", {"Difference|%s"}, BML_BYTE(DZ1(difference)), kRowNotSaved),
    scaled_row(3918, "BiyfVol", "Volume 1", {"level|%+.2f dB (%.0f%%)"}, {0, 8, 0, 1, 32, 100, 1},
               BML_FLOAT(DZ1(volume))),
    label_row(10883, "Controls"),
    float_row(3920, "BiyfLPF", "Peak frequency 1", {"Peak frequency|%.0f Hz"}, {0, 200, 0, 1, 24000, 1},
              BML_FLOAT(DZ1(peak_frequency))),
    with_factor_of(float_row(3922, "BiyfLPPF", "Look at frequencies upto 1", {"Look at frequencies upto|%.1f Hz"},
                             {1, 20, 1, 1, 128, 1}, BML_FLOAT(DZ1(look_up_factor))),
                   3920),
    float_row(3921, "BiyfLPDP", "Upper slope per octave 1", {"Upper slope|%.1f dB/oct"}, {12, 128, 1, 1, 256, 1},
              BML_FLOAT(DZ1(upper_slope))),
    float_row(3919, "BiyfDStp", "Downward drop steepness 1",
              {"Drop steepness (relative to 300%%/oct)|%.0f%%", "Drop steepness|%.0f%%"}, {0, 10, 0, 1, 100, 100},
              BML_FLOAT(DZ1(drop_steepness))),
    float_row(3923, "BiyfPCL", "Pre-ringing filter level 1", {"Pre-ringing filter level|%.0f%%", "Pre-ringing|%.0f%%"},
              {0, 1, 0, 1, 8, 100}, BML_FLOAT(DZ1(pre_ringing_level))),
    float_row(3924, "BiyfVSF", "Voice start freq 1",
              {"Assume voices are above|%.0f Hz", "Voices are above|%.0f Hz", "Voices above|%.0f Hz"},
              {0, 300, 0, 1, 24000, 1}, BML_FLOAT(DZ1(voice_start))),
    float_row(3925, "BiyfLVM", "Allow voice rumble 1", {"Allowed voice rumble|x%.1f", "Voices rumble|x%.1f"},
              {0, 10, 1, 1, 128, 1}, BML_FLOAT(DZ1(voice_rumble))),
    meter_row(10890, 0),
};

// Mirrors band 1 row by row with the same ranges, bound to bands[1]. Setting ids are those of band
// 1 plus 10, such as 3916 and 3926 for the band switch; labels and meters are numbered apart. The
// factor row must name 3930, its own band's peak frequency. A changed range has to be entered in
// both tables to keep the bands alike.
constexpr ItemRow kDuroZiziBand2[] = {
    separator_row(),
    label_row(10884, "Band 2"),
    bool_row(3926, "Biy2On", "Enabled 2", {"Band 2 Enabled|%s", "Band 2|%s", "2|%s"}, BML_BYTE(DZ2(enabled)),
             kRowMainSwitch),
    bool_row(3927, "Biy2Diff", "Difference 2", {"Difference|%s"}, BML_BYTE(DZ2(difference)), kRowNotSaved),
    scaled_row(3928, "Biy2Vol", "Volume 2", {"level|%+.2f dB (%.0f%%)"}, {0, 8, 0, 1, 32, 100, 1},
               BML_FLOAT(DZ2(volume))),
    label_row(10885, "Controls"),
    float_row(3930, "Biy2LPF", "Peak frequency 2", {"Peak frequency|%.0f Hz"}, {0, 200, 0, 1, 24000, 1},
              BML_FLOAT(DZ2(peak_frequency))),
    with_factor_of(float_row(3932, "Biy2LPPF", "Look at frequencies upto 2", {"Look at frequencies upto|%.1f Hz"},
                             {1, 20, 1, 1, 128, 1}, BML_FLOAT(DZ2(look_up_factor))),
                   3930),
    float_row(3931, "Biy2LPDP", "Upper slope per octave 2", {"Upper slope|%.1f dB/oct"}, {12, 128, 1, 1, 256, 1},
              BML_FLOAT(DZ2(upper_slope))),
    float_row(3929, "Biy2DStp", "Downward drop steepness 2",
              {"Drop steepness (relative to 300%%/oct)|%.0f%%", "Drop steepness|%.0f%%"}, {0, 10, 0, 1, 100, 100},
              BML_FLOAT(DZ2(drop_steepness))),
    float_row(3933, "Biy2PCL", "Pre-ringing filter level 2", {"Pre-ringing filter level|%.0f%%", "Pre-ringing|%.0f%%"},
              {0, 1, 0, 1, 8, 100}, BML_FLOAT(DZ2(pre_ringing_level))),
    // Band 2 shares band 1's short keys here; the long names tell them apart.
    float_row(3934, "BiyfVSF", "Voice start freq 2",
              {"Assume voices are above|%.0f Hz", "Voices are above|%.0f Hz", "Voices above|%.0f Hz"},
              {0, 300, 0, 1, 24000, 1}, BML_FLOAT(DZ2(voice_start))),
    float_row(3935, "BiyfLVM", "Allow voice rumble 2", {"Allowed voice rumble|x%.1f", "Voices rumble|x%.1f"},
              {0, 10, 1, 1, 128, 1}, BML_FLOAT(DZ2(voice_rumble))),
    meter_row(10891, 0),
};

#undef DZ
#undef DZ1
#undef DZ2

// ---- Vuriviza Vuzer --------------------------------------------------------------

#define VV(field) c.block.vuriviza_vuzer.field

// Band levels of the absolute-highs gate from its threshold t: t x 3276.8 x
// weight x 0.125 in float, never below 0.1. Entry 0 is not a band.
void derive_highs_gate_levels(RowDeclarer&, Parameter&, const LiveContext& c) {
  NoiseGateLevels& levels = c.block.noise_gate_levels;
  NoiseGateSettings& gate = c.block.noise_gates[1];
  // Read from the engine field, not from the parameter passed in, so a new threshold must already
  // be stored there when this runs.
  const float t = levels.highs_gate_threshold;
  // Band m takes weight m - 1 and writes entry m, so maximum_volume needs kNoiseGateBands + 1
  // entries.
  for (int32_t m = 1; m <= kNoiseGateBands; ++m) {
    // The constants multiply to 409.6, so a threshold of 2 with weight 1 gives 819.2.
    float level = t * 3276.8f * levels.highs_relative_level[m - 1] * 0.125f;
    // A threshold or weight of 0 ends here, as does a product of the two below about 0.00024.
    if (level < 0.1f) level = 0.1f;
    gate.maximum_volume[m] = level;
  }
}

// The macro around a field has to match its storage: BML_BYTE for one-byte switches, BML_INT_FLAG
// for items 3995 and 3994, whose switches are integers. The spectrum rows carry a kind and an id
// but no engine field. The last row is bound outside this block, in noise_gate_levels, so it
// cannot use VV; with_statement attaches derive_highs_gate_levels to it, because the gate's band
// levels are computed from the threshold and would otherwise keep their old values.
constexpr ItemRow kVurivizaVuzer[] = {
    group_row(10898, 1, {"Vuriviza Vuzer"}),
    separator_row(),
    label_row(10899, "Vuriviza Vuzer"),
    bool_row(3953, "HiyfOn", "Highs On", {"Vuriviza Vuzer (exciter, test)|%s"}, BML_BYTE(VV(enabled)), kRowMainSwitch),
    bool_row(3967, "HiyfDiff", "Difference", {"Difference|%s"}, BML_BYTE(VV(difference))),
    bool_row(3995, "HiyfHpMp", "Highpass filter follows Delossifier",
             {"Follow Delossifier (off if no MPEG)|%s", "Follow Delossifier|%s"}, BML_INT_FLAG(VV(follow_reference))),
    list_row(3969, "HiyfBefM", "Before Multibands", {"Before multibands|%s"}, table_of(kChainPositionRows), 16,
             BML_INT(VV(position))),
    bool_row(3994, "HiyfHpAu", "Auto detect highpass filter", {"Auto detect highpass|%s"},
             BML_INT_FLAG(VV(auto_highpass))),
    float_row(3966, "HiyfVol", "Effect strength", {"Effect strength|%.0f%%", "Strength|%.0f%%"}, {0, 1, 0, 1, 10, 100},
              BML_FLOAT(VV(strength))),
    int_row(3956, "HiyfSW", "Highs - Shape width", {"Band width|%d"}, 1, 1024, 4096, BML_INT(VV(band_width))),
    float_row(3957, "HiyfSD", "Highs - Band distance", {"Band distance|%.0f%%"}, {0, 1, 0, 1, 10, 100},
              BML_FLOAT(VV(band_distance))),
    float_row(3965, "HiyfEF", "Maximum working above", {"Maximum generation above|%.0f Hz"},
              {200, 20000, 1, 1, 48000, 1}, BML_FLOAT(VV(lower_freq))),
    float_row(3964, "HiyfSF", "Slope up to", {"Slope up to|%.0f Hz"}, {200, 20000, 1, 1, 48000, 1},
              BML_FLOAT(VV(upper_freq))),
    float_row(3968, "HiyfPDM", "Peak Distance Multiplier", {"Peak Distance Multiplier|%.1f x"}, {1, 4, 1, 1, 10, 1},
              BML_FLOAT(VV(peak_distance_multiplier))),
    float_row(4019, "HiyfPDX", "Peak Distance Maximum", {"Peak Distance Maximum|%.0f Hz"}, {100, 5000, 0, 1, 96000, 1},
              BML_FLOAT(VV(peak_distance_max))),
    bool_row(3958, "HiyfBLOC", "Highs - Block during collection of shape", {"Block on startup|%s"},
             BML_BYTE(VV(block_while_collecting))),
    bool_row(3959, "HiyfX4", "Highs - Oversampled", {"4x oversampling|%s"}, BML_BYTE(VV(oversample_x4))),
    bool_row(3954, "Hiyf008", "Highs - 1 Band (7.85 BETA008)", {"1 band (off = 160)|%s"}, BML_BYTE(VV(single_band))),
    separator_row(),
    label_row(10902, "Input spectrum"),
    display_row(RowKind::kSpectrumInput, 10900),
    separator_row(),
    label_row(10903, "Output spectrum"),
    display_row(RowKind::kSpectrumOutput, 10901),
    label_row(11035, "Gating"),
    with_statement(scaled_row(4018, "HiyfNL", "Threshold (gate)", {"Threshold (gate)|%+.2f dB (%.2f%%)"},
                              {0, 100, 2, 2, 1000, 1, 100}, BML_FLOAT(c.block.noise_gate_levels.highs_gate_threshold)),
                   derive_highs_gate_levels),
};

#undef VV

// ---- Bandpass ----------------------------------------------------------------------

constexpr ListRow kHighpassLinearityRows[] = {
    {0, "Auto", "Automatic selection - phase linear if it does not cause artifacts"},
    {1, "Yes", "Always phase linear - causes artifacts at lower latency values"},
    {2, "No", "Never phase linear"},
};

// The first column is the filter order itself, not a row number: the third row stands for 6.
constexpr ListRow kHighpassOrderRows[] = {
    {2, "2", "2"},
    {4, "4", "4"},
    {6, "6", "6"},
    {8, "8", "8"},
};

// Reaches settings of the engine as a whole, not of the processing block; like DZ1 it is a bare
// path that the row wraps in a BML macro.
#define EL(field) c.engine.engine_settings.field

// Draws on two places: the switches and the linearity mode lie in the engine settings, the two
// frequencies and the filter order in c.block.output_filter. The order in item 379 matters only
// when the highpass is not phase linear, which item 243 decides. Items 407 and 408 share the short
// key "BpPost", so their long names have to stay different. The key "BbLowPre" begins like the
// bass boost keys, yet its item belongs to this group.
constexpr ItemRow kBandpass[] = {
    group_row(10228, 1, {"Bandpass"}),
    label_row(10101, "General"),
    bool_row(98, "BpEnable", "Enabled", {"Bandpass filter|%s"}, BML_BYTE(EL(output_filter_enabled)), kRowMainSwitch),
    separator_row(),
    label_row(10102, "Highpass"),
    float_row(100, "BpHigFrq", "Highpass filter", {"Highpass frequency|%.0f Hz", "Highpass|%.0f Hz"},
              {0, 150, 0, 1, 3840000, 1}, BML_FLOAT(c.block.output_filter.filters[0].highpass_frequency)),
    list_row(243, "BpPlMode", "Highpass filter linearity", {"Phase linear highpass filter|%s", "HPF phase linear|%s"},
             table_of(kHighpassLinearityRows), 5, BML_INT(EL(highpass_linearity))),
    list_row(379, "BpPlOrd", "Non-phase-linear highpass filter order",
             {"Highpass filter order (non-phase linear)|%s", "Highpass order (non-phase linear)|%s",
              "HPF order (non-phase linear)|%s"},
             table_of(kHighpassOrderRows), 20, BML_INT(c.block.output_filter.nonlinear_highpass_order)),
    bool_row(407, "BpPost", "Highpass post filter", {"Post filter to avoid DC offset|%s"},
             BML_BYTE(EL(highpass_post_filter))),
    bool_row(408, "BpPost", "Highpass post filter - avoid artifacts", {"Reduce post filter artifacts|%s"},
             BML_BYTE(EL(highpass_post_filter_avoid_artifacts))),
    separator_row(),
    label_row(10103, "Lowpass"),
    float_row(99, "BpLowFrq", "Lowpass filter", {"Lowpass frequency|%.0f Hz", "Lowpass|%.0f Hz"},
              {0, 24000, 0, 1, 3840000, 1}, BML_FLOAT(c.block.output_filter.filters[0].lowpass_frequency)),
    bool_row(1884, "BbLowPre", "Lowpass filter before processing",
             {"Filter before processing (never below 16 kHz)|%s", "Filter before processing|%s",
              "Before processing|%s"},
             BML_BYTE(EL(lowpass_before_processing))),
};

#undef EL

// ---- Bass Boost ----------------------------------------------------------------------

#define BB(field) c.block.bass_boost.field

// Items 247 and 248 describe one curve, full boost up to the first frequency and none from the
// second on; 249 and 250 do the same for the harmonics. Item 252 changes what 251 means: when on,
// the clip level is relative to the detected peak level. A format such as "%4.f" has a width and a
// bare point, which means no decimals, so 80 is padded to "  80 Hz" and "%3.f%%" turns 50 into "
// 50%".
constexpr ItemRow kBassBoost[] = {
    group_row(10229, 1, {"Bass Boost"}),
    label_row(10104, "General"),
    bool_row(244, "BbEnable", "Enabled", {"Bass Boost|%s"}, BML_BYTE(BB(enabled)), kRowMainSwitch),
    bool_row(245, "BbDiff", "Difference", {"Difference|%s"}, BML_BYTE(BB(difference))),
    label_row(10105, "Strength"),
    scaled_row(2857, "BbDrive", "Drive", {"Drive (higher -> lower output)|%.1f dB (%3.f%%)", "Drive|%.1f dB (%3.f%%)"},
               {0, 16, 0, 1, 100, 100, 1}, BML_FLOAT(BB(drive))),
    float_row(529, "BbStren", "Strength", {"Strength|%3.f%%"}, {0, 3, 0, 1, 10, 100}, BML_FLOAT(BB(strength))),
    label_row(10263, "Bass amplification"),
    meter_row(10261, 0),
    separator_row(),
    label_row(10106, "Frequencies"),
    float_row(247, "BbFrq1", "Start lowpass frequency of input filter", {"Maximum boost from 0 upto|%4.f Hz"},
              {0, 1000, 0, 1, 44100, 1}, BML_FLOAT(BB(input_lowpass_start))),
    float_row(248, "BbFrq2", "End lowpass frequency of input filter", {"Then dropping to no boost at|%4.f Hz"},
              {0, 1000, 0, 1, 44100, 1}, BML_FLOAT(BB(input_lowpass_end))),
    float_row(249, "BbHFrq1", "Start lowpass frequency of output filter", {"Allow harmonics from 0 upto|%4.f Hz"},
              {0, 1000, 0, 1, 44100, 1}, BML_FLOAT(BB(output_lowpass_start))),
    float_row(250, "BbHFrq2", "End lowpass frequency of output filter", {"Then drop to no harmonics at|%4.f Hz"},
              {0, 1000, 0, 1, 44100, 1}, BML_FLOAT(BB(output_lowpass_end))),
    label_row(10107, "Behavior"),
    bool_row(252, "BbClpRel", "Clip level is relative to estimated maximum level",
             {"Relative to automatically detected peak level|%s", "Relative|%s"}, BML_BYTE(BB(clip_level_relative))),
    float_row(251, "BbClp", "Clip level", {"Maximum bass peak level|%3.f%%"}, {0, 2.5f, 0, 1, 10, 100},
              BML_FLOAT(BB(clip_level))),
    bool_row(253, "BbPreLou", "Preserve louder peaks",
             {"Preserve louder peaks if needed to preserve bass volume|%s", "Preserve louder|%s"},
             BML_BYTE(BB(preserve_louder_peaks))),
};

#undef BB

}  // namespace

// One set_section call, made before the first row, covers all three tables. The head goes first
// because it alone holds the group row.
void declare_duro_zizi(RowDeclarer& d) {
  d.set_section("Duro Zizi");
  d.declare(kDuroZiziHead);
  d.declare(kDuroZiziBand1);
  d.declare(kDuroZiziBand2);
}

// In the list this group follows the second multiband section, not Duro Zizi, so it sets its own
// section again.
void declare_vuriviza_vuzer(RowDeclarer& d) {
  d.set_section("Vuriviza Vuzer");
  d.declare(kVurivizaVuzer);
}

void declare_bandpass(RowDeclarer& d) {
  // Differs from the group title "Bandpass" in the table: section and title are separate strings,
  // and renaming one leaves the other alone.
  d.set_section("Output Filter");
  d.declare(kBandpass);
}

// Declared right after the band-pass filter, so without its own section these rows would fall
// under "Output Filter".
void declare_bass_boost(RowDeclarer& d) {
  d.set_section("Bass Boost");
  d.declare(kBassBoost);
}

}  // namespace kalvora::bass_multiband_limiter
