// Rows of the dynamics part of the repair and dynamics list: Razediz Uvazaduv
// (nine bands of every per-band setting), phase rotator and phase equaliser,
// the AGC with the old bass AGC, and the post AGC compressor.

#include <array>

#include "params/definitions/repair_and_dynamics_rows.h"
#include "engine/audio_engine.h"

namespace kalvora::definitions::repair_and_dynamics {

// Wraps a settings expression in a captureless lambda that returns its address as a FieldRef, so
// the constexpr rows hold code instead of a pointer into one engine. The expression must be an
// lvalue and may use only the parameter names e and b: with b = 3, the Monitor row yields the
// address of monitor[3]. Rows outside the band loops ignore b, hence maybe_unused. Paths such as
// band_detectors[b]->core are followed anew on each call, with no null or range check here, so the
// caller must pass a b that fits the array. Rows without a field pass nullptr instead.
#define RD_FIELD(expr) [](AudioEngine& e, [[maybe_unused]] int32_t b) -> FieldRef { return &(expr); }

// Detection type of a compressor band. The file texts do not follow the shown
// texts: "RMS" in a file is the compatibility mode, the improved RMS is stored
// as "RMS (improved)".
constexpr std::array<ListRow, 3> kDetectionTypeRows = {{
    {0, "Peak", "Peak"},
    {4, "RMS (improved)", "RMS"},
    {1, "RMS", "RMS (compatibility mode)"},
}};

// AGC block size in samples; 16384 follows the latency setting.
constexpr std::array<ListRow, 4> kAgcBlockSizeRows = {{
    {512, "512", "512"},
    {1024, "1024", "1024"},
    {2048, "2048", "2048"},
    {16384, "Follow latency", "Follow latency"},
}};

// Post AGC compressor form.
constexpr std::array<ListRow, 2> kCompressorTypeRows = {{
    {1, "Old", "Digital"},
    {2, "New", "Analog"},
}};

// Head of the group, with a meter and a monitor switch per band.
constexpr ItemRow kRazedizHeadRows[] = {
    group(10555, 1, {"Razediz Uvazaduv", "Nat. Dynamics", "Dynamics"}),
    label(10556, "Main"),
    switch_item(2176, "Mb3Enab", "Enabled", {"Razediz Uvazaduv|%s"}, RD_FIELD(e.settings.razediz_uvazaduv2.enabled)),
    switch_item(2177, "Mb3Enab", "Difference", {"Difference|%s"}, RD_FIELD(e.settings.razediz_uvazaduv2.difference)),
    number(ItemKind::kFloat, 2517, "XpMultTt", "Global multiplier", {"Effect strength|x%.2f", "Strength|x%.2f"}, lim(0, 4, 10, 2).exp(2), RD_FIELD(e.settings.razediz_uvazaduv2.global_multiplier)),
    label(10557, "Bands"),
    integer(2178, "Mb3Bands", "Number of bands", {"Bands|%d"}, ilim(1, 9, 32), RD_FIELD(e.settings.razediz_uvazaduv2.number_of_bands)),
    label(10558, "Band coupling"),
    number(ItemKind::kFloat, 2179, "Mb3Coup", "Band coupling", {"Band coupling|%.0f%%", "Coupling|%.0f%%", "Couple|%.0f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.razediz_uvazaduv2.band_coupling)),
    number(ItemKind::kFloat, 2180, "Mb3LoLo", "Band coupling - First band freedom", {"Low Freedom|%.0f%%", "Lo Free|%.0f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.razediz_uvazaduv2.first_band_freedom)),
    number(ItemKind::kFloat, 2181, "Mb3LoHi", "Band coupling - Last band freedom", {"High Freedom|%.0f%%", "Hi Free|%.0f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.razediz_uvazaduv2.last_band_freedom)),
    label(10559, "Flat frequency response"),
    switch_item(2758, "NDFlatTp", "Flat band tops", {"Flat band tops|%s", "Flat tops|%s"}, RD_FIELD(e.settings.razediz_uvazaduv2.flat_band_tops)),
    number(ItemKind::kFloat, 2182, "Mb3Flat", "Flat frequency response", {"Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.razediz_uvazaduv2.flat_frequency_response)),
    switch_item(2769, "Mb3FlatPr", "Flat band tops - Protect weird shapes", {"Protect|%s", "Prot|%s"}, RD_FIELD(e.settings.razediz_uvazaduv2.protect_weird_shapes), kNotVisible | kNotPersisted),
    integer(10569, "", "", {""}, ilim(0, 0, 0), nullptr, kNotPersisted),
    separator(),
    label(10600, "Overview"),
    loop(0, 8),
        display(ItemKind::kLevelMeter, 10865, {0, 116, 125, 1}, kPerBand),
        switch_item(2194, "MbMonito", "Monitor", {"Monitor|%s", "Mon|%s", "M|%s"}, RD_FIELD(e.settings.razediz_uvazaduv2.monitor[b]), kNotPersisted | kPerBand).shifts(1, 0),
    loop_end(),
};

// Strength.
constexpr ItemRow kRazedizStrengthRows[] = {
    group(10570, 2, {"Strength"}),
    separator(),
    label(10573, "Strength"),
    loop(0, 8),
        reference(2204, kPerBand),
        number(ItemKind::kFloat, 2264, "XpMult", "Multiplier - band %d", {"Effect strength|x%.2f", "Strength|x%.2f"}, lim(0.25, 4, 100, 2).exp(2), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->multiplier), kPerBand | kFormatName).shifts(1, 0),
        number(ItemKind::kFloat, 2274, "XpDetct", "Dynamics Detection - band %d", {"Dynamics Detection|%.2f"}, lim(-0.25, 0.25, 2, 2), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->dynamics_detection), kPerBand | kFormatName).shifts(1, 0),
        reference(10865, kPerBand),
        reference(2194, kPerBand),
        separator(),
    loop_end(),
};

// Initial boost.
constexpr ItemRow kRazedizBoostRows[] = {
    group(10598, 2, {"Initial boost"}),
    separator(),
    label(10599, "Initial detection - Boosts sounds above average level"),
    loop(0, 8),
        reference(2204, kPerBand),
        number(ItemKind::kFloat, 2434, "XpFoll", "Follow speed - band %d", {"Follow speed|%.6f"}, lim(0.000001, 0.0001, 1, 6).exp(3), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->follow_speed), kPerBand | kFormatName).shifts(1, 0),
        number(ItemKind::kFloat, 2404, "XpSmR", "New method Multiply - band %d", {"Multiply|x%.2f"}, lim(0.25, 4, 10, 2).exp(1.25), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->new_method_multiply), kPerBand | kFormatName).shifts(1, 0),
        number(ItemKind::kFloat, 2414, "XpSmR", "New method Subtract - band %d", {"Subtract|-%.2f"}, lim(0, 4, 10, 2).exp(2), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->new_method_subtract), kPerBand | kFormatName).shifts(1, 0),
        number(ItemKind::kFloat, 2424, "XpSmR", "New method Max - band %d", {"Maximum boost|%.0f%%"}, lim(0, 4, 10, 0).x(100), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->new_method_max), kPerBand | kFormatName).shifts(1, 0),
        reference(10865, kPerBand),
        reference(2194, kPerBand),
        separator(),
    loop_end(),
};

// Punch filter.
constexpr ItemRow kRazedizPunchRows[] = {
    group(10571, 2, {"Punch filter"}),
    separator(),
    label(10574, "Punch filter - Removes non-punch boosts from Initial boost"),
    loop(0, 8),
        reference(2204, kPerBand),
        switch_item(2314, "Si2Diff", "Use Punch detection - band %d", {"Filter Punch|%s", "Punch|%s"}, RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->use_punch_detection), kPerBand | kFormatName).shifts(1, 0),
        number(ItemKind::kFloat, 2324, "XpRsLMul", "Punch Multiplier - band %d", {"Multiply|x%.2f"}, lim(0.5, 2, 10, 2), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->punch_multiplier), kPerBand | kFormatName).shifts(1, 0),
        number(ItemKind::kFloat, 2334, "XpRsLMul", "Punch Subtract - band %d", {"Subtract|-%.2f"}, lim(0, 2, 10, 2).exp(2), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->punch_subtract), kPerBand | kFormatName).shifts(1, 0),
        number(ItemKind::kTime, 2344, "XpRsLMul", "Punch rise time - band %d", {"Rise Time|%.4f s (%.0fHz)"}, lim(0.0001, 0.03, 1, 4), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->punch_rise_time), kPerBand | kFormatName).shifts(1, 0),
        number(ItemKind::kFloat, 2354, "XpRsLMul", "Punch spread time multiplier - band %d", {"Spread Time|x%.1f s"}, lim(1, 5, 10, 1), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->punch_spread_time_multiplier), kPerBand | kFormatName).shifts(1, 0),
        number(ItemKind::kScaledFloat, 2444, "XpRsLMul", "Punch big spike removal - band %d", {"Reduce for jump above|%.1f dB (x%.1f)", "Reduce above|%.1f dB (x%.1f)"}, lim(1, 10, 100, 1), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->punch_big_spike_removal), kPerBand | kFormatName).shifts(1, 0),
        reference(10865, kPerBand),
        reference(2194, kPerBand),
        separator(),
    loop_end(),
};

