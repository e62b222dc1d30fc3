// Enable pass: each list sets its items' enabled flags from current values.
// The rules are tables keyed by id, in list order; a rule reads the registry
// as it stands when the walk reaches its item, so it sees this walk's flags
// for earlier items and the previous walk's for later ones. The driver runs
// the four lists three times so that chains of switches settle.

#include <array>
#include <span>
#include <string_view>
#include <unordered_map>

#include "engine/audio_engine.h"
#include "fm/rds_encoder.h"
#include "params/bool_parameter.h"
#include "params/display_items.h"
#include "params/parameter_registry.h"
#include "params/passes/list_statements.h"
#include "params/passes/pass_lookup.h"
#include "params/string_parameter.h"

namespace kalvora {

namespace {

using Condition = bool (*)(const PassLookup& c, int32_t id);

// Items first..last (ids) are enabled while the condition holds.
struct EnableRule {
  int32_t first;
  int32_t last;
  Condition enabled;
};

bool always(const PassLookup&, int32_t) { return true; }
bool never(const PassLookup&, int32_t) { return false; }

constexpr EnableRule one(int32_t id, Condition c) { return {id, id, c}; }
constexpr EnableRule span(int32_t first, int32_t last, Condition c) { return {first, last, c}; }

// ---- helpers shared by the rules -----------------------------------------------

bool live_text_empty(const PassLookup& c, int32_t id) {
  const StringParameter* text = c.registry().find_string(id);
  if (text == nullptr) {
    c.registry().report_missing_item(id);
    return true;
  }
  const auto live = text->engine_text();
  return live ? live->empty() : text->text().empty();
}

bool waveform_interval_shown(const PassLookup& c, int32_t id) {
  const WaveformDisplay* display = c.registry().find_waveform_display(id);
  if (display == nullptr) {
    c.registry().report_missing_item(id);
    return false;
  }
  return display->effective_value() >= 0.0025f;
}

bool rds_usable(const PassLookup& c) {
  const RdsEncoder* rds = c.engine().rds_encoder.get();
  return c.on(114) && rds != nullptr && rds->remote_control_state() == 0;
}

// The FM output is pre-emphasised, or nothing could pre-emphasise it.
bool fm_stereo_output(const PassLookup& c) {
  return c.on(109) && c.on(113) && (c.on(112) || !c.enabled(112) || !c.on(110));
}

// ---- configuration list ----------------------------------------------------------

constexpr EnableRule kConfigurationRules[] = {
    // General, user interface and password.
    one(2612, [](const PassLookup& c, int32_t id) { return waveform_interval_shown(c, id); }),
    one(238, [](const PassLookup& c, int32_t) { return !c.on(2592); }),
    one(3707, [](const PassLookup& c, int32_t) { return !c.on(2592); }),
    one(3963, [](const PassLookup& c, int32_t) { return c.choice(2607) == 0; }),
    one(3004, [](const PassLookup& c, int32_t) { return !live_text_empty(c, 3003); }),
    span(10718, 10719, [](const PassLookup& c, int32_t) { return !live_text_empty(c, 10717); }),
    // Processor load and affinities.
    one(3949, [](const PassLookup& c, int32_t) { return c.on(3826); }),
    one(3827, [](const PassLookup& c, int32_t) { return c.on(3826) && !c.on(3949); }),
    one(2846, [](const PassLookup& c, int32_t) { return c.choice(3005) == 1023; }),
    one(3006, [](const PassLookup& c, int32_t) { return c.on(416); }),
    one(2847, [](const PassLookup& c, int32_t) { return c.on(416) && c.choice(3006) == 1023; }),
    one(2854, [](const PassLookup& c, int32_t) { return c.choice(3009) == 1023; }),
    one(2855, [](const PassLookup& c, int32_t) { return c.choice(3010) == 1023; }),
    one(9047, [](const PassLookup& c, int32_t) { return c.on(9046); }),
    one(525, [](const PassLookup& c, int32_t) { return c.on(524); }),
    one(10170, [](const PassLookup& c, int32_t) { return c.on(524); }),
    // FM transmitter.
    one(10056, [](const PassLookup& c, int32_t) { return c.enabled(109); }),
    one(2860, [](const PassLookup& c, int32_t) { return c.on(109); }),
    one(10070, [](const PassLookup& c, int32_t) { return c.on(109); }),
    one(110, [](const PassLookup& c, int32_t) { return c.on(109); }),
    one(10071, [](const PassLookup& c, int32_t) { return c.on(109); }),
    one(113, [](const PassLookup& c, int32_t) { return c.on(109); }),
    one(10073, [](const PassLookup& c, int32_t) { return c.on(109); }),
    one(10075, [](const PassLookup& c, int32_t) { return c.on(109); }),
    one(161, [](const PassLookup& c, int32_t) { return c.on(109); }),
    one(10264, [](const PassLookup& c, int32_t) { return c.on(109); }),
    one(3821, [](const PassLookup& c, int32_t) { return c.on(109); }),
    one(10321, [](const PassLookup& c, int32_t) { return c.on(109); }),
    one(10072, [](const PassLookup& c, int32_t) { return c.on(109); }),
    one(10074, [](const PassLookup& c, int32_t) { return c.on(109); }),
    one(2861, [](const PassLookup& c, int32_t) { return c.on(2860); }),
    one(112, [](const PassLookup& c, int32_t) { return c.on(110) && !c.on(113) && !c.on(114); }),
    one(3944, [](const PassLookup& c, int32_t) { return c.on(110) && c.enabled(112) && !c.on(112); }),
    one(111, [](const PassLookup& c, int32_t) { return c.on(110); }),
    one(2168, [](const PassLookup& c, int32_t) { return fm_stereo_output(c); }),
    one(10521, [](const PassLookup& c, int32_t) { return c.on(2168); }),
    one(115, [](const PassLookup& c, int32_t) { return c.on(113); }),
    one(3955, [](const PassLookup& c, int32_t) { return c.on(113); }),
    one(114, [](const PassLookup& c, int32_t) { return c.on(109) && !c.on(3955); }),
    one(116, [](const PassLookup& c, int32_t) { return c.on(114); }),
    one(3912, [](const PassLookup& c, int32_t) { return c.on(114); }),
    one(10260, [](const PassLookup& c, int32_t) { return c.on(114); }),
    one(159, [](const PassLookup& c, int32_t) { return (c.on(113) || c.on(114)) && c.on(10) && !c.on(2151); }),
    one(10391, [](const PassLookup& c, int32_t) { return c.enabled(159) && c.value(159) > 1.01f; }),
    one(10251, [](const PassLookup& c, int32_t) { return c.on(109) || c.on(2787); }),
    // RDS and UECP.
    one(119, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    one(9041, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    span(117, 118, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    one(125, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    one(544, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    one(120, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    span(122, 124, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    span(126, 151, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    one(3838, [](const PassLookup& c, int32_t) { return rds_usable(c); }),
    one(9042, [](const PassLookup& c, int32_t) { return c.on(125); }),
    one(121, [](const PassLookup& c, int32_t) { return c.on(120); }),
    one(10864, [](const PassLookup& c, int32_t) { return c.on(3838); }),
    one(4007, [](const PassLookup& c, int32_t) { return c.on(3838); }),
    one(3839, [](const PassLookup& c, int32_t) { return c.on(3838); }),
    one(3845, [](const PassLookup& c, int32_t) { return c.on(3838); }),
    one(3840, [](const PassLookup& c, int32_t) { return c.on(3838) && c.choice(4007) == 0; }),
    span(3841, 3844, [](const PassLookup& c, int32_t) { return c.on(3840); }),
    // SCA side channels.
    one(501, [](const PassLookup& c, int32_t) { return c.on(109) && !c.on(3826); }),
    one(503, [](const PassLookup& c, int32_t) { return c.on(109) && !c.on(3826); }),
    one(502, [](const PassLookup& c, int32_t) { return c.on(501); }),
    one(2797, [](const PassLookup& c, int32_t) { return c.on(501); }),
    one(504, [](const PassLookup& c, int32_t) { return c.on(503); }),
    one(2798, [](const PassLookup& c, int32_t) { return c.on(503); }),
    one(505, [](const PassLookup& c, int32_t) { return c.on(501) || c.on(503); }),
    // BS.412 and composite clipping.
    one(10115, [](const PassLookup& c, int32_t) { return c.enabled(422); }),
    one(422, [](const PassLookup& c, int32_t) { return c.on(109); }),
    span(10116, 10120, [](const PassLookup& c, int32_t) { return c.on(422); }),
    span(10270, 10272, [](const PassLookup& c, int32_t) { return c.on(422); }),
    span(10255, 10257, [](const PassLookup& c, int32_t) { return c.on(422); }),
    span(424, 430, [](const PassLookup& c, int32_t) { return c.on(422); }),
    span(450, 454, [](const PassLookup& c, int32_t) { return c.on(422); }),
    one(3951, [](const PassLookup& c, int32_t) { return c.on(422); }),
    one(10426, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10608, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10517, [](const PassLookup& c, int32_t) { return c.enabled(8); }),
    one(2151, [](const PassLookup& c, int32_t) { return c.enabled(8) && fm_stereo_output(c); }),
    span(2152, 2153, [](const PassLookup& c, int32_t) { return c.on(2151); }),
    one(2158, [](const PassLookup& c, int32_t) { return c.on(2151); }),
    one(2160, [](const PassLookup& c, int32_t) { return c.on(2151); }),
    one(2169, [](const PassLookup& c, int32_t) { return c.on(2151); }),
    one(2170, [](const PassLookup& c, int32_t) { return c.on(2169); }),
    one(2156, [](const PassLookup& c, int32_t) { return c.on(2153); }),
    one(3822, [](const PassLookup& c, int32_t) { return c.on(539) && c.on(2151); }),
    one(3823, [](const PassLookup& c, int32_t) { return c.on(3822); }),
    one(3825, [](const PassLookup& c, int32_t) { return c.on(3822) && !c.on(434); }),
    one(2161, [](const PassLookup& c, int32_t) { return c.on(2151) && !c.on(3822); }),
    one(2154, [](const PassLookup& c, int32_t) { return c.on(2151) && !c.on(434); }),
    one(2155, [](const PassLookup& c, int32_t) { return c.on(2154); }),
    one(11033, [](const PassLookup& c, int32_t) { return c.on(2151) && !c.on(2153); }),
    one(4014, [](const PassLookup& c, int32_t) { return c.on(2151) && !c.on(2153); }),
    one(4015, [](const PassLookup& c, int32_t) { return c.on(4014); }),
    one(4017, [](const PassLookup& c, int32_t) { return c.on(4014); }),
    one(4001, [](const PassLookup& c, int32_t) { return c.on(109) && c.on(539); }),
    span(4002, 4004, [](const PassLookup& c, int32_t) { return c.on(4001); }),
    // AM transmitter and DC offset.
    one(10524, [](const PassLookup& c, int32_t) { return c.enabled(2171); }),
    one(10644, [](const PassLookup& c, int32_t) { return c.enabled(2171); }),
    one(2787, [](const PassLookup& c, int32_t) { return !c.on(109); }),
    one(2862, [](const PassLookup& c, int32_t) { return c.on(2787); }),
    one(2788, [](const PassLookup& c, int32_t) { return c.on(2787); }),
    one(2791, [](const PassLookup& c, int32_t) { return c.on(2787); }),
    one(10645, [](const PassLookup& c, int32_t) { return c.enabled(2787); }),
    one(10662, [](const PassLookup& c, int32_t) { return c.enabled(2787); }),
    one(2863, [](const PassLookup& c, int32_t) { return c.on(2862); }),
    one(2789, [](const PassLookup& c, int32_t) { return c.on(2788); }),
    one(2792, [](const PassLookup& c, int32_t) { return c.on(2787) && !c.on(2791); }),
    one(2171, [](const PassLookup& c, int32_t) { return !c.on(2151) && (c.on(2787) || (c.on(109) && c.raw(2790))); }),
    span(2172, 2173, [](const PassLookup& c, int32_t) { return c.on(2171); }),
    one(2786, [](const PassLookup& c, int32_t) { return c.on(2171); }),
    one(2790, [](const PassLookup& c, int32_t) { return c.on(109) && c.raw(2171); }),
    one(10129, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(262, [](const PassLookup& c, int32_t) { return c.on(539); }),
};

// ---- repair and dynamics list -----------------------------------------------------

bool pnr_analysis_ready(const PassLookup& c) {
  const PnrSettings& pnr = c.engine().settings.pnr;
  return c.on(2868) && pnr.profile_loaded[0] != 0 && pnr.profiles[0].flag != 0 && pnr.collect_data == 0;
}

// Razediz Uvazaduv 2: band b (1..9) takes part while the stage is on and
// the band count reaches it.
bool band_active(const PassLookup& c, int32_t b) { return c.on(2176) && c.integer(2178) > b - 1; }

// Columns of the band table: the hidden count 10569, at most 9.
bool column_shown(const PassLookup& c, int32_t b) {
  const int64_t count = c.integer(10569);
  const int32_t m = count > 9 ? 9 : static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(count)));
  return c.on(2176) && b - 1 < m;
}

constexpr EnableRule kRepairAndDynamicsRules[] = {
    // Overview block at the head of the list.
    one(10985, [](const PassLookup& c, int32_t) { return c.on(351); }),
    one(10987, [](const PassLookup& c, int32_t) { return c.on(351); }),
    span(10983, 10984, [](const PassLookup& c, int32_t) { return c.on(3961); }),
    // PNR.
    span(2869, 2871, [](const PassLookup& c, int32_t) { return pnr_analysis_ready(c); }),
    span(2873, 2874, [](const PassLookup& c, int32_t) { return pnr_analysis_ready(c); }),
    one(2879, [](const PassLookup& c, int32_t) { return pnr_analysis_ready(c); }),
    span(2875, 2877, [](const PassLookup& c, int32_t) { return c.on(2868); }),
    one(10703, [](const PassLookup& c, int32_t) { return c.engine().settings.pnr.profile_loaded[0] != 0; }),
    // Declipper.
    one(10149, [](const PassLookup& c, int32_t) { return c.enabled(351); }),
    span(10150, 10156, [](const PassLookup& c, int32_t) { return c.enabled(351); }),
    one(10262, [](const PassLookup& c, int32_t) { return c.on(351); }),
    one(356, [](const PassLookup& c, int32_t) { return c.on(351); }),
    one(1546, [](const PassLookup& c, int32_t) { return c.on(351); }),
    one(367, [](const PassLookup& c, int32_t) { return c.on(351); }),
    span(354, 355, [](const PassLookup& c, int32_t) { return c.on(351); }),
    span(357, 362, [](const PassLookup& c, int32_t) { return c.on(351); }),
    span(364, 365, [](const PassLookup& c, int32_t) { return c.on(351); }),
    span(370, 371, [](const PassLookup& c, int32_t) { return c.on(351); }),
    span(373, 374, [](const PassLookup& c, int32_t) { return c.on(351); }),
    span(376, 377, [](const PassLookup& c, int32_t) { return c.on(351); }),
    span(380, 387, [](const PassLookup& c, int32_t) { return c.on(351); }),
    one(10157, [](const PassLookup& c, int32_t) { return c.on(351); }),
    span(10159, 10163, [](const PassLookup& c, int32_t) { return c.on(351); }),
    span(10392, 10405, [](const PassLookup& c, int32_t) { return c.on(351); }),
    one(353, [](const PassLookup& c, int32_t) { return c.on(1546); }),
    one(352, [](const PassLookup& c, int32_t) { return c.on(1546) && c.integer(353) > 0; }),
    one(363, [](const PassLookup& c, int32_t) { return c.on(367); }),
    one(366, [](const PassLookup& c, int32_t) { return c.on(367); }),
    span(368, 369, [](const PassLookup& c, int32_t) { return c.on(367); }),
    one(375, [](const PassLookup& c, int32_t) { return c.on(367); }),
    one(10407, [](const PassLookup& c, int32_t) { return c.enabled(367); }),
    one(372, [](const PassLookup& c, int32_t) { return c.on(351) && c.choice(371) == 4; }),
    // Dequantizer.
    one(10765, [](const PassLookup& c, int32_t) { return c.enabled(3030); }),
    one(10766, [](const PassLookup& c, int32_t) { return c.enabled(351); }),
    span(3031, 3035, [](const PassLookup& c, int32_t) { return c.on(3030); }),
    one(3802, [](const PassLookup& c, int32_t) { return c.on(3030); }),
    // Delossifier and spectral hole filler.
    one(3960, [](const PassLookup& c, int32_t) { return c.on(2782) && c.choice(263) >= 12; }),
    span(2783, 2785, [](const PassLookup& c, int32_t) { return c.on(3960); }),
    one(3961, [](const PassLookup& c, int32_t) { return c.on(2782); }),
    one(3962, [](const PassLookup& c, int32_t) { return c.on(3961); }),
    span(3970, 3972, [](const PassLookup& c, int32_t) { return c.on(3961); }),
    one(4000, [](const PassLookup& c, int32_t) { return c.on(3961); }),
    one(3980, [](const PassLookup& c, int32_t) { return c.on(3961); }),
    one(3974, [](const PassLookup& c, int32_t) { return c.on(3961); }),
    span(10909, 10910, [](const PassLookup& c, int32_t) { return c.on(3961); }),
    one(11027, [](const PassLookup& c, int32_t) { return c.on(4000); }),
    one(3975, [](const PassLookup& c, int32_t) { return c.on(3974); }),
    one(3976, [](const PassLookup& c, int32_t) { return c.on(3975) && !c.on(3977); }),
    one(3977, [](const PassLookup& c, int32_t) { return c.on(3975); }),
    one(3973, [](const PassLookup& c, int32_t) { return c.on(3961) && !c.on(3974); }),
    // Noise gate and FM hiss.
    span(12, 13, [](const PassLookup& c, int32_t) { return c.on(11); }),
    span(218, 224, [](const PassLookup& c, int32_t) { return c.on(11); }),
    span(10083, 10084, [](const PassLookup& c, int32_t) { return c.on(11); }),
    span(10333, 10339, [](const PassLookup& c, int32_t) { return c.on(11); }),
    span(10085, 10086, [](const PassLookup& c, int32_t) { return c.on(313); }),
    one(10322, [](const PassLookup& c, int32_t) { return c.on(313); }),
    span(314, 319, [](const PassLookup& c, int32_t) { return c.on(313); }),
    // Overview labels after the common gains.
    one(10989, [](const PassLookup& c, int32_t) { return c.enabled(257); }),
    one(10990, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    one(11000, [](const PassLookup& c, int32_t) { return c.enabled(98); }),
    one(11001, [](const PassLookup& c, int32_t) { return c.enabled(244); }),
    one(11002, [](const PassLookup& c, int32_t) { return c.enabled(549); }),
    // Razediz Uvazaduv 2.
    one(2177, [](const PassLookup& c, int32_t) { return c.on(2176); }),
    one(2517, [](const PassLookup& c, int32_t) { return c.on(2176); }),
    span(2178, 2179, [](const PassLookup& c, int32_t) { return c.on(2176); }),
    one(2758, [](const PassLookup& c, int32_t) { return c.on(2176); }),
    span(2180, 2181, [](const PassLookup& c, int32_t) { return c.on(2176) && c.value(2179) > 0.0f; }),
    one(2182, [](const PassLookup& c, int32_t) { return c.on(2176) && !c.on(2758); }),
    one(2769, [](const PassLookup& c, int32_t) { return c.on(2758); }),
    one(10569, never),
    span(10865, 10873, [](const PassLookup& c, int32_t id) { return band_active(c, id - 10864); }),
    span(2194, 2202, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2193); }),
    span(2264, 2272, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2263); }),
    span(2274, 2282, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2273); }),
    span(2434, 2442, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2433); }),
    span(2404, 2412, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2403); }),
    span(2414, 2422, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2413); }),
    span(2424, 2432, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2423); }),
    span(2314, 2322, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2313); }),
    span(2364, 2372, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2363); }),
    span(2374, 2382, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2373); }),
    span(2234, 2242, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2233); }),
    span(2244, 2252, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2243); }),
    span(2254, 2262, [](const PassLookup& c, int32_t id) { return band_active(c, id - 2253); }),
    span(2324, 2332, [](const PassLookup& c, int32_t id) { return c.on(id - 2323 + 2313); }),
    span(2334, 2342, [](const PassLookup& c, int32_t id) { return c.on(id - 2333 + 2313); }),
    span(2344, 2352, [](const PassLookup& c, int32_t id) { return c.on(id - 2343 + 2313); }),
    span(2354, 2362, [](const PassLookup& c, int32_t id) { return c.on(id - 2353 + 2313); }),
    span(2444, 2452, [](const PassLookup& c, int32_t id) { return c.on(id - 2443 + 2313); }),
    span(2621, 2629,
         [](const PassLookup& c, int32_t id) { return band_active(c, id - 2620) && c.choice(id - 2620 + 2243) > 0; }),
    span(2631, 2639,
         [](const PassLookup& c, int32_t id) { return band_active(c, id - 2630) && c.choice(id - 2630 + 2243) == 0; }),
    span(2641, 2649,
         [](const PassLookup& c, int32_t id) { return band_active(c, id - 2640) && c.choice(id - 2640 + 2243) == 0; }),
    span(2651, 2659,
         [](const PassLookup& c, int32_t id) { return band_active(c, id - 2650) && c.choice(id - 2650 + 2243) == 0; }),
    span(10564, 10566, [](const PassLookup& c, int32_t) { return c.enabled(2176); }),
    one(10568, [](const PassLookup& c, int32_t) { return c.enabled(2176); }),
    one(10627, [](const PassLookup& c, int32_t) { return c.enabled(2176); }),
    span(2204, 2212, [](const PassLookup& c, int32_t id) { return column_shown(c, id - 2203); }),
    span(2215, 2222, [](const PassLookup& c, int32_t id) { return column_shown(c, id - 2213); }),
    span(2224, 2231, [](const PassLookup& c, int32_t id) {
      const int32_t b = id - 2223;
      return column_shown(c, b) && b < c.integer(2178);
    }),
    span(2759, 2767, [](const PassLookup& c, int32_t id) { return column_shown(c, id - 2758) && c.on(2758); }),
    // Phase rotator and phase equaliser.
    span(10108, 10110, [](const PassLookup& c, int32_t) { return c.enabled(257); }),
    one(2455, [](const PassLookup& c, int32_t) { return c.on(257) && c.choice(263) >= 11; }),
    span(258, 261, [](const PassLookup& c, int32_t) { return c.on(257); }),
    one(10266, [](const PassLookup& c, int32_t) { return c.on(257); }),
    one(10253, [](const PassLookup& c, int32_t) { return c.on(257); }),
    span(332, 333, [](const PassLookup& c, int32_t) { return c.on(257) && c.choice(263) <= 10; }),
    span(3016, 3018, [](const PassLookup& c, int32_t) { return c.on(1894); }),
    one(1895, [](const PassLookup& c, int32_t) { return c.on(1894); }),
    // Pre compressor.
    one(10134, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    one(10058, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    one(10135, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    one(10136, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    one(10486, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    one(10634, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    one(10640, [](const PassLookup& c, int32_t) { return c.enabled(25); }),
    one(26, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(27, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(4005, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(2608, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(330, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(274, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(432, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(433, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(444, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(276, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(337, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(350, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(338, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(254, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(256, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(2593, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(2594, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(1547, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(2728, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(2748, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(10613, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(10059, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(10060, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(10137, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(10138, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(10139, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(10140, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(10610, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(10061, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(10062, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(10141, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(10035, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(340, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(1260, [](const PassLookup& c, int32_t) { return c.on(25); }),
    one(4006, [](const PassLookup& c, int32_t) { return c.on(25) && c.value(4005) < 999.0f; }),
    one(2609, [](const PassLookup& c, int32_t) { return c.on(2608); }),
    one(2610, [](const PassLookup& c, int32_t) { return c.on(2608); }),
    one(2611, [](const PassLookup& c, int32_t) { return c.on(2608); }),
    one(10635, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    one(10641, [](const PassLookup& c, int32_t) { return c.on(2748); }),
    one(29, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 1; }),
    one(31, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 1; }),
    one(10036, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 2; }),
    one(255, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 2; }),
    one(270, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 2; }),
    one(291, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 2; }),
    one(10037, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 3; }),
    one(30, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 3; }),
    one(32, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 3; }),
    one(378, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 3; }),
    one(271, [](const PassLookup& c, int32_t) { return c.on(25) && c.integer(254) >= 3; }),
    one(10038, [](const PassLookup& c, int32_t) { return c.on(25) && c.value(274) > 0.0f; }),
    one(431, [](const PassLookup& c, int32_t) { return c.on(25) && c.on(422) && !c.on(2608); }),
    one(277, [](const PassLookup& c, int32_t) { return c.on(25) && !c.on(2608); }),
    one(339, [](const PassLookup& c, int32_t) { return c.on(25) && !c.on(2608); }),
    one(1548, [](const PassLookup& c, int32_t) { return c.on(1547); }),
    one(2745, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    one(2747, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    one(2731, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    one(2729, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    one(2730, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    one(2754, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    one(2732, [](const PassLookup& c, int32_t) { return c.on(2728); }),
    one(2749, [](const PassLookup& c, int32_t) { return c.on(2748); }),
    one(2750, [](const PassLookup& c, int32_t) { return c.on(2748); }),
    one(2751, [](const PassLookup& c, int32_t) { return c.on(2748); }),
    one(2752, [](const PassLookup& c, int32_t) { return c.on(2748); }),
    one(2753, [](const PassLookup& c, int32_t) { return c.on(2748); }),
    one(10142, [](const PassLookup& c, int32_t) { return c.on(340); }),
    one(10143, [](const PassLookup& c, int32_t) { return c.on(340); }),
    one(10278, [](const PassLookup& c, int32_t) { return c.on(340); }),
    one(341, [](const PassLookup& c, int32_t) { return c.on(340); }),
    one(342, [](const PassLookup& c, int32_t) { return c.on(340); }),
    one(343, [](const PassLookup& c, int32_t) { return c.on(340); }),
    one(344, [](const PassLookup& c, int32_t) { return c.on(340); }),
    // Post AGC compressor.
    one(10454, [](const PassLookup& c, int32_t) { return c.enabled(1260); }),
    one(1261, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(3709, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1885, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1262, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1267, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1265, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(3710, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(3786, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(3711, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(2456, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(2733, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1268, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(2505, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(2701, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1264, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(3716, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(3787, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(3717, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(3720, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1533, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(2457, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(2493, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(2716, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(3722, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1532, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(3723, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1270, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1271, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1531, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1263, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1269, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(3724, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(3725, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1877, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1808, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1272, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1273, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(1274, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(10455, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(10844, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(10845, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(10846, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(10847, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(10848, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(10490, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(10457, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(10624, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(10458, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(10456, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(10849, [](const PassLookup& c, int32_t) { return c.on(1260); }),
    one(3712, [](const PassLookup& c, int32_t) { return c.on(1260) && c.value(3710) <= 49.0f; }),
    one(3713, [](const PassLookup& c, int32_t) { return c.enabled(3712); }),
    one(3714, [](const PassLookup& c, int32_t) { return c.on(1260) && c.value(1268) < 2000000.0f; }),
    one(3715, [](const PassLookup& c, int32_t) { return c.on(1260) && c.value(1268) < 2000000.0f; }),
    one(3718, [](const PassLookup& c, int32_t) { return c.on(1260) && c.value(3716) <= 49.0f; }),
    one(3719, [](const PassLookup& c, int32_t) { return c.enabled(3718); }),
    one(3721, [](const PassLookup& c, int32_t) { return c.on(1260) && (c.value(3722) >= 1.0f || c.value(1266) >= 1.0f); }),
    one(1266, [](const PassLookup& c, int32_t) { return c.on(1260) && (c.choice(3709) == 1 || c.value(3722) < c.value(1266)); }),
    one(1809, [](const PassLookup& c, int32_t) { return c.on(1808); }),
    one(1854, [](const PassLookup& c, int32_t) { return c.on(1808); }),
    one(1850, [](const PassLookup& c, int32_t) { return c.on(1808); }),
    one(1851, [](const PassLookup& c, int32_t) { return c.on(1808); }),
    one(2613, [](const PassLookup& c, int32_t) { return c.on(1260) && c.choice(1532) > 0; }),
    one(2614, [](const PassLookup& c, int32_t) { return c.on(1260) && c.choice(1532) == 0; }),
    one(2615, [](const PassLookup& c, int32_t) { return c.on(1260) && c.choice(1532) == 0; }),
    one(2616, [](const PassLookup& c, int32_t) { return c.on(1260) && c.choice(1532) == 0; }),
    one(1275, [](const PassLookup& c, int32_t) { return c.on(1274); }),
    // Stereo, stereo delay, channel delay and equaliser.
    one(17, [](const PassLookup& c, int32_t) { return c.on(225); }),
    one(18, [](const PassLookup& c, int32_t) { return c.on(225); }),
    one(10254, [](const PassLookup& c, int32_t) { return c.on(225); }),
    one(242, [](const PassLookup& c, int32_t) { return c.on(227); }),
    one(231, [](const PassLookup& c, int32_t) { return c.on(227); }),
    one(228, [](const PassLookup& c, int32_t) { return c.on(227); }),
    one(229, [](const PassLookup& c, int32_t) { return c.on(227); }),
    one(230, [](const PassLookup& c, int32_t) { return c.on(227); }),
    one(10273, [](const PassLookup& c, int32_t) { return c.on(227); }),
    one(10650, [](const PassLookup& c, int32_t) { return c.on(227); }),
    one(10651, [](const PassLookup& c, int32_t) { return c.on(227); }),
    one(15, [](const PassLookup& c, int32_t) { return c.on(226); }),
    one(16, [](const PassLookup& c, int32_t) { return c.on(226); }),
    one(23, [](const PassLookup& c, int32_t) { return c.on(226); }),
    one(19, [](const PassLookup& c, int32_t) { return c.on(226); }),
    one(22, [](const PassLookup& c, int32_t) { return c.on(226); }),
    one(21, [](const PassLookup& c, int32_t) { return c.on(226); }),
    one(20, [](const PassLookup& c, int32_t) { return c.on(226); }),
    one(24, [](const PassLookup& c, int32_t) { return c.on(226); }),
    one(10274, [](const PassLookup& c, int32_t) { return c.on(226); }),
    one(10652, [](const PassLookup& c, int32_t) { return c.on(226); }),
    one(10653, [](const PassLookup& c, int32_t) { return c.on(226); }),
    one(10275, [](const PassLookup& c, int32_t) { return c.on(226); }),
    one(10654, [](const PassLookup& c, int32_t) { return c.on(226); }),
    one(10655, [](const PassLookup& c, int32_t) { return c.on(226); }),
    span(2801, 2812, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    span(2815, 2817, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    span(2820, 2826, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    one(2828, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    one(2831, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    one(2832, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    one(10673, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    one(10674, [](const PassLookup& c, int32_t) { return c.on(2800); }),
    one(2813, [](const PassLookup& c, int32_t) { return c.on(2800) && c.choice(263) >= 9; }),
    one(2814, [](const PassLookup& c, int32_t) { return c.on(2800) && c.choice(263) >= 9; }),
    one(97, [](const PassLookup& c, int32_t) { return c.on(543); }),
    one(1004, [](const PassLookup& c, int32_t) { return c.on(1003); }),
};

// ---- bass, multiband and limiter list ------------------------------------------------

// Band j (0..8) of the third multiband compressor exists.
bool multiband3_band(const PassLookup& c, int32_t j) { return c.on(828) && c.integer(829) > j; }


// Multiband Compressor 3: the shown count (10483, at most 9); column j shown;
// row j of the coupling matrix set by hand.
int32_t multiband3_shown(const PassLookup& c) {
  const int64_t count = c.integer(10483);
  return count > 9 ? 9 : static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(count)));
}
bool multiband3_column(const PassLookup& c, int32_t j) { return c.on(828) && j < multiband3_shown(c); }
bool multiband3_row_manual(const PassLookup& c, int32_t j) { return multiband3_column(c, j) && !c.on(2981 + j); }

// An FM or AM transmitter is on; the clipper or the final peak remover is on.
bool transmitter_on(const PassLookup& c) { return c.on(109) || c.on(2787); }
bool loud_clipping(const PassLookup& c) { return c.on(539) || c.on(10); }

// Multiband 2: band j (0..8) exists; the shown count (10805, at most 9);
// column j shown; row j of the coupling matrix set by hand.
bool multiband5_band(const PassLookup& c, int32_t j) { return c.on(3182) && c.integer(3193) > j; }
int32_t multiband5_shown(const PassLookup& c) {
  const int64_t count = c.integer(10805);
  return count > 9 ? 9 : static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(count)));
}
bool multiband5_column(const PassLookup& c, int32_t j) { return c.on(3182) && j < multiband5_shown(c); }
bool multiband5_row_manual(const PassLookup& c, int32_t j) { return multiband5_column(c, j) && !c.on(3567 + j); }

constexpr EnableRule kBassMultibandLimiterRules[] = {
    // Duro Zizi.
    one(10881, always),
    one(3915, always),
    one(10886, always),
    one(10895, always),
    one(10882, always),
    one(10883, always),
    one(10884, always),
    one(10885, always),
    one(3940, [](const PassLookup& c, int32_t) { return c.on(3915); }),
    one(3916, [](const PassLookup& c, int32_t) { return c.on(3915); }),
    one(3926, [](const PassLookup& c, int32_t) { return c.on(3915); }),
    one(3917, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    one(3918, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    one(3920, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    one(3922, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    one(3921, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    one(3919, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    one(3923, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    one(3924, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    one(3925, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    one(10890, [](const PassLookup& c, int32_t) { return c.on(3916); }),
    one(3927, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    one(3928, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    one(3930, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    one(3932, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    one(3931, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    one(3929, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    one(3933, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    one(3934, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    one(3935, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    one(10891, [](const PassLookup& c, int32_t) { return c.on(3926); }),
    // Multiband Compressor 3, main controls.
    one(10462, always),
    one(828, always),
    one(10502, always),
    one(10495, always),
    one(10498, always),
    one(10499, always),
    one(1893, always),
    one(10497, always),
    one(10496, always),
    one(10850, always),
    one(10494, always),
    one(10724, always),
    one(10500, always),
    one(3181, [](const PassLookup& c, int32_t) { return c.on(828); }),
    one(1890, [](const PassLookup& c, int32_t) { return c.on(828); }),
    one(1891, [](const PassLookup& c, int32_t) { return c.on(828); }),
    one(830, [](const PassLookup& c, int32_t) { return c.on(828); }),
    one(831, [](const PassLookup& c, int32_t) { return c.on(828); }),
    one(1804, [](const PassLookup& c, int32_t) { return c.on(828); }),
    one(1805, [](const PassLookup& c, int32_t) { return c.on(828); }),
    one(1882, [](const PassLookup& c, int32_t) { return c.on(828); }),
    one(829, [](const PassLookup& c, int32_t) { return c.on(828); }),
    one(1866, [](const PassLookup& c, int32_t) { return c.on(828); }),
    one(2770, [](const PassLookup& c, int32_t) { return c.on(828); }),
    one(3791, [](const PassLookup& c, int32_t) { return c.on(828); }),
    one(1879, [](const PassLookup& c, int32_t) { return c.on(828); }),
    one(3019, [](const PassLookup& c, int32_t) { return c.on(828); }),
    one(2480, [](const PassLookup& c, int32_t) { return c.on(828) && !c.on(2770); }),
    one(2781, [](const PassLookup& c, int32_t) { return c.on(2770); }),
    one(3811, [](const PassLookup& c, int32_t) { return c.enabled(2480) && c.value(2480) > 0.0f; }),
    one(3790, [](const PassLookup& c, int32_t) { return c.on(828) && (c.value(3791) >= 1.0f || c.value(3792) >= 1.0f); }),
    one(3792, [](const PassLookup& c, int32_t) { return c.on(828) && c.value(3791) < c.value(3792); }),
    one(3015, [](const PassLookup& c, int32_t) { return c.on(828) && c.value(1879) > 0.0f; }),
    one(1880, [](const PassLookup& c, int32_t) { return c.on(828) && c.value(1879) > 0.0f; }),
    one(1881, [](const PassLookup& c, int32_t) { return c.on(828) && c.value(1879) > 0.0f; }),
    one(3011, [](const PassLookup& c, int32_t) { return c.on(828) && c.integer(829) > 1; }),
    one(3014, [](const PassLookup& c, int32_t) { return c.on(828) && c.integer(829) > 1; }),
    one(3012, [](const PassLookup& c, int32_t) { return c.on(828) && c.integer(829) > 3; }),
    one(3013, [](const PassLookup& c, int32_t) { return c.on(828) && c.integer(829) > 3; }),
    one(10483, never),
    span(10464, 10472, [](const PassLookup& c, int32_t id) { return multiband3_band(c, id - 10464); }),
    span(1535, 1543, [](const PassLookup& c, int32_t id) { return multiband3_band(c, id - 1535); }),
    one(10908, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    // Old multiband compressor.
    one(10090, always),
    one(33, [](const PassLookup& c, int32_t) { return !c.on(828); }),
    one(34, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(91, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(90, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(85, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(290, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(10095, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(405, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(10096, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(406, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(10097, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(334, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(10098, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(87, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(10099, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(88, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(89, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(10100, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(93, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(10092, [](const PassLookup& c, int32_t) { return c.on(33); }),
    one(10093, [](const PassLookup& c, int32_t) { return c.enabled(33); }),
    one(10094, [](const PassLookup& c, int32_t) { return c.enabled(33); }),
    one(10091, [](const PassLookup& c, int32_t) { return c.enabled(33); }),
    one(92, [](const PassLookup& c, int32_t) { return c.on(91); }),
    one(455, [](const PassLookup& c, int32_t) { return c.on(33) && c.value(405) > 0.0f; }),
    one(456, [](const PassLookup& c, int32_t) { return c.on(33) && c.value(405) > 0.0f; }),
    one(331, [](const PassLookup& c, int32_t) { return c.on(334); }),
    one(94, [](const PassLookup& c, int32_t) { return c.on(33) && c.value(93) < 1.0f; }),
    one(95, [](const PassLookup& c, int32_t) { return c.on(33) && c.value(93) < 1.0f; }),
    span(320, 329, [](const PassLookup& c, int32_t) { return c.on(33); }),
    span(75, 84, [](const PassLookup& c, int32_t) { return c.on(91); }),
    span(35, 64, [](const PassLookup& c, int32_t) { return c.on(33); }),
    span(65, 74, [](const PassLookup& c, int32_t) { return c.on(90); }),
    span(10024, 10033, [](const PassLookup& c, int32_t) { return c.on(33); }),
    // Multiband Compressor 3, per-band sections.
    one(10463, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10488, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10637, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10491, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10774, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10776, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10840, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10778, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10829, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10780, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10475, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10876, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10705, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10485, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10625, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10476, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    one(10477, [](const PassLookup& c, int32_t) { return c.enabled(828); }),
    span(903, 911, [](const PassLookup& c, int32_t id) { const int32_t j = id - 903; return multiband3_band(c, j); }),
    span(913, 921, [](const PassLookup& c, int32_t id) { const int32_t j = id - 913; return multiband3_band(c, j); }),
    span(923, 931, [](const PassLookup& c, int32_t id) { const int32_t j = id - 923; return multiband3_band(c, j); }),
    span(933, 941, [](const PassLookup& c, int32_t id) { const int32_t j = id - 933; return multiband3_band(c, j); }),
    span(893, 901, [](const PassLookup& c, int32_t id) { const int32_t j = id - 893; return multiband3_band(c, j); }),
    span(943, 951, [](const PassLookup& c, int32_t id) { const int32_t j = id - 943; return multiband3_band(c, j); }),
    span(963, 971, [](const PassLookup& c, int32_t id) { const int32_t j = id - 963; return multiband3_band(c, j); }),
    span(2703, 2711, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2703; return multiband3_band(c, j); }),
    span(863, 871, [](const PassLookup& c, int32_t id) { const int32_t j = id - 863; return multiband3_band(c, j); }),
    span(2460, 2468, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2460; return multiband3_band(c, j); }),
    span(2470, 2478, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2470; return multiband3_band(c, j); }),
    span(2495, 2503, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2495; return multiband3_band(c, j); }),
    span(2718, 2726, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2718; return multiband3_band(c, j); }),
    span(2735, 2743, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2735; return multiband3_band(c, j); }),
    span(1810, 1818, [](const PassLookup& c, int32_t id) { const int32_t j = id - 1810; return multiband3_band(c, j); }),
    span(3041, 3049, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3041; return multiband3_band(c, j); }),
    span(3746, 3754, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3746; return multiband3_band(c, j); }),
    span(3051, 3059, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3051; return multiband3_band(c, j); }),
    span(3081, 3089, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3081; return multiband3_band(c, j); }),
    span(3756, 3764, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3756; return multiband3_band(c, j); }),
    span(3091, 3099, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3091; return multiband3_band(c, j); }),
    span(3121, 3129, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3121; return multiband3_band(c, j); }),
    span(3627, 3635, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3627; return multiband3_band(c, j); }),
    span(3637, 3645, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3637; return multiband3_band(c, j); }),
    span(3726, 3734, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3726; return multiband3_band(c, j); }),
    span(3151, 3159, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3151; return multiband3_band(c, j); }),
    span(3131, 3139, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3131; return multiband3_band(c, j); }),
    span(3171, 3179, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3171; return multiband3_band(c, j); }),
    span(3161, 3169, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3161; return multiband3_band(c, j); }),
    span(853, 861, [](const PassLookup& c, int32_t id) { const int32_t j = id - 853; return multiband3_band(c, j); }),
    span(873, 881, [](const PassLookup& c, int32_t id) { const int32_t j = id - 873; return multiband3_band(c, j); }),
    span(883, 891, [](const PassLookup& c, int32_t id) { const int32_t j = id - 883; return multiband3_band(c, j); }),
    span(1867, 1875, [](const PassLookup& c, int32_t id) { const int32_t j = id - 1867; return multiband3_band(c, j); }),
    span(2507, 2515, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2507; return multiband3_band(c, j); }),
    span(953, 961, [](const PassLookup& c, int32_t id) { const int32_t j = id - 953; return multiband3_band(c, j) && (c.choice(3181) == 1 || c.value(3637 + j) < c.value(953 + j)); }),
    span(3647, 3655, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3647; return multiband3_band(c, j) && c.value(963 + j) < 2000000.0f; }),
    span(3597, 3605, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3597; return multiband3_band(c, j) && c.value(963 + j) < 2000000.0f; }),
    span(1820, 1828, [](const PassLookup& c, int32_t id) { const int32_t j = id - 1820; return c.on(1810 + j); }),
    span(1830, 1838, [](const PassLookup& c, int32_t id) { const int32_t j = id - 1830; return c.on(1810 + j); }),
    span(1840, 1848, [](const PassLookup& c, int32_t id) { const int32_t j = id - 1840; return c.on(1810 + j); }),
    span(1856, 1864, [](const PassLookup& c, int32_t id) { const int32_t j = id - 1856; return c.on(1810 + j); }),
    span(3061, 3069, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3061; return multiband3_band(c, j) && c.value(3041 + j) <= 49.0f; }),
    span(3071, 3079, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3071; return c.enabled(3061 + j); }),
    span(3101, 3109, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3101; return multiband3_band(c, j) && c.value(3081 + j) <= 49.0f; }),
    span(3111, 3119, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3111; return c.enabled(3101 + j); }),
    span(984, 991, [](const PassLookup& c, int32_t id) { const int32_t j = id - 983; return multiband3_column(c, j); }),
    span(993, 1000, [](const PassLookup& c, int32_t id) { const int32_t j = id - 993; return multiband3_column(c, j) && j < c.integer(829) - 1; }),
    span(2771, 2779, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2771; return multiband3_column(c, j) && c.on(2770); }),
    one(3848, [](const PassLookup& c, int32_t) { return multiband3_column(c, 0); }),
    one(3849, [](const PassLookup& c, int32_t) { return c.on(3848); }),
    span(3850, 3858, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3850; return multiband3_column(c, j) && c.on(3848); }),
    span(3860, 3868, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3860; return multiband3_column(c, j) && c.on(3848); }),
    span(3870, 3878, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3870; return multiband3_column(c, j) && c.on(3848); }),
    // Row j of the coupling matrix, one column per item.
    span(2881, 2889, [](const PassLookup& c, int32_t id) {
      return multiband3_row_manual(c, 0) && id - 2881 < multiband3_shown(c);
    }),
    span(2891, 2899, [](const PassLookup& c, int32_t id) {
      return multiband3_row_manual(c, 1) && id - 2891 < multiband3_shown(c);
    }),
    span(2901, 2909, [](const PassLookup& c, int32_t id) {
      return multiband3_row_manual(c, 2) && id - 2901 < multiband3_shown(c);
    }),
    span(2911, 2919, [](const PassLookup& c, int32_t id) {
      return multiband3_row_manual(c, 3) && id - 2911 < multiband3_shown(c);
    }),
    span(2921, 2929, [](const PassLookup& c, int32_t id) {
      return multiband3_row_manual(c, 4) && id - 2921 < multiband3_shown(c);
    }),
    span(2931, 2939, [](const PassLookup& c, int32_t id) {
      return multiband3_row_manual(c, 5) && id - 2931 < multiband3_shown(c);
    }),
    span(2941, 2949, [](const PassLookup& c, int32_t id) {
      return multiband3_row_manual(c, 6) && id - 2941 < multiband3_shown(c);
    }),
    span(2951, 2959, [](const PassLookup& c, int32_t id) {
      return multiband3_row_manual(c, 7) && id - 2951 < multiband3_shown(c);
    }),
    span(2961, 2969, [](const PassLookup& c, int32_t id) {
      return multiband3_row_manual(c, 8) && id - 2961 < multiband3_shown(c);
    }),
    span(2981, 2989, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2981; return multiband3_column(c, j); }),
    span(2991, 2999, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2991; return multiband3_row_manual(c, j); }),
    span(2661, 2669, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2661; return multiband3_band(c, j) && c.choice(873 + j) > 0; }),
    span(2671, 2679, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2671; return multiband3_band(c, j) && c.choice(873 + j) == 0; }),
    span(2681, 2689, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2681; return multiband3_band(c, j) && c.choice(873 + j) == 0; }),
    span(2691, 2699, [](const PassLookup& c, int32_t id) { const int32_t j = id - 2691; return multiband3_band(c, j) && c.choice(873 + j) == 0; }),
    // Multiband 2 (section "Multiband Compressor 5").
    one(10782, always),
    one(3182, always),
    one(3943, always),
    one(10783, always),
    one(10784, always),
    one(3189, always),
    one(3190, always),
    one(3191, always),
    one(3192, always),
    one(10785, always),
    one(10851, always),
    one(10786, always),
    one(10787, always),
    one(10788, always),
    one(3183, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    one(3184, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    one(3185, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    one(3186, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    one(3187, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    one(3188, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    one(3193, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    one(3194, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    one(3195, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    one(3794, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    one(3198, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    one(3202, [](const PassLookup& c, int32_t) { return c.on(3182); }),
    one(3196, [](const PassLookup& c, int32_t) { return c.on(3182) && !c.on(3195); }),
    one(3197, [](const PassLookup& c, int32_t) { return c.on(3195); }),
    one(3812, [](const PassLookup& c, int32_t) { return c.enabled(3196) && c.value(3196) > 0.0f; }),
    one(3793, [](const PassLookup& c, int32_t) { return c.on(3182) && (c.value(3794) >= 1.0f || c.value(3795) >= 1.0f); }),
    one(3795, [](const PassLookup& c, int32_t) { return c.on(3182) && c.value(3794) < c.value(3795); }),
    one(3199, [](const PassLookup& c, int32_t) { return c.on(3182) && c.value(3198) > 0.0f; }),
    one(3200, [](const PassLookup& c, int32_t) { return c.on(3182) && c.value(3198) > 0.0f; }),
    one(3201, [](const PassLookup& c, int32_t) { return c.on(3182) && c.value(3198) > 0.0f; }),
    one(3203, [](const PassLookup& c, int32_t) { return c.on(3182) && c.integer(3193) > 1; }),
    one(3206, [](const PassLookup& c, int32_t) { return c.on(3182) && c.integer(3193) > 1; }),
    one(3204, [](const PassLookup& c, int32_t) { return c.on(3182) && c.integer(3193) > 3; }),
    one(3205, [](const PassLookup& c, int32_t) { return c.on(3182) && c.integer(3193) > 3; }),
    one(10805, never),
    one(10905, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    one(10790, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    one(10792, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    one(10842, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    one(10794, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    one(10832, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    one(10796, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    one(10798, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    one(10878, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    one(10802, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    one(10799, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    one(10800, [](const PassLookup& c, int32_t) { return c.enabled(3182); }),
    span(10806, 10814, [](const PassLookup& c, int32_t id) { const int32_t j = id - 10806; return multiband5_band(c, j); }),
    span(10816, 10824, [](const PassLookup& c, int32_t id) { const int32_t j = id - 10816; return multiband5_band(c, j); }),
    span(3207, 3215, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3207; return multiband5_band(c, j); }),
    span(3217, 3225, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3217; return multiband5_band(c, j); }),
    span(3227, 3235, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3227; return multiband5_band(c, j); }),
    span(3766, 3774, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3766; return multiband5_band(c, j); }),
    span(3237, 3245, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3237; return multiband5_band(c, j); }),
    span(3267, 3275, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3267; return multiband5_band(c, j); }),
    span(3277, 3285, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3277; return multiband5_band(c, j); }),
    span(3776, 3784, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3776; return multiband5_band(c, j); }),
    span(3287, 3295, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3287; return multiband5_band(c, j); }),
    span(3317, 3325, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3317; return multiband5_band(c, j); }),
    span(3657, 3665, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3657; return multiband5_band(c, j); }),
    span(3667, 3675, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3667; return multiband5_band(c, j); }),
    span(3736, 3744, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3736; return multiband5_band(c, j); }),
    span(3327, 3335, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3327; return multiband5_band(c, j); }),
    span(3337, 3345, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3337; return multiband5_band(c, j); }),
    span(3387, 3395, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3387; return multiband5_band(c, j); }),
    span(3617, 3625, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3617; return multiband5_band(c, j); }),
    span(3397, 3405, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3397; return multiband5_band(c, j); }),
    span(3407, 3415, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3407; return multiband5_band(c, j); }),
    span(3347, 3355, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3347; return multiband5_band(c, j); }),
    span(3357, 3365, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3357; return multiband5_band(c, j); }),
    span(3367, 3375, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3367; return multiband5_band(c, j); }),
    span(3377, 3385, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3377; return multiband5_band(c, j); }),
    span(3427, 3435, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3427; return multiband5_band(c, j); }),
    span(3417, 3425, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3417; return multiband5_band(c, j); }),
    span(3247, 3255, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3247; return multiband5_band(c, j) && c.value(3227 + j) <= 49.0f; }),
    span(3257, 3265, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3257; return c.enabled(3247 + j); }),
    span(3297, 3305, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3297; return multiband5_band(c, j) && c.value(3277 + j) <= 49.0f; }),
    span(3307, 3315, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3307; return c.enabled(3297 + j); }),
    span(3677, 3685, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3677; return multiband5_band(c, j) && c.value(3667 + j) < c.value(3677 + j); }),
    span(3607, 3615, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3607; return multiband5_band(c, j) && c.value(3617 + j) < 2000000.0f; }),
    span(3687, 3695, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3687; return multiband5_band(c, j) && c.value(3617 + j) < 2000000.0f; }),
    span(3438, 3445, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3437; return multiband5_column(c, j); }),
    span(3447, 3454, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3447; return multiband5_column(c, j) && j < c.integer(3193) - 1; }),
    span(3457, 3465, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3457; return multiband5_column(c, j) && c.on(3195); }),
    one(3880, [](const PassLookup& c, int32_t) { return multiband5_column(c, 0); }),
    one(3881, [](const PassLookup& c, int32_t) { return c.on(3880); }),
    span(3882, 3890, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3882; return multiband5_column(c, j) && c.on(3880); }),
    span(3892, 3900, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3892; return multiband5_column(c, j) && c.on(3880); }),
    span(3902, 3910, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3902; return multiband5_column(c, j) && c.on(3880); }),
    // Row j of the coupling matrix, one column per item.
    span(3467, 3475, [](const PassLookup& c, int32_t id) {
      return multiband5_row_manual(c, 0) && id - 3467 < multiband5_shown(c);
    }),
    span(3477, 3485, [](const PassLookup& c, int32_t id) {
      return multiband5_row_manual(c, 1) && id - 3477 < multiband5_shown(c);
    }),
    span(3487, 3495, [](const PassLookup& c, int32_t id) {
      return multiband5_row_manual(c, 2) && id - 3487 < multiband5_shown(c);
    }),
    span(3497, 3505, [](const PassLookup& c, int32_t id) {
      return multiband5_row_manual(c, 3) && id - 3497 < multiband5_shown(c);
    }),
    span(3507, 3515, [](const PassLookup& c, int32_t id) {
      return multiband5_row_manual(c, 4) && id - 3507 < multiband5_shown(c);
    }),
    span(3517, 3525, [](const PassLookup& c, int32_t id) {
      return multiband5_row_manual(c, 5) && id - 3517 < multiband5_shown(c);
    }),
    span(3527, 3535, [](const PassLookup& c, int32_t id) {
      return multiband5_row_manual(c, 6) && id - 3527 < multiband5_shown(c);
    }),
    span(3537, 3545, [](const PassLookup& c, int32_t id) {
      return multiband5_row_manual(c, 7) && id - 3537 < multiband5_shown(c);
    }),
    span(3547, 3555, [](const PassLookup& c, int32_t id) {
      return multiband5_row_manual(c, 8) && id - 3547 < multiband5_shown(c);
    }),
    span(3567, 3575, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3567; return multiband5_column(c, j); }),
    span(3577, 3585, [](const PassLookup& c, int32_t id) { const int32_t j = id - 3577; return multiband5_row_manual(c, j); }),
    // Vuriviza Vuzer to the final limiter.
    one(10899, always),
    one(3953, always),
    one(10902, always),
    one(10903, always),
    one(11035, always),
    one(3967, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    one(3969, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    one(3966, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    one(3965, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    one(3964, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    one(3968, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    one(4019, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    one(3959, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    one(3954, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    one(10900, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    one(10901, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    one(4018, [](const PassLookup& c, int32_t) { return c.on(3953); }),
    one(3995, [](const PassLookup& c, int32_t) { return c.on(3961) && c.on(3953); }),
    one(3994, never),
    one(3956, [](const PassLookup& c, int32_t) { return c.on(3953) && !c.on(3954); }),
    one(3957, [](const PassLookup& c, int32_t) { return c.enabled(3956); }),
    one(3958, [](const PassLookup& c, int32_t) { return c.enabled(3956); }),
    one(10101, [](const PassLookup& c, int32_t) { return c.enabled(98); }),
    one(10102, [](const PassLookup& c, int32_t) { return c.enabled(98); }),
    one(10103, [](const PassLookup& c, int32_t) { return c.enabled(98); }),
    one(98, always),
    one(100, [](const PassLookup& c, int32_t) { return c.on(98); }),
    one(99, [](const PassLookup& c, int32_t) { return c.on(98); }),
    one(1884, [](const PassLookup& c, int32_t) { return c.on(98); }),
    one(243, [](const PassLookup& c, int32_t) { return c.on(98) && c.value(100) > 0.0f; }),
    one(407, [](const PassLookup& c, int32_t) { return c.on(98) && c.value(100) > 0.0f; }),
    one(379, [](const PassLookup& c, int32_t) { return c.on(98) && c.value(100) > 0.0f && c.choice(243) != 1; }),
    one(408, [](const PassLookup& c, int32_t) { return c.on(407); }),
    one(10104, [](const PassLookup& c, int32_t) { return c.enabled(244); }),
    one(10105, [](const PassLookup& c, int32_t) { return c.enabled(244); }),
    one(10106, [](const PassLookup& c, int32_t) { return c.enabled(244); }),
    one(10107, [](const PassLookup& c, int32_t) { return c.enabled(244); }),
    one(244, always),
    one(245, [](const PassLookup& c, int32_t) { return c.on(244); }),
    one(2857, [](const PassLookup& c, int32_t) { return c.on(244); }),
    one(529, [](const PassLookup& c, int32_t) { return c.on(244); }),
    one(10263, [](const PassLookup& c, int32_t) { return c.on(244); }),
    one(10261, [](const PassLookup& c, int32_t) { return c.on(244); }),
    one(247, [](const PassLookup& c, int32_t) { return c.on(244); }),
    one(248, [](const PassLookup& c, int32_t) { return c.on(244); }),
    one(249, [](const PassLookup& c, int32_t) { return c.on(244); }),
    one(250, [](const PassLookup& c, int32_t) { return c.on(244); }),
    one(252, [](const PassLookup& c, int32_t) { return c.on(244); }),
    one(251, [](const PassLookup& c, int32_t) { return c.on(244); }),
    one(253, [](const PassLookup& c, int32_t) { return c.on(244); }),
    one(10444, [](const PassLookup& c, int32_t) { return c.enabled(549); }),
    one(549, always),
    one(10503, always),
    one(550, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(3699, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(1887, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(1888, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(10446, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(10763, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(10762, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(551, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(823, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(552, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(557, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(10769, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(555, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(3022, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(3788, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(3020, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(2458, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(2734, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(10833, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(558, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(2506, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(2702, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(10770, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(554, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(3025, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(3789, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(3023, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(3026, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(824, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(2459, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(2494, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(2717, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(10839, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(3704, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(10771, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(822, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(3028, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(560, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(561, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(821, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(553, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(559, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(3039, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(3040, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(1878, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(10489, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(1806, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(10448, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(562, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(563, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(10623, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(10449, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(564, [](const PassLookup& c, int32_t) { return c.on(549); }),
    one(3021, [](const PassLookup& c, int32_t) { return c.on(549) && c.value(3022) <= 49.0f; }),
    one(3037, [](const PassLookup& c, int32_t) { return c.enabled(3021); }),
    one(3698, [](const PassLookup& c, int32_t) { return c.on(549) && c.value(558) < 2000000.0f; }),
    one(3706, [](const PassLookup& c, int32_t) { return c.on(549) && c.value(558) < 2000000.0f; }),
    one(3024, [](const PassLookup& c, int32_t) { return c.on(549) && c.value(3025) <= 49.0f; }),
    one(3038, [](const PassLookup& c, int32_t) { return c.enabled(3024); }),
    one(3703, [](const PassLookup& c, int32_t) { return c.on(549) && (c.value(3704) >= 1.0f || c.value(556) >= 1.0f); }),
    one(556, [](const PassLookup& c, int32_t) { return c.on(549) && (c.choice(3699) == 1 || c.value(3704) < c.value(556)); }),
    one(1807, [](const PassLookup& c, int32_t) { return c.on(1806); }),
    one(1855, [](const PassLookup& c, int32_t) { return c.on(1806); }),
    one(1852, [](const PassLookup& c, int32_t) { return c.on(1806); }),
    one(1853, [](const PassLookup& c, int32_t) { return c.on(1806); }),
    one(2617, [](const PassLookup& c, int32_t) { return c.on(549) && c.choice(822) > 0; }),
    one(2618, [](const PassLookup& c, int32_t) { return c.on(549) && c.choice(822) == 0; }),
    one(2619, [](const PassLookup& c, int32_t) { return c.on(549) && c.choice(822) == 0; }),
    one(2620, [](const PassLookup& c, int32_t) { return c.on(549) && c.choice(822) == 0; }),
    one(565, [](const PassLookup& c, int32_t) { return c.on(564); }),
    one(10111, [](const PassLookup& c, int32_t) { return c.enabled(281); }),
    one(10114, [](const PassLookup& c, int32_t) { return c.enabled(281); }),
    one(281, [](const PassLookup& c, int32_t) { return !c.on(549); }),
    one(282, [](const PassLookup& c, int32_t) { return c.on(281); }),
    one(10112, [](const PassLookup& c, int32_t) { return c.on(281); }),
    one(287, [](const PassLookup& c, int32_t) { return c.on(281); }),
    one(10280, [](const PassLookup& c, int32_t) { return c.on(281); }),
    one(10279, [](const PassLookup& c, int32_t) { return c.on(281); }),
    one(10113, [](const PassLookup& c, int32_t) { return c.on(281) && !c.on(287); }),
    one(283, [](const PassLookup& c, int32_t) { return c.on(281) && !c.on(287); }),
    one(284, [](const PassLookup& c, int32_t) { return c.on(281) && !c.on(287); }),
    one(285, [](const PassLookup& c, int32_t) { return c.on(281) && !c.on(287); }),
    one(286, [](const PassLookup& c, int32_t) { return c.on(281) && !c.on(287); }),
    one(288, [](const PassLookup& c, int32_t) { return c.on(287); }),
    one(447, [](const PassLookup& c, int32_t) { return c.on(287); }),
    one(448, [](const PassLookup& c, int32_t) { return c.on(287); }),
    one(289, [](const PassLookup& c, int32_t) { return c.on(287); }),
    one(10126, [](const PassLookup& c, int32_t) { return c.enabled(10); }),
    one(10, always),
    one(10128, always),
    one(10893, always),
    one(105, always),
    // The chain's output-mode byte is not kept by this engine: read as clear.
    one(278, [](const PassLookup& c, int32_t) { return loud_clipping(c) && !transmitter_on(c); }),
    one(279, [](const PassLookup& c, int32_t) { return c.on(278); }),
    one(3941, [](const PassLookup& c, int32_t) { return loud_clipping(c) && transmitter_on(c) && !c.on(113) && !c.on(114); }),
    one(3942, [](const PassLookup& c, int32_t) { return c.on(3941); }),
    one(10121, [](const PassLookup& c, int32_t) { return c.enabled(105); }),
    one(106, [](const PassLookup& c, int32_t) { return c.on(105); }),
    one(10123, [](const PassLookup& c, int32_t) { return c.on(105); }),
    one(107, [](const PassLookup& c, int32_t) { return c.on(105); }),
    one(10122, [](const PassLookup& c, int32_t) { return c.on(105); }),
    one(206, [](const PassLookup& c, int32_t) { return c.on(105); }),
    one(10124, [](const PassLookup& c, int32_t) { return c.on(105); }),
    one(204, [](const PassLookup& c, int32_t) { return c.on(105); }),
    one(205, [](const PassLookup& c, int32_t) { return c.on(204); }),
    // Advanced clipper to the end of the list (L: the clipper is on).
    one(10125, [](const PassLookup& c, int32_t) { return c.enabled(8); }),
    one(10518, [](const PassLookup& c, int32_t) { return c.enabled(8); }),
    one(539, always),
    one(11034, always),
    one(11029, always),
    one(11004, always),
    one(10713, always),
    one(10379, always),
    one(10381, always),
    one(10383, always),
    one(8, [](const PassLookup& c, int32_t) { return c.on(539) && (!c.on(109) || !c.on(422)); }),
    one(3936, [](const PassLookup& c, int32_t) { return c.on(539) && !c.on(109); }),
    one(10127, [](const PassLookup& c, int32_t) { return c.enabled(349); }),
    one(349, [](const PassLookup& c, int32_t) { return !c.on(109); }),
    one(10034, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10682, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(2833, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10697, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10063, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(441, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(442, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(2845, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10130, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(212, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10064, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(419, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10767, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10131, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(3814, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(3815, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10065, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(389, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(3820, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10067, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(420, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10721, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10720, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10722, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10723, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10068, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(465, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(466, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(467, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(445, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(446, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10066, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(312, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(292, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(411, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(548, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(2518, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10857, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(3832, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10606, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(2584, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10069, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(10607, [](const PassLookup& c, int32_t) { return c.on(539); }),
    one(2834, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    one(2840, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    one(2835, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    one(2836, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    one(2856, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    one(2838, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    one(2842, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    one(2843, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    one(2839, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    one(10696, [](const PassLookup& c, int32_t) { return c.on(2833); }),
    one(213, [](const PassLookup& c, int32_t) { return c.on(212); }),
    one(214, [](const PassLookup& c, int32_t) { return c.on(212); }),
    one(215, [](const PassLookup& c, int32_t) { return c.on(212); }),
    one(468, [](const PassLookup& c, int32_t) { return c.on(539) && c.value(419) < 199999.0f; }),
    one(10277, [](const PassLookup& c, int32_t) { return c.on(539) && c.value(419) < 199999.0f; }),
    one(3036, [](const PassLookup& c, int32_t) { return c.on(539) && c.choice(263) == 10; }),
    one(3818, [](const PassLookup& c, int32_t) { return c.on(539) && c.integer(3814) > 0; }),
    one(3824, [](const PassLookup& c, int32_t) { return c.on(539) && c.integer(3814) > 0; }),
    one(436, [](const PassLookup& c, int32_t) { return c.on(539) && c.integer(3814) <= 0; }),
    one(437, [](const PassLookup& c, int32_t) { return c.on(539) && c.integer(3814) <= 0; }),
    one(438, [](const PassLookup& c, int32_t) { return c.on(539) && c.integer(3814) <= 0; }),
    one(439, [](const PassLookup& c, int32_t) { return c.on(539) && c.integer(3814) <= 0; }),
    one(397, [](const PassLookup& c, int32_t) { return c.on(539) && !c.enabled(2161); }),
    one(404, [](const PassLookup& c, int32_t) { return c.on(539) && !c.on(2151); }),
    one(280, [](const PassLookup& c, int32_t) { return c.on(539) && !c.on(2151) && c.integer(397) < 6; }),
    one(2858, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(3001, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(3002, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(545, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(546, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(826, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(547, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(440, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(2880, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(409, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(395, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(396, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(311, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(294, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(10276, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(3828, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(394, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(398, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(399, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(2844, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(449, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(400, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(410, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(443, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(3819, [](const PassLookup& c, int32_t) { return c.on(420); }),
    one(3833, [](const PassLookup& c, int32_t) { return c.on(3832); }),
    one(3831, [](const PassLookup& c, int32_t) { return c.on(3832); }),
    one(3830, [](const PassLookup& c, int32_t) { return c.on(3832); }),
    one(3829, [](const PassLookup& c, int32_t) { return c.on(3832) && c.on(548) && c.value(3831) < 0.995f; }),
    one(2585, [](const PassLookup& c, int32_t) { return c.on(539) && c.on(2584); }),
    one(2586, [](const PassLookup& c, int32_t) { return c.on(539) && c.on(2584); }),
    one(2520, [](const PassLookup& c, int32_t) { return c.on(539) && c.on(2584); }),
    one(2587, [](const PassLookup& c, int32_t) { return c.on(539) && c.on(2584) && c.value(2586) > 0.0f; }),
    one(434, [](const PassLookup& c, int32_t) { return c.on(539) && c.on(109) && (c.on(2151) || c.on(3847)); }),
    one(3847, [](const PassLookup& c, int32_t) { return c.on(539) && c.on(109) && !c.on(2151) && c.raw(434); }),
    one(435, [](const PassLookup& c, int32_t) { return !c.on(113) && !c.on(114) && c.on(434); }),
    one(2164, [](const PassLookup& c, int32_t) { return c.on(2151) && c.on(434); }),
    one(2588, [](const PassLookup& c, int32_t) { return c.on(2151) && c.on(434); }),
    one(2589, [](const PassLookup& c, int32_t) { return c.on(2151) && c.on(434); }),
    one(2590, [](const PassLookup& c, int32_t) { return c.on(2151) && c.on(434); }),
    one(3813, [](const PassLookup& c, int32_t) { return c.on(2151) && c.on(434); }),
};

// ---- the walk ----------------------------------------------------------------------

using RuleMap = std::unordered_map<int32_t, Condition>;

RuleMap rule_map(std::span<const EnableRule> rules) {
  RuleMap map;
  for (const EnableRule& rule : rules) {
    for (int32_t id = rule.first; id <= rule.last; ++id) map[id] = rule.enabled;
  }
  return map;
}

const RuleMap& configuration_rules() {
  static const RuleMap map = rule_map(kConfigurationRules);
  return map;
}

const RuleMap& bass_multiband_limiter_rules() {
  static const RuleMap map = rule_map(kBassMultibandLimiterRules);
  return map;
}

const RuleMap& repair_and_dynamics_rules() {
  static const RuleMap map = rule_map(kRepairAndDynamicsRules);
  return map;
}

// Sets the enabled flag of every item of list k from its rule; items the
// rules do not name are enabled when `enable_others`, else left alone.
// Groups, separators, breaks and references keep theirs.
void enable_list(ParameterRegistry& registry, AudioEngine& engine, int32_t list, int32_t& position,
                 const RuleMap& rules, bool enable_others) {
  const PassLookup lookup(registry, engine);
  const int32_t end = registry.list_end(list);
  for (; position < end; ++position) {
    Parameter* item = registry.at(position);
    if (item == nullptr || is_structure_item(*item)) continue;
    const auto rule = rules.find(item->id());
    if (rule != rules.end()) {
      item->set_enabled(rule->second(lookup, item->id()));
    } else if (enable_others) {
      item->set_enabled(true);
    }
  }
}

}  // namespace

void ParameterRegistry::update_enabled_flags(AudioEngine& engine) {
  for (int round = 0; round < 3; ++round) {
    int32_t position = 0;
    int32_t list_state = -1;
    list_pass_enable_configuration(engine, position, list_state);
    list_pass_enable_repair_and_dynamics(engine, position, list_state);
    list_pass_enable_bass_multiband_limiter(engine, position, list_state);
    list_pass_enable_gui_items(engine, position);
  }
}

void ParameterRegistry::list_pass_enable_configuration(AudioEngine& engine, int32_t& position, int32_t& list_state) {
  position = 0;
  list_state = layout_class_;
  enable_list(*this, engine, 0, position, configuration_rules(), true);
  repeat_configuration_statements(*this, engine);
}

void ParameterRegistry::list_pass_enable_repair_and_dynamics(AudioEngine& engine, int32_t& position, int32_t&) {
  const int32_t first = position;
  enable_list(*this, engine, 1, position, repair_and_dynamics_rules(), true);
  repeat_repair_and_dynamics_list_statements(*this, engine, first);
}

void ParameterRegistry::list_pass_enable_bass_multiband_limiter(AudioEngine& engine, int32_t& position, int32_t&) {
  // Items without a rule (groups, separators, references) keep their flags.
  enable_list(*this, engine, 2, position, bass_multiband_limiter_rules(), false);
  repeat_bass_multiband_limiter_statements(*this, engine);
}

void ParameterRegistry::list_pass_enable_gui_items(AudioEngine&, int32_t& position) {
  // Its enabled and visible flags follow positions of the graphical list;
  // only its statements that go by id are repeated here.
  repeat_gui_items_statements(*this);
  position = list_end(3);
}

}  // namespace kalvora
