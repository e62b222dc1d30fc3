// Rows of the stereo part of the repair and dynamics list: azimuth, stereo
// boost and stereo image, ACR stereo, fake stereo and the equaliser, which
// ends the list.

#include <array>

#include "params/definitions/repair_and_dynamics_rows.h"
#include "engine/audio_engine.h"

namespace kalvora::definitions::repair_and_dynamics {

// Wraps a field expression in a captureless lambda, so a constexpr row can carry it without
// holding any engine. The expression is evaluated only when the lambda is called, against the
// engine passed in at that moment: RD_FIELD(e.settings.equalizer.enabled) returns the address of
// that field inside e. The argument must use the name e and must be an lvalue that outlives the
// call, because its address is handed out; the parentheses make & apply to the whole expression.
// The rows here ignore b, and the spectral_stereo ones fix the index at 0, hence maybe_unused. The
// #undef below ends its scope with the tables.
#define RD_FIELD(expr) [](AudioEngine& e, [[maybe_unused]] int32_t b) -> FieldRef { return &(expr); }

// Head of the group "Stereo" with its overview.
constexpr ItemRow kStereoOverviewRows[] = {
    group(10218, 1, {"Stereo"}),
    switch_item(14, "StEnable", "Enabled", {"Stereo enhancements|%s"}, nullptr, kNotPersisted).value(1),
    label(10267, "AZIMUTH"),
    reference(225),
    reference(10254),
    separator(),
    label(10268, "Stereo Boost"),
    reference(227),
    reference(10273),
    label(10269, "Stereo Image"),
    reference(226),
    reference(10274),
    reference(10275),
    label(10679, "ACR Stereo"),
    reference(2800),
    reference(10673),
    reference(10674),
};

// Azimuth correction.
constexpr ItemRow kAzimuthRows[] = {
    group(10219, 2, {"AZIMUTH"}),
    label(10145, "AZIMUTH"),
    switch_item(225, "StAzimEn", "Stereo AZIMUTH Enabled", {"Azimuth correction enabled|%s"}, RD_FIELD(e.settings.spectral_stereo[0].azimuth_enabled)),
    number(ItemKind::kFloat, 17, "StAzLim", "AZIMUTH limit", {"AZIMUTH limit|%.0f \xB5" "m"}, lim(0, 100, 1000, 0), RD_FIELD(e.settings.spectral_stereo[0].azimuth_limit)),
    number(ItemKind::kFloat, 18, "StAzSpd", "AZIMUTH change speed", {"AZIMUTH change speed|%.2f \xB5" "m/s"}, lim(0, 2, 10, 2), RD_FIELD(e.settings.spectral_stereo[0].azimuth_speed)),
    display(ItemKind::kAzimuth, 10254, {}),
};

// Stereo boost.
constexpr ItemRow kStereoBoostRows[] = {
    group(10221, 2, {"Stereo Boost", "St Boost"}),
    label(10147, "Stereo Boost"),
    switch_item(227, "StBoosEn", "Stereo Boost Enabled", {"Stereo Boost enabled|%s"}, RD_FIELD(e.settings.spectral_stereo[0].boost_enabled)),
    switch_item(242, "StBoRevb", "Stereo Boost Excessive Reverb Protection Enabled", {"Protect against excessive reverb|%s"}, RD_FIELD(e.settings.stereo_boost_reverb_protection)),
    switch_item(231, "StBoAbov", "Stereo Boost - Never reduce below original level", {"Never reduce below original level|%s"}, RD_FIELD(e.settings.multiband_compressor.stereo_boost_never_reduce)),
    number(ItemKind::kFloat, 228, "StBoStr", "Stereo Boost strength", {"Stereo Boost strength|%.2f"}, lim(0, 20, 100, 2), RD_FIELD(e.settings.multiband_compressor.stereo_boost_strength)),
    number(ItemKind::kFloat, 229, "StBoMxIn", "Stereo Boost maximum amplification", {"Stereo Boost maximum amplification|%.2fx", "Max ampl.|%.2fx"}, lim(0, 10, 100, 2), RD_FIELD(e.settings.multiband_compressor.stereo_boost_max_amplification)),
    number(ItemKind::kFloat, 230, "StBoMxIn", "Stereo Boost multiplier", {"Stereo multiplier|%.2fx", "Stereo mult|%.2fx"}, lim(0, 1, 10, 2), RD_FIELD(e.settings.multiband_compressor.stereo_boost_multiplier)),
    display(ItemKind::kBarMeter, 10273, {0, 49}),
    display(ItemKind::kBarMeter, 10650, {0, 157}, kNotVisible),
    display(ItemKind::kBarMeter, 10651, {0, 158}, kNotVisible),
};

// Stereo image.
constexpr ItemRow kStereoImageRows[] = {
    group(10222, 2, {"Stereo Image", "St Image"}),
    separator(),
    label(10148, "Stereo Image"),
    switch_item(226, "StImagEn", "Stereo Image Enabled", {"Stereo Image enabled|%s"}, RD_FIELD(e.settings.spectral_stereo[0].image_enabled)),
    switch_item(15, "StImDiff", "Stereo Image Difference", {"Stereo Image Difference|%s"}, RD_FIELD(e.settings.spectral_stereo[0].difference)),
    separator(),
    switch_item(16, "StImCBas", "Center bass", {"Center bass|%s"}, RD_FIELD(e.settings.spectral_stereo[0].center_bass)),
    number(ItemKind::kFloat, 23, "StImPhas", "Extra phase shift", {"Phase shift|%+4.f deg"}, lim(-1, 1, 2, 0).x(180), RD_FIELD(e.settings.spectral_stereo[0].extra_phase)),
    separator(),
    number(ItemKind::kFloat, 19, "StImPhas", "Image phase amplifier", {"Image phase amplifier|%4.f%%", "Phase|%4.f%%"}, lim(0, 8, 25, 0).x(100), RD_FIELD(e.settings.spectral_stereo[0].phase_gain)),
    display(ItemKind::kBarMeter, 10274, {0, 50}),
    display(ItemKind::kBarMeter, 10652, {0, 159}, kNotVisible),
    display(ItemKind::kBarMeter, 10653, {0, 160}, kNotVisible),
    separator(),
    number(ItemKind::kFloat, 22, "StImWidt", "Image width amplifier", {"Image width amplifier|%4.f%%", "Width|%4.f%%"}, lim(0, 8, 25, 0).x(100), RD_FIELD(e.settings.spectral_stereo[0].width_gain)),
    display(ItemKind::kBarMeter, 10275, {0, 51}),
    display(ItemKind::kBarMeter, 10654, {0, 161}, kNotVisible),
    display(ItemKind::kBarMeter, 10655, {0, 162}, kNotVisible),
    separator(),
    number(ItemKind::kFloat, 21, "StImMxPh", "Image phase amplifier maximum separation strength (new)", {"Image phase amplifier maximum separation strength|%4.f%%", "Max separ|%4.f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.spectral_stereo[0].max_separation)),
    number(ItemKind::kFloat, 20, "StImLim", "Image phase amplifier maximum angle (new)", {"Image phase amplifier maximum angle|%+4.f deg", "Max angle|%4.f deg"}, lim(0, 1, 1, 0).x(180), RD_FIELD(e.settings.spectral_stereo[0].max_angle)),
    separator(),
    number(ItemKind::kFloat, 24, "StImStSt", "Mono or stereo only", {"Mono or stereo only|%+3.f%%"}, lim(-1, 1, 2, 0).x(100), RD_FIELD(e.settings.spectral_stereo[0].mono_stereo)),
};

// ACR stereo.
constexpr ItemRow kAcrStereoRows[] = {
    group(10670, 2, {"ACR Stereo", "ACR"}),
    label(10671, "ACR Stereo"),
    switch_item(2800, "StDlOn", "Enabled", {"ACR Stereo|%s"}, RD_FIELD(e.settings.stereo_delay.enabled)),
    switch_item(2801, "StDlDiff", "Difference", {"Difference|%s"}, RD_FIELD(e.settings.stereo_delay.difference)),
    number(ItemKind::kFloat, 2803, "StDlLvl", "Boost", {"L-R Level Boost|%.0f %%", "Level|%.0f %%"}, lim(0, 3, 10, 0).x(100), RD_FIELD(e.settings.stereo_delay.boost)),
    number(ItemKind::kFloat, 2802, "StDlChan", "Delay", {"L-R Delay|%.1f msec", "Delay|%.1f msec"}, lim(0, 20, 1000, 1), RD_FIELD(e.settings.stereo_delay.delay)),
    number(ItemKind::kFloat, 2804, "StDlMax", "Limit below", {"Limit below|%.0f %%", "Limit|%.0f %%"}, lim(0.01, 1, 10, 0).x(100), RD_FIELD(e.settings.stereo_delay.limit_below)),
    number(ItemKind::kFloat, 2805, "StDlMaxZ", "Do nothing if wider than", {"Stop all action if input is wider than|%.0f %%", "Stop if input wider than|%.0f %%", "Stop above|%.0f %%"}, lim(0.01, 2, 10, 0).x(100), RD_FIELD(e.settings.stereo_delay.nothing_if_wider_than)),
    number(ItemKind::kFloat, 2806, "StDlMinZ", "Do nothing if smaller than", {"Or smaller than|%.0f %%", "Stop below|%.0f %%"}, lim(0, 0.1, 1, 0).x(100), RD_FIELD(e.settings.stereo_delay.nothing_if_smaller_than)),
    label(10672, "Input, Extra Stereo & Limiter"),
    display(ItemKind::kBarMeter, 10673, {0, 166}),
    display(ItemKind::kBarMeter, 10674, {0, 167}),
    separator(),
    label(10676, "Bandpass"),
    number(ItemKind::kFloat, 2813, "StDlHipS", "Highpass start frequency", {"Highpass from|%.0f Hz"}, lim(0, 1000, 192000, 0), RD_FIELD(e.settings.stereo_delay.highpass_start)),
    number(ItemKind::kFloat, 2814, "StDlHipE", "Highpass stop frequency", {"Highpass to|%.0f Hz"}, lim(0, 1000, 192000, 0), RD_FIELD(e.settings.stereo_delay.highpass_stop)),
    number(ItemKind::kFloat, 2815, "StDlLopS", "Lowpass start frequency", {"Lowpass from|%.0f Hz"}, lim(2500, 24000, 192000, 0), RD_FIELD(e.settings.stereo_delay.lowpass_start)),
    number(ItemKind::kFloat, 2816, "StDlLopE", "Lowpass stop frequency", {"Lowpass to|%.0f Hz"}, lim(2500, 24000, 192000, 0), RD_FIELD(e.settings.stereo_delay.lowpass_stop)),
    number(ItemKind::kScaledFloat, 2817, "StDlLopL", "Lowpass end level", {"End level|%.0f dB (%.0f%%)", "End level|%.0f dB"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.stereo_delay.lowpass_end_level)),
    label(10678, "Punch detection"),
    number(ItemKind::kFloat, 2826, "StDlPVES", "Peak detection volume effect strength", {"Volume effect|%.0f%%"}, lim(0, 1, 1, 0).x(100), RD_FIELD(e.settings.stereo_delay.peak_volume_effect)),
    number(ItemKind::kFloat, 2828, "StDlMETH", "Peak detection method 1 release speed", {"Fadeout|%.7f"}, lim(1e-07, 0.001, 1, 7).exp(4), RD_FIELD(e.settings.stereo_delay.peak_method1_release)),
    number(ItemKind::kFloat, 2831, "StDlPDCM", "Peak detection contrast L+R", {"L+R Contrast|%.0f%%"}, lim(1, 1.5, 10, 0).x(100), RD_FIELD(e.settings.stereo_delay.peak_contrast_sum)),
    number(ItemKind::kFloat, 2832, "StDlPDCS", "Peak detection contrast L-R", {"L-R Contrast|%.0f%%"}, lim(1, 5, 10, 0).x(100), RD_FIELD(e.settings.stereo_delay.peak_contrast_difference)),
    number(ItemKind::kFloat, 2822, "StDlPDAS", "Peak detection attack speed", {"Attack|%.5f"}, lim(0.0001, 1, 1, 3).exp(3), RD_FIELD(e.settings.stereo_delay.peak_attack_speed)),
    number(ItemKind::kFloat, 2823, "StDlPDRS", "Peak detection release speed", {"Release|%.6f"}, lim(1e-06, 0.01, 1, 5).exp(4), RD_FIELD(e.settings.stereo_delay.peak_release_speed)),
    number(ItemKind::kFloat, 2824, "StDlPDR2", "Peak detection relative release speed for volume", {"Relative volume release|%.1f%%", "Rel. vol. release|%.1f%%"}, lim(0.1, 0.9, 1, 1).x(100), RD_FIELD(e.settings.stereo_delay.peak_relative_release_for_volume)),
    number(ItemKind::kFloat, 2821, "StDlPDFS", "Peak detection drop speed", {"Speedup drop speed|%.5f", "Speedup drop|%.5f"}, lim(1e-05, 0.1, 1, 5).exp(2), RD_FIELD(e.settings.stereo_delay.peak_drop_speed)),
    number(ItemKind::kFloat, 2825, "StDlPDSM", "Peak detection response speedup multiplier", {"Relative speedup|x%.1f", "Speedup|x%.1f"}, lim(0, 10, 100, 1), RD_FIELD(e.settings.stereo_delay.peak_speedup_multiplier)),
    separator(),
    label(10675, "Response speeds"),
    number(ItemKind::kFloat, 2808, "StDlPFAS", "Peak follow attack speed", {"Peak follow attack|%.7f", "Peak attack|%.7f"}, lim(0.0001, 1, 1, 4).exp(4), RD_FIELD(e.settings.stereo_delay.peak_follow_attack)),
    number(ItemKind::kFloat, 2809, "StDlPFRS", "Peak follow release speed", {"Peak follow release|%.7f", "Peak release|%.7f"}, lim(1e-07, 0.001, 1, 7).exp(4), RD_FIELD(e.settings.stereo_delay.peak_follow_release)),
    number(ItemKind::kFloat, 2812, "StDl2nd", "Secundary measurement speedup", {"Secondary tightness speedup|x%.1f", "Secondary|x%.1f"}, lim(1, 50, 1024, 1), RD_FIELD(e.settings.stereo_delay.secondary_speedup)),
    number(ItemKind::kFloat, 2810, "StDlAtAS", "Attenuation attack speed", {"Attenuation attack|%.7f", "Att. attack|%.7f"}, lim(0.0001, 1, 1, 4).exp(4), RD_FIELD(e.settings.stereo_delay.attenuation_attack)),
    number(ItemKind::kFloat, 2811, "StDlAtRS", "Attenuation release speed", {"Attenuation release|%.7f", "Att. release|%.7f"}, lim(1e-06, 0.01, 1, 7).exp(4), RD_FIELD(e.settings.stereo_delay.attenuation_release)),
    number(ItemKind::kFloat, 2807, "StDlSOIT", "Switch off if too much stereo speed", {"Switch off speed|%.7f"}, lim(1e-07, 0.001, 1, 7).exp(4), RD_FIELD(e.settings.stereo_delay.off_if_stereo_too_fast)),
    number(ItemKind::kFloat, 2820, "StDlLook", "Lookahead time", {"Lookahead time|%.1f ms", "Lookahead|%.1f ms"}, lim(0, 4, 100, 1), RD_FIELD(e.settings.stereo_delay.lookahead_time)),
};

// Fake stereo (channel delay).
constexpr ItemRow kFakeStereoRows[] = {
    group(10220, 2, {"Fake Stereo", "Fake"}),
    label(10146, "Fake Stereo"),
    switch_item(543, "StAzFake", "Fake Stereo Enabled", {"Fake Stereo enabled|%s"}, RD_FIELD(e.settings.channel_delay.fake_stereo)),
    number(ItemKind::kFloat, 97, "StAzChan", "Left Delay", {"Channel delay (left)|%.3f msec"}, lim(-0.1, 0.1, 10, 3), RD_FIELD(e.settings.channel_delay.delay)),
};

// Equaliser; the curve is the last item of the list.
constexpr ItemRow kEqualizerRows[] = {
    group(10480, 1, {"Equalizer"}),
    separator(),
    label(10481, "Equalizer"),
    switch_item(1003, "EqOn", "Enabled", {"Equalizer|%s"}, RD_FIELD(e.settings.equalizer.enabled)),
    separator(),
    curve(1004, "EqPeq", "PEQ", {"PEQ|"}, RD_FIELD(e.settings.equalizer.curve), false),
};

// Gathers the row arrays in list order, so moving an entry moves its whole group, and
// kEqualizerRows has to stay last. The overview rows at the front define only the enable switch
// and labels themselves; their reference() rows repeat ids that later tables define. For example
// reference(225) points to the switch in kAzimuthRows, 10273 to a meter in kStereoBoostRows and
// 2800 to the switch in kAcrStereoRows. When one of those ids is changed or removed, the matching
// reference must change with it. The first four tables share the name "Stereo", so that name alone
// does not identify a table.
constexpr RowTable kStereoTables[] = {
    {"Stereo", kStereoOverviewRows},
    {"Stereo", kAzimuthRows},
    {"Stereo", kStereoBoostRows},
    {"Stereo", kStereoImageRows},
    {"Stereo Delay", kAcrStereoRows},
    {"Channel Delay", kFakeStereoRows},
    {"Equalizer", kEqualizerRows},
};

#undef RD_FIELD

}  // namespace kalvora::definitions::repair_and_dynamics

namespace kalvora::definitions {

// Hands out a view of the constexpr array, not a copy. The array has static storage, so the span
// stays valid for the whole run and callers may keep it, but they cannot alter the rows through
// it. The length is taken from the array type, seven tables at present, so a table added to
// kStereoTables is included without a change here.
std::span<const RowTable> stereo_tables() { return repair_and_dynamics::kStereoTables; }

}  // namespace kalvora::definitions