// Smoothing.
constexpr ItemRow kRazedizSmoothingRows[] = {
    group(10572, 2, {"Smoothing"}),
    separator(),
    label(10575, "Filter smoothing"),
    loop(0, 8),
        reference(2204, kPerBand),
        number(ItemKind::kFloat, 2364, "XpSmL", "Smooth time Left (dB/ms) - band %d", {"Rise speed|x%.2f dB/ms"}, lim(0.05, 4, 10, 2).exp(1.25), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->smooth_time_left), kPerBand | kFormatName).shifts(1, 0),
        number(ItemKind::kFloat, 2374, "XpSmR", "Smooth time Right (dB/ms) - band %d", {"Fadeout speed|x%.2f dB/ms"}, lim(0.01, 1, 10, 2).exp(1.5), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->smooth_time_right), kPerBand | kFormatName).shifts(1, 0),
        reference(10865, kPerBand),
        reference(2194, kPerBand),
        separator(),
    loop_end(),
};

// Band layout: left and right slopes exist only towards a neighbouring band.
constexpr ItemRow kRazedizBandRows[] = {
    group(10563, 2, {"Bands"}),
    separator(),
    label(10564, "Bands"),
    loop(0, 8),
        number(ItemKind::kFloat, 2204, "Mb3Frq%02d", "Center frequency band %d", {"Frequency|%.0f Hz", "Freq|%.0f Hz"}, lim(0, 24000, 44100, 0).exp(-3), RD_FIELD(e.settings.razediz_uvazaduv2.center_frequency[b]), kPerBand | kFormatKey | kFormatName).shifts(1, 0),
        layout_break().bands(0, 0),
        number(ItemKind::kFloat, 2214, "Mb3Steep", "Steepness left band %d", {"Slope from {%d}|%%.0f dB/oct", "From {%d}|%%.0f dB/oct"}, lim(3, 64, 256, 0), RD_FIELD(e.settings.razediz_uvazaduv2.steepness_left[b]), kPerBand | kFormatName | kFormatCaptions).bands(1, 8).shifts(1, 0),
        layout_break().bands(8, 8),
        number(ItemKind::kFloat, 2224, "Mb3Steep", "Steepness right band %d", {"Slope to {%d}|%%.0f dB/oct", "To {%d}|%%.0f dB/oct"}, lim(3, 64, 256, 0), RD_FIELD(e.settings.razediz_uvazaduv2.steepness_right[b]), kPerBand | kFormatName | kFormatCaptions).bands(0, 7).shifts(1, 2),
        number(ItemKind::kFloat, 2759, "NDFlatV", "Flat band tops value band %d", {"Flat tops|%.0f%%"}, lim(0.5, 1, 1, 0).x(100), RD_FIELD(e.settings.razediz_uvazaduv2.flat_band_top_value[b]), kPerBand | kFormatName).shifts(1, 0),
        reference(2194, kPerBand),
        separator(),
    loop_end(),
    separator(),
    label(10565, "Graph"),
    display(ItemKind::kCurveGraph, 10566, {}),
};

// Level detection.
constexpr ItemRow kRazedizDetectionRows[] = {
    group(10567, 2, {"Detection"}),
    separator(),
    label(10568, "Level detection"),
    loop(0, 8),
        reference(2204, kPerBand),
        number(ItemKind::kFloat, 2234, "NDChSe", "Channel separation band %d", {"Channel separation|%.0f%%", "Separation|%.0f%%", "Ch sep|%.0f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->core->channel_separation), kPerBand | kFormatName).shifts(1, 0),
        choice(2244, "NDDete", "Detection type band %d", {"Detection type|%s", "Detection|%s", "Det|%s"}, kDetectionTypeRows, 20, RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->core->detection_type), kPerBand | kFormatName).shifts(1, 0),
        number(ItemKind::kFloat, 2254, "NDLook", "Look-ahead time band %d", {"Look-ahead time|%.1f ms", "Look-ahead|%.1f ms", "Ahead|%.1f ms"}, lim(0, 4, 100, 1), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->look_ahead_time), kPerBand | kFormatName).shifts(1, 0),
        reference(10865, kPerBand),
        reference(2194, kPerBand),
        separator(),
    loop_end(),
};

