// Rows of the repair part of the repair and dynamics list: the list head and
// overview, PNR, declipper, dequantizer, delossifier, noise gate and FM hiss,
// then the common gains and the overview "Levels" that open the processing.

#include <array>

#include "params/definitions/repair_and_dynamics_rows.h"
#include "chain/processing_chain.h"
#include "dsp/output/audio_tap_set.h"
#include "dsp/repair/spectral_hole_filler.h"
#include "engine/audio_engine.h"

namespace kalvora::definitions::repair_and_dynamics {

// Turns a settings expression into a function that returns the address of that field for a given
// engine and band. Because the lambda captures nothing, the constexpr tables need no engine, and
// the address is worked out only on a call. The expression must name an object whose address can
// be taken, and it has to use the names e and b: relative_level[b - 1] picks element 0 for band 1.
// Most rows ignore b, hence the maybe_unused. A pointer inside the expression, such as e.taps in
// the row of item 540, is followed without a test, so it must be set before the function is
// called.
#define RD_FIELD(expr) [](AudioEngine& e, [[maybe_unused]] int32_t b) -> FieldRef { return &(expr); }

// Declipper: which measurement decides.
constexpr std::array<ListRow, 4> kDeclipIfRows = {{
    {1, "1", "Short term"},
    {2, "2", "Long term"},
    {3, "3", "Either"},
    {4, "4", "Both"},
}};

// Dequantizer block sizes.
constexpr std::array<ListRow, 3> kBlockSizeRows = {{
    {0, "Big only", "Big only (worst quality)"},
    {1, "Big and intermediate", "Big and intermediate"},
    {2, "All", "All (best quality)"},
}};

// The spectrum displays redraw when the hole filler's frame counter moves.
FieldRef hole_filler_frames(AudioEngine& e, int32_t) {
  // The chain is tested first because the second test reads through it. If either is missing, the
  // display gets an empty field reference and not an address inside an object that doesn't exist.
  if (e.chain == nullptr || e.chain->repair.dl_hole_filler == nullptr) return FieldRef();
  // The chain and the filler are looked up on every call, so a later call picks up a filler that
  // was created or replaced in the meantime. Four spectrum displays use this source, two in the
  // overview and two in the delossifier group. They share one counter, and the last number in
  // their braces, 0 under "Input spectrum" and 1 under "Output spectrum", tells the two of a pair
  // apart.
  return e.chain->repair.dl_hole_filler->frame_counter_field();
}

// The "Repair" header, its overview of the repair stages, the audio and repair scope markers and a hidden group.
constexpr ItemRow kRepairOverviewRows[] = {
    group(10177, 0, {"Repair"}),
    label(10978, "PNR Noise and Hum removal", kFollowsLock),
    reference(2868, kUnlockedOnly),
    reference(10702, kUnlockedOnly),
    reference(10703, kUnlockedOnly),
    separator(),
    label(10979, "Declipper", kFollowsLock),
    reference(351, kUnlockedOnly),
    display(ItemKind::kSignal, 10985, {}, kFollowsLock),
    display(ItemKind::kSignal, 10987, {}, kFollowsLock).link(10985),
    separator(),
    label(10980, "Dequantizer", kFollowsLock),
    reference(3030, kUnlockedOnly),
    reference(3031, kUnlockedOnly),
    separator(),
    label(10981, "Delossifier (MP3/MPEG2 repair)", kFollowsLock),
    reference(2782, kUnlockedOnly),
    reference(3960, kUnlockedOnly),
    reference(3961, kUnlockedOnly),
    display(ItemKind::kSpectrum, 10983, {0, -1, -1, 0, 0}, kFollowsLock).source(hole_filler_frames),
    display(ItemKind::kSpectrum, 10984, {0, -1, -1, 0, 1}, kFollowsLock).source(hole_filler_frames),
    separator(),
    label(10982, "Noise gate", kFollowsLock),
    reference(11, kUnlockedOnly),
    reference(13, kUnlockedOnly),
    separator(),
    marker(10378, "---AUDIO START---"),
    marker(10710, "---REPAIR START---"),
    group(10714, 1, {"Levels2"}, kHidden),
};

// Noise and hum removal.
constexpr ItemRow kPnrRows[] = {
    group(10699, 1, {"PNR Noise & Hum"}, kFollowsLock),
    label(10700, "General"),
    switch_item(2868, "PnEnable", "Enabled", {"PNR Noise & Hum|%s"}, RD_FIELD(e.settings.pnr.enabled)),
    switch_item(2869, "PnDiff", "Differenec", {"Difference|%s"}, RD_FIELD(e.settings.pnr.difference)),
    switch_item(2879, "PnAftDc", "After declipper", {"After Declipper (Declip first)|%s", "After Declipper|%s"}, RD_FIELD(e.engine_settings.pnr_after_declipper)),
    number(ItemKind::kScaledFloat, 2870, "PnMiMul", "Minimum Multiplier", {"Minimum Multiplier|%+.2f dB (%.0f%%)"}, lim(0, 2, 10, 0).x(100), RD_FIELD(e.settings.pnr.minimum_multiplier)),
    number(ItemKind::kScaledFloat, 2871, "PnAvMul", "AVG Multiplier", {"AVG Multiplier|%+.2f dB (%.0f%%)"}, lim(0, 2, 10, 0).x(100), RD_FIELD(e.settings.pnr.average_multiplier)),
    number(ItemKind::kFloat, 2873, "PnSiMul", "Sigma", {"Sigma (variance multiplier)|%+.2f", "Sigma|%+.2f"}, lim(0, 5, 10, 2), RD_FIELD(e.settings.pnr.sigma)),
    number(ItemKind::kFloat, 2874, "PnSiStp", "Sigma Steepness", {"Sigma Steepness|%.0f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.pnr.sigma_steepness)),
    separator(),
    label(10701, "ANALYSIS STEP"),
    number(ItemKind::kFloat, 2877, "PnAnMMP", "Minimum Median Position", {"Minimum Median Position|%.0f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.pnr.minimum_median_position)),
    number(ItemKind::kFloat, 2875, "PnAnILV", "Ignore lowest values", {"Ignore lowest|%.0f%%"}, lim(0, 0.5, 1, 0).x(100), RD_FIELD(e.settings.pnr.ignore_lowest)),
    number(ItemKind::kFloat, 2876, "PnAnIHV", "Ignore highest values", {"Ignore highest|%.0f%%"}, lim(0, 0.5, 1, 0).x(100), RD_FIELD(e.settings.pnr.ignore_highest)),
    switch_item(10702, "PnCollect", "Collect Data", {"Collect Data|%s"}, RD_FIELD(e.settings.pnr.collect_data), kNotPersisted),
    button(10703, {"RESET ANALYSIS DATA|", "RESET ANALYSIS|", "RESET|"}),
    switch_item(2878, "PnExtern", "External PNR data available", {"External PNR data available|%s"}, nullptr, kNotReset).value(0),
};

// Declipper, with its input, restoration, detection, veil and display groups.
constexpr ItemRow kDeclipperRows[] = {
    group(10194, 1, {"Declipper"}, kFollowsLock),
    label(10149, "General"),
    switch_item(351, "DcEnable", "Enabled", {"Declipper|%s"}, RD_FIELD(e.settings.declipper.enabled)),
    display(ItemKind::kLevelMeter, 10262, {}),
    group(10197, 2, {"Input"}),
    label(10151, "Input Type"),
    switch_item(356, "DcAnalog", "Analog input", {"Analog input|%s"}, RD_FIELD(e.settings.declipper.analog_input)),
    label(10152, "Input MP3"),
    switch_item(1546, "DcMp3", "MP3 input", {"Compressed (MP3 etc.) input|%s"}, RD_FIELD(e.settings.declipper.mp3_input)),
    integer(353, "DcMp3Smp", "MP3 number of samples", {"MP3 dirty area|%d samples"}, ilim(0, 100, 100), RD_FIELD(e.settings.declipper.mp3_samples)),
    number(ItemKind::kScaledFloat, 352, "DcMp3Mar", "MP3 margin", {"MP3 ignore samples near clipping if above|%+.2f dB (%.0f%%)"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.declipper.mp3_margin)),
    label(10150, "Input Tilt"),
    switch_item(367, "DcTiltOn", "Tilt level detection enabled", {"Tilt detection|%s"}, RD_FIELD(e.settings.declipper.tilt_detection_enabled)),
    switch_item(363, "DcChkTil", "Only declip if tilt can be determined", {"Stop declipping if tilt not detectable|%s", "No declipping if no tilt|%s"}, RD_FIELD(e.settings.declipper.only_if_tilt_known)),
    number(ItemKind::kFloat, 366, "DcTilDef", "Tilt default level", {"Default tilt|%.1f deg"}, lim(-0.5, 0.5, 2, 1).x(180), RD_FIELD(e.settings.declipper.tilt_default_level)),
    number(ItemKind::kFloat, 368, "DcTilMin", "Tilt minimum level", {"Lowest tilt|%.1f deg"}, lim(-0.5, 0.5, 2, 1).x(180), RD_FIELD(e.settings.declipper.tilt_minimum_level)),
    number(ItemKind::kFloat, 369, "DcTilMax", "Tilt maximum level", {"Highest tilt|%.1f deg"}, lim(-0.5, 0.5, 2, 1).x(180), RD_FIELD(e.settings.declipper.tilt_maximum_level)),
    number(ItemKind::kFloat, 375, "DcTilMov", "Tilt maximum adjustment per measurement", {"Max tilt adjustment per measurement|%.1f deg"}, lim(0, 1, 1, 1).x(180), RD_FIELD(e.settings.declipper.tilt_max_adjustment)),
    separator(),
    label(10407, "Input and detilted"),
    reference(10395),
    reference(10396),
    group(10199, 2, {"Restoration"}),
    label(10155, "CPU usage"),
    number(ItemKind::kFloat, 354, "DcQual", "Quality", {"Quality / Precision (increases CPU load)|%3.1f", "Quality|%3.1f"}, lim(1, 40, 100, 1).x(0.1), RD_FIELD(e.settings.declipper.quality)),
    number(ItemKind::kFloat, 355, "DcStepRd", "Reduction precision", {"Step size reduction (higher = better hiss restoration; increases CPU load)|%3.f%%", "Hiss IMD restoration quality (very high CPU load near 100%%)|%3.f%%", "Hiss IMD restoration quality (greatly increases CPU load)|%3.f%%"}, lim(0, 0.98, 1, 0).x(100), RD_FIELD(e.settings.declipper.reduction_precision)),
    number(ItemKind::kFloat, 358, "DcMaxDis", "Maximum expected distortion level", {"Max. input distortion (increases CPU load)|%5.2f%%", "Max distortion|%5.2f%%"}, lim(0.01, 0.25, 1, 2).x(100), RD_FIELD(e.settings.declipper.maximum_expected_distortion)),
    separator(),
    label(10153, "Peak restoration"),
    switch_item(365, "DcForHi", "Do not allow restored peaks to be lower than clipped signal", {"Force restored samples to be higher than original|%s", "Force higher|%s"}, RD_FIELD(e.settings.declipper.restored_not_below_clipped)),
    number(ItemKind::kFloat, 357, "DcMaxPk", "Maximum restored peak", {"Maximum restored peak level|%3.f%%", "Max peak|%3.f%%"}, lim(1, 10, 25, 0).x(100), RD_FIELD(e.settings.declipper.maximum_restored_peak)),
    label(10154, "Output"),
    display(ItemKind::kSignal, 10405, {}),
    group(10200, 2, {"Detection"}),
    separator(),
    label(10156, "Clipping detection"),
    number(ItemKind::kFloat, 386, "DcIncStr", "Do not reconstruct if reconstructed signal resembles original - threshold", {"Stop declipping if peaks did not increase above|%3.f%%", "Peaks must increase above|%3.f%%"}, lim(0, 3, 32, 0).x(100), RD_FIELD(e.settings.declipper.resemblance_threshold)),
    number(ItemKind::kFloat, 387, "DcIncTxt", "Do not reconstruct if reconstructed signal resembles original - texture threshold", {"Stop declipping if texture did not increase above|%3.f%%", "Texture must increase above|%3.f%%"}, lim(0, 2, 32, 0).x(100), RD_FIELD(e.settings.declipper.resemblance_texture_threshold)),
    separator(),
    number(ItemKind::kFloat, 359, "DcMarDef", "Definitely clipped if below (relative)", {"Sample definitely clipped if above|%3.f%%", "Definitely clipped|%3.f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.declipper.definitely_clipped_below)),
    separator(),
    number(ItemKind::kFloat, 360, "DcMarLik", "Probably clipped if below (relative)", {"Sample probably clipped if above|%3.f%%", "Probably clipped above|%3.f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.declipper.probably_clipped_below)),
    switch_item(376, "DcDynLik", "Dynamically increase probably clipped level", {"Dynamically increase probably clipped level|%s"}, RD_FIELD(e.settings.declipper.raise_probably_clipped_level)),
    separator(),
    number(ItemKind::kFloat, 361, "DcMarMay", "Maybe clipped if below (relative)", {"Sample possibly clipped if above|%3.f%%", "Possibly clipped above|%3.f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.declipper.maybe_clipped_below)),
    switch_item(377, "DcDynMay", "Dynamically increase maybe clipped level", {"Dynamically increase possibly clipped level|%s"}, RD_FIELD(e.settings.declipper.raise_maybe_clipped_level)),
    separator(),
    number(ItemKind::kFloat, 362, "DcNotBel", "Not clipped if below (absolute)", {"Sample not clipped if below|%.0f", "Never clipped below|%.0f"}, lim(0, 32768, 32768, 0), RD_FIELD(e.settings.declipper.not_clipped_below)),
    number(ItemKind::kFloat, 364, "DcStrMar", "Clipping straight line margin", {"Maximum deviation from straight line|%3.f%%", "Straight line|%3.f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.declipper.straight_line_margin)),
    separator(),
    switch_item(381, "DcShoMOn", "Clipped if below short term margin Enabled", {"Sample not clipped if surrounding higher peaks|%s", "No higher peaks|%s"}, RD_FIELD(e.settings.declipper.short_term_margin_enabled)),
    number(ItemKind::kFloat, 380, "DcShoMar", "Clipped if below short term margin", {"Maximum surrounding higher peaks size|%3.f%%", "Higher peaks margin|%3.f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.declipper.short_term_margin)),
    separator(),
    number(ItemKind::kFloat, 373, "DcLMIgnL", "Amount of peak samples to remove - long term", {"Peak level measurement: Long term: Ignore loudest|%4.2f%%", "Ignore loudest (long)|%4.2f%%"}, lim(0, 1, 1, 2), RD_FIELD(e.settings.declipper.peak_removal_long_term)),
    number(ItemKind::kFloat, 374, "DcLMIgnS", "Amount of peak samples to remove - short term", {"Peak level measurement: Short term: Ignore loudest|%4.2f%%", "Ignore loudest (short)|%4.2f%%"}, lim(0, 1, 1, 2), RD_FIELD(e.settings.declipper.peak_removal_short_term)),
    separator(),
    choice(371, "DcIfType", "Declip if (type)", {"Declip if|%s"}, kDeclipIfRows, 10, RD_FIELD(e.settings.declipper.declip_if_type)),
    number(ItemKind::kScaledFloat, 372, "DcIfMar", "Declip if type 4 long term margin", {"Long term vs short term margin|%+.2f dB (%.0f%%)"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.declipper.type4_long_term_margin)),
    separator(),
    switch_item(370, "DcChkSym", "Only declip if clipping histogram spike is symmetrical", {"Only detect clipping if noise above and below line is symmetrical|%s", "Only detect symmetrical histogram clipping|%s"}, RD_FIELD(e.settings.declipper.only_if_histogram_symmetrical)),
    group(10201, 2, {"Veil"}),
    label(10157, "Veil"),
    number(ItemKind::kFloat, 382, "DcVeiNDw", "Veil normal down speed (dB/ms)", {"Veil base elasticity|%.2f (dB/ms)"}, lim(0, 20, 64, 2), RD_FIELD(e.settings.declipper.veil_normal_down_speed)),
    number(ItemKind::kFloat, 383, "DcVeiSDw", "Veil after spike down speed (dB/ms)", {"Veil spike elasticity|%.2f (dB/ms)"}, lim(0, 20, 64, 2), RD_FIELD(e.settings.declipper.veil_after_spike_down_speed)),
    number(ItemKind::kFloat, 384, "DcVeiS2N", "Veil speed drop time reduction time after spike (ms)", {"Veil spike to normal time|%.2f ms"}, lim(0, 10, 64, 2), RD_FIELD(e.settings.declipper.veil_speed_drop_reduction_time)),
    number(ItemKind::kScaledFloat, 385, "DcVeiMar", "Veil margin", {"Clipped if distance to veil is below|%+.2f dB (%.0f%%)"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.declipper.veil_margin)),
    separator(),
    label(10163, "Display (Left)"),
    display(ItemKind::kSignal, 10404, {}),
    group(10202, 2, {"Display (L, hor)"}),
    separator(),
    label(10159, "Display (Left)"),
    display(ItemKind::kSignal, 10392, {}),
    display(ItemKind::kSignal, 10393, {}),
    display(ItemKind::kSignal, 10394, {}),
    group(10204, 3, {"Display (R, hor)"}),
    separator(),
    label(10161, "Display (Right)"),
    display(ItemKind::kSignal, 10398, {}),
    display(ItemKind::kSignal, 10399, {}),
    display(ItemKind::kSignal, 10400, {}),
    group(10203, 3, {"Display (L+R)"}),
    separator(),
    label(10160, "Display (Left)"),
    display(ItemKind::kSignal, 10395, {}),
    display(ItemKind::kSignal, 10396, {}),
    display(ItemKind::kSignal, 10397, {}),
    separator(),
    label(10162, "Display (Right)"),
    display(ItemKind::kSignal, 10401, {}),
    display(ItemKind::kSignal, 10402, {}),
    display(ItemKind::kSignal, 10403, {}),
};

// Dequantizer.
constexpr ItemRow kDequantizerRows[] = {
    group(10764, 1, {"Dequantizer"}, kFollowsLock),
    label(10765, "General"),
    switch_item(3030, "DqEnable", "Enabled", {"Dequantizer|%s"}, RD_FIELD(e.settings.dequantizer.enabled)),
    number(ItemKind::kFloat, 3031, "DqBits", "Input bits", {"Input|%5.2f bit"}, lim(1, 20, 100, 2), RD_FIELD(e.settings.dequantizer.input_bits)),
    label(10766, "Reduction strength"),
    number(ItemKind::kFloat, 3034, "DqMxRed", "Maximum reduction", {"Maximum reduction|x%5.2f"}, lim(0, 20, 100, 2), RD_FIELD(e.settings.dequantizer.max_reduction)),
    number(ItemKind::kFloat, 3035, "DqRdStar", "Reduction start", {"Reduction start|x%5.2f"}, lim(0, 20, 100, 2), RD_FIELD(e.settings.dequantizer.reduction_start)),
    number(ItemKind::kFloat, 3033, "DqStepRd", "Reduction precision", {"Step size reduction (higher = better hiss restoration; increases CPU load)|%3.f%%", "Hiss IMD restoration quality (very high CPU load near 100%%)|%3.f%%", "Hiss IMD restoration quality (greatly increases CPU load)|%3.f%%"}, lim(0, 0.99, 1, 0).x(100), RD_FIELD(e.settings.dequantizer.step_reduction)),
    number(ItemKind::kFloat, 3032, "DqQual", "Quality", {"Quality / Precision (increases CPU load)|%3.0f%%", "Quality|%3.0f%%"}, lim(0, 1, 1, -1).x(100), RD_FIELD(e.settings.dequantizer.quality)),
    choice(3802, "DqSizes", "Block sizes", {"Block sizes|%s", "Sizes|%s"}, kBlockSizeRows, 20, RD_FIELD(e.settings.dequantizer.block_sizes)),
};

// Delossifier and the spectral hole filler that follows it.
constexpr ItemRow kDelossifierRows[] = {
    group(10642, 1, {"Delossifier"}, kFollowsLock),
    label(10643, "Main"),
    switch_item(2782, "DLPrEnab", "Enabled", {"Delossifier|%s"}, RD_FIELD(e.settings.delossifier.enabled)),
    label(10896, "Pre-ringing killer (big latency!)"),
    switch_item(3960, "DLPrEnab", "Pre-ringing killer enabled", {"Pre-ringing killer|%s"}, RD_FIELD(e.settings.delossifier.pre_ringing_killer)),
    switch_item(2783, "DLPrDiff", "Difference", {"Difference|%s"}, RD_FIELD(e.settings.delossifier.difference)),
    number(ItemKind::kFloat, 2784, "DLPrEff", "Maximum relative volume reduction", {"Maximum relative volume reduction|%.0f%%", "Max rel volume reduction|%.0f%%", "Max. rel. vol. reduction|%.0f%%"}, lim(1, 3, 10, 0).x(100), RD_FIELD(e.settings.delossifier.max_reduction)),
    switch_item(2785, "DLPrTEST", "Left channel only (testing)", {"Left channel only (testing)|%s"}, RD_FIELD(e.settings.delossifier.left_only)),
    separator(),
    label(10897, "Spectral hole filler"),
    switch_item(3961, "DLPrHole", "Spectral hole filler - Enabled", {"Spectral Hole Filler|%s"}, RD_FIELD(e.settings.spectral_hole_filler.enabled)),
    switch_item(3962, "DLPrHoDf", "Spectral hole filler - Difference", {"Difference|%s"}, RD_FIELD(e.settings.spectral_hole_filler.difference)),
    number(ItemKind::kFloat, 3971, "DLPrHoVo", "Spectral hole filler - strength", {"Strength|%.0f%%"}, lim(1, 2, 10, 0).x(100), RD_FIELD(e.settings.spectral_hole_filler.strength)),
    number(ItemKind::kFloat, 3972, "DLPrHoTh", "Spectral hole filler - threshold", {"Threshold|%.0f%%"}, lim(1, 10, 100, 0).x(100), RD_FIELD(e.settings.spectral_hole_filler.threshold)),
    switch_item(4000, "DLPrDMP3", "Spectral hole filler - Detect MPEG", {"Detect MPEG|%s"}, RD_FIELD(e.settings.spectral_hole_filler.detect_mpeg)),
    display(ItemKind::kLevelMeter, 11027, {0, 171, 172, 0, 0, "MPEG"}),
    number(ItemKind::kFloat, 3980, "DLHF", "Spectral hole filler - Minimum frequency", {"No reconstruction below|%.0f Hz"}, lim(200, 2000, 48000, 1), RD_FIELD(e.settings.spectral_hole_filler.lower_freq)),
    switch_item(3974, "DLPrHoTN", "Spectral hole filler - Reconstruct top part if likely", {"Do not reconstruct top part|%s"}, RD_FIELD(e.settings.spectral_hole_filler.top_part_if_likely)),
    switch_item(3975, "DLPrHoTS", "Spectral hole filler - Reconstruct top part if likely - Slow rise", {"Slow rise|%s"}, RD_FIELD(e.settings.spectral_hole_filler.slow_rise)),
    switch_item(3976, "DLPrHoTF", "Spectral hole filler - Reconstruct top part if likely - Slow rise - Avoid highs flutter", {"Avoid highs flutter|%s"}, RD_FIELD(e.settings.spectral_hole_filler.avoid_flutter)),
    switch_item(3977, "DLPrHoTS", "Spectral hole filler - Reconstruct top part if likely - Slow rise - Avoid highs flutter - Stronger", {"Stronger flutter protection|%s"}, RD_FIELD(e.settings.spectral_hole_filler.stronger_flutter_protection)),
    switch_item(3973, "DLPrHoTp", "Spectral hole filler - Reconstruct top part", {"Reconstruct top part|%s"}, RD_FIELD(e.settings.spectral_hole_filler.top_part)),
    separator(),
    label(10911, "Input spectrum"),
    display(ItemKind::kSpectrum, 10909, {0, -1, -1, 0, 0}).source(hole_filler_frames),
    switch_item(3970, "DLPrHist", "Spectral hole filler - Show histograms", {"Show histograms|%s"}, RD_FIELD(e.settings.spectral_hole_filler.histograms)),
    separator(),
    label(10912, "Output spectrum"),
    display(ItemKind::kSpectrum, 10910, {0, -1, -1, 0, 1}).source(hole_filler_frames),
};

// Noise gate: a total level and seven relative band levels, each with its meter.
constexpr ItemRow kNoiseGateRows[] = {
    group(10206, 1, {"Noise removal"}, kFollowsLock),
    label(10082, "Noise gate"),
    switch_item(11, "NoisEnab", "Enabled", {"Noise gate|%s"}, RD_FIELD(e.settings.noise_gates[0].enabled)),
    switch_item(12, "NoisDiff", "Difference", {"Difference|%s"}, RD_FIELD(e.settings.noise_gates[0].difference)),
    label(10083, "Total noise level"),
    number(ItemKind::kScaledFloat, 13, "NoisLevl", "Noise level", {"Total noise level|%+.2f dB (%.2f%%)"}, lim(0, 10, 100, 2).exp(4).ref(100), RD_FIELD(e.settings.noise_gate_levels.noise_level)),
    separator(),
    label(10084, "Noise gate level per band"),
    loop(1, 7),
        number(ItemKind::kScaledFloat, 217, "NoisLvl%d", "Relative noise gate level - Band %d", {"Band {%d} noise level|%%+.2f dB (%%.2f%%%%)"}, lim(0, 10, 100, 2).exp(4).ref(100), RD_FIELD(e.settings.noise_gate_levels.relative_level[b - 1]), kPerBand | kFormatKey | kFormatName | kFormatCaptions).with_rule(kRuleGateLevel),
        display(ItemKind::kLevelMeter, 10332, {18, 18, 19, 2}, kPerBand).with_rule(kRuleBandMeterLabel),
    loop_end(),
    separator(),
};

// FM hiss remover, inside the group "Noise removal".
constexpr ItemRow kFmHissRows[] = {
    label(10085, "FM Hiss (removes FM hiss from INPUT signal!)"),
    switch_item(313, "FmHiEnab", "Enabled", {"FM Stereo hiss removal|%s", "FM Hiss|%s"}, RD_FIELD(e.settings.fm_hiss.enabled)),
    switch_item(314, "FmHiDiff", "Difference", {"Difference|%s"}, RD_FIELD(e.settings.fm_hiss.difference)),
    display(ItemKind::kFmHiss, 10322, {}),
    label(10086, "Settings"),
    number(ItemKind::kFloat, 315, "FmHiMed", "FM median pos", {"FM median pos: Ordered histogram position that determines noise level|%.0f%%", "Median pos|%.0f%%"}, lim(0, 100, 1000, 0), RD_FIELD(e.settings.fm_hiss.median_position)),
    number(ItemKind::kFloat, 316, "FmHiMMul", "FM measure max multiplier", {"Multiply median at most with|%.2fx", "Median multiplier|%.2fx"}, lim(0, 5, 10, 2), RD_FIELD(e.settings.fm_hiss.measure_max_multiplier)),
    number(ItemKind::kFloat, 317, "FmHiRed", "FM reduce", {"Reduction strength of estimated FM hiss level|%.0f%%", "Reduction strength|%.0f%%"}, lim(0, 300, 1000, 0), RD_FIELD(e.settings.fm_hiss.reduction)),
    number(ItemKind::kFloat, 318, "FmHiHist", "FM delay", {"History size (Response speed)|%.1f sec", "History|%.1f sec"}, lim(0, 10, 60, 1), RD_FIELD(e.settings.fm_hiss.delay)),
    number(ItemKind::kFloat, 319, "FmHiHiMe", "FM delay median", {"Rough/smooth: Median position in ordered history histogram|%.0f%%", "History median|%.0f%%"}, lim(0, 100, 100, 0), RD_FIELD(e.settings.fm_hiss.delay_median)),
};

// End of the repair scope, start of the processing scope, and the common gains.
constexpr ItemRow kCommonRows[] = {
    marker(10711, "---REPAIR END---"),
    marker(10712, "---PROCESSING START---"),
    group(10707, 0, {"Processing"}),
    number(ItemKind::kScaledFloat, 6, "MainPreA", "Pre amplifier", {"Pre amplifier|%+.2f dB (%.1f%%)"}, lim(0, 40, 100, 1).x(100), RD_FIELD(e.engine_settings.pre_amplifier), kFollowsLock),
    number(ItemKind::kScaledFloat, 7, "MainPosA", "Post amplifier", {"Post amplifier|%+.2f dB (%.1f%%)"}, lim(0, 10, 100, 1).x(100), RD_FIELD(e.engine_settings.post_amplifier), kFollowsLock),
    switch_item(540, "MainPosL", "Post amplifier - Limit at 0 dB", {"Don't allow above 0 dB|%s", "Not above 0 dB|%s", "Max 0 dB|%s"}, RD_FIELD(e.taps->post_amplifier_limit), kFollowsLock).with_rule(kRulePostAmplifier),
    separator(),
};

// The overview "Levels": main switches and levels of the processing stages, shown again.
constexpr ItemRow kLevelsOverviewRows[] = {
    label(10081, "Levels", kFollowsLock),
    reference(6, kUnlockedOnly),
    reference(7, kUnlockedOnly),
    reference(540, kUnlockedOnly).with_rule(kRulePostAmplifier),
    separator(),
    label(10988, "Razediz Uvazaduv", kFollowsLock),
    reference(2176, kUnlockedOnly),
    label(10989, "Phase Rotator", kFollowsLock),
    reference(257, kUnlockedOnly),
    label(10990, "AGC", kFollowsLock),
    reference(25, kUnlockedOnly),
    reference(27, kUnlockedOnly),
    reference(10634, kUnlockedOnly),
    reference(2748, kUnlockedOnly),
    separator(),
    label(10991, "AZIMUTH", kFollowsLock),
    reference(225, kUnlockedOnly),
    label(10992, "Stereo Boost", kFollowsLock),
    reference(227, kUnlockedOnly),
    reference(228, kUnlockedOnly),
    label(10994, "ACR Stereo", kFollowsLock),
    reference(2800, kUnlockedOnly),
    separator(),
    label(10996, "Equalizer", kFollowsLock),
    reference(1003, kUnlockedOnly),
    label(10997, "Multiband compressor 1", kFollowsLock),
    reference(828, kUnlockedOnly),
    reference(1890, kUnlockedOnly),
    reference(1891, kUnlockedOnly),
    label(10998, "Multiband compressor 2", kFollowsLock),
    reference(3182, kUnlockedOnly),
    reference(3183, kUnlockedOnly),
    reference(3184, kUnlockedOnly),
    separator(),
    label(10995, "Duro Zizi", kFollowsLock),
    reference(3915, kUnlockedOnly),
    reference(3916, kUnlockedOnly),
    reference(3926, kUnlockedOnly),
    label(10999, "Vuriviza Vuzer", kFollowsLock),
    reference(3953, kUnlockedOnly),
    label(11000, "Bandpass filter", kFollowsLock),
    reference(98, kUnlockedOnly),
    reference(100, kUnlockedOnly),
    reference(99, kUnlockedOnly),
    separator(),
    label(11001, "Bass Boost", kFollowsLock),
    reference(244, kUnlockedOnly),
    reference(2857, kUnlockedOnly),
    reference(529, kUnlockedOnly),
    label(11002, "Singleband compressor", kFollowsLock),
    reference(549, kUnlockedOnly),
    reference(1887, kUnlockedOnly),
    reference(1888, kUnlockedOnly),
};

// The order here is the order of declaration and of the later walks, and several tables depend on
// it. The FM hiss rows open no group of their own and belong to "Noise removal", which the noise
// gate rows open, so they must come straight after those. The common rows close the repair scope
// that the first table starts, open "Processing", and declare item 7 ahead of item 540, whose rule
// looks it up. The levels overview then continues that group. Both overviews also refer by id to
// items that are declared only further on, so a reference may precede its item.
constexpr RowTable kRepairTables[] = {
    {"", kRepairOverviewRows},
    {"PNR", kPnrRows},
    {"Declipper", kDeclipperRows},
    {"Dequantizer", kDequantizerRows},
    {"Delossifier", kDelossifierRows},
    {"Noise Gate", kNoiseGateRows},
    {"FM Hiss", kFmHissRows},
    {"Common", kCommonRows},
    {"", kLevelsOverviewRows},
};

#undef RD_FIELD

}  // namespace kalvora::definitions::repair_and_dynamics

namespace kalvora::definitions {

// Gives the code outside the inner namespace its only way to the tables. The span covers an array
// with static storage, so it stays valid after the call, and its length follows the array when a
// table is added. Its place as the first of the three parts is set in repair_and_dynamics_tables.
std::span<const RowTable> repair_tables() { return repair_and_dynamics::kRepairTables; }

}  // namespace kalvora::definitions
