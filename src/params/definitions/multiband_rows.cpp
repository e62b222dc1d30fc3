// The two multiband sections, "Multiband Compressor 3" (twin 0) and
// "Multiband Compressor 5" (twin 1): one record layout, declared twice from
// the same rows with each section's ids and keys.

#include <algorithm>
#include <cstdio>

#include "dsp/output/audio_tap_set.h"
#include "engine/audio_engine.h"
#include "params/definitions/bass_multiband_limiter_groups.h"
#include "params/definitions/bass_multiband_limiter_rows.h"
#include "params/bool_parameter.h"
#include "params/float_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"

namespace kalvora::bass_multiband_limiter {

// Builds constant tables of parameter rows and hands them to a RowDeclarer, which walks them for
// one section at a time, plus a separate set for the old ten-band compressor. Rows carry accessors
// that reach the live settings through a LiveContext, so the tables stay constant while the values
// they bind do not. Some rows also carry a statement, which can read items declared before it or
// leave a display factor in the declarer's slots for later rows. The order of rows and of the
// declare calls therefore matters: multipliers come before the times they scale, and automatic
// switches before the shapes they control. The plain functions at the top do the arithmetic that
// the statements and the head declaration share.
float release_scale(float aggressiveness) { return 1.0f / std::max(aggressiveness, 0.01f); }

float old_flat_response(float flat_new) {
  // Zero has to leave before the clamp, whose floor of 0.01 would otherwise turn a switched-off
  // value into a small active one.
  if (flat_new == 0.0f) return 0.0f;
  // Multiplied from the left; the constant is the float nearest 1 / 0.76.
  const float y = flat_new * flat_new * 1.3157895f * 1.3157895f;
  // The floor keeps a small nonzero input distinct from off: 0.05 works out at about 0.004 and is
  // returned as 0.01.
  return std::min(1.0f, std::max(y, 0.01f));
}

// Returns the pair of band numbers, counted from 1, that one of the two highest links joins. With
// 5 bands the last link is 4 to 5 and the one before it 3 to 4.
std::pair<int32_t, int32_t> link_band_numbers(int32_t band_count, bool last_link) {
  // Low band counts would produce band 0 or below, so each end is held at 1. With 2 bands the
  // links read 1 to 2 and 1 to 1; with 1 band both read 1 to 1.
  const auto at_least_1 = [](int32_t x) { return std::max(x, 1); };
  return last_link ? std::pair{at_least_1(band_count - 1), at_least_1(band_count)}
                   : std::pair{at_least_1(band_count - 2), at_least_1(band_count - 1)};
}

namespace {

// Display factor slots of the band times.
constexpr int32_t kAttackFactor = 0;
// Holds the release multiplier combined with the aggressiveness scale, so a change to either item
// alters how the band release times are shown.
constexpr int32_t kReleaseFactor = 1;
// Written for the first section alone, because the second has no release hold multiplier; rows of
// the second section must not read it.
constexpr int32_t kHoldFactor = 2;
// Unlike the three slots above, this one scales the multiplier items themselves. It is filled
// after the output level row and read by the release multiplier rows that follow it.
constexpr int32_t kReleaseScale = 3;

// Identifies the section by address, not by content, so the context must point at the member
// inside its own block. A pointer to a copy of the second section's settings would be taken for
// the first section.
int32_t twin_of(const LiveContext& c) { return c.section == &c.block.multiband5 ? 1 : 0; }

// Reads an item's current value by id. An id that is not registered yields 1, which leaves the
// products built from these values unchanged.
float item_value(RowDeclarer& d, int32_t id) {
  const FloatParameter* item = d.registry().find_float(id);
  return item != nullptr ? item->value() : 1.0f;
}

// After "Output level": the release scale from the section's aggressiveness.
void take_release_scale(RowDeclarer& d, Parameter&, const LiveContext& c) {
  // The aggressiveness item is declared earlier in the same table, so its value can be looked up
  // here. Moving it below the output level row would make a first pass fall back to 1.
  d.set_factor(kReleaseScale, release_scale(item_value(d, twin_of(c) == 0 ? 1891 : 3184)));
}

// Runs on the release multiplier and, in the first section, the release hold multiplier. The cast
// is unchecked, so attach this statement to float rows only.
void set_release_scale_factor(RowDeclarer& d, Parameter& item, const LiveContext&) {
  static_cast<FloatParameter&>(item).set_display_factor(d.factor(kReleaseScale));
}

// "Compressor Type": presets start from the old type.
void preset_old_compressor_type(RowDeclarer&, Parameter& item, const LiveContext&) {
  // Touches the preset default alone; the item's current value is not changed here.
  static_cast<ListParameter&>(item).set_preset_default(1);
}

// After "Band coupling - N-1 -> N": the displayed link captions name the
// bands the two high links join, for the section's live band count.
void write_link_captions(RowDeclarer& d, Parameter& last_link, const LiveContext& c) {
  // The twin number picks both the remembered band count and the id of the lower link. The upper
  // link arrives as the item just declared, which is why this statement belongs on the last of the
  // link rows.
  const int32_t twin = twin_of(c);
  const int32_t n = c.section->number_of_bands;
  // Taken by reference, so the assignment below updates the registry's own record. Each twin has
  // its own count, and one section's change does not suppress the other's caption update.
  int32_t& written = d.registry().link_caption_band_count(twin);
  // Formatting is skipped while the band count is unchanged, so the captions are rewritten when
  // the count differs from the one recorded and not on each pass.
  if (written == n) return;
  written = n;
  // Index 0 is the link N-2 to N-1 and index 1 the link N-1 to N; the loop relies on that order
  // when it passes i == 1 as the last-link choice.
  Parameter* links[2] = {d.registry().find_parameter(twin == 0 ? 3013 : 3205), &last_link};
  for (int32_t i = 0; i < 2; ++i) {
    if (links[i] == nullptr) continue;
    const auto [from, to] = link_band_numbers(n, i == 1);
    char first[64];
    char second[64];
    // The text is formatted twice, here for the band numbers and later for the value, so percent
    // signs meant for the second round are doubled. For bands 4 and 5 the result is "Link
    // 4->5|%.0f%%", which then prints a number followed by one percent sign.
    std::snprintf(first, sizeof first, "Link %d->%d|%%.0f%%%%", from, to);
    std::snprintf(second, sizeof second, "%d->%d|%%.0f%%%%", from, to);
    links[i]->set_display_captions(CaptionSet(first, second));
  }
}

// Expands to text that names c, and no c exists at namespace scope where the tables stand. It
// therefore works only inside an accessor macro that supplies the context, as in
// BML_INT(MB(compressor_type)).
#define MB(field) c.section->field
// The field may carry an index that is also resolved per context, as in center_frequency[c.band],
// so a single table row serves all the bands it is declared for.
#define MB_F(field) BML_FLOAT(c.section->field)
// For on/off fields stored as bytes. The field's type has to match the accessor macro, so a float
// or integer setting needs one of the other forms.
#define MB_B(field) BML_BYTE(c.section->field)

// Shared by the rows whose captions print a percentage: flat response, couplings, freedoms,
// feedback, channel separation and a few more. A change here moves them in both sections at once.
constexpr ValueRange kUnitPercent = {0, 1, 0, 1, 1, 100};
// Used for aggressiveness and for the attack, release and release hold multipliers, which are
// later multiplied together into the display factors.
constexpr ValueRange kTimesMultiplier = {0.1f, 10, 2, 2, 100, 1};

// ---- Main controls, up to the old flat-response item ----------------------------------
constexpr TwinRow kHeadStart[] = {
    twins(10461, kNoTwin, group_row(10461, 1, {"Multiband Compressor"})),
    twins(kNoTwin, 10781, group_row(10781, 1, {"Multiband 2"})),
    twins(10462, 10782, label_row(0, "Main")),
    twins(828, "Mb3Enab", kNoTwin, "", bool_row(0, "", "Enabled", {"Multiband compressor|%s"}, MB_B(enabled),
                                                   kRowMainSwitch)),
    twins(kNoTwin, "", 3182, "Mb5Enab", bool_row(0, "", "Enabled", {"Multiband 2|%s"}, MB_B(enabled),
                                                    kRowMainSwitch)),
    twins(kNoTwin, "", 3943, "Mb5Comb",
          bool_row(0, "", "Combine with previous filter", {"Combine bands with Multiband 1|%s"},
                   MB_B(combine_with_previous_filter))),
    twins(3181, "Mb34", kNoTwin, "",
          with_statement(list_row(0, "", "Compressor Type", {"Compressor type|%s", "Type|%s"},
                                  table_of(kCompressorTypeRows), 20, BML_INT(MB(compressor_type)), kRowDeprecated),
                         preset_old_compressor_type)),
    twins(10502, 10783, label_row(0, "Quick adjust")),
    twins(1890, "Mb3Dens", 3183, "Mb5Dens",
          scaled_row(0, "", "Density", {"Density|%+.2f dB (x%.2f)"}, {0.5f, 10, 2, 2.5f, 1024, 1, 1}, MB_F(density))),
    twins(1891, "Mb3Aggr", 3184, "Mb5Aggr",
          float_row(0, "", "Aggressiveness", {"Aggressiveness (hot)|x%.2f", "Aggressive|x%.2f"}, kTimesMultiplier,
                    MB_F(aggressiveness))),
    twins(-1, -1, separator_row()),
    twins(10495, 10784, label_row(0, "Main levels")),
    twins(830, "Mb3Drive", 3185, "Mb5Drive",
          scaled_row(0, "", "Drive", {"Drive|%+.2f dB (x%.2f)"}, {1, 100, 2, 2.5f, 1024, 1, 1}, MB_F(drive))),
    twins(831, "Mb3Amp", 3186, "Mb5Amp",
          with_statement(scaled_row(0, "", "Output level", {"Output level|%+.2f dB (%.0f%%)"},
                                    {0.02f, 1, 0, 1, 32, 100, 1}, MB_F(output_level)),
                         take_release_scale)),
    twins(1804, "Mb3AttM", 3187, "Mb5AttM",
          float_row(0, "", "Attack multiplier",
                    {"Attack Times multiplier|x%.2f", "Attack Times|x%.2f", "Att Times|x%.2f"}, kTimesMultiplier,
                    MB_F(attack_multiplier))),
    twins(1805, "Mb3RelM", 3188, "Mb5RelM",
          with_statement(float_row(0, "", "Release multiplier",
                                   {"Release Times multiplier|x%.2f", "Release Times|x%.2f", "Rel Times|x%.2f"},
                                   kTimesMultiplier, MB_F(release_multiplier)),
                         set_release_scale_factor)),
    twins(1882, "Mb3ReHM", kNoTwin, "",
          with_statement(float_row(0, "", "Release Hold multiplier",
                                   {"Release hold Times multiplier|x%.2f", "Rel Hold Times|x%.2f", "Hold Times|x%.2f"},
                                   kTimesMultiplier, MB_F(release_hold_multiplier)),
                         set_release_scale_factor)),
    twins(10498, 3189, label_row(0, "Median display")),
    twins(10499, 3190, button_row(0, {"Reset median calculation|", "Reset calculation|", "Reset|"})),
    twins(1893, "Mb3HiMed", 3191, "Mb5HiMed",
          bool_row(0, "", "Hide median", {"Hide median display|%s", "Hide|%s"}, MB_B(hide_median))),
    twins(-1, -1, separator_row()),
    twins(10497, 3192, label_row(0, "Bands")),
    twins(829, "Mb3Bands", 3193, "Mb5Bands",
          int_row(0, "", "Number of bands", {"Bands|%d"}, 1, 9, 32, BML_INT(MB(number_of_bands)))),
    twins(10496, 10785, label_row(0, "Flat frequency response")),
};

// Used by both the old and the new flat-response item, so the two look the same to the user
// although their names, ids and stored scales differ.
constexpr RowCaptions kFlatCaptions = {"Flat frequency response|%.0f%%", "Flat freq response|%.0f%%",
                                       "Flat freq|%.0f%%"};

// The old flat-response item: no live field; its value derives from the new one.
constexpr TwinRow kOldFlatResponse = twins(1866, "Mb3Flat", 3194, "Mb5Flat",
                                           float_row(0, "", "Flat frequency response", kFlatCaptions, kUnitPercent, {},
                                                     kRowHidden));

// ---- Main controls, from the flat band tops on -------------------------------------------
constexpr TwinRow kHeadEnd[] = {
    twins(2770, "Mb3FlatTp", 3195, "Mb5FlatTp",
          bool_row(0, "", "Flat band tops", {"Flat band tops|%s", "Flat tops|%s"}, MB_B(flat_band_tops))),
    twins(2480, "Mb3Flat", 3196, "Mb5Flat",
          float_row(0, "", "Flat frequency response new", kFlatCaptions, kUnitPercent, MB_F(flat_frequency_response))),
    twins(2781, "Mb3FlatPr", 3197, "Mb5FlatPr",
          bool_row(0, "", "Flat band tops - Protect weird shapes", {"Protect|%s", "Prot|%s"},
                   MB_B(protect_weird_shapes), kRowHidden | kRowNotSaved)),
    twins(3811, "Mb4FlatBF", 3812, "Mb5FlatBF",
          bool_row(0, "", "Flat Frequency Response compatibility mode (bad)",
                   {"Compatibility mode (bad)|%s", "Compatibility (bad)|%s", "Compatibility|%s"},
                   MB_B(compatibility_mode), kRowDeprecated)),
    twins(10850, 10851, label_row(0, "Wideband Gate")),
    twins(3790, "M4GSpdW", 3793, "M5GSpdW",
          float_row(0, "", "Release Gate Speed", {"Gate speed|x %.1f", "Speed|x %.1f"}, {1, 20, 1, 1, 100, 1},
                    MB_F(release_gate_speed))),
    twins(3791, "M4GStpW", 3794, "M5GStpW",
          scaled_row(0, "", "Release Gate Stop",
                     {"Gate freeze|%+.2f dB (%.0f)", "Freeze|%+.2f dB (%.0f)", "Freeze|%+.2f dB"},
                     {0, 2097152, -3, 5, 33554432, 1, 32768}, MB_F(release_gate_stop))),
    twins(3792, "Mb4GatW", 3795, "Mb5GatW",
          scaled_row(0, "", "Gate level", {"Gate slowdown|%4.2f dB (%.0f)", "Gate|%4.2f dB (%.0f)", "Gate|%4.2f"},
                     {0, 524288, -1, 5, 524288, 1, 32768}, MB_F(gate_level))),
    twins(-1, -1, separator_row()),
    twins(10494, 10786, label_row(0, "Band coupling")),
    twins(1879, "Mb3Coup", 3198, "Mb5Coup",
          float_row(0, "", "Band coupling", {"Band coupling|%.0f%%", "Coupling|%.0f%%", "Couple|%.0f%%"}, kUnitPercent,
                    MB_F(band_coupling))),
    twins(3015, "Mb3CoDo", 3199, "Mb5CoDo",
          bool_row(0, "", "Band coupling - only pull down", {"Only pull down|%s", "Only down|%s"},
                   MB_B(only_pull_down))),
    twins(1880, "Mb3LoLo", 3200, "Mb5LoLo",
          float_row(0, "", "Band coupling - First band freedom", {"Low Freedom|%.0f%%", "Lo Free|%.0f%%"},
                    kUnitPercent, MB_F(first_band_freedom))),
    twins(1881, "Mb3LoHi", 3201, "Mb5LoHi",
          float_row(0, "", "Band coupling - Last band freedom", {"High Freedom|%.0f%%", "Hi Free|%.0f%%"},
                    kUnitPercent, MB_F(last_band_freedom))),
    twins(10724, 10787, label_row(0, "Band linking")),
    twins(3019, "Mb3NonLi", 3202, "Mb5NonLi",
          bool_row(0, "", "Band coupling - Non-linear", {"Non-linear|%s"}, MB_B(non_linear_coupling))),
    twins(3011, "Mb3L1_0", 3203, "Mb5L1_0",
          float_row(0, "", "Band coupling - 2 -> 1", {"Link 2->1|%.0f%%", "2->1|%.0f%%"}, kUnitPercent,
                    MB_F(coupling_2_to_1))),
    twins(3012, "Mb3L2_1", 3204, "Mb5L2_1",
          float_row(0, "", "Band coupling - 3 -> 2", {"Link 3->2|%.0f%%", "3->2|%.0f%%"}, kUnitPercent,
                    MB_F(coupling_3_to_2))),
    twins(3013, "Mb3LN2N1", 3205, "Mb5LN2N1",
          float_row(0, "", "Band coupling - N-2 -> N-1", {"Link N-2->N-1|%.0f%%", "N-2->N-1|%.0f%%"}, kUnitPercent,
                    MB_F(coupling_n2_to_n1))),
    twins(3014, "Mb3LN1N", 3206, "Mb5LN1N",
          with_statement(float_row(0, "", "Band coupling - N-1 -> N", {"Link N-1->N|%.0f%%", "N-1->N|%.0f%%"},
                                   kUnitPercent, MB_F(coupling_n1_to_n)),
                         write_link_captions)),
    twins(-1, -1, separator_row()),
    // A nameless internal value, read by the list passes only.
    twins(10483, "", 10805, "", int_row(0, "", "", {""}, 0, 0, 0, {}, kRowNotSaved)),
};

// ---- Band overview and quick overview ------------------------------------------------------
void show_again(RowDeclarer&, Parameter& item, const LiveContext& c) {
  // Only the second section's items are made visible here; the first section's keep whatever
  // visibility they have. The statement is attached to the separator too, so a whole band row
  // comes back together.
  if (twin_of(c) == 1) item.set_visible(true);
}

// Kept apart from the band table because it is declared once, while the rows below are repeated
// for each band.
constexpr TwinRow kOverviewLabel[] = {twins(10500, 10788, label_row(0, "Overview"))};

// The meter and the monitor switch are declared here and then repeated by reference in the later
// band tables. Changing their ids means changing each reference_row pair that names them, in this
// table's neighbours and in kTwinBandTail.
constexpr TwinRow kOverviewBand[] = {
    twins(10464, 10806, with_statement(meter_row(0, 24), show_again)),
    twins(1535, "MbMonito", 10816, "MbMonito",
          with_statement(bool_row(0, "", "Monitor", {"Monitor|%s", "Mon|%s", "M|%s"}, BML_BYTE(MB(monitor[c.band])),
                                  kRowNotSaved | kRowMainSwitch),
                         show_again)),
    twins(-1, -1, with_statement(separator_row(), show_again)),
};

// This group gathers existing items under one heading; its own rows are the group, a separator and
// a label, with nothing bound to a setting.
constexpr TwinRow kQuickOverviewHead[] = {
    twins(10907, 10904, group_row(0, 2, {"Quick overview"})),
    twins(-1, -1, separator_row()),
    twins(10908, 10905, label_row(0, "Quick overview")),
};

// Contains references and separators only, so no setting is bound twice. Each pair names the same
// control in the two sections: 913 and 3217 are the attack times, 893 and 3327 the thresholds, 863
// and 3387 the band output levels. The rows that own those ids stand in the tables further down,
// except the meter and monitor, which kOverviewBand declares.
constexpr TwinRow kQuickOverviewBand[] = {
    twins(833, 3207, reference_row(0)),   twins(3726, 3736, reference_row(0)), twins(913, 3217, reference_row(0)),
    twins(923, 3267, reference_row(0)),   twins(893, 3327, reference_row(0)),  twins(963, 3617, reference_row(0)),
    twins(863, 3387, reference_row(0)),   twins(10464, 10806, reference_row(0)),
    twins(1535, 10816, reference_row(0)), twins(-1, -1, separator_row()),
};

// ---- Speeds (MB3 only) ------------------------------------------------------------------------
#define CORE(field) c.section->band_cores[c.band]->field
// The detector fields appear only in rows declared for the first section, so declaring the second
// section never reads band_detectors through this macro. Using it in a row shared by both sections
// would add that requirement.
#define DETECTOR(field) c.section->band_detectors[c.band]->field
// Used by the rows both sections declare, so each band declared needs a valid envelope pointer in
// either section.
#define ENVELOPE(field) c.section->band_envelopes[c.band]->field

// Fills the slots that the band time rows use as display factors. With aggressiveness 2 and
// release multiplier 1.5, k is 0.5 and the release factor is 1.5 * 0.5 * 0.4 = 0.3. The multiplier
// items must be registered first, since a missing one counts as 1.
void compute_time_factors(RowDeclarer& d, bool mb3) {
  const float k = release_scale(item_value(d, mb3 ? 1891 : 3184));
  // Attack ignores aggressiveness: a multiplier of 2 gives a factor of 0.5 whatever k is.
  d.set_factor(kAttackFactor, item_value(d, mb3 ? 1804 : 3187) * 0.25f);
  d.set_factor(kReleaseFactor, item_value(d, mb3 ? 1805 : 3188) * k * 0.4f);
  // Item 1882 exists in the first section only. For the second section the slot is left untouched
  // instead of being filled from another section's multiplier.
  if (mb3) d.set_factor(kHoldFactor, item_value(d, 1882) * k);
}

// Wraps the computation in the statement signature so that a table row can trigger it, and derives
// the section from the context.
void take_time_factors(RowDeclarer& d, Parameter&, const LiveContext& c) { compute_time_factors(d, twin_of(c) == 0); }

// The statement sits on the separator because it has to run before the first band row of
// kSpeedsBand reads a factor. Removing the separator would also remove the calculation.
constexpr ItemRow kSpeedsHead[] = {
    group_row(10493, 2, {"Speeds"}),
    with_statement(separator_row(), take_time_factors),
    label_row(10463, "Speeds"),
};

// A template with id 0 and an empty key; each table that uses it supplies its own. kRowBandKey
// goes with keys such as "Mb3Frq%02d", where the band number is formatted into the key itself.
constexpr ItemRow kCentreFrequencyRow = float_row(0, "", "Center frequency band %d",
                                                  {"Frequency|%.0f Hz", "Freq|%.0f Hz"},
                                                  {0, 24000, 0, -3, 44100, 1}, MB_F(center_frequency[c.band]),
                                                  kRowBandKey);
// The name is a format string for the band number, hence the doubled percent sign after 86. The
// display factor comes from the slot, so the same row follows the attack multiplier of whichever
// section last filled it.
constexpr ItemRow kAttackTimeRow = with_computed_factor(
    float_row(0, "Si2Dwn", "Attack (time to drop 86%% in ms) band %d",
              {"Attack Time|%.2f ms", "Attack|%.2f ms", "Att|%.2f"}, {0, 4000, 1, 3, 10000, 1},
              BML_FLOAT(CORE(attack))),
    kAttackFactor);
// Same arrangement as the attack row, but the factor also contains the aggressiveness scale, so
// raising aggressiveness lowers the factor applied to the time shown.
constexpr ItemRow kReleaseTimeRow = with_computed_factor(
    float_row(0, "", "Release (time to rise 10 dB in ms) band %d",
              {"Release Time|%.2f ms", "Release|%.2f ms", "Rel|%.2f"}, {0.001f, 100000, 0, 8, 1000000, 1},
              BML_FLOAT(CORE(release))),
    kReleaseFactor);
// Placed in different groups by the two sections: the first declares it under "Speeds" as 903, the
// second under "Sound" as 3407.
constexpr ItemRow kRatioRow = float_row(0, "Si2Rat", "Ratio band %d", {"Ratio|%.2f : 1", "Ratio|%.2f:1", "Rat|%.2f"},
                                        {1, 1000, 1, 5, 10000, 1}, BML_FLOAT(CORE(ratio)));

// Each row has kNoTwin on the second side and the table is declared for twin 0 alone. Listed ids
// are those of the first band and rise by one per band, so the centre frequency of band index 2 is
// 835. The centre frequency declared here is what the other band tables of this section repeat as
// their first cell.
constexpr TwinRow kSpeedsBand[] = {
    twins(833, "Mb3Frq%02d", kNoTwin, "", kCentreFrequencyRow),
    twins(903, "Si2Rat", kNoTwin, "", kRatioRow),
    twins(913, "Si2Dwn", kNoTwin, "", kAttackTimeRow),
    twins(923, "Si2Ups", kNoTwin, "", kReleaseTimeRow),
    twins(933, "Si2Brak", kNoTwin, "",
          with_computed_factor(float_row(0, "", "Soft release start band %d",
                                         {"Release hold time|%.2f ms", "Release hold|%.2f ms", "Hold|%.2f"},
                                         {0, 1000, 1, 3, 10000, 1}, BML_FLOAT(DETECTOR(soft_release_start))),
                               kHoldFactor)),
    twins(10464, kNoTwin, reference_row(0)),
    twins(1535, kNoTwin, reference_row(0)),
    twins(-1, kNoTwin, separator_row()),
};

// ---- Levels, Behavior, Burst protection (MB3 only) ---------------------------------------------
constexpr ItemRow kFirstLevelsHead[] = {group_row(10487, 2, {"Levels"}), separator_row(), label_row(10488, "Levels")};

// Threshold, knee, output level, limit level and "Limit before compress":
// MB3 declares them in its first "Levels" group, MB5 in "Levels" and
// "Limiters"; the rows are the same.
constexpr ItemRow kThresholdRow =
    scaled_row(0, "", "Threshold level band %d", {"Threshold level|%.2f dB (%.0f)", "Thres|%.2f"},
               {520, 131072, -1, 5, 524288, 1, 32768}, BML_FLOAT(CORE(threshold)));
// The second section declares this under "Levels" with the same key text, so the key alone does
// not tell the two sections' items apart; the ids do, 943 against 3337.
constexpr ItemRow kKneeRow = float_row(0, "Si2Knee", "Knee band %d", {"Knee|%.1f dB", "Knee|%.1f"},
                                       {0, 32, 1, 1, 100, 1}, BML_FLOAT(CORE(knee)));
// Binds the output level inside the band's core, not the section field of the same name that the
// main "Output level" row binds. The user sees it as the band mix.
constexpr ItemRow kOutputLevelRow =
    scaled_row(0, "", "Output Level band %d", {"Band mix|%.2f dB (%.0f%%)", "Mix|%.2f"}, {0, 10, 0, 1, 100, 100, 1},
               BML_FLOAT(CORE(output_level)));
// Both sections show this value next to their other limiter settings, but the first declares it in
// its early "Levels" group and only repeats it under "Limiters".
constexpr ItemRow kLimitLevelRow =
    scaled_row(0, "", "Limit level band %d", {"Limit|%+.2f dB (%.0f)", "Limit|%+.2f dB"},
               {1024, 2097152, -3, 5, 33554432, 1, 32768}, BML_FLOAT(CORE(limit_level)));
constexpr ItemRow kLimitBeforeCompressRow =
    bool_row(0, "", "Limit before compress band %d", {"Limit before compress|%s", "Before compress|%s", "Before|%s"},
             BML_BYTE(CORE(limit_before_compress)));

// Gives a shared row its id and key for tables of plain ItemRow, which have no twin entry to carry
// them. The row is taken by value, so the shared constant keeps its id 0 and can be stamped again
// elsewhere.
constexpr ItemRow with_id_key(ItemRow row, int32_t id, const char* key) {
  row.id = id;
  row.key = key;
  return row;
}

// Declares the first section's side of the shared rows. The ids given here are the ones listed
// first in the mb5_declares entries further down, for instance 893 for the threshold, so both
// places must change together.
constexpr ItemRow kFirstLevelsBand[] = {
    reference_row(833),
    with_id_key(kThresholdRow, 893, "Mb3Thre"),
    with_id_key(kKneeRow, 943, "Si2Knee"),
    scaled_row(953, "Mb3Gat", "Gate level band %d",
               {"Gate slowdown|%4.2f dB (%.0f)", "Gate|%4.2f dB (%.0f)", "Gate|%4.2f"},
               {0, 524288, -1, 5, 524288, 1, 32768}, BML_FLOAT(CORE(gate_level))),
    with_id_key(kLimitLevelRow, 963, "Mb3Lim"),
    with_id_key(kLimitBeforeCompressRow, 3647, "M4LBC"),
    float_row(2703, "Mb3LimRl", "Limiter Maximum Release (time to rise 10 dB in ms) band %d",
              {"Limiter max release|%+.2f ms", "L. max release|%+.2f ms", "L.Rel|%+.2f ms"},
              {0.001f, 500, 0, 2, 1000000, 1}, BML_FLOAT(DETECTOR(limiter_maximum_release))),
    with_id_key(kOutputLevelRow, 863, "Mb3AmpO"),
    reference_row(10464),
    reference_row(1535),
    separator_row(),
};

constexpr ItemRow kBehaviorHead[] = {group_row(10636, 2, {"Behavior"}), separator_row(), label_row(10637, "Behavior")};

// Several captions differ from the item names: "Gass mode" is shown as a continuous release
// percentage, and the gamma items as flatness. The attack compatibility switch is both hidden and
// not saved, so it neither appears nor travels with the stored settings.
constexpr ItemRow kBehaviorBand[] = {
    reference_row(833),
    float_row(2460, "MbAtGa", "Attack Gamma band %d", {"Attack Flatness|%.2f", "Att Flat|%.2f", "A.Flat|%.2f"},
              {0.5f, 5, 2, 1, 32, 1}, BML_FLOAT(DETECTOR(attack_gamma))),
    float_row(2470, "MbRlGa", "Release Gamma band %d", {"Release Flatness|%.2f", "Rel Flat|%.2f", "R.Flat|%.2f"},
              {0.5f, 10, 2, 1, 32, 1}, BML_FLOAT(DETECTOR(release_gamma))),
    float_row(2495, "Si2UpTr", "Inertia band %d", {"Release Inertia|%.2f", "Rel Inertia|%.2f", "R.Inertia|%.2f"},
              {0, 2, 2, 1, 32, 1}, BML_FLOAT(DETECTOR(inertia))),
    float_row(2718, "MB3Spri", "Gass mode band %d", {"Continuous Release|%.0f%%", "Cont.Rel|%.0f%%", "C.Rel|%.0f%%"},
              kUnitPercent, BML_FLOAT(DETECTOR(gass_mode))),
    bool_row(2735, "MB3AtCo", "Attack compatibility mode band %d",
             {"7.31 Attack compatibility|%s", "7.31 Att.Compat|%s", "7.31 Compat|%s"},
             BML_BYTE(DETECTOR(attack_compatibility_mode)), kRowHidden | kRowNotSaved),
    reference_row(10464),
    reference_row(1535),
    separator_row(),
};

constexpr ItemRow kBurstHead[] = {group_row(10492, 2, {"Burst protection"}), separator_row(),
                                  label_row(10491, "Burst protection")};

// The fast attack, speedup and minimum drop rows all bind the same band detector as their enabling
// switch. Captions speak of loud bursts while the names keep the term fast attack, so search by id
// or field when looking for one of them.
constexpr ItemRow kBurstBand[] = {
    reference_row(833),
    bool_row(1810, "Mb3FAOn", "Fast Attack enabled band %d", {"Loud burst protection|%s"},
             BML_BYTE(DETECTOR(fast_attack_enabled))),
    float_row(1820, "Mb3FARat", "Fast Attack Ratio band %d",
              {"Loud burst level difference|%.2f : 1", "Level difference|%.2f:1"}, {1.1f, 8, 2, 1.5f, 16, 1},
              BML_FLOAT(DETECTOR(fast_attack_ratio))),
    float_row(1830, "Mb3FAttF", "Fast Attack band %d", {"Fast Attack|%.2f ms"}, {0, 1000, 2, 3, 10000, 1},
              BML_FLOAT(DETECTOR(fast_attack))),
    float_row(1840, "Mb3FRelF", "Fast Release speedup band %d", {"Release speedup|x%.2f"}, {1, 500, 1, 8, 2000, 1},
              BML_FLOAT(DETECTOR(fast_release_speedup))),
    scaled_row(1856, "Mb3FMin", "Loud burst minimum drop band %d",
               {"Minimum drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB"},
               {1, 16, 2, 2, 64, 1, 1}, BML_FLOAT(DETECTOR(loud_burst_minimum_drop))),
    reference_row(10464),
    reference_row(1535),
    separator_row(),
};

// ---- Attack, Release, Release Gate (both) ---------------------------------------------------------
// Shape display factor: the band's automatic shape factor while its
// automatic-shape switch (declared just before) is on, else 1.
void set_shape_factor(RowDeclarer& d, Parameter& item, const LiveContext& c, bool attack) {
  // The section decides which id block is searched below; the band and the attack flag pick the
  // entry within it.
  const int32_t twin = twin_of(c);
  // The four constants are the first ids of the automatic-shape switches in kAttackBand and
  // kReleaseBand, which advance by one per band. Release in the second section at band index 3
  // looks up 3776 + 3 = 3779. Renumbering those rows without changing this line would make the
  // lookup miss or hit another item.
  const int32_t switch_id = (twin == 0 ? (attack ? 3746 : 3756) : (attack ? 3766 : 3776)) + c.band;
  const BoolParameter* automatic = d.registry().find_bool(switch_id);
  // The pointer is dereferenced before the switch is examined, so the envelope must exist even for
  // a band whose automatic shape is off.
  const CompressorEnvelopeSettings& envelope = *c.section->band_envelopes[c.band];
  // An unregistered switch counts as off, so the shape is then displayed unscaled. When on, the
  // factor is read from the envelope settings and not computed here.
  const float factor = automatic != nullptr && automatic->value()
                           ? (attack ? envelope.shape_factor_attack : envelope.shape_factor_release)
                           : 1.0f;
  // Only the displayed figure is scaled; the shape value bound to the row is left as it was set.
  static_cast<FloatParameter&>(item).set_display_factor(factor);
}
// A table statement receives no extra arguments, so the direction is fixed by having one small
// function for attack and another for release.
void set_attack_shape_factor(RowDeclarer& d, Parameter& item, const LiveContext& c) {
  set_shape_factor(d, item, c, true);
}
// Belongs on the release shape row; attached to an attack row it would look up the release switch
// and factor instead.
void set_release_shape_factor(RowDeclarer& d, Parameter& item, const LiveContext& c) {
  set_shape_factor(d, item, c, false);
}

// Common ending of six band tables: meter, monitor switch, separator. An array cannot be spliced
// into another initialiser, so the tables list the three elements one by one; a fourth element
// added here would not appear anywhere until each table names it.
constexpr TwinRow kTwinBandTail[] = {
    twins(10464, 10806, reference_row(0)),
    twins(1535, 10816, reference_row(0)),
    twins(-1, -1, separator_row()),
};

constexpr TwinRow kAttackHead[] = {
    twins(10773, 10789, group_row(0, 2, {"Attack"})),
    twins(-1, -1, separator_row()),
    twins(10774, 10790, label_row(0, "Attack")),
};

// For the second section this is where the centre frequency and attack time are declared, so its
// later tables depend on this one for the 3207 references. The automatic switch stands directly
// before the shape row because that row's statement looks the switch up by id.
constexpr TwinRow kAttackBand[] = {
    mb5_declares(833, 3207, "Mb5Frq%02d", kCentreFrequencyRow),
    mb5_declares(913, 3217, "Si2Dwn", kAttackTimeRow),
    twins(3041, "M4AThres", 3227, "M4AThres",
          float_row(0, "", "Max Attack Speed band %d", {"Max Attack Speed|%.3f dB"}, {0.5f, 50, 2, 5, 32768, 1},
                    BML_FLOAT(ENVELOPE(max_attack_speed)))),
    twins(3746, "M4NSlAuA", 3766, "M5NSlAuA",
          bool_row(0, "", "Auto Fix Attack Shape band %d", {"Auto Attack Shape|%s", "Auto Shape|%s", "Auto|%s"},
                   BML_BYTE(ENVELOPE(auto_fix_attack_shape)))),
    twins(3051, "M4NSlowA", 3237, "M4NSlowA",
          with_statement(float_row(0, "", "Attack Shape band %d", {"Attack Shape|%4.1f", "Shape|%4.1f"},
                                   {0.25f, 500, 0, 8, 16384, 1}, BML_FLOAT(ENVELOPE(attack_shape))),
                         set_attack_shape_factor)),
    twins(3061, "M4ASlow", 3247, "M4ASlow",
          float_row(0, "", "Attack Oil Temperature Effect band %d",
                    {"Exceed Max Attack Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"},
                    {0, 1, 1, 1, 1, 100}, BML_FLOAT(ENVELOPE(attack_oil_temperature_effect)))),
    twins(3071, "M4ATSpd", 3257, "M4ATSpd",
          float_row(0, "", "Attack Oil Temperature Rise Speed band %d",
                    {"Exceed Attack Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"}, {0, 1, 3, 30, 1, 1},
                    BML_FLOAT(ENVELOPE(attack_oil_temperature_rise_speed)))),
    kTwinBandTail[0],
    kTwinBandTail[1],
    kTwinBandTail[2],
};

constexpr TwinRow kReleaseHead[] = {
    twins(10775, 10791, group_row(0, 2, {"Release"})),
    twins(-1, -1, separator_row()),
    twins(10776, 10792, label_row(0, "Release")),
};

// The second section's release time takes its display factor from the slot filled during its
// overview declaration. As in the attack table, the automatic switch must stay ahead of the shape
// row.
constexpr TwinRow kReleaseBand[] = {
    twins(833, 3207, reference_row(0)),
    mb5_declares(923, 3267, "M5Ups", kReleaseTimeRow),
    twins(3081, "M4RThres", 3277, "M5RThres",
          float_row(0, "", "Max Release Speed band %d", {"Max Release Speed|%.3f dB"}, {0.5f, 50, 2, 5, 32768, 1},
                    BML_FLOAT(ENVELOPE(max_release_speed)))),
    twins(3756, "M4NSlAuR", 3776, "M5NSlAuR",
          bool_row(0, "", "Auto Fix Release Shape band %d", {"Auto Release Shape|%s", "Auto Shape|%s", "Auto|%s"},
                   BML_BYTE(ENVELOPE(auto_fix_release_shape)))),
    twins(3091, "M4NSlowR", 3287, "M5NSlowR",
          with_statement(float_row(0, "", "Release Shape band %d", {"Release Shape|%4.1f", "Shape|%4.1f"},
                                   {0.25f, 500, 0, 8, 16384, 1}, BML_FLOAT(ENVELOPE(release_shape))),
                         set_release_shape_factor)),
    twins(3101, "M4RSlow", 3297, "M5RSlow",
          float_row(0, "", "Release Oil Temperature Effect band %d",
                    {"Exceed Max Release Speed|%.1f %%", "Exceed Max Speed|%.1f %%", "Exceed|%.1f %%"},
                    {0, 1, 1, 1, 1, 100}, BML_FLOAT(ENVELOPE(release_oil_temperature_effect)))),
    twins(3111, "M4RTSpd", 3307, "M5RTSpd",
          float_row(0, "", "Release Oil Temperature Rise Speed band %d",
                    {"Exceed Release Rise|%8.6f", "Exceed Rise|%8.6f", "Exc.Rise|%8.6f"}, {0, 1, 3, 30, 1, 1},
                    BML_FLOAT(ENVELOPE(release_oil_temperature_rise_speed)))),
    twins(3121, "M4RNonL", 3317, "M5RNonL",
          float_row(0, "", "Exponential Release band %d", {"Exponential Release|%.0f %%"}, kUnitPercent,
                    BML_FLOAT(ENVELOPE(exponential_release)))),
    kTwinBandTail[0],
    kTwinBandTail[1],
    kTwinBandTail[2],
};

constexpr TwinRow kReleaseGateHead[] = {
    twins(10841, 10843, group_row(0, 2, {"Release Gate", "Gate"})),
    twins(-1, -1, separator_row()),
    twins(10840, 10842, label_row(0, "Release Gate")),
};

// The speed and stop rows resemble the wideband gate rows of the head but bind each band's
// envelope, so the two sets are independent values with similar captions.
constexpr TwinRow kReleaseGateBand[] = {
    twins(833, 3207, reference_row(0)),
    twins(3627, "M4GSpd", 3657, "M4GSpd",
          float_row(0, "", "Release Gate Speed band %d", {"Gate speed|x %.1f", "Speed|x %.1f"}, {1, 20, 1, 1, 100, 1},
                    BML_FLOAT(ENVELOPE(release_gate_speed)))),
    twins(3637, "M4GStp", 3667, "M4GStp",
          scaled_row(0, "", "Release Gate Stop band %d",
                     {"Gate freeze|%+.2f dB (%.0f)", "Freeze|%+.2f dB (%.0f)", "Freeze|%+.2f dB"},
                     {0, 2097152, -3, 5, 33554432, 1, 32768}, BML_FLOAT(ENVELOPE(release_gate_stop)))),
    // MB5 binds the field of MB3's "Gate level band %d" under another name and range.
    mb5_declares(953, 3677, "M4GSlw",
                 scaled_row(0, "", "Release Gate Slowdown band %d",
                            {"Gate slowdown|%+.2f dB (%.0f)", "Slowdown|%+.2f dB (%.0f)", "Slowdown|%+.2f dB"},
                            {0, 2097152, -3, 5, 33554432, 1, 32768}, BML_FLOAT(CORE(gate_level)))),
    kTwinBandTail[0],
    kTwinBandTail[1],
    kTwinBandTail[2],
};

// ---- Levels, Limiters, Sound (both) ----------------------------------------------------------------
constexpr TwinRow kLevelsHead[] = {
    twins(10777, 10793, group_row(0, 2, {"Levels"})),
    twins(-1, -1, separator_row()),
    twins(10778, 10794, label_row(0, "Levels")),
};

// Density is declared here by both sections. Threshold, knee and band mix are declared here only
// by the second; the first reuses the items from its earlier "Levels" group, which keeps one item
// per setting.
constexpr TwinRow kLevelsBand[] = {
    twins(833, 3207, reference_row(0)),
    twins(3726, "Mb4Dens", 3736, "Mb5Dens",
          scaled_row(0, "", "Density drive band %d", {"Density|%+.2f dB (x%.2f)", "Density|%+.2f dB"},
                     {0.5f, 10, 2, 2.5f, 1024, 1, 1}, BML_FLOAT(ENVELOPE(density_drive)))),
    mb5_declares(893, 3327, "Mb5Thre", kThresholdRow),
    mb5_declares(943, 3337, "Si2Knee", kKneeRow),
    mb5_declares(863, 3387, "Mb5AmpO", kOutputLevelRow),
    kTwinBandTail[0],
    kTwinBandTail[1],
    kTwinBandTail[2],
};

constexpr TwinRow kLimitersHead[] = {
    twins(10828, 10831, group_row(0, 2, {"Limiters"})),
    twins(-1, -1, separator_row()),
    twins(10829, 10832, label_row(0, "Limiters")),
};

// The limit speed is new to both sections at this point, while the limit level and its ordering
// switch are declared here for the second section only. The first section's own limiter release
// and distortion rows are kept in separate tables because they bind detector fields.
constexpr TwinRow kLimitersBand[] = {
    twins(833, 3207, reference_row(0)),
    mb5_declares(963, 3617, "Mb5Lim", kLimitLevelRow),
    twins(3597, "M4LTIME", 3607, "M5LTIME",
          float_row(0, "", "Limit speed band %d", {"Limit speed|%.2f ms"}, {0.1f, 50, 2, 2, 1000, 1},
                    BML_FLOAT(ENVELOPE(limit_speed)))),
    mb5_declares(3647, 3687, "M5LBC", kLimitBeforeCompressRow),
    kTwinBandTail[0],
    kTwinBandTail[1],
    kTwinBandTail[2],
};

// The first section declares this row in kDetectionBand as 883 and the second in kSoundBand as
// 3397; the range, captions and bound field stay common to both.
constexpr ItemRow kFeedbackRow = float_row(0, "", "Feedback band %d", {"Feedback|%.0f%%", "FB|%.0f%%"}, kUnitPercent,
                                           BML_FLOAT(CORE(feedback)));
// Shared like the feedback row, with ids 853 and 3347. The old compressor's channel separation
// steepness is a different setting in a different block.
constexpr ItemRow kChannelSeparationRow =
    float_row(0, "", "Channel separation band %d", {"Channel separation|%.0f%%", "Separation|%.0f%%", "Ch sep|%.0f%%"},
              kUnitPercent, BML_FLOAT(CORE(channel_separation)));
// The choices come from kDetectionTypeRows, so both sections offer the same list and an edit to
// that table reaches both.
constexpr ItemRow kDetectionTypeRow =
    list_row(0, "", "Detection type band %d", {"Detection type|%s", "Detection|%s", "Det|%s"},
             table_of(kDetectionTypeRows), 20, BML_INT(CORE(detection_type)));

constexpr TwinRow kSoundHead[] = {
    twins(10779, 10795, group_row(0, 2, {"Sound"})),
    twins(-1, -1, separator_row()),
    twins(10780, 10796, label_row(0, "Sound")),
};

// The lookahead here binds the envelope's look_ahead, whereas the first section's "Look-ahead
// time" in kDetectionBand binds the detector's look_ahead_time. They are two separate settings,
// and the first section declares both.
constexpr TwinRow kSoundBand[] = {
    twins(833, 3207, reference_row(0)),
    mb5_declares(883, 3397, "Mb5FB", kFeedbackRow),
    mb5_declares(903, 3407, "Si2Rat", kRatioRow),
    mb5_declares(853, 3347, "Mb5ChSe", kChannelSeparationRow),
    mb5_declares(873, 3357, "Mb5Dete", kDetectionTypeRow),
    twins(3151, "M4Peak", 3367, "M4Peak",
          float_row(0, "", "Peak mode band %d", {"Peak mode|%.1f"}, {1, 50, 1, 1, 128, 1},
                    BML_FLOAT(ENVELOPE(peak_mode)))),
    twins(3131, "M4B1770", 3377, "M4B1770",
          bool_row(0, "", "ITU-BS.1770 band %d", {"ITU-BS.1770|%s", "ITU1770|%s"}, BML_BYTE(CORE(bs1770_band)))),
    twins(3171, "M4Ahead", 3427, "M4Ahead",
          float_row(0, "", "Lookahead (ms) band %d", {"Lookahead|%.1f ms"}, {0, 5, 2, 1, 100, 1},
                    BML_FLOAT(ENVELOPE(look_ahead)))),
    twins(3161, "M4LPFS", 3417, "M4LPFS",
          float_row(0, "", "Lowpass Filter frequency band %d", {"Lowpass below|%.0f"}, {10, 24000, 2, 2, 65536, 1},
                    BML_FLOAT(ENVELOPE(lowpass_filter_frequency)))),
    kTwinBandTail[0],
    kTwinBandTail[1],
    kTwinBandTail[2],
};

// ---- Bands (both) -----------------------------------------------------------------------------------
constexpr TwinRow kBandsHead[] = {
    twins(10474, 10797, group_row(0, 2, {"Bands"})),
    twins(-1, -1, separator_row()),
    twins(10475, 10798, label_row(0, "Bands")),
};

// One range for both sides of a band, so left and right slopes accept the same values.
constexpr ValueRange kSlopeRange = {3, 64, 0, 1, 256, 1};

// Slopes exist only between neighbouring bands: the left one for band indexes 1 to 8, the right
// one for 0 to 7. A layout break fills the cell that the first and last band lack. With the
// caption shifts, band 4 reads "Slope from {3}" on the left and "Slope to {5}" on the right; the
// doubled percent signs survive the band-number formatting for the value.
constexpr TwinRow kBandsBand[] = {
    twins(833, 3207, reference_row(0)),
    twins(-1, -1, only_bands(layout_break_row(), 0, 0)),
    // Captions name the neighbouring band: below for the left slope, above
    // for the right; braces keep the number out of translation.
    twins(983, "Mb3Steep", 3437, "Mb5Steep",
          only_bands(with_caption_shift(float_row(0, "", "Steepness left band %d",
                                                  {"Slope from {%d}|%%.0f dB/oct", "From {%d}|%%.0f dB/oct"},
                                                  kSlopeRange, MB_F(steepness_left[c.band])),
                                        -1),
                     1, 8)),
    twins(993, "Mb3Steep", 3447, "Mb5Steep",
          only_bands(with_caption_shift(float_row(0, "", "Steepness right band %d",
                                                  {"Slope to {%d}|%%.0f dB/oct", "To {%d}|%%.0f dB/oct"}, kSlopeRange,
                                                  MB_F(steepness_right[c.band])),
                                        1),
                     0, 7)),
    twins(-1, -1, only_bands(layout_break_row(), 8, 8)),
    twins(2771, "Mb3FlatV", 3457, "Mb5FlatV",
          float_row(0, "", "Flat band tops value band %d", {"Flat tops|%.0f%%"}, {0.5f, 1, 0, 1, 1, 100},
                    MB_F(flat_band_top_value[c.band]))),
    twins(1535, 10816, reference_row(0)),
    twins(-1, -1, separator_row()),
};

// Declared once after the band rows, so the graph covers the section instead of being repeated per
// band.
constexpr TwinRow kBandsGraph[] = {
    twins(-1, -1, separator_row()),
    twins(10476, 10799, label_row(0, "Graph")),
    twins(10477, 10800, display_row(RowKind::kCurveGraph, 0)),
};

// ---- Spectral Balance and Band coupling (both) ------------------------------------------------------
constexpr TwinRow kSpectralBalanceHead[] = {
    twins(10875, 10877, group_row(0, 2, {"Spectral Balance"})),
    twins(-1, -1, separator_row()),
    twins(10876, 10878, label_row(0, "Spectral Balance Compensation")),
};

// Stops the id from advancing with the band, for an item that exists once but is shown in the row
// of a particular band. Without it, item 3849 shown at band index 1 would become 3850 and collide
// with the first threshold; 3881 would run into 3882 in the same way.
constexpr ItemRow fixed_id(ItemRow row) {
  row.band_step = 0;
  return row;
}

// The first column holds two section-wide switches, one in the row of band index 0 and the other
// in that of index 1, and layout breaks fill it for indexes 2 to 8. Threshold, slope and power are
// per band, with nine ids each starting ten apart.
constexpr TwinRow kSpectralBalanceBand[] = {
    twins(833, 3207, reference_row(0)),
    twins(3848, "Mb5SBCOn", 3880, "Mb5SBCOn",
          fixed_id(only_bands(bool_row(0, "", "Spectral Balance Compensation on",
                                       {"Spectral Balance Compensation|%s", "Spectral Balance|%s", "SBC|%s"},
                                       MB_B(spectral_balance_compensation)),
                              0, 0))),
    twins(3849, "Mb5SBCSm", 3881, "Mb5SBCSm",
          fixed_id(only_bands(bool_row(0, "", "Spectral Balance Compensation  - Start from 100%",
                                       {"Smooth slope from 100%%|%s", "Smooth slope|%s"}, MB_B(sbc_start_from_100)),
                              1, 1))),
    twins(-1, -1, only_bands(layout_break_row(), 2, 8)),
    twins(3850, "Mb5SBCTh", 3882, "Mb5SBCTh",
          float_row(0, "", "Band %d SBC threshold", {"Threshold|%.1f%%", "|Thres%.1f%%"}, {1, 4, -1, 1, 10, 100},
                    MB_F(sbc_threshold[c.band]))),
    twins(3860, "Mb5SBCSl", 3892, "Mb5SBCSl",
          float_row(0, "", "Band %d SBC slope", {"Slope|%.1f", "|Slop%.1f"}, {0, 4, 1, 1, 10, 1},
                    MB_F(sbc_slope[c.band]))),
    twins(3870, "Mb5SBCPw", 3902, "Mb5SBCPw",
          float_row(0, "", "Band %d SBC power", {"Power|%.1f", "|Pow%.1f"}, {0, 4, 1, 1, 10, 1},
                    MB_F(sbc_power[c.band]))),
    twins(1535, 10816, reference_row(0)),
    twins(-1, -1, separator_row()),
};

// The expansion clears the coupling refresh flag once the matrix label is in;
// the walks take the couplings through the engine's own flag.
void clear_coupling_refresh(RowDeclarer& d, Parameter&, const LiveContext& c) {
  // On a repeated pass the flag must survive for the code that reads it, so the function returns
  // before touching the settings.
  if (d.repeating()) return;
  // A flag that is already clear is not written again, which leaves the live settings untouched in
  // the common case.
  if (c.section->matrix_changed != 0) c.section->matrix_changed = 0;
}

// The clearing statement rides on the label, the last row of this head, and so runs before the
// matrix cells are declared.
constexpr TwinRow kCouplingHead[] = {
    twins(10704, 10801, group_row(0, 2, {"Band coupling"})),
    twins(-1, -1, separator_row()),
    twins(10705, 10802, with_statement(label_row(0, "Band coupling matrix"), clear_coupling_refresh)),
};

// Matrix cell (b, column): ids advance by ten per row band.
template <int Column>
constexpr TwinRow coupling_cell(const char* name) {
  // The column is a template argument, so each instantiation has an accessor with its column fixed
  // at compile time, while the matrix row still follows the context's band.
  ItemRow row = float_row(0, "", name, {"Coupl|%.1f%%", "|%.1f%%", "|%.0f"}, {0, 1, 1, 1, 10, 100},
                          MB_F(coupling_matrix[c.band][Column]));
  // The nine columns occupy consecutive ids, so a step of one per band would overlap them. With
  // ten, the cell at band index 2 and column 3 is 2881 + 3 + 20 = 2904, and the last cell is 2969,
  // below the automatic switches that start at 2981.
  row.band_step = 10;
  // The second section uses the same layout from 3467; its last cell is 3467 + 8 + 80 = 3555,
  // clear of 3567.
  return twins(2881 + Column, "Mb3Coup", 3467 + Column, "Mb5Coup", row);
}

// Each band gives one matrix row: nine cells, then its automatic and normalize switches. The
// column number is written out in each name, because the single placeholder is taken by the band;
// the name and the template argument differ by one, column 0 being band 1.
constexpr TwinRow kCouplingBand[] = {
    twins(833, 3207, reference_row(0)),
    coupling_cell<0>("Band %d coupling to band 1"),
    coupling_cell<1>("Band %d coupling to band 2"),
    coupling_cell<2>("Band %d coupling to band 3"),
    coupling_cell<3>("Band %d coupling to band 4"),
    coupling_cell<4>("Band %d coupling to band 5"),
    coupling_cell<5>("Band %d coupling to band 6"),
    coupling_cell<6>("Band %d coupling to band 7"),
    coupling_cell<7>("Band %d coupling to band 8"),
    coupling_cell<8>("Band %d coupling to band 9"),
    twins(2981, "Mb3CoupA", 3567, "Mb5CoupA",
          bool_row(0, "", "Band %d coupling automatic", {"Auto|%s", "Au|%s", "A|%s"},
                   MB_B(coupling_automatic[c.band]))),
    twins(2991, "Mb3CoupN", 3577, "Mb5CoupN",
          bool_row(0, "", "Band %d coupling normalize", {"Norm|%s", "No|%s", "N|%s"},
                   MB_B(coupling_normalize[c.band]))),
    twins(1535, 10816, reference_row(0)),
    twins(-1, -1, separator_row()),
};

// ---- Detection and Non-standard tweaks (MB3 only) ------------------------------------------------------
constexpr ItemRow kDetectionHead[] = {group_row(10484, 2, {"Detection"}), separator_row(),
                                      label_row(10485, "Level detection")};

// The first three stamped rows are the ones the second section places under "Sound". The
// look-ahead and limiter distortion rows bind detector fields and have no counterpart in the
// second section's tables.
constexpr ItemRow kDetectionBand[] = {
    reference_row(833),
    with_id_key(kChannelSeparationRow, 853, "Mb3ChSe"),
    with_id_key(kDetectionTypeRow, 873, "Mb3Dete"),
    with_id_key(kFeedbackRow, 883, "Mb3FB"),
    float_row(1867, "Mb3Look", "Look-ahead time band %d",
              {"Look-ahead time|%.1f ms", "Look-ahead|%.1f ms", "Ahead|%.1f ms"}, {0, 4, 1, 1, 100, 1},
              BML_FLOAT(DETECTOR(look_ahead_time))),
    float_row(2507, "Mb3LimD", "Limiter attack distortion band %d",
              {"Limiter distortion|%.1f%%", "Lim distort|%.1f%%"}, {0.002f, 0.2f, 1, 1, 1, 100},
              BML_FLOAT(DETECTOR(limiter_attack_distortion))),
    reference_row(10464),
    reference_row(1535),
    separator_row(),
};

constexpr ItemRow kTweaksHead[] = {group_row(10626, 2, {"Non-standard tweaks"}), separator_row(),
                                   label_row(10625, "Non-standard tweaks")};

// Keeps less common detector settings in their own group. The bass power item is the one integer
// among them and uses the integer accessor to match its field.
constexpr ItemRow kTweaksBand[] = {
    reference_row(833),
    float_row(2661, "MB3RmsBS", "RMS block size band %d", {"RMS block size|%.1f ms"}, {0.1f, 40, 1, 1, 1000, 1},
              BML_FLOAT(DETECTOR(rms_block_size))),
    float_row(2671, "MB3PkBV", "Peak smoothing band %d", {"Peak smoothing|%.2f ms"}, {0.1f, 10, 2, 1, 100, 1},
              BML_FLOAT(DETECTOR(peak_smoothing))),
    float_row(2681, "MB3PkBS", "Peak bass detection band %d", {"Bass detection|%.0f Hz", "Bass|%.0f Hz"},
              {40, 400, 0, 1, 1, 1}, BML_FLOAT(DETECTOR(peak_bass_detection))),
    int_row(2691, "MB3PkBP", "Smoothing bass power band %d", {"Smooth Bass power|%d", "Bass pow|%d", "Pow|%d"}, 0, 5,
            10, BML_INT(DETECTOR(smoothing_bass_power))),
    reference_row(10464),
    reference_row(1535),
    separator_row(),
};

// ---- Old Multiband Compressor ------------------------------------------------------------------------
#define OLD(field) c.block.multiband_compressor.field

// Binds the old compressor's own settings in the block, not the section pointer used by the newer
// tables. The two speed-link switches are the exception: they live in the engine's taps, so that
// pointer must be valid when their accessors run. Their ids, 88 and 89, are repeated in
// declare_old_multiband.
constexpr ItemRow kOldMultiband[] = {
    with_flags(group_row(10223, 2, {"Old Multiband Compressor"}), kRowDeprecatedShown),
    label_row(10090, "General"),
    bool_row(33, "MbEnable", "Enabled", {"Old Multiband|%s"}, BML_BYTE(OLD(enabled)), kRowMainSwitch),
    bool_row(34, "MbDiff", "Difference", {"Difference|%s"}, BML_BYTE(OLD(difference))),
    label_row(10093, "Equalizer"),
    bool_row(91, "MbEnEq", "Equalizer enabled", {"Equalizer|%s"}, BML_BYTE(OLD(equalizer_enabled)), kRowMainSwitch),
    bool_row(92, "MbEnEqBf", "Equalize after multiband compression",
             {"Equalize after multiband|%s", "Equalize after MB|%s", "Eq after MB|%s"},
             BML_BYTE(OLD(equalize_after_compression))),
    bool_row(90, "MbEnClip", "Clipping enabled", {"Clip bands|%s"}, BML_BYTE(OLD(clipping_enabled)), kRowMainSwitch),
    label_row(10094, "Type"),
    float_row(85, "MbComLim", "Above Top Limiter", {"Limit <--> Compress|%4.2f", "Limit/Compr|%4.2f", "L/C|%4.2f"},
              {0, 1, 2, 1, 1, 1}, BML_FLOAT(OLD(above_top_limiter))),
    label_row(10091, "Settings"),
    bool_row(290, "MbFlat", "Flat frequency response enabled",
             {"Flat frequency response|%s", "Flat freq response|%s"}, BML_BYTE(OLD(flat_frequency_response))),
    separator_row(),
    label_row(10095, "Loud voices"),
    scaled_row(405, "MbVoicPr", "Voice protection strength", {"Voice protection|%+.2f dB (%.0f%%)"},
               {1, 2.5f, 0, 1, 5, 100, 1}, BML_FLOAT(OLD(voice_protection_strength))),
    int_row(455, "MbVoicB1", "Voice protection first band",
            {"Voice protection from|band %d", "Protect from|band %d", "From|band %d"}, 1, 10, 10,
            BML_INT(OLD(voice_protection_first_band))),
    int_row(456, "MbVoicB2", "Voice protection last band",
            {"Voice protection upto|band %d", "Protect upto|band %d", "Upto|band %d"}, 1, 10, 10,
            BML_INT(OLD(voice_protection_last_band))),
    label_row(10096, "Link bands"),
    float_row(406, "MbLckB12", "Band 1+2 locking strength", {"Lock band 1+2|%4.2f", "Lock 1+2|%4.2f"},
              {0, 1, 2, 1, 1, 1}, BML_FLOAT(OLD(band12_locking))),
    label_row(10097, "Artifact protection"),
    bool_row(334, "MbSteeOn", "Channel separation steepness protection enabled",
             {"Steepness protection|%s", "Protect|%s"}, BML_BYTE(OLD(steepness_protection))),
    float_row(331, "MbSteep", "Channel separation steepness (maximum artifact strength)",
              {"Max steepness|%.2f%%", "Max steep|%.2f%%"}, {0, 2.5f, 2, 1, 10, 1},
              BML_FLOAT(OLD(channel_separation_steepness))),
    label_row(10098, "Distortion cleanup"),
    bool_row(87, "MbPost", "Postprocessing enabled", {"Post filter (cleanup distortion)|%s", "Post filter|%s"},
             BML_BYTE(OLD(postprocessing_enabled))),
    separator_row(),
    label_row(10099, "User interface behavior"),
    bool_row(88, "MbLinkAt", "Attack speeds linked", {"Link upspeeds|%s", "Link up|%s"},
             BML_BYTE(c.engine.taps->attack_speeds_linked)),
    bool_row(89, "MbLinkDc", "Decay speeds linked", {"Link downspeeds|%s", "Link down|%s"},
             BML_BYTE(c.engine.taps->decay_speeds_linked)),
    label_row(10100, "Total level control (DEPRECATED)"),
    float_row(93, "MbFiMax", "Final limiter value", {"Total soft limit|%4.2f", "Total lim|%4.2f"}, {0, 1, 2, 1, 1, 1},
              BML_FLOAT(OLD(final_limiter_value))),
    float_row(94, "MbFiDow", "Final limiter decay speed", {"Total downspeed|%5.3f", "Ttl down spd|%5.3f"},
              {0, 1, 4, 10, 1, 1}, BML_FLOAT(OLD(final_limiter_decay_speed))),
    scaled_row(95, "MbFiClp", "Final limiter clipping",
               {"Total clip level|%+.2f dB (%.0f%%)", "Ttl clip level|%+.2f dB"},
               {0, 20, 0, 5, 50, 100, 1}, BML_FLOAT(OLD(final_limiter_clipping))),
};

constexpr ItemRow kOldBandsHead[] = {group_row(10225, 3, {"Bands"}), separator_row(), label_row(10092, "Bands")};

// Band k (1..10) binds element k; short keys and captions carry k, long
// names k - 2, as stored files have them.
constexpr ItemRow old_band(ItemRow row) {
  // The flags are added to those the row already has, so a row can bring its own before it is
  // wrapped.
  row.flags |= kRowBandKey | kRowBandCaptions;
  // Shifts the long name only. For the first band the frequency item has id 320, key "MbFrqB01"
  // and settings element 1, while its long name carries -1. Correcting the number would no longer
  // match the names in stored files.
  row.name_shift = -2;
  return row;
}

// Adapter that lets the shared clip rule run as a row statement each time the clip item is
// declared; the row must be a float row because the cast is unchecked.
void check_clip_position(RowDeclarer&, Parameter& item, const LiveContext&) {
  apply_clip_position_rule(static_cast<FloatParameter&>(item));
}

// The band index runs from 0 to 9 and the accessors add 1, so element 0 of each settings array is
// not bound. The id blocks of ten touch one another: maximum volume uses 35 to 44 and attack speed
// 45 to 54. An eleventh band would therefore give its maximum volume the id of the first attack
// speed.
constexpr ItemRow kOldBandsBand[] = {
    old_band(float_row(320, "MbFrqB%02d", "Center frequency - Band %d",
                       {"Band {%2d} frequency|%%.0f Hz", "Frq%2d|%%.0f Hz"}, {0, 24000, 0, -3, 44100, 1},
                       BML_FLOAT(OLD(center_frequency[c.band + 1])))),
    old_band(scaled_row(75, "MbEquB%02d", "Equalizer position - Band %d",
                        {"Band {%2d} equalizer|%%+4.2f dB (x%%4.2f)", "Eq{%2d}|%%+4.2f dB"},
                        {0.0001f, 10, 2, 4, 25, 1, 1}, BML_FLOAT(OLD(equalizer_position[c.band + 1])))),
    old_band(float_row(35, "MbMaxB%02d", "Maximum volume - Band %d",
                       {"Band {%2d} soft limit|%%5.0f", "Lim{%2d}|%%5.0f"},
                       {1, 10000, 0, 1, 32768, 1}, BML_FLOAT(OLD(maximum_volume[c.band + 1])))),
    old_band(float_row(45, "MbUp_B%02d", "Attack speed - Band %d", {"Band {%2d} upspeed|%%8.6f", "Up{%2d}|%%8.6f"},
                       {0, 1, 4, 20, 1, 1}, BML_FLOAT(OLD(attack_speed[c.band + 1])))),
    old_band(float_row(55, "MbDowB%02d", "Decay speed - Band %d", {"Band {%2d} downspeed|%%7.5f", "Dn{%2d}|%%7.5f"},
                       {0, 1, 4, 10, 1, 1}, BML_FLOAT(OLD(decay_speed[c.band + 1])))),
    old_band(with_statement(scaled_row(65, "MbClpB%02d", "Relative clip position - Band %d",
                                       {"Band {%2d} clip|%%+.2f dB (%%.0f%%%%)", "Clp{%2d}|%%+.2f dB"},
                                       {0.0001f, 20, 0, 5, 50, 100, 1},
                                       BML_FLOAT(OLD(relative_clip_position[c.band + 1]))),
                            check_clip_position)),
    meter_row(10024, 18),
};

#undef OLD

// A changed band speed is copied to all ten bands while its link switch is
// on, unless the switch changed in the same pass; the highest changed band wins.
void link_band_speeds(RowDeclarer& d, int32_t switch_id, int32_t first_id) {
  // The registry is kept by reference, so the items found below are the live ones and setting them
  // takes effect directly.
  ParameterRegistry& r = d.registry();
  BoolParameter* link = r.find_bool(switch_id);
  // With the link missing, disabled or off, the function leaves before asking any speed whether it
  // changed, so it consumes no change marks.
  if (link == nullptr || !link->is_enabled_and_on()) return;
  float v = -1.0f;
  bool changed = false;
  // The loop does not stop at the first hit: each changed speed has its mark taken, and later ids
  // overwrite v. If 47 and 52 both changed, the value of 52 is copied.
  for (int32_t id = first_id; id < first_id + 10; ++id) {
    FloatParameter* speed = r.find_float(id);
    // Both linked speed groups are checked against the list pass view, so a change is judged by
    // what that view last took and not by another view's state.
    if (speed != nullptr && speed->take_changed(kListPassView, 0.0f)) {
      v = speed->value();
      changed = true;
    }
  }
  // The switch's own mark is taken only when a speed changed, because of the short circuit. If the
  // link was turned on together with new speeds, the function stops here and the bands keep their
  // individual values.
  if (!changed || link->take_changed(kListPassView, 0.0f)) return;
  // Writes the value to the ten ids including the one it came from; bands that are not registered
  // are skipped.
  for (int32_t id = first_id; id < first_id + 10; ++id) {
    if (FloatParameter* speed = r.find_float(id)) speed->set_value(v);
  }
}

#undef MB
#undef MB_F
#undef MB_B
#undef CORE
#undef DETECTOR
#undef ENVELOPE

}  // namespace

// Must come first for a section: it sets the section name and settings that the rows resolve
// against, and registers the multipliers that the time factors read later. Any twin other than 0
// selects the second section.
void declare_multiband_head(RowDeclarer& d, int twin) {
  // Bound by reference so that the declarer receives the address of the live settings. A local
  // copy would go out of scope and would also defeat the address comparison in twin_of.
  MultibandSettings& section = twin == 0 ? d.engine().settings.multiband3 : d.engine().settings.multiband5;
  d.set_section(twin == 0 ? "Multiband Compressor 3" : "Multiband Compressor 5");
  d.set_multiband(&section);
  d.declare_twins(kHeadStart, twin);
  // The table entry is constant, but the old item's start value depends on the live setting, so
  // the row is copied, completed and put into a copied twin entry. The ids and keys for both
  // sections are kept by the copy.
  ItemRow old_flat = kOldFlatResponse.row;
  // With the new value at 0.5, the old item starts at about 0.43; the conversion goes this way
  // only, and the live setting is not written.
  old_flat.start_value = old_flat_response(section.flat_frequency_response);
  TwinRow old_flat_twin = kOldFlatResponse;
  old_flat_twin.row = old_flat;
  d.declare_twin(old_flat_twin, twin);
  // Declared after the old item, so the old and new flat-response items both follow the label that
  // ends kHeadStart.
  d.declare_twins(kHeadEnd, twin);
}

// Declares the meters and monitor switches that later groups refer to, then the quick overview
// built from references.
void declare_multiband_overview(RowDeclarer& d, int twin) {
  d.declare_twins(kOverviewLabel, twin);
  d.declare_twin_bands(kOverviewBand, twin);
  d.declare_twins(kQuickOverviewHead, twin);
  d.declare_twin_bands(kQuickOverviewBand, twin);
  // The second section has no "Speeds" group whose separator would compute the factors, so they
  // are computed here. This needs the head to have been declared already, and has to happen before
  // declare_multiband_times reads the slots.
  if (twin == 1) compute_time_factors(d, false);
}

// Takes no twin because the table has no second side. The head goes first, since its separator
// fills the factors used by the band rows.
void declare_multiband_speeds(RowDeclarer& d) {
  d.declare(kSpeedsHead);
  d.declare_twin_bands(kSpeedsBand, 0);
}

// Covers three groups of the first section: levels, behavior and burst protection. Their band rows
// begin with a reference to the centre frequency that declare_multiband_speeds declares.
void declare_multiband_first_levels(RowDeclarer& d) {
  d.declare(kFirstLevelsHead);
  d.declare_bands(kFirstLevelsBand);
  d.declare(kBehaviorHead);
  d.declare_bands(kBehaviorBand);
  d.declare(kBurstHead);
  d.declare_bands(kBurstBand);
}

// Each head is declared once and followed by its band table, so the bands land in the group just
// opened. For the second section, attack must precede the other two groups, because it declares
// the centre frequency they refer to.
void declare_multiband_times(RowDeclarer& d, int twin) {
  d.declare_twins(kAttackHead, twin);
  d.declare_twin_bands(kAttackBand, twin);
  d.declare_twins(kReleaseHead, twin);
  d.declare_twin_bands(kReleaseBand, twin);
  d.declare_twins(kReleaseGateHead, twin);
  d.declare_twin_bands(kReleaseGateBand, twin);
}

// The second section owns most rows here, while for the first many are repeats of items declared
// in its own earlier or separate tables. Passing the wrong twin would therefore change which items
// get declared, not just their labels.
void declare_multiband_levels(RowDeclarer& d, int twin) {
  d.declare_twins(kLevelsHead, twin);
  d.declare_twin_bands(kLevelsBand, twin);
  d.declare_twins(kLimitersHead, twin);
  d.declare_twin_bands(kLimitersBand, twin);
  d.declare_twins(kSoundHead, twin);
  d.declare_twin_bands(kSoundBand, twin);
}

// The graph rows follow the band rows, so they close the group instead of splitting it.
void declare_multiband_bands(RowDeclarer& d, int twin) {
  d.declare_twins(kBandsHead, twin);
  d.declare_twin_bands(kBandsBand, twin);
  d.declare_twins(kBandsGraph, twin);
}

// Spectral balance and the matrix are separate groups. The matrix head also clears the refresh
// flag on a first declaration, so it has to stay ahead of the matrix bands.
void declare_multiband_coupling(RowDeclarer& d, int twin) {
  d.declare_twins(kSpectralBalanceHead, twin);
  d.declare_twin_bands(kSpectralBalanceBand, twin);
  d.declare_twins(kCouplingHead, twin);
  d.declare_twin_bands(kCouplingBand, twin);
}

// First section only. It supplies items 853, 873 and 883, which kSoundBand names for this section
// without declaring them.
void declare_multiband_detection(RowDeclarer& d) {
  d.declare(kDetectionHead);
  d.declare_bands(kDetectionBand);
  d.declare(kTweaksHead);
  d.declare_bands(kTweaksBand);
}

// Independent of the twin sections: it sets only a section name, because its rows reach their
// settings through the block and the engine.
void declare_old_multiband(RowDeclarer& d) {
  d.set_section("Multiband Compressor");
  d.declare(kOldMultiband);
  d.declare(kOldBandsHead);
  // This compressor has ten bands, so the count is passed explicitly; the newer tables rely on the
  // declarer's default.
  d.declare_bands(kOldBandsBand, 10);
  // The walks link the speeds among the list's closing statements.
  if (d.repeating()) return;
  // Switch 88 governs the attack speeds starting at 45. The call comes after the band rows, since
  // before them the lookups could find no speeds on a first declaration.
  link_band_speeds(d, 88, 45);
  // Switch 89 does the same for the decay speeds from 55. The two groups are handled separately,
  // so one can be linked while the other is not.
  link_band_speeds(d, 89, 55);
}

// Normalises a relative clip position in two steps whose order matters, because the first can
// produce the value that the second acts on.
void apply_clip_position_rule(FloatParameter& position) {
  // A negative position becomes 20, the top of the item's range, so -1 continues as 20 and is then
  // disabled by the next line.
  if (position.value() < 0.0f) position.set_value(20.0f);
  // The limit lies slightly below 20, so a value that rounding left just under the top still
  // counts as the top. A lower position is not re-enabled here; this rule only ever disables.
  if (position.value() > 19.99f) position.set_enabled(false);
}

}  // namespace kalvora::bass_multiband_limiter