// Non-standard tweaks.
constexpr ItemRow kRazedizTweakRows[] = {
    group(10628, 2, {"Non-standard tweaks"}),
    separator(),
    label(10627, "Non-standard tweaks"),
    loop(0, 8),
        reference(2204, kPerBand),
        number(ItemKind::kFloat, 2621, "NDRmsBS", "RMS block size band %d", {"RMS block size|%.1f ms"}, lim(0.1, 40, 1000, 1), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->rms_block_size), kPerBand | kFormatName).shifts(1, 0),
        number(ItemKind::kFloat, 2631, "NDPkBV", "Peak smoothing ms band %d", {"Base smoothing|%.2f ms"}, lim(0.1, 10, 100, 2), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->peak_smoothing), kPerBand | kFormatName).shifts(1, 0),
        number(ItemKind::kFloat, 2641, "NDPkBS", "Peak bass detection band %d", {"Bass detection|%.0f Hz", "Bass|%.0f Hz"}, lim(40, 400, 1, 0), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->peak_bass_detection), kPerBand | kFormatName).shifts(1, 0),
        integer(2651, "NDPkBP", "Smoothing bass power band %d", {"Smooth Bass power|%d", "Bass pow|%d", "Pow|%d"}, ilim(0, 5, 10), RD_FIELD(e.settings.razediz_uvazaduv2.band_detectors[b]->smoothing_bass_power), kPerBand | kFormatName).shifts(1, 0),
        reference(10865, kPerBand),
        reference(2194, kPerBand),
        separator(),
    loop_end(),
};

// Phase rotator and the low-latency sample counts.
constexpr ItemRow kPhaseRotatorRows[] = {
    group(10231, 1, {"Phase rotation"}),
    label(10108, "General"),
    switch_item(257, "PrEnable", "Enabled", {"Phase Rotation|%s"}, RD_FIELD(e.settings.phase_rotator.enabled)),
    switch_item(2455, "PrEarly", "As early as possible", {"At start of processing|%s", "At start|%s"}, RD_FIELD(e.engine_settings.phase_rotator_early), kDeprecatedUnlessForced).preset_default(0),
    separator(),
    label(10109, "Behavior"),
    number(ItemKind::kFloat, 258, "PrFrq", "Start frequency", {"Start frequency|%4.f Hz"}, lim(0, 5000, 44100, 0), RD_FIELD(e.settings.phase_rotator.start_frequency)),
    number(ItemKind::kFloat, 259, "PrSpd", "Start speed", {"Initial speed|%4.f Hz"}, lim(0, 5000, 44100, 0), RD_FIELD(e.settings.phase_rotator.start_speed)),
    number(ItemKind::kFloat, 260, "PrRot", "Number of rotations", {"Rotations|%.2f"}, lim(0, 8, 20, 2), RD_FIELD(e.settings.phase_rotator.rotations)),
    number(ItemKind::kFloat, 261, "PrSmoot", "Smoothness", {"Smooth|%5.1f%%"}, lim(0.9, 1, 1, 1).x(100), RD_FIELD(e.settings.phase_rotator.smoothness)),
    label(10266, "Effect"),
    display(ItemKind::kPhaseRotator, 10253, {}),
    separator(),
    label(10110, "Low latency"),
    integer(332, "MbIBack", "Low latency look back samples", {"Low Latency Look back|%d samples"}, ilim(0, 400, 1000), RD_FIELD(e.settings.low_latency.look_back)),
    integer(333, "MbIAhead", "Low latency look ahead samples", {"Low Latency Look ahead (increases latency)|%d samples", "Low Latency Look ahead (adds latency)|%d samples", "Low Latency Look ahead|%d samples"}, ilim(0, 100, 1000), RD_FIELD(e.settings.low_latency.look_ahead)),
};

// Phase equaliser.
constexpr ItemRow kPhaseEqualizerRows[] = {
    group(10507, 2, {"Phase Delay"}),
    separator(),
    label(10508, "Phase Delay Equalizer"),
    switch_item(1894, "PhEqOn", "Enabled", {"Phase Delay|%s"}, RD_FIELD(e.settings.phase_equalizer.enabled)),
    number(ItemKind::kFloat, 3016, "PhLookA", "Lookahead", {"Lookahead (better quality, more latency)|%.0f%%", "Lookahead (Quality, Latency)|%.0f%%"}, lim(0, 2, 10, 0).x(100), RD_FIELD(e.settings.phase_equalizer.lookahead)),
    number(ItemKind::kFloat, 3018, "PhLookA", "Lookahead Slope", {"Lookahead Slope|%.0f%%"}, lim(0, 1, 10, 0).x(100), RD_FIELD(e.settings.phase_equalizer.lookahead_slope)),
    switch_item(3017, "PhSlow", "Slow FIR (testing)", {"Slow FIR (testing)|%s"}, RD_FIELD(e.settings.phase_equalizer.slow_fir), kNotPersisted),
    separator(),
    curve(1895, "PhEqPeq", "PEQ", {"PEQ|"}, RD_FIELD(e.settings.phase_equalizer.curve), true),
};

// Head of the group "AGC" with its meters.
constexpr ItemRow kAgcHeadRows[] = {
    group(10212, 1, {"AGC"}),
    label(10134, "Main"),
    switch_item(25, "AgEnable", "Enabled", {"AGC|%s"}, RD_FIELD(e.settings.pre_compressor.enabled)),
    switch_item(26, "AgDiff", "Difference", {"Difference|%s"}, nullptr, kHidden | kNotPersisted).value(0),
    number(ItemKind::kScaledFloat, 27, "AgTarget", "Maximum volume - Band 1", {"AGC Target output level|%+4.2f dB (%6.f)", "AGC Target|%+4.2f dB", "Target|%+4.2f dB"}, lim(1000, 150000, 327680, -1).exp(2).ref(87100), RD_FIELD(e.settings.pre_compressor.maximum_volume)),
    number(ItemKind::kFloat, 4005, "AgRat", "Ratio", {"Ratio|%.2f : 1"}, lim(1, 1000, 10000, 1).exp(5), RD_FIELD(e.settings.pre_compressor.ratio)),
    switch_item(4006, "AgRatDb", "Ratio DB style", {"DB style|%s"}, RD_FIELD(e.settings.pre_compressor.ratio_db_style)),
    label(10613, "Matrix"),
    switch_item(2608, "AgMatrix", "Matrix mode", {"Matrix mode (L+R / L-R)|%s"}, RD_FIELD(e.settings.pre_compressor.matrix_mode)),
    number(ItemKind::kFloat, 2609, "AgMatSte", "Matrix mode stereo reduction", {"Reduce stereo|%.0f%%"}, lim(0, 1, 1, -1).x(100), RD_FIELD(e.settings.pre_compressor.matrix_stereo_reduction)),
    number(ItemKind::kFloat, 2610, "AgMatStM", "Matrix mode L+R to L-R channel mix", {"L+R to L-R channel mix|%.0f%%"}, lim(0, 1, 1, -1).x(100), RD_FIELD(e.settings.pre_compressor.matrix_mid_to_side_mix)),
    switch_item(2611, "AgMatSMx", "Matrix mode channel max instead of channel mix", {"Max instead of Mix|%s", "Max not Mix|%s", "Max|%s"}, RD_FIELD(e.settings.pre_compressor.matrix_channel_max)),
    separator(),
    label(10058, "Current levels"),
    display(ItemKind::kLevelMeter, 10635, {0, 153, 154}),
    display(ItemKind::kLevelMeter, 10641, {0, 155, 156}),
    display(ItemKind::kLevelMeter, 10035, {36, 34, 35}),
    display(ItemKind::kLevelMeter, 10036, {36, 36, 37}),
    display(ItemKind::kLevelMeter, 10037, {36, 38, 39}),
    display(ItemKind::kBarMeter, 10038, {0, 40}),
};

