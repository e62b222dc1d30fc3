// The single-band compressors: "Singleband Compressor 2" with its side chain,
// and the classic "Singleband Compressor".

#include <algorithm>

#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/definitions/bass_multiband_limiter_groups.h"
#include "params/definitions/bass_multiband_limiter_rows.h"
#include "params/float_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"

namespace kalvora::bass_multiband_limiter {

namespace {

// Display factor slots of this compressor's times.
constexpr int32_t kSinglebandReleaseScale = 0;

// Shorthands for the three parts of the live block that the first table binds to. Their text names
// `c` without declaring it, so they compile only where the surrounding code supplies a context of
// that name, as the BML_ wrappers in the rows have to. They are undefined again right after the
// table, which keeps such short macros from leaking into the rest of the file.
#define SB_CORE(field) c.block.singleband2_core.field
#define SB_DETECTOR(field) c.block.singleband2_detector.field
#define SB_ENVELOPE(field) c.block.singleband2_envelope.field

// Runs as the statement of row 3699 and gives that list a preset default of 1, separate from the
// numbers in the row itself. The cast is unchecked, so this may be attached only to a row that
// builds a ListParameter; on another kind of item it would be undefined behaviour.
void preset_old_singleband_type(RowDeclarer&, Parameter& item, const LiveContext&) {
  static_cast<ListParameter&>(item).set_preset_default(1);
}

// After the two meters: the release scale from "Aggressiveness".
void take_singleband_release_scale(RowDeclarer& d, Parameter&, const LiveContext&) {
  // Looks the item up by id in the registry, so row 1888 has to be declared before the row that
  // carries this statement. The meter 10763 stands after it in the table and ahead of the release
  // and hold rows, which read the result. The item and context arguments are not used, because the
  // meter is merely the place where the statement runs.
  const FloatParameter* aggressiveness = d.registry().find_float(1888);
  // The scale is worked out here and kept in the slot, so a later change of "Aggressiveness"
  // reaches the slot only when this statement runs again. Without the item, release_scale() is
  // still called, with an aggressiveness of 1; the slot is never left unset by this statement.
  d.set_factor(kSinglebandReleaseScale, release_scale(aggressiveness != nullptr ? aggressiveness->value() : 1.0f));
}

// Statement of the release row 554. It takes 0.4 of the scale left in the slot by
// take_singleband_release_scale(), so it has to run after that one; a slot holding 2 gives a
// display factor of 0.8. The cast is unchecked and needs a float row.
void set_singleband_release_factor(RowDeclarer& d, Parameter& item, const LiveContext&) {
  static_cast<FloatParameter&>(item).set_display_factor(0.4f * d.factor(kSinglebandReleaseScale));
}

// Statement of the "Soft release start" row 824. It reads the same slot as the release row but
// uses the scale in full: with 0.5 in the slot, the hold time gets 0.5 where the release gets 0.2.
// Both rows therefore depend on the one statement at meter 10763, and moving that meter below
// either of them would make the row read the slot too early.
void set_singleband_hold_factor(RowDeclarer& d, Parameter& item, const LiveContext&) {
  static_cast<FloatParameter&>(item).set_display_factor(d.factor(kSinglebandReleaseScale));
}

// Statement of the attack row 555. The factor is fixed, so unlike the release and hold times the
// attack display does not follow "Aggressiveness", and the row may stand anywhere in relation to
// the meter that fills the slot. The cast requires a float row here as well.
void set_quarter_factor(RowDeclarer&, Parameter& item, const LiveContext&) {
  static_cast<FloatParameter&>(item).set_display_factor(0.25f);
}

// The automatic shape factor while the automatic-shape switch is on, else 1.
void set_singleband_shape_factor(RowDeclarer& d, Parameter& item, int32_t switch_id, float automatic_factor) {
  // The switch is found through the registry, not through the live block, so its row must come
  // before the shape row that uses it. In the table each automatic-shape switch stands directly
  // above its shape row.
  const BoolParameter* automatic = d.registry().find_bool(switch_id);
  // The null test comes first and protects the call to value(). With an automatic factor of 1.5, a
  // switch that is on gives 1.5; a switch that is off, or not registered, gives 1, so the shape is
  // then shown unscaled.
  static_cast<FloatParameter&>(item).set_display_factor(automatic != nullptr && automatic->value() ? automatic_factor
                                                                                                    : 1.0f);
}
// Statement of row 3020. It pairs switch 3788 with the attack factor, which is read from the live
// envelope at the moment the statement runs. If the envelope changes its factor afterwards, the
// item keeps the old one until the statement runs again.
void set_singleband_attack_shape(RowDeclarer& d, Parameter& item, const LiveContext& c) {
  set_singleband_shape_factor(d, item, 3788, c.block.singleband2_envelope.shape_factor_attack);
}
// Statement of row 3023, the release counterpart with switch 3789. Switch id and factor have to be
// changed together: a mix of attack id and release factor would compile without complaint and show
// the wrong scaling.
void set_singleband_release_shape(RowDeclarer& d, Parameter& item, const LiveContext& c) {
  set_singleband_shape_factor(d, item, 3789, c.block.singleband2_envelope.shape_factor_release);
}

// Row order matters here, because some statements look up items or factors set by earlier rows:
// 1888 before meter 10763, that meter before 554 and 824, switch 3788 before 3020 and 3789 before
// 3023. Ids 560 and 561 occur twice on purpose, first as the switches themselves and again as
// references in the side chain group. Float rows with a percent caption keep their limits as
// fractions and end in 100; channel separation, for instance, runs from 0 to 1. The third argument
// of a value row is the stored key, so rewording it changes what saved settings are matched
// against, while captions are display text.
constexpr ItemRow kSinglebandCompressor[] = {
    group_row(10442, 1, {"Singleband Compressor"}),
    label_row(10444, "General"),
    bool_row(549, "Si2Enab", "Enabled", {"Singleband compressor|%s"}, BML_BYTE(SB_CORE(enabled)), kRowMainSwitch),
    bool_row(550, "Si2Diff", "Difference", {"Difference|%s"}, BML_BYTE(SB_CORE(difference))),
    with_statement(list_row(3699, "Sb12", "Compressor Type", {"Compressor type|%s", "Type|%s"},
                            table_of(kCompressorTypeRows), 20, BML_INT(SB_CORE(compressor_type)),
                            kRowDeprecated),
                   preset_old_singleband_type),
    label_row(10503, "Quick adjust"),
    scaled_row(1887, "Si2Dens", "Density", {"Density|%+.2f dB (x%.2f)"}, {0.5f, 10, 2, 2.5f, 1024, 1, 1},
               BML_FLOAT(SB_CORE(density))),
    float_row(1888, "Si2Aggr", "Aggressiveness", {"Aggressiveness (hot)|x%.2f", "Aggressive|x%.2f"},
              {0.1f, 10, 2, 2, 100, 1}, BML_FLOAT(SB_CORE(aggressiveness))),
    meter_row(10446, 24),
    with_statement(meter_row(10763, 24), take_singleband_release_scale),
    separator_row(),
    label_row(10762, "Levels"),
    scaled_row(551, "Si2Amp", "Singleband Drive", {"Singleband Drive|%.2f dB (x%.2f)", "SB Drive|%.2f dB (x%.2f)"},
               {0, 10, 2, 2, 100, 1, 1}, BML_FLOAT(SB_CORE(drive))),
    scaled_row(823, "Si2AmpO", "Output Level", {"Output Level|%.2f dB (%.0f%%)"}, {0, 10, 0, 1, 100, 100, 1},
               BML_FLOAT(SB_CORE(output_level))),
    scaled_row(552, "Si2Thre", "Threshold level", {"Threshold level|%.2f dB (%.0f)"},
               {520, 131072, -1, 5, 524288, 1, 32768}, BML_FLOAT(SB_CORE(threshold))),
    float_row(557, "Si2Knee", "Knee", {"Knee|%.1f dB"}, {0, 32, 1, 1, 100, 1}, BML_FLOAT(SB_CORE(knee))),
    separator_row(),
    label_row(10769, "Attack"),
    // The stored key keeps both percent signs.
    with_statement(float_row(555, "Si2Dwn", "Attack (time to drop 86%% in ms)", {"Attack|%.2f ms"},
                             {0, 4000, 1, 3, 10000, 1}, BML_FLOAT(SB_CORE(attack))),
                   set_quarter_factor),
    float_row(3022, "S3AThres", "Max Attack Speed", {"Max Attack Speed|%.3f dB"}, {0.5f, 50, 2, 5, 32768, 1},
              BML_FLOAT(SB_ENVELOPE(max_attack_speed))),
    bool_row(3788, "S3NSlAuA", "Auto Fix Attack Shape", {"Auto Attack Shape|%s", "Auto Shape|%s", "Auto|%s"},
             BML_BYTE(SB_ENVELOPE(auto_fix_attack_shape))),
    with_statement(float_row(3020, "S3NSlowA", "Attack Shape", {"Attack Shape|%4.1f", "Shape|%4.1f"},
                             {0.25f, 500, 0, 8, 16384, 1}, BML_FLOAT(SB_ENVELOPE(attack_shape))),
                   set_singleband_attack_shape),
    float_row(3021, "S3ASlow", "Attack Oil Temperature Effect",
              {"Exceed Max Attack Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"}, {0, 1, 1, 1, 1, 100},
              BML_FLOAT(SB_ENVELOPE(attack_oil_temperature_effect))),
    float_row(3037, "S3ATSpd", "Attack Oil Temperature Rise Speed",
              {"Exceed Attack Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"}, {0, 1, 3, 30, 1, 1},
              BML_FLOAT(SB_ENVELOPE(attack_oil_temperature_rise_speed))),
    float_row(2458, "Si2AtGa", "Attack Gamma", {"Attack Flatness|%.2f", "Att Flatness|%.2f", "A.Flat|%.2f"},
              {0.5f, 5, 2, 1, 32, 1}, BML_FLOAT(SB_DETECTOR(attack_gamma))),
    bool_row(2734, "Si2AtCo", "Attack compatibility mode",
             {"7.31 Attack compatibility|%s", "7.31 Att.Compat|%s", "7.31 Compat|%s"},
             BML_BYTE(SB_DETECTOR(attack_compatibility_mode)), kRowHidden | kRowNotSaved),
    label_row(10833, "Limit"),
    scaled_row(558, "Si2Lim", "Limit level", {"Limit level|%+.2f dB (%.0f)", "Limit|%+.2f dB (%.0f)", "Limit|%+.2f dB"},
               {0.1f, 2097152, -3, 5, 33554432, 1, 32768}, BML_FLOAT(SB_CORE(limit_level))),
    float_row(3698, "S3LTIME", "Limit speed", {"Limit speed|%.2f ms"}, {0.1f, 50, 2, 2, 1000, 1},
              BML_FLOAT(SB_ENVELOPE(limit_speed))),
    float_row(2506, "Si2LimD", "Limiter attack distortion", {"Limiter distortion|%.1f%%", "Lim distort|%.1f%%"},
              {0.002f, 0.2f, 1, 1, 1, 100}, BML_FLOAT(SB_DETECTOR(limiter_attack_distortion))),
    float_row(2702, "Si2LimRl", "Limiter Maximum Release (time to rise 10 dB in ms)",
              {"Limiter max release|%+.2f ms", "L.max release|%+.2f ms", "L.Rel|%+.2f ms"},
              {0.001f, 500, 0, 2, 1000000, 1}, BML_FLOAT(SB_DETECTOR(limiter_maximum_release))),
    bool_row(3706, "S3LBC", "Limit before compress", {"Limit before compress|%s", "Before compress|%s", "Before|%s"},
             BML_BYTE(SB_CORE(limit_before_compress))),

    // ---- Timing and detection ----
    separator_row(),
    label_row(10770, "Release"),
    with_statement(float_row(554, "Si2Ups", "Release (time to rise 10 dB in ms)",
                             {"Release (time to raise 10 dB)|%.2f ms", "Release|%.2f ms"},
                             {0.001f, 100000, 0, 8, 1000000, 1}, BML_FLOAT(SB_CORE(release))),
                   set_singleband_release_factor),
    float_row(3025, "S3RThres", "Max Release Speed", {"Max Release Speed|%.3f dB"}, {0.5f, 50, 2, 5, 32768, 1},
              BML_FLOAT(SB_ENVELOPE(max_release_speed))),
    bool_row(3789, "S3NSlAuR", "Auto Fix Release Shape", {"Auto Release Shape|%s", "Auto Shape|%s", "Auto|%s"},
             BML_BYTE(SB_ENVELOPE(auto_fix_release_shape))),
    with_statement(float_row(3023, "S3NSlowR", "Release Shape", {"Release Shape|%4.1f", "Shape|%4.1f"},
                             {0.25f, 500, 0, 8, 16384, 1}, BML_FLOAT(SB_ENVELOPE(release_shape))),
                   set_singleband_release_shape),
    float_row(3024, "S3RSlow", "Release Oil Temperature Effect",
              {"Exceed Max Release Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"},
              {0, 1, 1, 1, 1, 100}, BML_FLOAT(SB_ENVELOPE(release_oil_temperature_effect))),
    float_row(3038, "S3RTSpd", "Release Oil Temperature Rise Speed",
              {"Exceed Release Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"}, {0, 1, 3, 30, 1, 1},
              BML_FLOAT(SB_ENVELOPE(release_oil_temperature_rise_speed))),
    float_row(3026, "S3RNonL", "Exponential Release", {"Exponential Release|%.0f %%"}, {0, 1, 0, 1, 1, 100},
              BML_FLOAT(SB_ENVELOPE(exponential_release))),
    with_statement(float_row(824, "Si2Brak", "Soft release start",
                             {"Release hold time|%.2f ms", "Release hold|%.2f ms"},
                             {0, 1000, 1, 3, 10000, 1}, BML_FLOAT(SB_DETECTOR(soft_release_start))),
                   set_singleband_hold_factor),
    float_row(2459, "Si2RlGa", "Release Gamma", {"Release Flatness|%.2f", "Rel Flatness|%.2f", "R.Flat|%.2f"},
              {0.5f, 10, 2, 1, 32, 1}, BML_FLOAT(SB_DETECTOR(release_gamma))),
    float_row(2494, "Si2UpTr", "Inertia", {"Release Inertia|%.2f", "Rel Inertia|%.2f", "R.Inertia|%.2f"},
              {0, 2, 2, 1, 32, 1}, BML_FLOAT(SB_DETECTOR(inertia))),
    float_row(2717, "Si2Spri", "Gass mode", {"Continuous Release|%.0f%%", "Cont.Rel|%.0f%%", "C.Rel|%.0f%%"},
              {0, 1, 0, 1, 1, 100}, BML_FLOAT(SB_DETECTOR(gass_mode))),
    label_row(10839, "Release Gate"),
    float_row(3703, "Si2GSpd", "Release Gate Speed", {"Gate speed|x %.1f", "Speed|x %.1f"}, {1, 20, 1, 1, 100, 1},
              BML_FLOAT(SB_ENVELOPE(release_gate_speed))),
    scaled_row(3704, "Si2GStp", "Release Gate Stop",
               {"Gate freeze|%+.2f dB (%.0f)", "Freeze|%+.2f dB (%.0f)", "Freeze|%+.2f dB"},
               {0, 2097152, -3, 5, 33554432, 1, 32768}, BML_FLOAT(SB_ENVELOPE(release_gate_stop))),
    scaled_row(556, "Si2Gat", "Gate level", {"Gate slowdown|%+.2f dB (%.0f)", "Gate|%+.2f dB (%.0f)", "Gate|%+.2f dB"},
               {0, 2097152, -3, 5, 33554432, 1, 32768}, BML_FLOAT(SB_CORE(gate_level))),
    separator_row(),
    label_row(10771, "Detection"),
    list_row(822, "Si2Dete", "Detection type", {"Detection type|%s", "Detection|%s"},
             table_of(kDetectionTypeRows), 20, BML_INT(SB_CORE(detection_type))),
    float_row(3028, "S3Peak", "Peak mode", {"Peak mode|%.1f"}, {1, 50, 1, 1, 128, 1},
              BML_FLOAT(SB_ENVELOPE(peak_mode))),
    bool_row(560, "Si2B1770", "ITU-BS.1770 Bass", {"ITU-BS.1770 Bass|%s", "ITU1770 Bass|%s", "ITU Bass|%s"},
             BML_BYTE(SB_CORE(bs1770_bass))),
    bool_row(561, "Si2B1770", "ITU-BS.1770 Head", {"ITU-BS.1770 Head|%s", "ITU1770 Head|%s", "ITU Head|%s"},
             BML_BYTE(SB_CORE(bs1770_head))),
    float_row(821, "Si2FB", "Feedback", {"Feedback|%.0f%%", "Feedback|%.0f%%"}, {0, 1, 0, 1, 1, 100},
              BML_FLOAT(SB_CORE(feedback))),
    float_row(553, "Si2Rat", "Ratio", {"Ratio|%.2f : 1"}, {1, 1000, 1, 5, 10000, 1}, BML_FLOAT(SB_CORE(ratio))),
    float_row(559, "Si2ChSe", "Channel separation", {"Channel separation|%.0f%%", "Separation|%.0f%%"},
              {0, 1, 0, 1, 1, 100}, BML_FLOAT(SB_CORE(channel_separation))),
    float_row(3039, "S3LPFS", "Lowpass Filter frequency", {"Lowpass below|%.0f"}, {10, 24000, 2, 2, 65536, 1},
              BML_FLOAT(SB_ENVELOPE(lowpass_filter_frequency))),
    float_row(3040, "S3Ahead", "Lookahead (ms)", {"Lookahead|%.1f ms"}, {0, 5, 2, 1, 100, 1},
              BML_FLOAT(SB_ENVELOPE(look_ahead))),
    float_row(1878, "Si2Look", "Look-ahead time", {"Look-ahead time|%.1f ms", "Look-ahead|%.1f ms", "Ahead|%.1f ms"},
              {0, 4, 1, 1, 100, 1}, BML_FLOAT(SB_DETECTOR(look_ahead_time))),
    separator_row(),
    label_row(10489, "Non-standard attack"),
    bool_row(1806, "Si2FAOn", "Fast Attack enabled", {"Loud burst protection|%s"},
             BML_BYTE(SB_DETECTOR(fast_attack_enabled))),
    float_row(1807, "Si2FARat", "Fast Attack Ratio", {"Level difference|%.2f", "Level diff|%.2f", "Lvl diff|%.2f"},
              {1.25f, 4, 2, 2, 16, 1}, BML_FLOAT(SB_DETECTOR(fast_attack_ratio))),
    // The per-band form of the name, band 10 included, is the stored key.
    scaled_row(1855, "Si2FMin", "Loud burst minimum drop band 10",
               {"Minimum drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB (%.2f)", "Min drop|%4.2f"}, {1, 16, 2, 2, 64, 1, 1},
               BML_FLOAT(SB_DETECTOR(loud_burst_minimum_drop))),
    float_row(1852, "Si2FAttF", "Fast Attack", {"Fast Attack|%.2f ms"}, {0, 1000, 2, 3, 10000, 1},
              BML_FLOAT(SB_DETECTOR(fast_attack))),
    float_row(1853, "Si2FRelF", "Fast Release speedup", {"Release speedup|x%.2f"}, {1, 500, 1, 8, 2000, 1},
              BML_FLOAT(SB_DETECTOR(fast_release_speedup))),
    label_row(10448, "Non-standard release"),
    float_row(562, "Si2DyRi", "Dynamic release speed", {"Dynamic release|%.2f", "Dynamic release|%.2f"},
              {0, 1, 2, 1, 1, 1}, BML_FLOAT(SB_DETECTOR(dynamic_release_speed))),
    float_row(563, "Si2DyRi", "Dynamic release to 0 dB", {"Dynamic release to 0 dB|%.2f", "To 0 dB|%.2f"},
              {0, 1, 2, 1, 1, 1}, BML_FLOAT(SB_DETECTOR(dynamic_release_to_0db))),
    label_row(10623, "Non-standard tweaks"),
    float_row(2617, "Si2RmsBS", "RMS block size", {"RMS block size|%.1f ms"}, {0.1f, 40, 1, 1, 1000, 1},
              BML_FLOAT(SB_DETECTOR(rms_block_size))),
    float_row(2618, "Si2PkBV", "Peak smoothing", {"Peak smoothing|%.2f ms"}, {0.1f, 10, 2, 1, 100, 1},
              BML_FLOAT(SB_DETECTOR(peak_smoothing))),
    float_row(2619, "Si2PkBS", "Peak bass detection", {"Bass detection|%.0f Hz", "Bass|%.0f Hz"}, {40, 400, 0, 1, 1, 1},
              BML_FLOAT(SB_DETECTOR(peak_bass_detection))),
    int_row(2620, "Si2PkBP", "Smoothing bass power", {"Smooth Bass power|%d", "Bass pow|%d", "Pow|%d"}, 0, 5, 10,
            BML_INT(SB_DETECTOR(smoothing_bass_power))),

    // ---- Side chain ----
    group_row(10450, 2, {"Side chain"}),
    separator_row(),
    label_row(10449, "Side chain"),
    reference_row(560),
    reference_row(561),
    bool_row(564, "Si2PeqOn", "Peq On", {"PEQ Sidechain|%s", "PEQ|%s"}, BML_BYTE(SB_CORE(peq_on))),
    curve_row(565, "Si2PEQ", "PEQ", {"PEQ|"}, BML_CURVE(SB_CORE(curve))),
};

#undef SB_CORE
#undef SB_DETECTOR
#undef SB_ENVELOPE

// The same kind of shorthand for the classic compressor, again dependent on a `c` from outside.
// CLASSIC reaches the settings of the normal style and the common switches, RMS those of the AGC
// style. The style switch 287 uses neither, since its field lies in the engine settings and not in
// the block.
#define CLASSIC(field) c.block.singleband_compressor.field
#define RMS(field) c.block.singleband_rms.field

// No row here carries a statement, so nothing in this table depends on the factor slot or on a
// lookup of an earlier item. Attack speeds 284 and 447 have identical numbers, and so do decay
// speeds 285 and 448; the two styles print their speeds with the same caption units, so a change
// to one row of a pair belongs in the other too. The deprecation flag is attached to the group
// row, while the main switch has its own flag, as in the first table.
constexpr ItemRow kClassicSingleband[] = {
    with_flags(group_row(10233, 2, {"Classic Singleband"}), kRowDeprecatedShown),
    label_row(10111, "General (DEPRECATED)"),
    bool_row(281, "SiEnab", "Enabled", {"Enabled (DEPRECATED!)|%s"}, BML_BYTE(CLASSIC(enabled)), kRowMainSwitch),
    bool_row(282, "SiDiff", "Difference", {"Difference|%s"}, BML_BYTE(CLASSIC(difference))),
    label_row(10112, "Style"),
    bool_row(287, "SiAgc", "AGC RMS style Enabled", {"RMS style|%s"},
             BML_BYTE(c.engine.engine_settings.agc_rms_style)),
    label_row(10280, "Amplification"),
    meter_row(10279, 12),
    separator_row(),
    label_row(10113, "Normal style settings"),
    float_row(283, "SiMaxVol", "Maximum volume", {"Maximum volume|%.2f"}, {0, 10, 2, 1, 20, 1},
              BML_FLOAT(CLASSIC(maximum_volume))),
    float_row(284, "SiUpSp", "Attack speed", {"upspeed|%7.5f dB/sec/6 dB"}, {0, 1, -1, 20, 1, 381735},
              BML_FLOAT(CLASSIC(attack_speed))),
    float_row(285, "SiDownSp", "Decay speed", {"downspeed|%7.5f dB/sec/6 dB"}, {0, 1, 1, 10, 1, 37279.5625f},
              BML_FLOAT(CLASSIC(decay_speed))),
    float_row(286, "SiCoLi", "Above Top Limiter", {"Compress/Limit|%4.2f", "C/L|%4.2f"}, {0, 1, 2, 1, 1, 1},
              BML_FLOAT(CLASSIC(above_top_limiter))),
    separator_row(),
    label_row(10114, "AGC style settings"),
    scaled_row(288, "SiAgMaxV", "AGC RMS style Target RMS level", {"RMS style target level|%.2f dB (%.0f)"},
               {0, 100000, 0, 2, 200000, 1, 87100}, BML_FLOAT(RMS(target_rms_level))),
    float_row(447, "SiAgUpSp", "AGC RMS style Attack speed", {"RMS style upspeed|%7.5f dB/sec/6 dB"},
              {0, 1, -1, 20, 1, 381735}, BML_FLOAT(RMS(attack_speed))),
    float_row(448, "SiAgDnSp", "AGC RMS style Decay speed", {"RMS style downspeed|%7.5f dB/sec/6 dB"},
              {0, 1, 1, 10, 1, 37279.5625f}, BML_FLOAT(RMS(decay_speed))),
    float_row(289, "SiRmPA1", "AGC RMS style Remove remaining peaks above",
              {"RMS style remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"}, {1, 5, 0, 1, 10, 100},
              BML_FLOAT(RMS(remove_peaks_above))),
};

#undef CLASSIC
#undef RMS

}  // namespace

// Declares both compressors, the newer one first. The order of the two tables is part of the
// overall item order, so swapping them would shift the items that follow from one pass to the next
// if only one pass were changed.
void declare_singleband(RowDeclarer& d) {
  // The rows name no section themselves, so it has to be set before they are declared.
  d.set_section("Singleband Compressor 2");
  d.declare(kSinglebandCompressor);
  // Has to change between the two tables, because they reuse keys: "Enabled" and "Difference"
  // occur in both. The section is what keeps item 549 apart from 281, and 550 from 282, when
  // settings are identified by section and key.
  d.set_section("Singleband Compressor");
  d.declare(kClassicSingleband);
}

}  // namespace kalvora::bass_multiband_limiter
