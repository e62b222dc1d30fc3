// Enable pass: each list sets its items' enabled flags from current values.
// The rules are tables keyed by id, in list order; a rule reads the registry
// as it stands when the walk reaches its item, so it sees this walk's flags
// for earlier items and the previous walk's for later ones. The driver runs
// the four lists three times so that chains of switches settle.

#include <array>
#include <span>
#include <string_view>
#include <unordered_map>

#include "chain/processing_chain.h"
#include "engine/audio_engine.h"
#include "fm/rds_encoder.h"
#include "params/bool_parameter.h"
#include "params/display_items.h"
#include "params/definitions/configuration_rows.h"
#include "params/parameter_registry.h"
#include "params/passes/list_statements.h"
#include "params/passes/pass_lookup.h"
#include "params/string_parameter.h"

namespace kalvora {

namespace {

using Condition = bool (*)(const PassLookup& c, int32_t id);

// Items first..last (ids) are enabled while the condition holds.
struct EnableRule {
  // First id of an inclusive range. It is the number of an item and not its position in the list,
  // and rule_map() expands the range to one map entry per id. An entry made with family(2204,
  // 2212, ...) starts at item 2204.
  int32_t first;
  // Last id, itself included: 2204 to 2212 covers nine items. With a value below `first` the loop
  // in rule_map() would run zero times and the entry would name no item. Ids in the range that the
  // list does not hold have no effect, because enable_list() starts from the items and looks up
  // their ids, not the other way round.
  int32_t last;
  // One function pointer serves the whole range, and enable_list() passes it the id of the item
  // being set. That is how a family's condition finds its own band: for item 2266, band_active(c,
  // id - 2263) tests band 3. The lambdas in the tables have no captures, which is what lets them
  // convert to this pointer type, so whatever a rule needs must come from `c` or from the id.
  Condition enabled;
};

// Needed for the bass, multiband and limiter list and for the graphical list. Their walks run with
// `enable_others` false, so an item without an entry keeps whatever flag it had, and this
// condition is what sets the flag to true. In the configuration list and the repair and dynamics
// list the walk itself enables the items that no rule names.
bool enabled_always(const PassLookup&, int32_t) { return true; }
// Clears the flag in each walk, whatever the settings are. Among its users are the counts 10569,
// 10483 and 10805, whose values the column rules still read through c.integer(). In the repair and
// dynamics list, leaving out the entry for 10569 would enable that item, since the walk there
// enables what no rule names.
bool enabled_never(const PassLookup&, int32_t) { return false; }

// A range of one: both ends hold the same id, so rule_map() makes a single entry from it. Being
// constexpr, it lets the tables be built at compile time, so they are complete before the
// functions that expand them can run.
constexpr EnableRule rule(int32_t id, Condition c) { return {id, id, c}; }
// Keep the offset inside the condition in step with `first` when a range moves. The tables count
// in two ways: band_active() and column_shown() take bands from 1, so the family from 2194 to 2202
// subtracts 2193, while the multiband helpers count from 0, so the family from 903 to 911
// subtracts 903.
constexpr EnableRule family(int32_t first, int32_t last, Condition c) { return {first, last, c}; }

// ---- helpers shared by the rules -----------------------------------------------

bool live_text_empty(const PassLookup& c, int32_t id) {
  // The text read here belongs to another item than the one being set: item 3004 is enabled from
  // the text of 3003, and items 10718 to 10719 from the text of 10717. Their rules negate the
  // result, so an empty text disables them.
  const StringParameter* text = c.registry().find_string(id);
  // A missing text item counts as empty. The items that depend on it are then disabled instead of
  // keeping a flag from an earlier walk. The test has to come before engine_text(), which is
  // called through the pointer.
  if (text == nullptr) {
    // The report is made by each rule that asks, not once per pass. As update_enabled_flags()
    // walks the lists three times, the same missing id is reported again in each round.
    c.registry().report_missing_item(id);
    return true;
  }
  // The engine may have no text to offer for this item, so the result is tested before it is used.
  const auto live = text->engine_text();
  // The engine's text wins whenever there is one, even an empty one: with an empty engine text and
  // an item text of "abc" the result is true, and the dependent items are disabled. The item's own
  // text decides only where the engine gives none.
  return live ? live->empty() : text->text().empty();
}

// Takes the id of the item whose flag is being set: the rules for 2612, 10327 and 10252 pass on
// their own id, so each of these displays is enabled by its own value. That lets one function
// serve both the configuration list and the graphical list.
bool waveform_interval_shown(const PassLookup& c, int32_t id) {
  const WaveformDisplay* display = c.registry().find_waveform_display(id);
  // A display that is not found is reported and reads as not shown. In the same situation
  // live_text_empty() answers true, because its callers negate it. In both cases the item that
  // asked ends up disabled.
  if (display == nullptr) {
    c.registry().report_missing_item(id);
    return false;
  }
  // The limit itself counts as shown: 0.0025f gives true and 0.002f gives false. A NaN fails the
  // comparison and gives false as well. The value is asked for anew in each walk, so a change
  // shows in the flag at the next enable pass and not before.
  return display->effective_value() >= 0.0025f;
}

// Gate for the RDS items that hang directly on the encoder. Items one step further down do not
// call it but read the switch above them: 9042 follows 125, 121 follows 120 and 10864 follows
// 3838. A new RDS item needs this gate only when no such switch stands above it.
bool rds_usable(const PassLookup& c) {
  // The engine may have no encoder, so this can be null. The pointer is fetched for each rule and
  // not kept between rules, which means that the next rule to run already works with whatever
  // encoder the engine holds by then.
  const RdsEncoder* rds = c.engine().rds_encoder.get();
  // The null test must stand before remote_control_state(), which is called through the pointer.
  // Only a state of 0 enables the items: with item 114 on and a state of 1, items such as 119 and
  // 126 to 151 are disabled. Without an encoder they are disabled as well, even with 114 on.
  return c.on(114) && rds != nullptr && rds->remote_control_state() == 0;
}

// The FM output is pre-emphasised, or nothing could pre-emphasise it.
bool fm_stereo_output(const PassLookup& c) {
  // With 109 and 113 on, the bracket fails in one case: 110 is on while 112 is enabled but off.
  // The rule for 112 asks for 113 to be off, so once the walk has set 112 with 113 on, its flag is
  // false and `!c.enabled(112)` makes the bracket true. Items 2168 and 2151 use the result, so an
  // old flag on 112 can hold them back until it has been set anew.
  return c.on(109) && c.on(113) && (c.on(112) || !c.enabled(112) || !c.on(110));
}

// ---- configuration list ----------------------------------------------------------

constexpr EnableRule kConfigurationRules[] = {
    // General, user interface and password.
    rule(2612, [](const PassLookup& c, int32_t id) { return waveform_interval_shown(c, id); }),
    rule(238, [](const PassLookup& c, int32_t) { return !c.on(2592); }),
    rule(3707, [](const PassLookup& c, int32_t) { return !c.on(2592); }),
    rule(3963, [](const PassLookup& c, int32_t) { return c.choice(2607) == 0; }),
    rule(3004, [](const PassLookup& c, int32_t) { return !live_text_empty(c, 3003); }),
    family(10718, 10719, [](const PassLookup& c, int32_t) { return !live_text_empty(c, 10717); }),
    // Processor load and affinities.
    rule(3949, [](const PassLookup& c, int32_t) { return c.on(3826); }),
    rule(3827, [](const PassLookup& c, int32_t) { return c.on(3826) && !c.on(3949); }),
    rule(2846, [](const PassLookup& c, int32_t) { return c.choice(3005) == 1023; }),
    rule(3006, [](const PassLookup& c, int32_t) { return c.on(416); }),
    rule(2847, [](const PassLookup& c, int32_t) { return c.on(416) && c.choice(3006) == 1023; }),
    rule(2854, [](const PassLookup& c, int32_t) { return c.choice(3009) == 1023; }),
    rule(2855, [](const PassLookup& c, int32_t) { return c.choice(3010) == 1023; }),
    rule(9047, [](const PassLookup& c, int32_t) { return c.on(9046); }),
    rule(525, [](const PassLookup& c, int32_t) { return c.on(524); }),
    rule(10170, [](const PassLookup& c, int32_t) { return c.on(524); }),
    // FM transmitter.
    rule(10056, [](const PassLookup& c, int32_t) { return c.enabled(109); }),
    rule(2860, [](const PassLookup& c, int32_t) { return c.on(109); }),
    rule(10070, [](const PassLookup& c, int32_t) { return c.on(109); }),
    rule(110, [](const PassLookup& c, int32_t) { return c.on(109); }),
    rule(10071, [](const PassLookup& c, int32_t) { return c.on(109); }),
    rule(113, [](const PassLookup& c, int32_t) { return c.on(109); }),
    rule(10073, [](const PassLookup& c, int32_t) { return c.on(109); }),
    rule(10075, [](const PassLookup& c, int32_t) { return c.on(109); }),
    rule(161, [](const PassLookup& c, int32_t) { return c.on(109); }),
    rule(10264, [](const PassLookup& c, int32_t) { return c.on(109); }),
    rule(3821, [](const PassLookup& c, int32_t) { return c.on(109); }),
    rule(10321, [](const PassLookup& c, int32_t) { return c.on(109); }),
    rule(10072, [](const PassLookup& c, int32_t) { return c.on(109); }),
    rule(10074, [](const PassLookup& c, int32_t) { return c.on(109); }),
    rule(2861, [](const PassLookup& c, int32_t) { return c.on(2860); }),
    rule(112, [](const PassLookup& c, int32_t) { return c.on(110) && !c.on(113) && !c.on(114); }),
    rule(3944, [](const PassLookup& c, int32_t) { return c.on(110) && c.enabled(112) && !c.on(112); }),
    rule(111, [](const PassLookup& c, int32_t) { return c.on(110); }),
    rule(2168, [](const PassLookup& c, int32_t) { return fm_stereo_output(c); }),
    rule(10521, [](const PassLookup& c, int32_t) { return c.on(2168); }),
    rule(115, [](const PassLookup& c, int32_t) { return c.on(113); }),
    rule(3955, [](const PassLookup& c, int32_t) { return c.on(113); }),
    rule(114, [](const PassLookup& c, int32_t) { return c.on(109) && !c.on(3955); }),
    rule(116, [](const PassLookup& c, int32_t) { return c.on(114); }),
    rule(3912, [](const PassLookup& c, int32_t) { return c.on(114); }),
    rule(10260, [](const PassLookup& c, int32_t) { return c.on(114); }),
    rule(159, [](const PassLookup& c, int32_t) { return (c.on(113) || c.on(114)) && c.on(10) && !c.on(2151); }),
    rule(10391, [](const PassLookup& c, int32_t) { return c.enabled(159) && c.value(159) > 1.01f; }),
    rule(10251, [](const PassLookup& c, int32_t) { return c.on(109) || c.on(2787); }),
    // RDS and UECP.
    rule(119, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    rule(9041, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    family(117, 118, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    rule(125, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    rule(544, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    rule(120, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    family(122, 124, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    family(126, 151, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    rule(3838, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    rule(9042, [](const PassLookup& c, int32_t) { return c.on(125); }),
    rule(121, [](const PassLookup& c, int32_t) { return c.on(120); }),
    rule(10864, [](const PassLookup& c, int32_t) { return c.on(3838); }),
    rule(4007, [](const PassLookup& c, int32_t) { return c.on(3838); }),
    rule(3839, [](const PassLookup& c, int32_t) { return c.on(3838); }),
    rule(3845, [](const PassLookup& c, int32_t) { return c.on(3838); }),
    rule(3840, [](const PassLookup& c, int32_t) { return c.on(3838) && c.choice(4007) == 0; }),
    family(3841, 3844, [](const PassLookup& c, int32_t) { return c.on(3840); }),
    // SCA side channels.
    rule(501, [](const PassLookup& c, int32_t) { return c.on(109) && !c.on(3826); }),
    rule(503, [](const PassLookup& c, int32_t) { return c.on(109) && !c.on(3826); }),
    rule(502, [](const PassLookup& c, int32_t) { return c.on(501); }),
    rule(2797, [](const PassLookup& c, int32_t) { return c.on(501); }),
    rule(504, [](const PassLookup& c, int32_t) { return c.on(503); }),
    rule(2798, [](const PassLookup& c, int32_t) { return c.on(503); }),
    rule(505, [](const PassLookup& c, int32_t) { return c.on(501) || c.on(503); }),
    // BS.412 and composite clipping.
    rule(10115, [](const PassLookup& c, int32_t) { return c.enabled(422); }),
    rule(422, [](const PassLookup& c, int32_t) { return c.on(109); }),
    family(10116, 10120, [](const PassLookup& c, int32_t) { return c.on(422); }),
    family(10270, 10272, [](const PassLookup& c, int32_t) { return c.on(422); }),
    family(10255, 10257, [](const PassLookup& c, int32_t) { return c.on(422); }),
    family(424, 430, [](const PassLookup& c, int32_t) { return c.on(422); }),
    family(450, 454, [](const PassLookup& c, int32_t) { return c.on(422); }),
    rule(3951, [](const PassLookup& c, int32_t) { return c.on(422); }),
    rule(10426, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10608, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10517, [](const PassLookup& c, int32_t) { return c.enabled(8); }),
    rule(2151, [](const PassLookup& c, int32_t) { return c.enabled(8) && fm_stereo_output(c); }),
    family(2152, 2153, [](const PassLookup& c, int32_t) { return c.on(2151); }),
    rule(2158, [](const PassLookup& c, int32_t) { return c.on(2151); }),
    rule(2160, [](const PassLookup& c, int32_t) { return c.on(2151); }),
    rule(2169, [](const PassLookup& c, int32_t) { return c.on(2151); }),
    rule(2170, [](const PassLookup& c, int32_t) { return c.on(2169); }),
    rule(2156, [](const PassLookup& c, int32_t) { return c.on(2153); }),
    rule(3822, [](const PassLookup& c, int32_t) { return c.on(539) && c.on(2151); }),
    rule(3823, [](const PassLookup& c, int32_t) { return c.on(3822); }),
    rule(3825, [](const PassLookup& c, int32_t) { return c.on(3822) && !c.on(434); }),
    rule(2161, [](const PassLookup& c, int32_t) { return c.on(2151) && !c.on(3822); }),
    rule(2154, [](const PassLookup& c, int32_t) { return c.on(2151) && !c.on(434); }),
    rule(2155, [](const PassLookup& c, int32_t) { return c.on(2154); }),
    rule(11033, [](const PassLookup& c, int32_t) { return c.on(2151) && !c.on(2153); }),
    rule(4014, [](const PassLookup& c, int32_t) { return c.on(2151) && !c.on(2153); }),
    rule(4015, [](const PassLookup& c, int32_t) { return c.on(4014); }),
    rule(4017, [](const PassLookup& c, int32_t) { return c.on(4014); }),
    rule(4001, [](const PassLookup& c, int32_t) { return c.on(109) && c.on(539); }),
    family(4002, 4004, [](const PassLookup& c, int32_t) { return c.on(4001); }),
    // AM transmitter and DC offset.
    rule(10524, [](const PassLookup& c, int32_t) { return c.enabled(2171); }),
    rule(10644, [](const PassLookup& c, int32_t) { return c.enabled(2171); }),
    rule(2787, [](const PassLookup& c, int32_t) { return !c.on(109); }),
    rule(2862, [](const PassLookup& c, int32_t) { return c.on(2787); }),
    rule(2788, [](const PassLookup& c, int32_t) { return c.on(2787); }),
    rule(2791, [](const PassLookup& c, int32_t) { return c.on(2787); }),
    rule(10645, [](const PassLookup& c, int32_t) { return c.enabled(2787); }),
    rule(10662, [](const PassLookup& c, int32_t) { return c.enabled(2787); }),
    rule(2863, [](const PassLookup& c, int32_t) { return c.on(2862); }),
    rule(2789, [](const PassLookup& c, int32_t) { return c.on(2788); }),
    rule(2792, [](const PassLookup& c, int32_t) { return c.on(2787) && !c.on(2791); }),
    rule(2171, [](const PassLookup& c, int32_t) { return !c.on(2151) && (c.on(2787) || (c.on(109) && c.raw(2790))); }),
    family(2172, 2173, [](const PassLookup& c, int32_t) { return c.on(2171); }),
    rule(2786, [](const PassLookup& c, int32_t) { return c.on(2171); }),
    rule(2790, [](const PassLookup& c, int32_t) { return c.on(109) && c.raw(2171); }),
    rule(10129, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(262, [](const PassLookup& c, int32_t) { return c.on(539); }),
};

// ---- repair and dynamics list -----------------------------------------------------

bool pnr_analysis_ready(const PassLookup& c) {
  // This state lives in the engine's settings and not in an item, so it cannot be read by id like
  // the other inputs of the rules. The reference avoids copying the settings for each item that
  // asks.
  const PnrSettings& pnr = c.engine().settings.pnr;
  // Profile 0 alone is consulted: it must be loaded, its flag must be non-zero, and collect_data
  // must be 0. Setting collect_data to 1 therefore disables 2869 to 2871, 2873 to 2874 and 2879
  // for as long as it lasts. It leaves 2875 to 2877 alone, which need only switch 2868, and 10703,
  // which needs only the loaded profile.
  return c.on(2868) && pnr.profile_loaded[0] != 0 && pnr.profiles[0].flag != 0 && pnr.collect_data == 0;
}

// Razediz Uvazaduv 2: band b (1..9) takes part while the stage is on and
// the band count reaches it.
bool band_active(const PassLookup& c, int32_t b) { return c.on(2176) && c.integer(2178) > b - 1; }

// Columns of the band table: the hidden count 10569, at most 9.
bool column_shown(const PassLookup& c, int32_t b) {
  // This is another number than the one in band_active(), which reads 2178, and the two can
  // differ: with 2178 at 5 and 10569 at 7, column 6 is shown although band 6 takes no part. The
  // full 64-bit value is kept here so that the cap below sees it before it is narrowed.
  const int64_t count = c.integer(10569);
  // The cap comes first, so 12 gives 9, and 2 to the power of 32 also gives 9 instead of its low
  // 32 bits, which are 0. Other values keep their low 32 bits: 6 stays 6, while 0 and -1 stay as
  // they are and show no column. shown_band_count() in the constraint pass computes the number in
  // the same way, so both passes agree on which columns exist.
  const int32_t m = count > 9 ? 9 : static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(count)));
  // Bands count from 1 here, hence `b - 1`: at m = 6, band 6 gives 5 < 6 and is shown, band 7
  // gives 6 < 6 and is not. A band below 1 would pass this test, so it is the id ranges of the
  // families that keep b between 1 and 9.
  return c.on(2176) && b - 1 < m;
}

// Several families reach from one band family into another by moving the offset: items 2334 to
// 2342 compute id - 2333 + 2313, so item 2336, band 3, follows switch 2316. Likewise the items at
// 2620 + b, 2630 + b, 2640 + b and 2650 + b read the choice at 2243 + b. A choice above 0 enables
// the first of them and a choice of 0 the other three, so the two groups exclude each other. When
// a band family gets new ids, these second offsets must move too.
constexpr EnableRule kRepairAndDynamicsRules[] = {
    // Overview block at the head of the list.
    rule(10985, [](const PassLookup& c, int32_t) { return c.on(351); }),
    rule(10987, [](const PassLookup& c, int32_t) { return c.on(351); }),
    family(10983, 10984, [](const PassLookup& c, int32_t) { return c.on(3961); }),
    // PNR.
    family(2869, 2871, [](const PassLookup& c, int32_t) { return pnr_analysis_ready(c); }),
    family(2873, 2874, [](const PassLookup& c, int32_t) { return pnr_analysis_ready(c); }),
    rule(2879, [](const PassLookup& c, int32_t) { return pnr_analysis_ready(c); }),
    family(2875, 2877, [](const PassLookup& c, int32_t) { return c.on(2868); }),
    rule(10703, [](const PassLookup& c, int32_t) { return c.engine().settings.pnr.profile_loaded[0] != 0; }),
    // Declipper.
    rule(10149, [](const PassLookup& c, int32_t) { return c.enabled(351); }),
    family(10150, 10156, [](const PassLookup& c, int32_t) { return c.enabled(351); }),
    rule(10262, [](const PassLookup& c, int32_t) { return c.on(351); }),
    rule(356, [](const PassLookup& c, int32_t) { return c.on(351); }),
    rule(1546, [](const PassLookup& c, int32_t) { return c.on(351); }),
    rule(367, [](const PassLookup& c, int32_t) { return c.on(351); }),
    family(354, 355, [](const PassLookup& c, int32_t) { return c.on(351); }),
    family(357, 362, [](const PassLookup& c, int32_t) { return c.on(351); }),
    family(364, 365, [](const PassLookup& c, int32_t) { return c.on(351); }),
    family(370, 371, [](const PassLookup& c, int32_t) { return c.on(351); }),
    family(373, 374, [](const PassLookup& c, int32_t) { return c.on(351); }),
    family(376, 377, [](const PassLookup& c, int32_t) { return c.on(351); }),
    family(380, 387, [](const PassLookup& c, int32_t) { return c.on(351); }),
    rule(10157, [](const PassLookup& c, int32_t) { return c.on(351); }),
    family(10159, 10163, [](const PassLookup& c, int32_t) { return c.on(351); }),
    family(10392, 10405, [](const PassLookup& c, int32_t) { return c.on(351); }),
    rule(353, [](const PassLookup& c, int32_t) { return c.on(1546); }),
    rule(352, [](const PassLookup& c, int32_t) { return c.on(1546) && c.integer(353) > 0; }),
    rule(363, [](const PassLookup& c, int32_t) { return c.on(367); }),
    rule(366, [](const PassLookup& c, int32_t) { return c.on(367); }),
    family(368, 369, [](const PassLookup& c, int32_t) { return c.on(367); }),
    rule(375, [](const PassLookup& c, int32_t) { return c.on(367); }),
    rule(10407, [](const PassLookup& c, int32_t) { return c.enabled(367); }),
    rule(372, [](const PassLookup& c, int32_t) { return c.on(351) && c.choice(371) == 4; }),
    // Dequantizer.
    rule(10765, [](const PassLookup& c, int32_t) { return c.enabled(3030); }),
    rule(10766, [](const PassLookup& c, int32_t) { return c.enabled(351); }),
    family(3031, 3035, [](const PassLookup& c, int32_t) { return c.on(3030); }),
    rule(3802, [](const PassLookup& c, int32_t) { return c.on(3030); }),
    // Delossifier and spectral hole filler.
    rule(3960, [](const PassLookup& c, int32_t) { return c.on(2782) && c.choice(263) >= 12; }),
    family(2783, 2785, [](const PassLookup& c, int32_t) { return c.on(3960); }),
    rule(3961, [](const PassLookup& c, int32_t) { return c.on(2782); }),
    rule(3962, [](const PassLookup& c, int32_t) { return c.on(3961); }),
    family(3970, 3972, [](const PassLookup& c, int32_t) { return c.on(3961); }),
    rule(4000, [](const PassLookup& c, int32_t) { return c.on(3961); }),
    rule(3980, [](const PassLookup& c, int32_t) { return c.on(3961); }),
    rule(3974, [](const PassLookup& c, int32_t) { return c.on(3961); }),
    family(10909, 10910, [](const PassLookup& c, int32_t) { return c.on(3961); }),
    rule(11027, [](const PassLookup& c, int32_t) { return c.on(4000); }),
    rule(3975, [](const PassLookup& c, int32_t) { return c.on(3974); }),
    rule(3976, [](const PassLookup& c, int32_t) { return c.on(3975) && !c.on(3977); }),
    rule(3977, [](const PassLookup& c, int32_t) { return c.on(3975); }),
    rule(3973, [](const PassLookup& c, int32_t) { return c.on(3961) && !c.on(3974); }),
    // Noise gate and FM hiss.
    family(12, 13, [](const PassLookup& c, int32_t) { return c.on(11); }),
    family(218, 224, [](const PassLookup& c, int32_t) { return c.on(11); }),
    family(10083, 10084, [](const PassLookup& c, int32_t) { return c.on(11); }),
    family(10333, 10339, [](const PassLookup& c, int32_t) { return c.on(11); }),
    family(10085, 10086, [](const PassLookup& c, int32_t) { return c.on(313); }),
    rule(10322, [](const PassLookup& c, int32_t) { return c.on(313); }),
    family(314, 319, [](const PassLookup& c, int32_t) { return c.on(313); }),
    // Overview labels after the common gains.
    rule(10989, [](const PassLookup& c, int32_t) { return c.enabled(257); }),
    rule(10990, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    rule(11000, [](const PassLookup& c, int32_t) { return c.enabled(98); }),
    rule(11001, [](const PassLookup& c, int32_t) { return c.enabled(244); }),
    rule(11002, [](const PassLookup& c, int32_t) { return c.enabled(549); }),
    // Razediz Uvazaduv 2.
    rule(2177, [](const PassLookup& c, int32_t) { return c.on(2176); }),
    rule(2517, [](const PassLookup& c, int32_t) { return c.on(2176); }),
    family(2178, 2179, [](const PassLookup& c, int32_t) { return c.on(2176); }),
    rule(2758, [](const PassLookup& c, int32_t) { return c.on(2176); }),
    family(2180, 2181, [](const PassLookup& c, int32_t) { return c.on(2176) && c.value(2179) > 0.0f; }),
    rule(2182, [](const PassLookup& c, int32_t) { return c.on(2176) && !c.on(2758); }),
    rule(2769, [](const PassLookup& c, int32_t) { return c.on(2758); }),
    rule(10569, enabled_never),
    family(10865, 10873, [](const PassLookup& c, int32_t id) { return band_active(c, id - 10864); }),
    family(2194, 2202, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2193); }),
    family(2264, 2272, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2263); }),
    family(2274, 2282, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2273); }),
    family(2434, 2442, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2433); }),
    family(2404, 2412, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2403); }),
    family(2414, 2422, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2413); }),
    family(2424, 2432, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2423); }),
    family(2314, 2322, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2313); }),
    family(2364, 2372, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2363); }),
    family(2374, 2382, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2373); }),
    family(2234, 2242, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2233); }),
    family(2244, 2252, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2243); }),
    family(2254, 2262, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2253); }),
    family(2324, 2332, [](const PassLookup& c, int32_t id) { return c.on(id - 2323 + 2313); }),
    family(2334, 2342, [](const PassLookup& c, int32_t id) { return c.on(id - 2333 + 2313); }),
    family(2344, 2352, [](const PassLookup& c, int32_t id) { return c.on(id - 2343 + 2313); }),
    family(2354, 2362, [](const PassLookup& c, int32_t id) { return c.on(id - 2353 + 2313); }),
    family(2444, 2452, [](const PassLookup& c, int32_t id) { return c.on(id - 2443 + 2313); }),
    family(2621, 2629,
         [](const PassLookup& c, int32_t id) { return band_active(c, id - 2620) && c.choice(id - 2620 + 2243) > 0; }),
    family(2631, 2639,
         [](const PassLookup& c, int32_t id) { return band_active(c, id - 2630) && c.choice(id - 2630 + 2243) == 0; }),
    family(2641, 2649,
         [](const PassLookup& c, int32_t id) { return band_active(c, id - 2640) && c.choice(id - 2640 + 2243) == 0; }),
    family(2651, 2659,
         [](const PassLookup& c, int32_t id) { return band_active(c, id - 2650) && c.choice(id - 2650 + 2243) == 0; }),
    family(10564, 10566, [](const PassLookup& c, int32_t) { return c.enabled(2176); }),
    rule(10568, [](const PassLookup& c, int32_t) { return c.enabled(2176); }),
    rule(10627, [](const PassLookup& c, int32_t) { return c.enabled(2176); }),
    family(2204, 2212, [](const PassLookup& c, int32_t id) { return column_shown(c, id - 2203); }),
    family(2215, 2222, [](const PassLookup& c, int32_t id) { return column_shown(c, id - 2213); }),
    family(2224, 2231, [](const PassLookup& c, int32_t id) {
      // Runs from 1 to 8, as the family ends at 2231. The family before it, 2215 to 2222,
      // subtracts 2213 and so covers bands 2 to 9. Between the two, that one has no item for band
      // 1 and this one has none for band 9.
      const int32_t b = id - 2223;
      // Two limits apply: the column must be shown, and at least one more active band must lie
      // above b, which is what `b < count` says. With 2178 at 5 and seven columns shown, items
      // 2224 to 2227 are enabled and 2228 is not, since 5 < 5 is false. Items 2215 to 2222 lack
      // the second test and stay enabled up to the last shown column.
      return column_shown(c, b) && b < c.integer(2178);
    }),
    family(2759, 2767, [](const PassLookup& c, int32_t id) { return column_shown(c, id - 2758) && c.on(2758); }),
    // Phase rotator and phase equaliser.
    family(10108, 10110, [](const PassLookup& c, int32_t) { return c.enabled(257); }),
    rule(2455, [](const PassLookup& c, int32_t) { return c.on(257) && c.choice(263) >= 11; }),
    family(258, 261, [](const PassLookup& c, int32_t) { return c.on(257); }),
    rule(10266, [](const PassLookup& c, int32_t) { return c.on(257); }),
    rule(10253, [](const PassLookup& c, int32_t) { return c.on(257); }),
    family(332, 333, [](const PassLookup& c, int32_t) { return c.on(257) && c.choice(263) <= 10; }),
    family(3016, 3018, [](const PassLookup& c, int32_t) { return c.on(1894); }),
    rule(1895, [](const PassLookup& c, int32_t) { return c.on(1894); }),
    // Pre compressor.
    rule(10134, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    rule(10058, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    rule(10135, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    rule(10136, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    rule(10486, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    rule(10634, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    rule(10640, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    rule(26, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(27, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(4005, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(2608, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(330, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(274, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(432, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(433, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(444, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(276, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(337, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(350, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(338, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(254, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(256, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(2593, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(2594, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(1547, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(2728, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(2748, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(10613, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(10059, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(10060, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(10137, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(10138, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(10139, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(10140, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(10610, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(10061, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(10062, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(10141, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(10035, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(340, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(1260, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(4006, [](const PassLookup& c, int32_t) { return c.on(25) && c.value(4005) < 999.0f; }),
    rule(2609, [](const PassLookup& c, int32_t) { return c.on(2608); }),
    rule(2610, [](const PassLookup& c, int32_t) { return c.on(2608); }),
    rule(2611, [](const PassLookup& c, int32_t) { return c.on(2608); }),
    rule(10635, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    rule(10641, [](const PassLookup& c, int32_t) { return c.on(2748); }),
    rule(29, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 1; }),
    rule(31, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 1; }),
    rule(10036, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 2; }),
    rule(255, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 2; }),
    rule(270, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 2; }),
    rule(291, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 2; }),
    rule(10037, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 3; }),
    rule(30, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 3; }),
    rule(32, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 3; }),
    rule(378, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 3; }),
    rule(271, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 3; }),
    rule(10038, [](const PassLookup& c, int32_t) { return c.on(25) && c.value(274) > 0.0f; }),
    rule(431, [](const PassLookup& c, int32_t) { return c.on(25) && c.on(422) && !c.on(2608); }),
    rule(277, [](const PassLookup& c, int32_t) { return c.on(25) && !c.on(2608); }),
    rule(339, [](const PassLookup& c, int32_t) { return c.on(25) && !c.on(2608); }),
    rule(1548, [](const PassLookup& c, int32_t) { return c.on(1547); }),
    rule(2745, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    rule(2747, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    rule(2731, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    rule(2729, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    rule(2730, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    rule(2754, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    rule(2732, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    rule(2749, [](const PassLookup& c, int32_t) { return c.on(2748); }),
    rule(2750, [](const PassLookup& c, int32_t) { return c.on(2748); }),
    rule(2751, [](const PassLookup& c, int32_t) { return c.on(2748); }),
    rule(2752, [](const PassLookup& c, int32_t) { return c.on(2748); }),
    rule(2753, [](const PassLookup& c, int32_t) { return c.on(2748); }),
    rule(10142, [](const PassLookup& c, int32_t) { return c.on(340); }),
    rule(10143, [](const PassLookup& c, int32_t) { return c.on(340); }),
    rule(10278, [](const PassLookup& c, int32_t) { return c.on(340); }),
    rule(341, [](const PassLookup& c, int32_t) { return c.on(340); }),
    rule(342, [](const PassLookup& c, int32_t) { return c.on(340); }),
    rule(343, [](const PassLookup& c, int32_t) { return c.on(340); }),
    rule(344, [](const PassLookup& c, int32_t) { return c.on(340); }),
    // Post AGC compressor.
    rule(10454, [](const PassLookup& c, int32_t) { return c.enabled(1260); }),
    rule(1261, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(3709, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1885, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1262, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1267, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1265, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(3710, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(3786, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(3711, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(2456, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(2733, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1268, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(2505, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(2701, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1264, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(3716, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(3787, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(3717, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(3720, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1533, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(2457, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(2493, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(2716, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(3722, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1532, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(3723, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1270, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1271, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1531, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1263, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1269, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(3724, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(3725, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1877, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1808, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1272, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1273, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(1274, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(10455, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(10844, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(10845, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(10846, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(10847, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(10848, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(10490, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(10457, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(10624, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(10458, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(10456, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(10849, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(3712, [](const PassLookup& c, int32_t) { return c.on(1260) && c.value(3710) <= 49.0f; }),
    rule(3713, [](const PassLookup& c, int32_t) { return c.enabled(3712); }),
    rule(3714, [](const PassLookup& c, int32_t) { return c.on(1260) && c.value(1268) < 2000000.0f; }),
    rule(3715, [](const PassLookup& c, int32_t) { return c.on(1260) && c.value(1268) < 2000000.0f; }),
    rule(3718, [](const PassLookup& c, int32_t) { return c.on(1260) && c.value(3716) <= 49.0f; }),
    rule(3719, [](const PassLookup& c, int32_t) { return c.enabled(3718); }),
    rule(3721, [](const PassLookup& c, int32_t) { return c.on(1260) && (c.value(3722) >= 1.0f || c.value(1266) >= 1.0f); }),
    rule(1266, [](const PassLookup& c, int32_t) { return c.on(1260) && (c.choice(3709) == 1 || c.value(3722) < c.value(1266)); }),
    rule(1809, [](const PassLookup& c, int32_t) { return c.on(1808); }),
    rule(1854, [](const PassLookup& c, int32_t) { return c.on(1808); }),
    rule(1850, [](const PassLookup& c, int32_t) { return c.on(1808); }),
    rule(1851, [](const PassLookup& c, int32_t) { return c.on(1808); }),
    rule(2613, [](const PassLookup& c, int32_t) { return c.on(1260) && c.choice(1532) > 0; }),
    rule(2614, [](const PassLookup& c, int32_t) { return c.on(1260) && c.choice(1532) == 0; }),
    rule(2615, [](const PassLookup& c, int32_t) { return c.on(1260) && c.choice(1532) == 0; }),
    rule(2616, [](const PassLookup& c, int32_t) { return c.on(1260) && c.choice(1532) == 0; }),
    rule(1275, [](const PassLookup& c, int32_t) { return c.on(1274); }),
    // Stereo, stereo delay, channel delay and equaliser.
    rule(17, [](const PassLookup& c, int32_t) { return c.on(225); }),
    rule(18, [](const PassLookup& c, int32_t) { return c.on(225); }),
    rule(10254, [](const PassLookup& c, int32_t) { return c.on(225); }),
    rule(242, [](const PassLookup& c, int32_t) { return c.on(227); }),
    rule(231, [](const PassLookup& c, int32_t) { return c.on(227); }),
    rule(228, [](const PassLookup& c, int32_t) { return c.on(227); }),
    rule(229, [](const PassLookup& c, int32_t) { return c.on(227); }),
    rule(230, [](const PassLookup& c, int32_t) { return c.on(227); }),
    rule(10273, [](const PassLookup& c, int32_t) { return c.on(227); }),
    rule(10650, [](const PassLookup& c, int32_t) { return c.on(227); }),
    rule(10651, [](const PassLookup& c, int32_t) { return c.on(227); }),
    rule(15, [](const PassLookup& c, int32_t) { return c.on(226); }),
    rule(16, [](const PassLookup& c, int32_t) { return c.on(226); }),
    rule(23, [](const PassLookup& c, int32_t) { return c.on(226); }),
    rule(19, [](const PassLookup& c, int32_t) { return c.on(226); }),
    rule(22, [](const PassLookup& c, int32_t) { return c.on(226); }),
    rule(21, [](const PassLookup& c, int32_t) { return c.on(226); }),
    rule(20, [](const PassLookup& c, int32_t) { return c.on(226); }),
    rule(24, [](const PassLookup& c, int32_t) { return c.on(226); }),
    rule(10274, [](const PassLookup& c, int32_t) { return c.on(226); }),
    rule(10652, [](const PassLookup& c, int32_t) { return c.on(226); }),
    rule(10653, [](const PassLookup& c, int32_t) { return c.on(226); }),
    rule(10275, [](const PassLookup& c, int32_t) { return c.on(226); }),
    rule(10654, [](const PassLookup& c, int32_t) { return c.on(226); }),
    rule(10655, [](const PassLookup& c, int32_t) { return c.on(226); }),
    family(2801, 2812, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    family(2815, 2817, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    family(2820, 2826, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    rule(2828, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    rule(2831, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    rule(2832, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    rule(10673, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    rule(10674, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    rule(2813, [](const PassLookup& c, int32_t) { return c.on(2800) && c.choice(263) >= 9; }),
    rule(2814, [](const PassLookup& c, int32_t) { return c.on(2800) && c.choice(263) >= 9; }),
    rule(97, [](const PassLookup& c, int32_t) { return c.on(543); }),
    rule(1004, [](const PassLookup& c, int32_t) { return c.on(1003); }),
};

// ---- bass, multiband and limiter list ------------------------------------------------

// Band j (0..8) of the third multiband compressor exists.
bool multiband3_band(const PassLookup& c, int32_t j) { return c.on(828) && c.integer(829) > j; }


// Multiband Compressor 3: the shown count (10483, at most 9); column j shown;
// row j of the coupling matrix set by hand.
int32_t multiband3_shown(const PassLookup& c) {
  // Item 10483 tells how many columns are shown; how many bands exist is item 829, which
  // multiband3_band() reads. Rules for a band's own controls use 829 and rules for the coupling
  // table use this count. Some need both: 993 to 1000 stop at the last shown column and also one
  // band short of 829.
  const int64_t count = c.integer(10483);
  // A count of 11 gives 9, 4 stays 4, and zero or a negative count shows no column. The cap of 9
  // matches the nine ids of the column families, whose j runs from 0 to 8. The constraint pass
  // computes the same number as shown3 and uses it to decide which band centres have an upper
  // bound, so a change here belongs there too.
  return count > 9 ? 9 : static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(count)));
}
// Columns count from 0, unlike in column_shown(): a count of 4 shows j = 0 to 3. Switch 828 is
// tested here because multiband3_shown() does not look at it. Without that test the items of the
// coupling table would stay enabled while the section is off, as long as the count is above zero.
bool multiband3_column(const PassLookup& c, int32_t j) { return c.on(828) && j < multiband3_shown(c); }
// Each row has its own switch, item 2981 + j, and the row can be edited while that switch is off.
// For j = 2 this is 2983, which governs items 2901 to 2909 and item 2993. The switches themselves
// follow multiband3_column() and not this function: otherwise a switch that is turned on would
// disable itself and could not be turned off again.
bool multiband3_row_manual(const PassLookup& c, int32_t j) { return multiband3_column(c, j) && !c.on(2981 + j); }

// An FM or AM transmitter is on; the clipper or the final peak remover is on.
bool transmitter_on(const PassLookup& c) { return c.on(109) || c.on(2787); }
// Items 278 and 3941 share this gate and then part on transmitter_on(): 278 needs both
// transmitters off or chain_mode6() true, while 3941 needs a transmitter on with 113 and 114 both
// off. With 539 and 10 both off, neither of the two is enabled, whatever the transmitters do.
bool loud_clipping(const PassLookup& c) { return c.on(539) || c.on(10); }

// The chain's own state, as the last block left it; no chain reads as clear.
bool true_bass_highpass_ran(const PassLookup& c) {
  // The engine may have no chain, and then item 3950 is disabled. What is read here is running
  // state and not a setting, so the flag of 3950 can differ between two enable passes although no
  // item was touched in between.
  const ProcessingChain* chain = c.engine().chain.get();
  // A value of exactly 0 reads as not run, and so does a NaN, which fails the comparison. The null
  // test must stay in front, because the filter state is reached through the pointer. Item 3950
  // also needs 3915 on, so this result alone does not enable it.
  return chain != nullptr && chain->filters.true_bass_highpass > 0.0f;
}
// Used by the rule for item 278, where it lets the item stay enabled with a transmitter on. With
// 539 and 109 on, a flag of 1 enables 278 and a flag of 0 disables it. With both transmitters off
// the flag makes no difference to that rule.
bool chain_mode6(const PassLookup& c) {
  const ProcessingChain* chain = c.engine().chain.get();
  // Any non-zero flag counts as set. A missing chain gives false, so item 278 then depends on the
  // settings alone: on loud_clipping() and on both transmitters being off.
  return chain != nullptr && chain->filters.chain_mode6_flag != 0;
}

// Multiband 2: band j (0..8) exists; the shown count (10805, at most 9);
// column j shown; row j of the coupling matrix set by hand.
bool multiband5_band(const PassLookup& c, int32_t j) { return c.on(3182) && c.integer(3193) > j; }
// The same calculation as multiband3_shown(), on item 10805. The two sections keep separate
// counts, so one can show three columns while the other shows nine. The number of existing bands
// is item 3193 here, which multiband5_band() reads, and the section's switch is 3182.
int32_t multiband5_shown(const PassLookup& c) {
  const int64_t count = c.integer(10805);
  // A count of 10 gives 9, 5 stays 5 and 0 shows no column. The comparison works on the 64-bit
  // value on purpose of order: narrowed first, a very large count could turn into a small or
  // negative one and hide columns. The constraint pass gets the same number as shown5.
  return count > 9 ? 9 : static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(count)));
}
// Column 0 is shown as soon as 3182 is on and the count is at least 1, and item 3880 uses just
// that as the sign that there is a table at all. The families start at different columns: 3438 to
// 3445 subtract 3437 and begin with column 1, while 3447 to 3454 begin with column 0 and also stop
// one short of the band count 3193.
bool multiband5_column(const PassLookup& c, int32_t j) { return c.on(3182) && j < multiband5_shown(c); }
// For j = 4 the switch is 3571: while it is off, the row 3507 to 3515 is enabled as far as its
// columns are shown, together with item 3581. The switches 3567 to 3575 depend on
// multiband5_column() alone, so a switch that is on stays enabled and can be turned off again.
bool multiband5_row_manual(const PassLookup& c, int32_t j) { return multiband5_column(c, j) && !c.on(3567 + j); }

// An item of this list that has no entry keeps the flag it had, because the walk runs with
// `enable_others` false, so a new item needs an entry here to follow the settings. Some rules read
// the very item they set: 953 to 961 compare their own value with the one at 3637 + j. In an
// existing band an own value of 5 against 3 enables the item, and 3 against 5 disables it unless
// choice 3181 is 1.
constexpr EnableRule kBassMultibandLimiterRules[] = {
    // Duro Zizi.
    rule(10881, enabled_always),
    rule(3915, enabled_always),
    rule(10886, enabled_always),
    rule(10895, enabled_always),
    rule(10882, enabled_always),
    rule(10883, enabled_always),
    rule(10884, enabled_always),
    rule(10885, enabled_always),
    rule(3940, [](const PassLookup& c, int32_t) { return c.on(3915); }),
    rule(3950, [](const PassLookup& c, int32_t) { return c.on(3915) && true_bass_highpass_ran(c); }),
    rule(3916, [](const PassLookup& c, int32_t) { return c.on(3915); }),
    rule(3926, [](const PassLookup& c, int32_t) { return c.on(3915); }),
    rule(3917, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    rule(3918, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    rule(3920, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    rule(3922, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    rule(3921, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    rule(3919, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    rule(3923, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    rule(3924, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    rule(3925, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    rule(10890, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    rule(3927, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    rule(3928, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    rule(3930, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    rule(3932, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    rule(3931, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    rule(3929, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    rule(3933, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    rule(3934, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    rule(3935, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    rule(10891, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    // Multiband Compressor 3, main controls.
    rule(10462, enabled_always),
    rule(828, enabled_always),
    rule(10502, enabled_always),
    rule(10495, enabled_always),
    rule(10498, enabled_always),
    rule(10499, enabled_always),
    rule(1893, enabled_always),
    rule(10497, enabled_always),
    rule(10496, enabled_always),
    rule(10850, enabled_always),
    rule(10494, enabled_always),
    rule(10724, enabled_always),
    rule(10500, enabled_always),
    rule(3181, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(1890, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(1891, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(830, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(831, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(1804, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(1805, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(1882, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(829, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(1866, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(2770, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(3791, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(1879, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(3019, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(2480, [](const PassLookup& c, int32_t) { return c.on(828) && !c.on(2770); }),
    rule(2781, [](const PassLookup& c, int32_t) { return c.on(2770); }),
    rule(3811, [](const PassLookup& c, int32_t) { return c.enabled(2480) && c.value(2480) > 0.0f; }),
    rule(3790, [](const PassLookup& c, int32_t) { return c.on(828) && (c.value(3791) >= 1.0f || c.value(3792) >= 1.0f); }),
    rule(3792, [](const PassLookup& c, int32_t) { return c.on(828) && c.value(3791) < c.value(3792); }),
    rule(3015, [](const PassLookup& c, int32_t) { return c.on(828) && c.value(1879) > 0.0f; }),
    rule(1880, [](const PassLookup& c, int32_t) { return c.on(828) && c.value(1879) > 0.0f; }),
    rule(1881, [](const PassLookup& c, int32_t) { return c.on(828) && c.value(1879) > 0.0f; }),
    rule(3011, [](const PassLookup& c, int32_t) { return c.on(828) && c.integer(829) > 1; }),
    rule(3014, [](const PassLookup& c, int32_t) { return c.on(828) && c.integer(829) > 1; }),
    rule(3012, [](const PassLookup& c, int32_t) { return c.on(828) && c.integer(829) > 3; }),
    rule(3013, [](const PassLookup& c, int32_t) { return c.on(828) && c.integer(829) > 3; }),
    rule(10483, enabled_never),
    family(10464, 10472, [](const PassLookup& c, int32_t id) { return multiband3_band(c, id - 10464); }),
    family(1535, 1543, [](const PassLookup& c, int32_t id) { return multiband3_band(c, id - 1535); }),
    rule(10908, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    // Old multiband compressor.
    rule(10090, enabled_always),
    rule(33, [](const PassLookup& c, int32_t) { return !c.on(828); }),
    rule(34, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(91, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(90, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(85, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(290, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(10095, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(405, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(10096, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(406, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(10097, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(334, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(10098, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(87, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(10099, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(88, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(89, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(10100, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(93, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(10092, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(10093, [](const PassLookup& c, int32_t) { return c.enabled(33); }),
    rule(10094, [](const PassLookup& c, int32_t) { return c.enabled(33); }),
    rule(10091, [](const PassLookup& c, int32_t) { return c.enabled(33); }),
    rule(92, [](const PassLookup& c, int32_t) { return c.on(91); }),
    rule(455, [](const PassLookup& c, int32_t) { return c.on(33) && c.value(405) > 0.0f; }),
    rule(456, [](const PassLookup& c, int32_t) { return c.on(33) && c.value(405) > 0.0f; }),
    rule(331, [](const PassLookup& c, int32_t) { return c.on(334); }),
    rule(94, [](const PassLookup& c, int32_t) { return c.on(33) && c.value(93) < 1.0f; }),
    rule(95, [](const PassLookup& c, int32_t) { return c.on(33) && c.value(93) < 1.0f; }),
    family(320, 329, [](const PassLookup& c, int32_t) { return c.on(33); }),
    family(75, 84, [](const PassLookup& c, int32_t) { return c.on(91); }),
    family(35, 64, [](const PassLookup& c, int32_t) { return c.on(33); }),
    family(65, 74, [](const PassLookup& c, int32_t) { return c.on(90); }),
    family(10024, 10033, [](const PassLookup& c, int32_t) { return c.on(33); }),
    // Multiband Compressor 3, per-band sections.
    rule(10463, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10488, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10637, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10491, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10774, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10776, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10840, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10778, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10829, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10780, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10475, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10876, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10705, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10485, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10625, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10476, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    rule(10477, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    family(903, 911, [](const PassLookup& c, int32_t id) { const int32_t j = id - 903; return multiband3_band(c, j); }),
    family(913, 921, [](const PassLookup& c, int32_t id) { const int32_t j = id - 913; return multiband3_band(c, j); }),
    family(923, 931, [](const PassLookup& c, int32_t id) { const int32_t j = id - 923; return multiband3_band(c, j); }),
    family(933, 941, [](const PassLookup& c, int32_t id) { const int32_t j = id - 933; return multiband3_band(c, j); }),
    family(893, 901, [](const PassLookup& c, int32_t id) { const int32_t j = id - 893; return multiband3_band(c, j); }),
    family(943, 951, [](const PassLookup& c, int32_t id) { const int32_t j = id - 943; return multiband3_band(c, j); }),
    family(963, 971, [](const PassLookup& c, int32_t id) { const int32_t j = id - 963; return multiband3_band(c, j); }),
    family(2703, 2711, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2703; return multiband3_band(c, j); }),
    family(863, 871, [](const PassLookup& c, int32_t id) { const int32_t j = id - 863; return multiband3_band(c, j); }),
    family(2460, 2468, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2460; return multiband3_band(c, j); }),
    family(2470, 2478, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2470; return multiband3_band(c, j); }),
    family(2495, 2503, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2495; return multiband3_band(c, j); }),
    family(2718, 2726, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2718; return multiband3_band(c, j); }),
    family(2735, 2743, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2735; return multiband3_band(c, j); }),
    family(1810, 1818, [](const PassLookup& c, int32_t id) { const int32_t j = id - 1810; return multiband3_band(c, j); }),
    family(3041, 3049, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3041; return multiband3_band(c, j); }),
    family(3746, 3754, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3746; return multiband3_band(c, j); }),
    family(3051, 3059, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3051; return multiband3_band(c, j); }),
    family(3081, 3089, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3081; return multiband3_band(c, j); }),
    family(3756, 3764, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3756; return multiband3_band(c, j); }),
    family(3091, 3099, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3091; return multiband3_band(c, j); }),
    family(3121, 3129, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3121; return multiband3_band(c, j); }),
    family(3627, 3635, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3627; return multiband3_band(c, j); }),
    family(3637, 3645, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3637; return multiband3_band(c, j); }),
    family(3726, 3734, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3726; return multiband3_band(c, j); }),
    family(3151, 3159, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3151; return multiband3_band(c, j); }),
    family(3131, 3139, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3131; return multiband3_band(c, j); }),
    family(3171, 3179, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3171; return multiband3_band(c, j); }),
    family(3161, 3169, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3161; return multiband3_band(c, j); }),
    family(853, 861, [](const PassLookup& c, int32_t id) { const int32_t j = id - 853; return multiband3_band(c, j); }),
    family(873, 881, [](const PassLookup& c, int32_t id) { const int32_t j = id - 873; return multiband3_band(c, j); }),
    family(883, 891, [](const PassLookup& c, int32_t id) { const int32_t j = id - 883; return multiband3_band(c, j); }),
    family(1867, 1875, [](const PassLookup& c, int32_t id) { const int32_t j = id - 1867; return multiband3_band(c, j); }),
    family(2507, 2515, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2507; return multiband3_band(c, j); }),
    family(953, 961, [](const PassLookup& c, int32_t id) { const int32_t j = id - 953; return multiband3_band(c, j) && (c.choice(3181) == 1 || c.value(3637 + j) < c.value(953 + j)); }),
    family(3647, 3655, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3647; return multiband3_band(c, j) && c.value(963 + j) < 2000000.0f; }),
    family(3597, 3605, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3597; return multiband3_band(c, j) && c.value(963 + j) < 2000000.0f; }),
    family(1820, 1828, [](const PassLookup& c, int32_t id) { const int32_t j = id - 1820; return c.on(1810 + j); }),
    family(1830, 1838, [](const PassLookup& c, int32_t id) { const int32_t j = id - 1830; return c.on(1810 + j); }),
    family(1840, 1848, [](const PassLookup& c, int32_t id) { const int32_t j = id - 1840; return c.on(1810 + j); }),
    family(1856, 1864, [](const PassLookup& c, int32_t id) { const int32_t j = id - 1856; return c.on(1810 + j); }),
    family(3061, 3069, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3061; return multiband3_band(c, j) && c.value(3041 + j) <= 49.0f; }),
    family(3071, 3079, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3071; return c.enabled(3061 + j); }),
    family(3101, 3109, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3101; return multiband3_band(c, j) && c.value(3081 + j) <= 49.0f; }),
    family(3111, 3119, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3111; return c.enabled(3101 + j); }),
    family(984, 991, [](const PassLookup& c, int32_t id) { const int32_t j = id - 983; return multiband3_column(c, j); }),
    family(993, 1000, [](const PassLookup& c, int32_t id) { const int32_t j = id - 993; return multiband3_column(c, j) && j < c.integer(829) - 1; }),
    family(2771, 2779, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2771; return multiband3_column(c, j) && c.on(2770); }),
    rule(3848, [](const PassLookup& c, int32_t) { return multiband3_column(c, 0); }),
    rule(3849, [](const PassLookup& c, int32_t) { return c.on(3848); }),
    family(3850, 3858, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3850; return multiband3_column(c, j) && c.on(3848); }),
    family(3860, 3868, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3860; return multiband3_column(c, j) && c.on(3848); }),
    family(3870, 3878, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3870; return multiband3_column(c, j) && c.on(3848); }),
    // Row j of the coupling matrix, one column per item.
    family(2881, 2889, [](const PassLookup& c, int32_t id) {
      // Row 0 starts at item 2881, and `id - 2881` is the column. Rows are nine ids wide and start
      // ten ids apart. Both the row and the column must be among the shown ones: with four columns
      // shown and switch 2981 off, items 2881 to 2884 are enabled and 2885 to 2889 are not.
      return multiband3_row_manual(c, 0) && id - 2881 < multiband3_shown(c);
    }),
    family(2891, 2899, [](const PassLookup& c, int32_t id) {
      // Row 1, switch 2982. With a count of 1 the row test fails, since 1 < 1 is false, so 2891 is
      // disabled although its column 0 is shown. The column test alone would let it through, which
      // is why the row is tested as well.
      return multiband3_row_manual(c, 1) && id - 2891 < multiband3_shown(c);
    }),
    family(2901, 2909, [](const PassLookup& c, int32_t id) {
      // Row 2, switch 2983. Turning that switch on disables these nine items and no other row:
      // rows 0 and 1 read 2981 and 2982 and keep their state. With the switch off again, the items
      // come back as far as their columns are shown.
      return multiband3_row_manual(c, 2) && id - 2901 < multiband3_shown(c);
    }),
    family(2911, 2919, [](const PassLookup& c, int32_t id) {
      // Row 3, switch 2984. The item where the row meets the column of the same number, 2914, gets
      // no special treatment: it is enabled like its neighbours once four columns are shown, as
      // 2914 - 2911 = 3.
      return multiband3_row_manual(c, 3) && id - 2911 < multiband3_shown(c);
    }),
    family(2921, 2929, [](const PassLookup& c, int32_t id) {
      // Row 4, switch 2985. At a count of 5 this is the last row with enabled items, 2921 to 2925.
      // Going down to 4 disables the whole row, columns 0 to 3 included, because the row test then
      // fails for each of them.
      return multiband3_row_manual(c, 4) && id - 2921 < multiband3_shown(c);
    }),
    family(2931, 2939, [](const PassLookup& c, int32_t id) {
      // Row 5, switch 2986. Item 2996 uses the first half of this condition without a column test,
      // since there is one such item per row. It is therefore enabled exactly when column 0 of
      // this row, item 2931, is.
      return multiband3_row_manual(c, 5) && id - 2931 < multiband3_shown(c);
    }),
    family(2941, 2949, [](const PassLookup& c, int32_t id) {
      // Row 6, switch 2987. The row number and the first id belong together: 2881 + 6 * 10 = 2941.
      // The number picks the switch and the id gives the column, so changing one without the other
      // would put the row under the wrong switch or shift its columns.
      return multiband3_row_manual(c, 6) && id - 2941 < multiband3_shown(c);
    }),
    family(2951, 2959, [](const PassLookup& c, int32_t id) {
      // Row 7, switch 2988. With eight columns shown, items 2951 to 2958 are enabled and 2959 is
      // not: it is column 8, and 8 < 8 is false. At nine columns the whole row is enabled.
      return multiband3_row_manual(c, 7) && id - 2951 < multiband3_shown(c);
    }),
    family(2961, 2969, [](const PassLookup& c, int32_t id) {
      // Row 8, switch 2989. The row test needs nine shown columns, and then the column test holds
      // for each of its ids, as the highest is 2969 - 2961 = 8. So this row is enabled or disabled
      // as a whole. A count of 12 in item 10483 is capped and acts like 9.
      return multiband3_row_manual(c, 8) && id - 2961 < multiband3_shown(c);
    }),
    family(2981, 2989, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2981; return multiband3_column(c, j); }),
    family(2991, 2999, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2991; return multiband3_row_manual(c, j); }),
    family(2661, 2669, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2661; return multiband3_band(c, j) && c.choice(873 + j) > 0; }),
    family(2671, 2679, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2671; return multiband3_band(c, j) && c.choice(873 + j) == 0; }),
    family(2681, 2689, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2681; return multiband3_band(c, j) && c.choice(873 + j) == 0; }),
    family(2691, 2699, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2691; return multiband3_band(c, j) && c.choice(873 + j) == 0; }),
    // Multiband 2 (section "Multiband Compressor 5").
    rule(10782, enabled_always),
    rule(3182, enabled_always),
    rule(3943, enabled_always),
    rule(10783, enabled_always),
    rule(10784, enabled_always),
    rule(3189, enabled_always),
    rule(3190, enabled_always),
    rule(3191, enabled_always),
    rule(3192, enabled_always),
    rule(10785, enabled_always),
    rule(10851, enabled_always),
    rule(10786, enabled_always),
    rule(10787, enabled_always),
    rule(10788, enabled_always),
    rule(3183, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    rule(3184, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    rule(3185, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    rule(3186, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    rule(3187, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    rule(3188, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    rule(3193, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    rule(3194, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    rule(3195, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    rule(3794, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    rule(3198, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    rule(3202, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    rule(3196, [](const PassLookup& c, int32_t) { return c.on(3182) && !c.on(3195); }),
    rule(3197, [](const PassLookup& c, int32_t) { return c.on(3195); }),
    rule(3812, [](const PassLookup& c, int32_t) { return c.enabled(3196) && c.value(3196) > 0.0f; }),
    rule(3793, [](const PassLookup& c, int32_t) { return c.on(3182) && (c.value(3794) >= 1.0f || c.value(3795) >= 1.0f); }),
    rule(3795, [](const PassLookup& c, int32_t) { return c.on(3182) && c.value(3794) < c.value(3795); }),
    rule(3199, [](const PassLookup& c, int32_t) { return c.on(3182) && c.value(3198) > 0.0f; }),
    rule(3200, [](const PassLookup& c, int32_t) { return c.on(3182) && c.value(3198) > 0.0f; }),
    rule(3201, [](const PassLookup& c, int32_t) { return c.on(3182) && c.value(3198) > 0.0f; }),
    rule(3203, [](const PassLookup& c, int32_t) { return c.on(3182) && c.integer(3193) > 1; }),
    rule(3206, [](const PassLookup& c, int32_t) { return c.on(3182) && c.integer(3193) > 1; }),
    rule(3204, [](const PassLookup& c, int32_t) { return c.on(3182) && c.integer(3193) > 3; }),
    rule(3205, [](const PassLookup& c, int32_t) { return c.on(3182) && c.integer(3193) > 3; }),
    rule(10805, enabled_never),
    rule(10905, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    rule(10790, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    rule(10792, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    rule(10842, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    rule(10794, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    rule(10832, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    rule(10796, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    rule(10798, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    rule(10878, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    rule(10802, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    rule(10799, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    rule(10800, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    family(10806, 10814, [](const PassLookup& c, int32_t id) { const int32_t j = id - 10806; return multiband5_band(c, j); }),
    family(10816, 10824, [](const PassLookup& c, int32_t id) { const int32_t j = id - 10816; return multiband5_band(c, j); }),
    family(3207, 3215, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3207; return multiband5_band(c, j); }),
    family(3217, 3225, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3217; return multiband5_band(c, j); }),
    family(3227, 3235, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3227; return multiband5_band(c, j); }),
    family(3766, 3774, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3766; return multiband5_band(c, j); }),
    family(3237, 3245, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3237; return multiband5_band(c, j); }),
    family(3267, 3275, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3267; return multiband5_band(c, j); }),
    family(3277, 3285, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3277; return multiband5_band(c, j); }),
    family(3776, 3784, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3776; return multiband5_band(c, j); }),
    family(3287, 3295, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3287; return multiband5_band(c, j); }),
    family(3317, 3325, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3317; return multiband5_band(c, j); }),
    family(3657, 3665, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3657; return multiband5_band(c, j); }),
    family(3667, 3675, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3667; return multiband5_band(c, j); }),
    family(3736, 3744, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3736; return multiband5_band(c, j); }),
    family(3327, 3335, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3327; return multiband5_band(c, j); }),
    family(3337, 3345, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3337; return multiband5_band(c, j); }),
    family(3387, 3395, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3387; return multiband5_band(c, j); }),
    family(3617, 3625, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3617; return multiband5_band(c, j); }),
    family(3397, 3405, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3397; return multiband5_band(c, j); }),
    family(3407, 3415, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3407; return multiband5_band(c, j); }),
    family(3347, 3355, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3347; return multiband5_band(c, j); }),
    family(3357, 3365, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3357; return multiband5_band(c, j); }),
    family(3367, 3375, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3367; return multiband5_band(c, j); }),
    family(3377, 3385, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3377; return multiband5_band(c, j); }),
    family(3427, 3435, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3427; return multiband5_band(c, j); }),
    family(3417, 3425, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3417; return multiband5_band(c, j); }),
    family(3247, 3255, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3247; return multiband5_band(c, j) && c.value(3227 + j) <= 49.0f; }),
    family(3257, 3265, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3257; return c.enabled(3247 + j); }),
    family(3297, 3305, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3297; return multiband5_band(c, j) && c.value(3277 + j) <= 49.0f; }),
    family(3307, 3315, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3307; return c.enabled(3297 + j); }),
    family(3677, 3685, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3677; return multiband5_band(c, j) && c.value(3667 + j) < c.value(3677 + j); }),
    family(3607, 3615, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3607; return multiband5_band(c, j) && c.value(3617 + j) < 2000000.0f; }),
    family(3687, 3695, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3687; return multiband5_band(c, j) && c.value(3617 + j) < 2000000.0f; }),
    family(3438, 3445, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3437; return multiband5_column(c, j); }),
    family(3447, 3454, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3447; return multiband5_column(c, j) && j < c.integer(3193) - 1; }),
    family(3457, 3465, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3457; return multiband5_column(c, j) && c.on(3195); }),
    rule(3880, [](const PassLookup& c, int32_t) { return multiband5_column(c, 0); }),
    rule(3881, [](const PassLookup& c, int32_t) { return c.on(3880); }),
    family(3882, 3890, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3882; return multiband5_column(c, j) && c.on(3880); }),
    family(3892, 3900, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3892; return multiband5_column(c, j) && c.on(3880); }),
    family(3902, 3910, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3902; return multiband5_column(c, j) && c.on(3880); }),
    // Row j of the coupling matrix, one column per item.
    family(3467, 3475, [](const PassLookup& c, int32_t id) {
      // Row 0 of this section's matrix, switch 3567. Its size comes from item 10805 and does not
      // follow the matrix of Multiband Compressor 3. With three columns shown and the switch off,
      // items 3467 to 3469 are enabled and 3470 to 3475 are not.
      return multiband5_row_manual(c, 0) && id - 3467 < multiband5_shown(c);
    }),
    family(3477, 3485, [](const PassLookup& c, int32_t id) {
      // Row 1, switch 3568. It needs at least two shown columns, and with exactly two, items 3477
      // and 3478 are enabled. Turning off 3182 disables the row whatever its own switch says,
      // because multiband5_row_manual() goes through multiband5_column().
      return multiband5_row_manual(c, 1) && id - 3477 < multiband5_shown(c);
    }),
    family(3487, 3495, [](const PassLookup& c, int32_t id) {
      // Row 2, switch 3569. The count is read again for each item and not once per row, so each id
      // is tested against the registry as it stands at that moment of the walk. With three columns
      // shown the row ends at 3489.
      return multiband5_row_manual(c, 2) && id - 3487 < multiband5_shown(c);
    }),
    family(3497, 3505, [](const PassLookup& c, int32_t id) {
      // Row 3, switch 3570. The flag of that switch is set by a rule of this same table. If the
      // switch comes later in the list than this row, the row still meets the flag from the
      // previous walk and catches up in the next round.
      return multiband5_row_manual(c, 3) && id - 3497 < multiband5_shown(c);
    }),
    family(3507, 3515, [](const PassLookup& c, int32_t id) {
      // Row 4, switch 3571. With seven columns shown, items 3507 to 3513 are enabled. Item 3514 is
      // column 7 and fails, since 7 < 7 is false. Below five shown columns the row has no enabled
      // item.
      return multiband5_row_manual(c, 4) && id - 3507 < multiband5_shown(c);
    }),
    family(3517, 3525, [](const PassLookup& c, int32_t id) {
      // Row 5, switch 3572. The number of existing bands, item 3193, plays no part in the matrix
      // rows: with six columns shown and 3193 at 4, this row can still be set by hand, although
      // multiband5_band() is false for band 5.
      return multiband5_row_manual(c, 5) && id - 3517 < multiband5_shown(c);
    }),
    family(3527, 3535, [](const PassLookup& c, int32_t id) {
      // Row 6, switch 3573, first id 3467 + 6 * 10 = 3527. Item 3583 follows the same row test, so
      // it goes on and off together with column 0 of this row. Its id comes from the row number
      // too: 3577 + 6.
      return multiband5_row_manual(c, 6) && id - 3527 < multiband5_shown(c);
    }),
    family(3537, 3545, [](const PassLookup& c, int32_t id) {
      // Row 7, switch 3574. With nine columns shown, all of 3537 to 3545 are enabled; with eight,
      // all but 3545; with seven or fewer, none of them.
      return multiband5_row_manual(c, 7) && id - 3537 < multiband5_shown(c);
    }),
    family(3547, 3555, [](const PassLookup& c, int32_t id) {
      // Row 8, switch 3575. As for the last row of the other matrix, nothing less than nine shown
      // columns enables it, and then no id of the family fails the column test: 3555 - 3547 = 8.
      // The row therefore changes as one block.
      return multiband5_row_manual(c, 8) && id - 3547 < multiband5_shown(c);
    }),
    family(3567, 3575, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3567; return multiband5_column(c, j); }),
    family(3577, 3585, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3577; return multiband5_row_manual(c, j); }),
    // Vuriviza Vuzer to the final limiter.
    rule(10899, enabled_always),
    rule(3953, enabled_always),
    rule(10902, enabled_always),
    rule(10903, enabled_always),
    rule(11035, enabled_always),
    rule(3967, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    rule(3969, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    rule(3966, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    rule(3965, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    rule(3964, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    rule(3968, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    rule(4019, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    rule(3959, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    rule(3954, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    rule(10900, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    rule(10901, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    rule(4018, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    rule(3995, [](const PassLookup& c, int32_t) { return c.on(3961) && c.on(3953); }),
    rule(3994, enabled_never),
    rule(3956, [](const PassLookup& c, int32_t) { return c.on(3953) && !c.on(3954); }),
    rule(3957, [](const PassLookup& c, int32_t) { return c.enabled(3956); }),
    rule(3958, [](const PassLookup& c, int32_t) { return c.enabled(3956); }),
    rule(10101, [](const PassLookup& c, int32_t) { return c.enabled(98); }),
    rule(10102, [](const PassLookup& c, int32_t) { return c.enabled(98); }),
    rule(10103, [](const PassLookup& c, int32_t) { return c.enabled(98); }),
    rule(98, enabled_always),
    rule(100, [](const PassLookup& c, int32_t) { return c.on(98); }),
    rule(99, [](const PassLookup& c, int32_t) { return c.on(98); }),
    rule(1884, [](const PassLookup& c, int32_t) { return c.on(98); }),
    rule(243, [](const PassLookup& c, int32_t) { return c.on(98) && c.value(100) > 0.0f; }),
    rule(407, [](const PassLookup& c, int32_t) { return c.on(98) && c.value(100) > 0.0f; }),
    rule(379, [](const PassLookup& c, int32_t) { return c.on(98) && c.value(100) > 0.0f && c.choice(243) != 1; }),
    rule(408, [](const PassLookup& c, int32_t) { return c.on(407); }),
    rule(10104, [](const PassLookup& c, int32_t) { return c.enabled(244); }),
    rule(10105, [](const PassLookup& c, int32_t) { return c.enabled(244); }),
    rule(10106, [](const PassLookup& c, int32_t) { return c.enabled(244); }),
    rule(10107, [](const PassLookup& c, int32_t) { return c.enabled(244); }),
    rule(244, enabled_always),
    rule(245, [](const PassLookup& c, int32_t) { return c.on(244); }),
    rule(2857, [](const PassLookup& c, int32_t) { return c.on(244); }),
    rule(529, [](const PassLookup& c, int32_t) { return c.on(244); }),
    rule(10263, [](const PassLookup& c, int32_t) { return c.on(244); }),
    rule(10261, [](const PassLookup& c, int32_t) { return c.on(244); }),
    rule(247, [](const PassLookup& c, int32_t) { return c.on(244); }),
    rule(248, [](const PassLookup& c, int32_t) { return c.on(244); }),
    rule(249, [](const PassLookup& c, int32_t) { return c.on(244); }),
    rule(250, [](const PassLookup& c, int32_t) { return c.on(244); }),
    rule(252, [](const PassLookup& c, int32_t) { return c.on(244); }),
    rule(251, [](const PassLookup& c, int32_t) { return c.on(244); }),
    rule(253, [](const PassLookup& c, int32_t) { return c.on(244); }),
    rule(10444, [](const PassLookup& c, int32_t) { return c.enabled(549); }),
    rule(549, enabled_always),
    rule(10503, enabled_always),
    rule(550, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(3699, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(1887, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(1888, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(10446, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(10763, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(10762, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(551, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(823, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(552, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(557, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(10769, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(555, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(3022, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(3788, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(3020, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(2458, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(2734, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(10833, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(558, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(2506, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(2702, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(10770, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(554, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(3025, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(3789, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(3023, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(3026, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(824, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(2459, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(2494, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(2717, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(10839, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(3704, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(10771, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(822, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(3028, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(560, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(561, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(821, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(553, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(559, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(3039, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(3040, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(1878, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(10489, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(1806, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(10448, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(562, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(563, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(10623, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(10449, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(564, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(3021, [](const PassLookup& c, int32_t) { return c.on(549) && c.value(3022) <= 49.0f; }),
    rule(3037, [](const PassLookup& c, int32_t) { return c.enabled(3021); }),
    rule(3698, [](const PassLookup& c, int32_t) { return c.on(549) && c.value(558) < 2000000.0f; }),
    rule(3706, [](const PassLookup& c, int32_t) { return c.on(549) && c.value(558) < 2000000.0f; }),
    rule(3024, [](const PassLookup& c, int32_t) { return c.on(549) && c.value(3025) <= 49.0f; }),
    rule(3038, [](const PassLookup& c, int32_t) { return c.enabled(3024); }),
    rule(3703, [](const PassLookup& c, int32_t) { return c.on(549) && (c.value(3704) >= 1.0f || c.value(556) >= 1.0f); }),
    rule(556, [](const PassLookup& c, int32_t) { return c.on(549) && (c.choice(3699) == 1 || c.value(3704) < c.value(556)); }),
    rule(1807, [](const PassLookup& c, int32_t) { return c.on(1806); }),
    rule(1855, [](const PassLookup& c, int32_t) { return c.on(1806); }),
    rule(1852, [](const PassLookup& c, int32_t) { return c.on(1806); }),
    rule(1853, [](const PassLookup& c, int32_t) { return c.on(1806); }),
    rule(2617, [](const PassLookup& c, int32_t) { return c.on(549) && c.choice(822) > 0; }),
    rule(2618, [](const PassLookup& c, int32_t) { return c.on(549) && c.choice(822) == 0; }),
    rule(2619, [](const PassLookup& c, int32_t) { return c.on(549) && c.choice(822) == 0; }),
    rule(2620, [](const PassLookup& c, int32_t) { return c.on(549) && c.choice(822) == 0; }),
    rule(565, [](const PassLookup& c, int32_t) { return c.on(564); }),
    rule(10111, [](const PassLookup& c, int32_t) { return c.enabled(281); }),
    rule(10114, [](const PassLookup& c, int32_t) { return c.enabled(281); }),
    rule(281, [](const PassLookup& c, int32_t) { return !c.on(549); }),
    rule(282, [](const PassLookup& c, int32_t) { return c.on(281); }),
    rule(10112, [](const PassLookup& c, int32_t) { return c.on(281); }),
    rule(287, [](const PassLookup& c, int32_t) { return c.on(281); }),
    rule(10280, [](const PassLookup& c, int32_t) { return c.on(281); }),
    rule(10279, [](const PassLookup& c, int32_t) { return c.on(281); }),
    rule(10113, [](const PassLookup& c, int32_t) { return c.on(281) && !c.on(287); }),
    rule(283, [](const PassLookup& c, int32_t) { return c.on(281) && !c.on(287); }),
    rule(284, [](const PassLookup& c, int32_t) { return c.on(281) && !c.on(287); }),
    rule(285, [](const PassLookup& c, int32_t) { return c.on(281) && !c.on(287); }),
    rule(286, [](const PassLookup& c, int32_t) { return c.on(281) && !c.on(287); }),
    rule(288, [](const PassLookup& c, int32_t) { return c.on(287); }),
    rule(447, [](const PassLookup& c, int32_t) { return c.on(287); }),
    rule(448, [](const PassLookup& c, int32_t) { return c.on(287); }),
    rule(289, [](const PassLookup& c, int32_t) { return c.on(287); }),
    rule(10126, [](const PassLookup& c, int32_t) { return c.enabled(10); }),
    rule(10, enabled_always),
    rule(10128, enabled_always),
    rule(10893, enabled_always),
    rule(105, enabled_always),
    // The chain's output-mode byte is not kept by this engine: read as clear.
    rule(278, [](const PassLookup& c, int32_t) { return loud_clipping(c) && (!transmitter_on(c) || chain_mode6(c)); }),
    rule(279, [](const PassLookup& c, int32_t) { return c.on(278); }),
    rule(3941, [](const PassLookup& c, int32_t) { return loud_clipping(c) && transmitter_on(c) && !c.on(113) && !c.on(114); }),
    rule(3942, [](const PassLookup& c, int32_t) { return c.on(3941); }),
    rule(10121, [](const PassLookup& c, int32_t) { return c.enabled(105); }),
    rule(106, [](const PassLookup& c, int32_t) { return c.on(105); }),
    rule(10123, [](const PassLookup& c, int32_t) { return c.on(105); }),
    rule(107, [](const PassLookup& c, int32_t) { return c.on(105); }),
    rule(10122, [](const PassLookup& c, int32_t) { return c.on(105); }),
    rule(206, [](const PassLookup& c, int32_t) { return c.on(105); }),
    rule(10124, [](const PassLookup& c, int32_t) { return c.on(105); }),
    rule(204, [](const PassLookup& c, int32_t) { return c.on(105); }),
    rule(205, [](const PassLookup& c, int32_t) { return c.on(204); }),
    // Advanced clipper to the end of the list (L: the clipper is on).
    rule(10125, [](const PassLookup& c, int32_t) { return c.enabled(8); }),
    rule(10518, [](const PassLookup& c, int32_t) { return c.enabled(8); }),
    rule(539, enabled_always),
    rule(11034, enabled_always),
    rule(11029, enabled_always),
    rule(11004, enabled_always),
    rule(10713, enabled_always),
    rule(10379, enabled_always),
    rule(10381, enabled_always),
    rule(10383, enabled_always),
    rule(8, [](const PassLookup& c, int32_t) { return c.on(539) && (!c.on(109) || !c.on(422)); }),
    rule(3936, [](const PassLookup& c, int32_t) { return c.on(539) && !c.on(109); }),
    rule(10127, [](const PassLookup& c, int32_t) { return c.enabled(349); }),
    rule(349, [](const PassLookup& c, int32_t) { return !c.on(109); }),
    rule(10034, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10682, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(2833, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10697, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10063, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(441, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(442, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(2845, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10130, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(212, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10064, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(419, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10767, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10131, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(3814, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(3815, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10065, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(389, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(3820, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10067, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(420, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10721, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10720, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10722, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10723, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10068, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(465, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(466, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(467, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(445, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(446, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10066, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(312, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(292, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(411, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(548, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(2518, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10857, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(3832, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10606, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(2584, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10069, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(10607, [](const PassLookup& c, int32_t) { return c.on(539); }),
    rule(2834, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    rule(2840, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    rule(2835, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    rule(2836, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    rule(2856, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    rule(2838, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    rule(2842, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    rule(2843, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    rule(2839, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    rule(10696, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    rule(213, [](const PassLookup& c, int32_t) { return c.on(212); }),
    rule(214, [](const PassLookup& c, int32_t) { return c.on(212); }),
    rule(215, [](const PassLookup& c, int32_t) { return c.on(212); }),
    rule(468, [](const PassLookup& c, int32_t) { return c.on(539) && c.value(419) < 199999.0f; }),
    rule(10277, [](const PassLookup& c, int32_t) { return c.on(539) && c.value(419) < 199999.0f; }),
    rule(3036, [](const PassLookup& c, int32_t) { return c.on(539) && c.choice(263) == 10; }),
    rule(3818, [](const PassLookup& c, int32_t) { return c.on(539) && c.integer(3814) > 0; }),
    rule(3824, [](const PassLookup& c, int32_t) { return c.on(539) && c.integer(3814) > 0; }),
    rule(436, [](const PassLookup& c, int32_t) { return c.on(539) && c.integer(3814) <= 0; }),
    rule(437, [](const PassLookup& c, int32_t) { return c.on(539) && c.integer(3814) <= 0; }),
    rule(438, [](const PassLookup& c, int32_t) { return c.on(539) && c.integer(3814) <= 0; }),
    rule(439, [](const PassLookup& c, int32_t) { return c.on(539) && c.integer(3814) <= 0; }),
    rule(397, [](const PassLookup& c, int32_t) { return c.on(539) && !c.enabled(2161); }),
    rule(404, [](const PassLookup& c, int32_t) { return c.on(539) && !c.on(2151); }),
    rule(280, [](const PassLookup& c, int32_t) { return c.on(539) && !c.on(2151) && c.integer(397) < 6; }),
    rule(2858, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(3001, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(3002, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(545, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(546, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(826, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(547, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(440, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(2880, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(409, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(395, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(396, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(311, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(294, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(10276, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(3828, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(394, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(398, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(399, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(2844, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(449, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(400, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(410, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(443, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(3819, [](const PassLookup& c, int32_t) { return c.on(420); }),
    rule(3833, [](const PassLookup& c, int32_t) { return c.on(3832); }),
    rule(3831, [](const PassLookup& c, int32_t) { return c.on(3832); }),
    rule(3830, [](const PassLookup& c, int32_t) { return c.on(3832); }),
    rule(3829, [](const PassLookup& c, int32_t) { return c.on(3832) && c.on(548) && c.value(3831) < 0.995f; }),
    rule(2585, [](const PassLookup& c, int32_t) { return c.on(539) && c.on(2584); }),
    rule(2586, [](const PassLookup& c, int32_t) { return c.on(539) && c.on(2584); }),
    rule(2520, [](const PassLookup& c, int32_t) { return c.on(539) && c.on(2584); }),
    rule(2587, [](const PassLookup& c, int32_t) { return c.on(539) && c.on(2584) && c.value(2586) > 0.0f; }),
    rule(434, [](const PassLookup& c, int32_t) { return c.on(539) && c.on(109) && (c.on(2151) || c.on(3847)); }),
    rule(3847, [](const PassLookup& c, int32_t) { return c.on(539) && c.on(109) && !c.on(2151) && c.raw(434); }),
    rule(435, [](const PassLookup& c, int32_t) { return !c.on(113) && !c.on(114) && c.on(434); }),
    rule(2164, [](const PassLookup& c, int32_t) { return c.on(2151) && c.on(434); }),
    rule(2588, [](const PassLookup& c, int32_t) { return c.on(2151) && c.on(434); }),
    rule(2589, [](const PassLookup& c, int32_t) { return c.on(2151) && c.on(434); }),
    rule(2590, [](const PassLookup& c, int32_t) { return c.on(2151) && c.on(434); }),
    rule(3813, [](const PassLookup& c, int32_t) { return c.on(2151) && c.on(434); }),
};

// ---- graphical list (items that show by id; references follow positions) ----

constexpr EnableRule kGuiItemsRules[] = {
    rule(10362, enabled_always),
    rule(10371, enabled_always),
    rule(10372, enabled_always),
    rule(10373, enabled_always),
    rule(10374, enabled_always),
    rule(10363, enabled_always),
    rule(10375, enabled_always),
    rule(10376, enabled_always),
    rule(10422, enabled_always),
    rule(10330, enabled_always),
    rule(10301, enabled_always),
    rule(10320, enabled_always),
    rule(10350, enabled_always),
    rule(10324, enabled_always),
    rule(10332, enabled_always),
    rule(10325, enabled_always),
    rule(10331, enabled_always),
    rule(10622, enabled_always),
    rule(10631, enabled_always),
    rule(10632, enabled_always),
    rule(10326, enabled_always),
    rule(10838, enabled_always),
    rule(10329, enabled_always),
    rule(10300, enabled_always),
    rule(10319, enabled_always),
    rule(10349, enabled_always),
    rule(10360, enabled_always),
    rule(10353, enabled_always),
    rule(10683, enabled_always),
    rule(10685, enabled_always),
    rule(10684, enabled_always),
    rule(10686, enabled_always),
    rule(10687, enabled_always),
    rule(10835, enabled_always),
    rule(10836, enabled_always),
    rule(10417, enabled_always),
    rule(10421, enabled_always),
    rule(10666, enabled_always),
    rule(10424, enabled_always),
    rule(10423, enabled_always),
    rule(10419, enabled_always),
    rule(10420, enabled_always),
    rule(10418, enabled_always),
    rule(10482, enabled_never),
    rule(10688, enabled_never),
    rule(10689, enabled_never),
    rule(10327, [](const PassLookup& c, int32_t id) { return waveform_interval_shown(c, id); }),
    rule(10252, [](const PassLookup& c, int32_t id) { return waveform_interval_shown(c, id); }),
    rule(10358, [](const PassLookup& c, int32_t) { return c.enabled(351); }),
    rule(10328, [](const PassLookup& c, int32_t) { return c.on(11); }),
    rule(10614, [](const PassLookup& c, int32_t) { return c.on(11); }),
    rule(10323, [](const PassLookup& c, int32_t) { return c.on(313); }),
    rule(10596, [](const PassLookup& c, int32_t) { return c.on(2176); }),
    rule(10351, [](const PassLookup& c, int32_t) { return c.on(257); }),
    rule(10356, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(10615, [](const PassLookup& c, int32_t) { return c.on(25); }),
    rule(10616, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    rule(10892, [](const PassLookup& c, int32_t) { return c.on(3915); }),
    rule(10359, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(10617, [](const PassLookup& c, int32_t) { return c.on(33); }),
    rule(10478, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(10618, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(10827, [](const PassLookup& c, int32_t) { return c.on(828); }),
    rule(10826, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    rule(10357, [](const PassLookup& c, int32_t) { return c.on(244); }),
    rule(10352, [](const PassLookup& c, int32_t) { return c.on(281); }),
    rule(10619, [](const PassLookup& c, int32_t) { return c.on(281); }),
    rule(10451, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(10620, [](const PassLookup& c, int32_t) { return c.on(549); }),
    rule(10621, [](const PassLookup& c, int32_t) { return c.on(539); }),
};

// ---- the walk ----------------------------------------------------------------------

using RuleMap = std::unordered_map<int32_t, Condition>;

// Turns a table into a lookup by id, so the walk makes one hash lookup per item instead of
// searching the ranges. The order of the table is lost on the way, which has no effect on the
// result: the walk follows the positions in the registry, so the order in which flags are set
// comes from there.
RuleMap rule_map(std::span<const EnableRule> rules) {
  RuleMap map;
  for (const EnableRule& rule : rules) {
    // Both ends are included, so the range from 2204 to 2212 makes nine entries that share one
    // condition. Assigning through the index replaces an existing entry: where an id is named
    // twice, the later entry of the table decides. With insert() the first one would win instead.
    for (int32_t id = rule.first; id <= rule.last; ++id) map[id] = rule.enabled;
  }
  // The map is returned by value and becomes the local static of the calling function, which owns
  // it from then on. It holds just ids and function pointers, so it keeps no reference to the span
  // it was built from.
  return map;
}

// The map is built at the first call and kept from then on; later calls return the same one. The
// language guarantees that a local static is initialised once, even if two threads get here
// together. Callers receive a const reference, so nothing can be added to the map after that.
const RuleMap& configuration_rules() {
  static const RuleMap map = rule_map(kConfigurationRules);
  return map;
}

// The map is used with `enable_others` false, so an id that is absent from it means that the
// item's flag is left alone. Its table is the longest of the four, and expanding it on first use
// puts that cost into the first enable pass and not into each walk.
const RuleMap& bass_multiband_limiter_rules() {
  static const RuleMap map = rule_map(kBassMultibandLimiterRules);
  return map;
}

// Holds the items of the graphical list that are set by id. Message boxes need no entry, because
// list_pass_enable_gui_items() sets them by their type. As in the list before it, an absent id
// leaves the flag alone, so a display that should follow a switch must be named in the table.
const RuleMap& gui_items_rules() {
  static const RuleMap map = rule_map(kGuiItemsRules);
  return map;
}

// An id that is absent from this map is enabled by the walk, since
// list_pass_enable_repair_and_dynamics() passes `enable_others` as true. Removing an entry
// therefore does not freeze the item's flag: the next walk enables it, whatever its section's
// switch says.
const RuleMap& repair_and_dynamics_rules() {
  static const RuleMap map = rule_map(kRepairAndDynamicsRules);
  return map;
}

// Sets the enabled flag of every item of list k from its rule; items the
// rules do not name are enabled when `enable_others`, else left alone.
// Groups, separators, breaks and references keep theirs.
void enable_list(ParameterRegistry& registry, AudioEngine& engine, int32_t list, int32_t& position,
                 const RuleMap& rules, bool enable_others) {
  // One lookup serves the whole walk and is handed to each rule. The conditions are plain
  // functions without captures, so this object is their way to the items and, through c.engine(),
  // to the encoder, the chain and the PNR settings.
  const PassLookup lookup(registry, engine);
  // The end is read once, before the first rule runs. The walk thus relies on the list keeping its
  // length in the meantime, and the rules keep to that by reading alone.
  const int32_t end = registry.list_end(list);
  // `position` is the caller's variable. It comes in at the first item of the list and goes out at
  // the end, which is where the next list begins. If it is already at or past the end, no item is
  // touched.
  for (; position < end; ++position) {
    Parameter* item = registry.at(position);
    // An empty place must be skipped before is_structure_item(), which is given a dereferenced
    // pointer. Structure items are skipped before the rules are searched, so such an item keeps
    // its flag even if a table names its id, and `enable_others` does not reach it either.
    if (item == nullptr || is_structure_item(*item)) continue;
    // The search goes by id and not by position, so an item can move within its list without a
    // change to the table. Moving it still has an effect: it is evaluated earlier or later, and
    // its rule may then meet the old flag of an item where it met the new one before.
    const auto found = rules.find(item->id());
    if (found != rules.end()) {
      // The flag is written at once and not collected until the end of the walk, so later rules
      // build on it: once 3061 is set, 3071 copies its state in the same walk if it comes after
      // it. The id goes along as the second argument so that a condition shared by a family can
      // work out its band.
      item->set_enabled(found->second(lookup, item->id()));
    } else if (enable_others) {
      // Reached in the configuration list and the repair and dynamics list, whose passes ask for
      // it. There an item without a rule cannot stay disabled: a false flag set elsewhere is
      // overwritten in each round.
      item->set_enabled(true);
    }
  }
}

}  // namespace

// Runs the four list passes in order and repeats the sequence, so that a flag which depends on a
// later item catches up. Unlike enforce_constraints(), it does not look at whether a settings load
// is running: called during a load, it works with the values as they are at that moment.
void ParameterRegistry::update_enabled_flags(AudioEngine& engine) {
  // Take 539 switched on with 422 off. In round 1 the configuration rules still read the old flag
  // of item 8, and the third list then enables it. In round 2 the configuration list sees the new
  // flag and enables 10517, and also 2151 if fm_stereo_output() holds. Each dependency that points
  // backwards costs one more round, so three rounds settle a chain with up to two such steps.
  for (int round = 0; round < 3; ++round) {
    // Starts anew in each round and is then handed from pass to pass. Each pass leaves it at the
    // end of its own list and the next one begins there, so the four calls must stay in list
    // order, and leaving one out would make the next pass walk the wrong items.
    int32_t position = 0;
    // Filled by the configuration pass with the registry's layout_class_. The next two passes
    // accept the argument without using it, and the graphical pass does not take it at all.
    int32_t layout_class = -1;
    // Has to be first, because it sets `position` to 0. Its rules look ahead into later lists, for
    // instance at 539 and 8, so in the first round they work with the flags that were there before
    // this call.
    list_pass_enable_configuration(engine, position, layout_class);
    // Finds the configuration flags of this round in place: the rule for item 431, for example,
    // reads 422, which the configuration rules have just set.
    list_pass_enable_repair_and_dynamics(engine, position, layout_class);
    // Reads from both lists before it: the rule for 3995 asks for 3961, which the repair and
    // dynamics rules set, and the rule for 434 asks for 2151, which the configuration rules set.
    // Run earlier, it would see these one round late.
    list_pass_enable_bass_multiband_limiter(engine, position, layout_class);
    // Runs last, so its displays follow the sections as this round has left them: 10596 follows
    // switch 2176, 10478 follows 828 and 10826 follows 3182.
    list_pass_enable_gui_items(engine, position);
  }
}

void ParameterRegistry::list_pass_enable_configuration(AudioEngine& engine, int32_t& position, int32_t& layout_class) {
  // Whatever position comes in is dropped: this list begins at 0, and the three passes after it
  // count on that start. They do not look up where their own list begins but continue from where
  // this one ends.
  position = 0;
  layout_class = layout_class_;
  // The last argument is true, so an item of this list without a rule is enabled in each round.
  // That suits the switches at the top of a chain, which must stay usable for the chain to be
  // turned on.
  enable_list(*this, engine, 0, position, configuration_rules(), true);
  // Comes after the walk, so the statements run with this list's new flags in place. `position`
  // needs no further step, as enable_list() has moved it to the end of list 0.
  // list_pass_constrain_configuration() has no walk and must set it by hand.
  repeat_configuration_statements(*this, engine);
}

// Relies on the pass before it having left `position` at the end of list 0. Called on its own with
// another start, it would walk from there up to the end of list 1 and apply this table to the
// items in between.
void ParameterRegistry::list_pass_enable_repair_and_dynamics(AudioEngine& engine, int32_t& position, int32_t&) {
  // Must be saved before the walk: enable_list() moves `position` through the reference, and the
  // statements below need the place where the list begins.
  const int32_t first = position;
  enable_list(*this, engine, 1, position, repair_and_dynamics_rules(), true);
  // Gets the saved start and not `position`, which is the end of the list by now. The constraint
  // pass for this list hands over its start in the same way, so the statements are given the same
  // place in both passes.
  repeat_repair_and_dynamics_list_statements(*this, engine, first);
}

// The order inside matters: the couplings are taken first, then the flags are set, and the list's
// statements come last. The constraint pass for the same list keeps this order around its own
// walk.
void ParameterRegistry::list_pass_enable_bass_multiband_limiter(AudioEngine& engine, int32_t& position, int32_t&) {
  // With this call in front of the walk, the rules for the coupling matrices and their switches
  // read the registry after this step. Placed behind the walk, anything it changes would reach
  // those rules one round later, and after the third round not until the next enable pass.
  take_automatic_couplings(*this, engine);
  // Items without a rule (groups, separators, references) keep their flags.
  enable_list(*this, engine, 2, position, bass_multiband_limiter_rules(), false);
  // Runs when the flags of this walk are set. It is given no position, so this pass has no start
  // to save, unlike the one for the repair and dynamics list.
  repeat_bass_multiband_limiter_statements(*this, engine);
}

// Goes over the same range twice: first the message boxes, chosen by type, then the items with
// rules, chosen by id. `position` must still stand at the start of the list for both.
void ParameterRegistry::list_pass_enable_gui_items(AudioEngine& engine, int32_t& position) {
  // Every message box is enabled.
  for (int32_t p = position; p < list_end(3); ++p) {
    // The walk below leaves items without a rule alone, so the message boxes get their flag here,
    // independent of any setting. The counter `p` is separate because enable_list() starts at
    // `position`: moving that one here would leave it no items to walk. The null test has to
    // precede type_code(), which is called through the pointer.
    if (Parameter* item = at(p); item != nullptr && item->type_code() == kTypeMessageItem) item->set_enabled(true);
  }
  // Coming second, a rule would have the last word if a table entry named a message box. This call
  // also moves `position` to the end of list 3. An item that is neither a message box nor named by
  // a rule keeps its flag.
  enable_list(*this, engine, 3, position, gui_items_rules(), false);
  // Needs the registry alone, while the statements of the other three lists are given the engine
  // as well. It runs after the walk, as in those lists, and closes the round.
  repeat_gui_items_statements(*this);
}

}  // namespace kalvora