// Gate, spikes, loudness weighting and start-up level.
constexpr ItemRow kAgcGeneralRows[] = {
    group(10213, 2, {"General"}),
    label(10059, "Gate"),
    switch_item(330, "AgGateBf", "Gating based on volume before Pre Amp", {"Gating based on volume before Pre Amp|%s", "Gating Before Pre Amp|%s"}, RD_FIELD(e.settings.pre_compressor.gating_before_pre_amp)),
    number(ItemKind::kScaledFloat, 274, "AgGate", "Gating level", {"Gating level|%+5.2f dB (%7.f)", "Gate|%5.2f dB"}, lim(0, 1000000, 1000000, -2).exp(2).ref(87100), RD_FIELD(e.settings.pre_compressor.gating_level)),
    label(10060, "Spikes"),
    number(ItemKind::kScaledFloat, 432, "AgJmpTr", "Level jump protection threshold", {"Sudden volume jump protection: Threshold|%5.2f dB (%4.2f)", "Jump threshold|%5.2f dB"}, lim(0, 5, 10, 2).ref(0), RD_FIELD(e.settings.pre_compressor.level_jump_threshold)),
    number(ItemKind::kScaledFloat, 433, "AgJmpSt", "Level jump protection threshold width", {"Sudden volume jump protection: Slope size|%5.2f dB (%4.2f)", "Jump slope|%5.2f dB"}, lim(0, 2.5, 10, 2).ref(0), RD_FIELD(e.settings.pre_compressor.level_jump_threshold_width)),
    label(10135, "Behavior"),
    number(ItemKind::kScaledFloat, 444, "AgLoudVo", "Allow louder female voices", {"Allow louder female voices|%4.2f dB (%4.2f)", "Loud voices|%4.2f dB"}, lim(0, 0.3, 1, 2).ref(0), RD_FIELD(e.settings.pre_compressor.louder_female_voices)),
    separator(),
    label(10136, "ITU-BS.1770"),
    switch_item(276, "Ag1770Hd", "Use ITU-BS.1770 Head", {"ITU-BS.1770 Head correction|%s", "ITU1770 Head|%s"}, RD_FIELD(e.settings.pre_compressor.bs1770_head)),
    switch_item(337, "Ag1770Bs", "Use ITU-BS.1770 Bass", {"ITU-BS.1770 Bass correction|%s", "ITU1770 Bass|%s"}, RD_FIELD(e.settings.pre_compressor.bs1770_bass)),
    label(10137, "BS412"),
    switch_item(431, "AgBS412", "Prepare for BS412", {"Prepare for BS412 if BS412 limiter enabled|%s", "Prepare for BS412|%s"}, RD_FIELD(e.settings.pre_compressor.prepare_for_bs412)),
    label(10138, "Misc"),
    number(ItemKind::kFloat, 350, "AgStart", "Startup input level", {"Startup input level|%+3.f%%", "Start lvl|%3.f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.pre_compressor.startup_input_level)),
    number(ItemKind::kFloat, 338, "AgUpPush", "Minimum attack speed near top", {"Up push strength near minimum reduction|x%3.1f", "Up push|x%3.1f"}, lim(0, 10, 1, 1), RD_FIELD(e.settings.pre_compressor.minimum_attack_speed_near_top)),
};

// AGC bands: bands 1 and 2 share one attack and one decay speed, so block 2 holds no setting.
constexpr ItemRow kAgcBandRows[] = {
    group(10214, 2, {"Bands"}),
    separator(),
    label(10139, "Bands"),
    integer(254, "AgBands", "Number of AGC bands", {"Bands|%d"}, ilim(1, 3, 10), RD_FIELD(e.settings.pre_compressor.number_of_agc_bands)),
    separator(),
    label(10140, "Bands"),
    layout_break(),
    layout_break(),
    layout_break(),
    reference(10641),
    reference(10635),
    separator(),
    number(ItemKind::kFloat, 29, "AgUp_B01", "Attack speed - Band 1", {"Band 1+2 upspeed|%7.5f dB/sec/6 dB", "Up1+2|%5.7f dB/sec/6 dB"}, lim(0, 1, 1, -1).exp(20).x(381735), RD_FIELD(e.settings.pre_compressor.attack_speed[1])),
    number(ItemKind::kFloat, 31, "AgDn_B01", "Decay speed - Band 1", {"Band 1+2 downspeed|%7.5f dB/sec/6 dB", "Down1+2|%7.5f dB/sec/6 dB"}, lim(0, 1, 1, 1).exp(10).x(37279.5625), RD_FIELD(e.settings.pre_compressor.decay_speed[1])),
    number(ItemKind::kFloat, 256, "AgRmPA1", "Remove remaining peaks above (relative to maximum volume)", {"Remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"}, lim(1, 5, 10, 0).x(100), RD_FIELD(e.settings.pre_compressor.remove_peaks_above)),
    reference(10035),
    separator(),
    layout_break(),
    layout_break(),
    layout_break(),
    reference(10036),
    separator(),
    number(ItemKind::kFloat, 30, "AgUp_B03", "Attack speed - Band 3", {"Band 3 upspeed|%7.5f dB/sec/6 dB", "Up3|%5.7f dB/sec/6 dB"}, lim(0, 1, 1, -1).exp(20).x(381735), RD_FIELD(e.settings.pre_compressor.attack_speed[2])),
    number(ItemKind::kFloat, 32, "AgDn_B03", "Decay speed - Band 3", {"Band 3 downspeed|%7.5f dB/sec/6 dB", "Down3|%7.5f dB/sec/6 dB"}, lim(0, 1, 1, 1).exp(10).x(37279.5625), RD_FIELD(e.settings.pre_compressor.decay_speed[2])),
    number(ItemKind::kFloat, 378, "AgRmPA2", "Remove remaining peaks above (relative to maximum volume) - band 2", {"Remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"}, lim(1, 5, 10, 0).x(100), RD_FIELD(e.settings.pre_compressor.remove_peaks_above_band2)),
    reference(10037),
    separator(),
    layout_break(),
    layout_break(),
    layout_break(),
    reference(10038),
    label(10610, "Compatibility & behavior", kDeprecatedGroupUnlessForced),
    switch_item(2593, "AgImpRel", "Improved Release", {"Improved Release|%s"}, RD_FIELD(e.settings.pre_compressor.improved_release), kDeprecatedUnlessForced).preset_default(0),
    choice(2594, "AgBLat", "AGC block size", {"Block size|%s"}, kAgcBlockSizeRows, 20, RD_FIELD(e.settings.pre_compressor.agc_block_size), kDeprecatedUnlessForced),
};

// Links between the bands and the channels.
constexpr ItemRow kAgcBandLinkRows[] = {
    group(10215, 2, {"Band links"}),
    label(10061, "Stereo"),
    number(ItemKind::kFloat, 277, "AgChSep", "Channel separation", {"Channel separation|%+3.f%%", "Separation|%3.f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.pre_compressor.channel_separation)),
    switch_item(339, "AgRmPMo", "Remove remaining peaks in mono", {"Combine remove remaining peaks channels|%s", "Remove peaks mono|%s"}, RD_FIELD(e.settings.pre_compressor.remove_peaks_in_mono)),
    label(10062, "Band links"),
    number(ItemKind::kFloat, 255, "AgRelHi", "Relative expected volume of highs", {"Raise band 2 output level above band 1 if its volume drops below|%3.f%%", "Raise 2|%3.f%%"}, lim(0.01, 1, 1, 0).x(100), RD_FIELD(e.settings.pre_compressor.relative_expected_volume_highs)),
    number(ItemKind::kFloat, 270, "AgRelMHi", "Relative maximum volume of highs", {"But never raise band 2 more than this above band 1|%4.f%%", "Max raise 2|%4.f%%"}, lim(0.01, 10, 100, 0).x(100), RD_FIELD(e.settings.pre_compressor.relative_max_volume_highs)),
    number(ItemKind::kFloat, 291, "AgBasLcS", "Lock bass to band 2 strength", {"Keep band 1 at band 2 level if it stays less than this above band 2|%3.f%%", "Lock 2 to 1 below|%3.f%%"}, lim(0.01, 5, 10, 0).x(100), RD_FIELD(e.settings.pre_compressor.lock_bass_to_band2)),
    number(ItemKind::kFloat, 271, "AgReVHi", "Relative maximum volume of very highs", {"Reduce band 3 further if its volume gets above|%3.f%%", "Reduce 3 above|%3.f%%"}, lim(0.01, 1, 1, 0).x(100), RD_FIELD(e.settings.pre_compressor.relative_max_volume_very_highs)),
};

// Side-chain equaliser.
constexpr ItemRow kAgcSideChainRows[] = {
    group(10479, 2, {"Side chain"}),
    separator(),
    label(10486, "Side chain"),
    switch_item(1547, "AgPeqOn", "Peq On", {"PEQ Sidechain|%s", "PEQ|%s"}, RD_FIELD(e.settings.pre_compressor.curve_slot.enabled)),
    reference(276),
    reference(337),
    separator(),
    curve(1548, "AgPEQ", "PEQ", {"PEQ|"}, RD_FIELD(e.settings.pre_compressor.curve_slot.curve), false),
};

// Extra bass ("Rarav Urur") and extra highs ("Vadid Idodi").
constexpr ItemRow kAgcExtraBassHighsRows[] = {
    group(10633, 2, {"Rarav Urur"}),
    separator(),
    label(10634, "Rarav Urur"),
    switch_item(2728, "AgSepBOn", "New style bass AGC", {"Rarav Urur|%s", "Bass|%s"}, RD_FIELD(e.settings.pre_compressor.new_style_bass_agc)),
    switch_item(2745, "AgSepBDf", "New style bass AGC - Difference", {"Difference|%s", "Diff|%s"}, RD_FIELD(e.settings.pre_compressor.new_style_bass_agc_difference)),
    number(ItemKind::kScaledFloat, 2747, "AgSepOff", "New style bass AGC - extra bass offset", {"Ignore lowest|%.1f dB (%.0f%%)", "Ignore|%.1f dB"}, lim(0, 1, 10, 0).x(100).ref(0), RD_FIELD(e.settings.pre_compressor.extra_bass_offset)),
    number(ItemKind::kScaledFloat, 2731, "AgSepBXL", "New style bass AGC - maximum extra bass", {"Maximum extra bass|%.1f dB (x%.1f)", "Maximum bass|%.1f dB"}, lim(1, 8, 100, 1), RD_FIELD(e.settings.pre_compressor.maximum_extra_bass)),
    number(ItemKind::kFloat, 2729, "AgSepBFr", "New style bass AGC - bass frequency", {"Bass frequency|%.0f Hz"}, lim(20, 200, 1000, 0), RD_FIELD(e.settings.pre_compressor.bass_frequency)),
    number(ItemKind::kFloat, 2730, "AgSepBFS", "New style bass AGC - bass slope", {"Slope (steepness)|%3.1f dB/oct", "Steepness|%3.1f dB/oct"}, lim(3, 24, 100, 1), RD_FIELD(e.settings.pre_compressor.bass_slope)),
    number(ItemKind::kFloat, 2754, "AgSepBIR", "New style bass AGC - increase release speed", {"Boost release|%.1f"}, lim(1, 100, 100, 1).exp(3), RD_FIELD(e.settings.pre_compressor.bass_release_speed_increase)),
    switch_item(2732, "AgSepBAg", "New style bass AGC - Ignore side chain", {"Ignore side chain|%s", "No side chain|%s"}, nullptr, kHidden | kNotPersisted).value(0),
    separator(),
    label(10640, "Vadid Idodi"),
    switch_item(2748, "AHSepHOn", "New style highs AGC", {"Vadid Idodi|%s", "Highs|%s"}, RD_FIELD(e.settings.pre_compressor.new_style_highs_agc)),
    reference(2745),
    number(ItemKind::kScaledFloat, 2749, "AHSepOff", "New style highs AGC - extra highs offset", {"Ignore lowest|%.1f dB (%.0f%%)", "Ignore|%.1f dB"}, lim(0, 3, 10, 0).x(100).ref(0), RD_FIELD(e.settings.pre_compressor.extra_highs_offset)),
    number(ItemKind::kScaledFloat, 2750, "AHSepHXL", "New style highs AGC - maximum extra highs", {"Maximum extra highs|%.1f dB (x%.1f)", "Maximum highs|%.1f dB"}, lim(1, 8, 100, 1), RD_FIELD(e.settings.pre_compressor.maximum_extra_highs)),
    number(ItemKind::kFloat, 2751, "AHSepHFr", "New style highs AGC - highs frequency", {"Highs frequency|%.0f Hz"}, lim(1000, 20000, 1000, 0), RD_FIELD(e.settings.pre_compressor.highs_frequency)),
    number(ItemKind::kFloat, 2752, "AHSepHFS", "New style highs AGC - highs slope", {"Slope (steepness)|%3.1f dB/oct", "Steepness|%3.1f dB/oct"}, lim(3, 24, 100, 1), RD_FIELD(e.settings.pre_compressor.highs_slope)),
    number(ItemKind::kFloat, 2753, "AgSepHIR", "New style highs AGC - increase release speed", {"Boost release|%.1f"}, lim(1, 100, 100, 1).exp(3), RD_FIELD(e.settings.pre_compressor.highs_release_speed_increase)),
};

// The old bass AGC.
constexpr ItemRow kBassAgcRows[] = {
    group(10217, 2, {"Bass AGC (Old)"}, kDeprecatedGroupUnlessForced),
    label(10141, "General"),
    switch_item(340, "AbEnab", "Enabled", {"Bass AGC (old)|%s"}, RD_FIELD(e.settings.pre_compressor_bass.enabled)),
    label(10142, "Target level"),
    number(ItemKind::kScaledFloat, 341, "AbRelMax", "Maximum relative volume", {"Target output level|%+4.2f dB (%.2fx)", "Target|%+4.2f dB"}, lim(0, 2, 10, 2), RD_FIELD(e.settings.pre_compressor_bass.maximum_relative_volume)),
    display(ItemKind::kLevelMeter, 10278, {36, 41, 42}),
    separator(),
    label(10143, "Compression"),
    number(ItemKind::kFloat, 342, "AbUp", "Attack speed", {"Upspeed|%7.5f"}, lim(0, 1, 1, -1).exp(20).x(381735), RD_FIELD(e.settings.pre_compressor_bass.attack_speed)),
    number(ItemKind::kFloat, 343, "AbDn", "Decay speed", {"Downspeed|%7.5f"}, lim(0, 1, 1, 1).exp(10).x(37279.5625), RD_FIELD(e.settings.pre_compressor_bass.decay_speed)),
    number(ItemKind::kFloat, 344, "AbRmPA", "Remove remaining peaks above (relative to maximum volume)", {"Remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"}, lim(1, 5, 10, 0).x(100), RD_FIELD(e.settings.pre_compressor_bass.remove_peaks_above)),
};

// Post AGC compressor; both forms share these settings.
constexpr ItemRow kPostAgcRows[] = {
    group(10452, 2, {"Compressor"}),
    label(10454, "General"),
    switch_item(1260, "PACEnab", "Enabled", {"Compressor|%s"}, RD_FIELD(e.settings.post_agc_detector.core->enabled)),
    switch_item(1261, "PACDiff", "Difference", {"Difference|%s"}, RD_FIELD(e.settings.post_agc_detector.core->difference)),
    choice(3709, "PA12", "Compressor Type", {"Compressor type|%s", "Type|%s"}, kCompressorTypeRows, 20, RD_FIELD(e.settings.post_agc_detector.core->compressor_type), kDeprecatedUnlessForced).preset_default(1),
    label(10506, "Quick adjust"),
    number(ItemKind::kFloat, 1885, "Si1Aggr", "Aggressiveness", {"Aggressiveness (hot)|x%.2f", "Aggressive|x%.2f"}, lim(0.1, 10, 100, 2).exp(2), RD_FIELD(e.settings.post_agc_detector.core->aggressiveness)),
    display(ItemKind::kLevelMeter, 10456, {24, 43, 44}),
    display(ItemKind::kLevelMeter, 10849, {24, 45, 46}),
    separator(),
    label(10455, "Levels"),
    number(ItemKind::kScaledFloat, 1262, "PACThre", "Relative threshold level", {"Threshold level relative to AGC|%.2f dB (x%.2f)", "Relative threshold level|%.2f dB (x%.2f)", "Relative threshold|%.2f dB (x%.2f)"}, lim(0.25, 6, 16, 2).exp(2), RD_FIELD(e.settings.post_agc_detector.core->threshold)).factor(2.825f),
    number(ItemKind::kFloat, 1267, "PACKnee", "Knee", {"Knee|%.1f dB"}, lim(0, 32, 100, 1), RD_FIELD(e.settings.post_agc_detector.core->knee)),
    separator(),
    label(10844, "Attack"),
    number(ItemKind::kFloat, 1265, "PACDwn", "Attack (time to drop 86%% in ms)", {"Attack|%.2f ms"}, lim(0, 4000, 10000, 1).exp(3), RD_FIELD(e.settings.post_agc_detector.core->attack)).factor(0.25f),
    number(ItemKind::kFloat, 3710, "S3AThres", "Max Attack Speed", {"Max Attack Speed|%.3f dB"}, lim(0.5, 50, 32768, 2).exp(5), RD_FIELD(e.settings.post_agc_envelope.max_attack_speed)),
    switch_item(3786, "PACSlAuA", "Auto Fix Attack Shape", {"Auto Attack Shape|%s", "Auto Shape|%s", "Auto|%s"}, RD_FIELD(e.settings.post_agc_envelope.auto_fix_attack_shape)),
    number(ItemKind::kFloat, 3711, "S3NSlowA", "Attack Shape", {"Attack Shape|%4.1f", "Shape|%4.1f"}, lim(0.25, 500, 16384, 0).exp(8), RD_FIELD(e.settings.post_agc_envelope.attack_shape)).with_rule(kRuleAttackShapeFactor),
    number(ItemKind::kFloat, 3712, "S3ASlow", "Attack Oil Temperature Effect", {"Exceed Max Attack Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"}, lim(0, 1, 1, 1).x(100), RD_FIELD(e.settings.post_agc_envelope.attack_oil_temperature_effect)),
    number(ItemKind::kFloat, 3713, "S3ATSpd", "Attack Oil Temperature Rise Speed", {"Exceed Attack Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"}, lim(0, 1, 1, 3).exp(30), RD_FIELD(e.settings.post_agc_envelope.attack_oil_temperature_rise_speed)),
    number(ItemKind::kFloat, 2456, "PACAtGa", "Attack Gamma", {"Attack Flatness|%.2f", "Att Flat|%.2f", "A.Flat|%.2f"}, lim(0.5, 5, 32, 2), RD_FIELD(e.settings.post_agc_detector.attack_gamma)),
    switch_item(2733, "PACAtCo", "Attack compatibility mode", {"7.31 Attack compatibility|%s", "7.31 Att.Compat|%s", "7.31 Compat|%s"}, RD_FIELD(e.settings.post_agc_detector.attack_compatibility_mode), kHidden | kNotPersisted),
    label(10845, "Limit"),
    number(ItemKind::kScaledFloat, 1268, "PACLim", "Limit level", {"Limit level|%+.2f dB", "Limit|%+.2f dB"}, lim(0.1, 2097152, 33554432, -3).exp(5).ref(32768), RD_FIELD(e.settings.post_agc_detector.core->limit_level)),
    number(ItemKind::kFloat, 3714, "S3LTIME", "Limit speed", {"Limit speed|%.2f ms"}, lim(0.1, 50, 1000, 2).exp(2), RD_FIELD(e.settings.post_agc_envelope.limit_speed)),
    number(ItemKind::kFloat, 2505, "Si1LimD", "Limiter attack distortion", {"Limiter distortion|%.1f%%", "Lim distort|%.1f%%"}, lim(0.002, 0.2, 1, 1).x(100), RD_FIELD(e.settings.post_agc_detector.limiter_attack_distortion)),
    number(ItemKind::kFloat, 2701, "PACLimRl", "Limiter Maximum Release (time to rise 10 dB in ms)", {"Limiter max release|%+.2f ms", "L.max release|%+.2f ms", "L.Rel|%+.2f ms"}, lim(0.001, 500, 1000000, 0).exp(2), RD_FIELD(e.settings.post_agc_detector.limiter_maximum_release)),
    switch_item(3715, "S3LBC", "Limit before compress", {"Limit before compress|%s", "Before compress|%s", "Before|%s"}, RD_FIELD(e.settings.post_agc_envelope.core->limit_before_compress)),
    separator(),
    label(10846, "Release"),
    number(ItemKind::kFloat, 1264, "PACUps", "Release (time to rise 10 dB in ms)", {"Release|%.2f ms"}, lim(0.001, 100000, 1000000, 0).exp(8), RD_FIELD(e.settings.post_agc_detector.core->release)).with_rule(kRuleReleaseFactor),
    number(ItemKind::kFloat, 3716, "S3RThres", "Max Release Speed", {"Max Release Speed|%.3f dB"}, lim(0.5, 50, 32768, 2).exp(5), RD_FIELD(e.settings.post_agc_envelope.max_release_speed)),
    switch_item(3787, "PACSlAuR", "Auto Fix Release Shape", {"Auto Release Shape|%s", "Auto Shape|%s", "Auto|%s"}, RD_FIELD(e.settings.post_agc_envelope.auto_fix_release_shape)),
    number(ItemKind::kFloat, 3717, "S3NSlowR", "Release Shape", {"Release Shape|%4.1f"}, lim(0.25, 500, 16384, 0).exp(8), RD_FIELD(e.settings.post_agc_envelope.release_shape)).with_rule(kRuleReleaseShapeFactor),
    number(ItemKind::kFloat, 3718, "S3RSlow", "Release Oil Temperature Effect", {"Exceed Max Release Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"}, lim(0, 1, 1, 1).x(100), RD_FIELD(e.settings.post_agc_envelope.release_oil_temperature_effect)),
    number(ItemKind::kFloat, 3719, "S3RTSpd", "Release Oil Temperature Rise Speed", {"Exceed Release Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"}, lim(0, 1, 1, 3).exp(30), RD_FIELD(e.settings.post_agc_envelope.release_oil_temperature_rise_speed)),
    number(ItemKind::kFloat, 3720, "S3RNonL", "Exponential Release", {"Exponential Release|%.0f %%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.post_agc_envelope.exponential_release)),
    number(ItemKind::kFloat, 1533, "PACBrak", "Soft release start", {"Release hold time|%.2f ms", "Release hold|%.2f ms"}, lim(0, 1000, 10000, 1).exp(3), RD_FIELD(e.settings.post_agc_detector.soft_release_start)).with_rule(kRuleHoldFactor),
    number(ItemKind::kFloat, 2457, "PACRlGa", "Release Gamma", {"Release Flatness|%.2f", "Rel Flat|%.2f", "R.Flat|%.2f"}, lim(0.5, 10, 32, 2), RD_FIELD(e.settings.post_agc_detector.release_gamma)),
    number(ItemKind::kFloat, 2493, "PACUpTr", "Inertia", {"Release Inertia|%.2f", "Rel Inertia|%.2f", "R.Inertia|%.2f"}, lim(0, 2, 32, 2), RD_FIELD(e.settings.post_agc_detector.inertia)),
    number(ItemKind::kFloat, 2716, "PACSpri", "Gass mode", {"Continuous Release|%.0f%%", "Cont.Rel|%.0f%%", "C.Rel|%.0f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.post_agc_detector.gass_mode)),
    label(10847, "Release Gate"),
    number(ItemKind::kFloat, 3721, "Si2GSpd", "Release Gate Speed", {"Gate speed|x %.1f", "Speed|x %.1f"}, lim(1, 20, 100, 1), RD_FIELD(e.settings.post_agc_envelope.release_gate_speed)),
    number(ItemKind::kScaledFloat, 3722, "Si2GStp", "Release Gate Stop", {"Gate freeze|%+.2f dB (%.0f)", "Freeze|%+.2f dB (%.0f)", "Freeze|%+.2f dB"}, lim(0, 2097152, 33554432, -3).exp(5).ref(32768), RD_FIELD(e.settings.post_agc_envelope.release_gate_stop)),
    number(ItemKind::kScaledFloat, 1266, "PACGat", "Gate level", {"Gate level|%4.2f dB (%.0f)", "Gate|%4.2f dB (%.0f)"}, lim(0, 524288, 524288, -1).exp(5).ref(32768), RD_FIELD(e.settings.post_agc_detector.core->gate_level)),
    separator(),
    label(10848, "Detection"),
    choice(1532, "PACDete", "Detection type", {"Detection type|%s", "Detection|%s"}, kDetectionTypeRows, 20, RD_FIELD(e.settings.post_agc_detector.core->detection_type)),
    number(ItemKind::kFloat, 3723, "S3Peak", "Peak mode", {"Peak mode|%.1f"}, lim(1, 50, 128, 1), RD_FIELD(e.settings.post_agc_envelope.peak_mode)),
    switch_item(1270, "PACB1770", "ITU-BS.1770 Bass", {"ITU-BS.1770 Bass|%s", "ITU1770 Bass|%s", "ITU Bass|%s"}, RD_FIELD(e.settings.post_agc_detector.core->bs1770_bass)),
    switch_item(1271, "PACB1770", "ITU-BS.1770 Head", {"ITU-BS.1770 Head|%s", "ITU1770 Head|%s", "ITU Head|%s"}, RD_FIELD(e.settings.post_agc_detector.core->bs1770_head)),
    number(ItemKind::kFloat, 1531, "PACFB", "Feedback", {"Feedback|%.0f%%", "Feedback|%.0f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.post_agc_detector.core->feedback)),
    number(ItemKind::kFloat, 1263, "PACRat", "Ratio", {"Ratio|%.2f : 1"}, lim(1, 1000, 10000, 1).exp(5), RD_FIELD(e.settings.post_agc_detector.core->ratio)),
    number(ItemKind::kFloat, 1269, "PACChSe", "Channel separation", {"Channel separation|%.0f%%", "Separation|%.0f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.post_agc_detector.core->channel_separation)),
    number(ItemKind::kFloat, 3724, "S3LPFS", "Lowpass Filter frequency", {"Lowpass below|%.0f"}, lim(10, 24000, 65536, 2).exp(2), RD_FIELD(e.settings.post_agc_envelope.lowpass_filter_frequency)),
    number(ItemKind::kFloat, 3725, "S3Ahead", "Lookahead (ms)", {"Lookahead|%.1f ms"}, lim(0, 5, 100, 2), RD_FIELD(e.settings.post_agc_envelope.look_ahead)),
    number(ItemKind::kFloat, 1877, "PACLook", "Look-ahead time", {"Look-ahead time|%.1f ms", "Look-ahead|%.1f ms", "Ahead|%.1f ms"}, lim(0, 4, 100, 1), RD_FIELD(e.settings.post_agc_detector.look_ahead_time)),
    separator(),
    label(10490, "Non-standard attack"),
    switch_item(1808, "PACFAOn", "Fast Attack enabled", {"Loud burst protection|%s"}, RD_FIELD(e.settings.post_agc_detector.fast_attack_enabled)),
    number(ItemKind::kFloat, 1809, "PACFARat", "Fast Attack Ratio", {"Level difference|%.2f", "Level diff|%.2f", "Lvl diff|%.2f"}, lim(1.25, 4, 16, 2).exp(2), RD_FIELD(e.settings.post_agc_detector.fast_attack_ratio)),
    number(ItemKind::kScaledFloat, 1854, "PACFMin", "Loud burst minimum drop band 10", {"Minimum drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB (%.2f)", "Min drop|%4.2f"}, lim(1, 16, 64, 2).exp(2), RD_FIELD(e.settings.post_agc_detector.loud_burst_minimum_drop)),
    number(ItemKind::kFloat, 1850, "PACFAttF", "Fast Attack", {"Fast Attack|x%.2f ms"}, lim(0, 1000, 10000, 2).exp(3), RD_FIELD(e.settings.post_agc_detector.fast_attack)),
    number(ItemKind::kFloat, 1851, "PACFRelF", "Fast Release speedup", {"Release speedup|x%.2f"}, lim(1, 500, 2000, 1).exp(8), RD_FIELD(e.settings.post_agc_detector.fast_release_speedup)),
    label(10457, "Non-standard release"),
    number(ItemKind::kFloat, 1272, "PACDyRi", "Dynamic release speed", {"Dynamic release|%.2f", "Dynamic release|%.2f"}, lim(0, 1, 1, 2), RD_FIELD(e.settings.post_agc_detector.dynamic_release_speed)),
    number(ItemKind::kFloat, 1273, "PACDyRi", "Dynamic release to 0 dB", {"Dynamic release to 0 dB|%.2f", "To 0 dB|%.2f"}, lim(0, 1, 1, 2), RD_FIELD(e.settings.post_agc_detector.dynamic_release_to_0db)),
    label(10624, "Non-standard tweaks"),
    number(ItemKind::kFloat, 2613, "PACRmsBS", "RMS block size", {"RMS block size|%.1f ms"}, lim(0.1, 40, 1000, 1), RD_FIELD(e.settings.post_agc_detector.rms_block_size)),
    number(ItemKind::kFloat, 2614, "PACPkBV", "Peak smoothing", {"Peak smoothing|%.2f ms"}, lim(0.1, 10, 100, 2), RD_FIELD(e.settings.post_agc_detector.peak_smoothing)),
    number(ItemKind::kFloat, 2615, "PACPkBS", "Peak bass detection", {"Bass detection|%.0f Hz", "Bass|%.0f Hz"}, lim(40, 400, 1, 0), RD_FIELD(e.settings.post_agc_detector.peak_bass_detection)),
    integer(2616, "PACPkBP", "Smoothing bass power", {"Smooth Bass power|%d", "Bass pow|%d", "Pow|%d"}, ilim(0, 5, 10), RD_FIELD(e.settings.post_agc_detector.smoothing_bass_power)),
    group(10459, 3, {"Side chain"}),
    separator(),
    label(10458, "Side chain"),
    reference(1270),
    reference(1271),
    switch_item(1274, "PACPeqOn", "Peq On", {"PEQ Sidechain|%s", "PEQ|%s"}, RD_FIELD(e.settings.post_agc_detector.core->peq_on)),
    separator(),
    curve(1275, "PACPEQ", "PEQ", {"PEQ|"}, RD_FIELD(e.settings.post_agc_detector.core->curve), false),
};

// Order matters to the group levels: a table whose group() has level 1 (Razediz head, phase
// rotator, AGC head) stands before the level 2 tables that belong with it, so moving an entry can
// put its rows behind another head. The text on the left repeats where one settings block is split
// over several arrays, so it is no unique key. References may point forward: the Strength rows
// name 2204, which is defined only later in kRazedizBandRows, so they cannot be resolved from just
// the rows already passed. A new row array reaches callers only once it is listed here.
constexpr RowTable kDynamicsTables[] = {
    {"Razediz Uvazaduv 2", kRazedizHeadRows},
    {"Razediz Uvazaduv 2", kRazedizStrengthRows},
    {"Razediz Uvazaduv 2", kRazedizBoostRows},
    {"Razediz Uvazaduv 2", kRazedizPunchRows},
    {"Razediz Uvazaduv 2", kRazedizSmoothingRows},
    {"Razediz Uvazaduv 2", kRazedizBandRows},
    {"Razediz Uvazaduv 2", kRazedizDetectionRows},
    {"Razediz Uvazaduv 2", kRazedizTweakRows},
    {"Phase Rotator", kPhaseRotatorRows},
    {"Phase Equalizer", kPhaseEqualizerRows},
    {"Pre Compressor", kAgcHeadRows},
    {"Pre Compressor", kAgcGeneralRows},
    {"Pre Compressor", kAgcBandRows},
    {"Pre Compressor", kAgcBandLinkRows},
    {"Pre Compressor", kAgcSideChainRows},
    {"Pre Compressor", kAgcExtraBassHighsRows},
    {"Pre Compressor Bass", kBassAgcRows},
    {"Post Agc Compressor", kPostAgcRows},
};

#undef RD_FIELD

}  // namespace kalvora::definitions::repair_and_dynamics

namespace kalvora::definitions {

// The tables are constexpr at namespace scope and so have internal linkage; this function is how
// other source files reach them. The span copies nothing and takes its length from the array, 18
// entries at present, so adding a table needs no change here. Because the array has static storage
// and is built at compile time, the span stays valid for the whole run and can be requested even
// during the static initialisation of another source file. The entries are const, so callers can
// read them but not alter them.
std::span<const RowTable> dynamics_tables() { return repair_and_dynamics::kDynamicsTables; }

}  // namespace kalvora::definitions
