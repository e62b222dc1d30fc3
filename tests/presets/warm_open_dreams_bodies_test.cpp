// The Roda Zedi and four Dreams bodies through their eighteen catalogue rows:
// a spread of each body's own column, read back after the row ran as -p runs
// it, with what the dispatcher writes around the body per category; which
// rows reach which body; the family the four Dreams bodies form; and the
// transmitter items a body leaves to the row before.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "body_expectations.h"
#include "engine/audio_engine.h"
#include "params/parameter_registry.h"
#include "params/reset_modes.h"
#include "presets/bodies/preset_bodies.h"
#include "presets/dispatch_tables.h"
#include "presets/preset_body.h"
#include "presets/preset_catalogue.h"

namespace kalvora {
namespace {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::expect_body_value;

struct DreamsFamilyRow {
  int32_t category;
  const char* title;
};

struct DreamsFamilyCase {
  const char* body;  // the dispatch name
  std::vector<DreamsFamilyRow> rows;
  // What the dispatcher writes: the post amplifier on WEB/DAB/HD and FM rows,
  // the live BS412 input level of the FM rows, the live final limiter pre-amp
  // of the GENERIC row.
  const char* post_amplifier;
  const char* fm_input_level;
  const char* generic_pre_amp;
  // The body's own values of the items the dispatcher overwrites on some rows.
  const char* input_level;     // 424; none for Roda Zedi
  const char* hard_limit;      // 10
  const char* final_pre_amp;   // 107
  const char* extra_loudness;  // 8; the FM US rows keep it (no 75 us fix-up)
  const char* highs_priority;  // 443
  std::vector<BodyValue> values;
};

const std::vector<DreamsFamilyCase> kDreamsFamilyBodies = {
    {"preset_warm_open",
     {{kGenericCategory, "Brenlow - Roda Zedi (soft)"}, {kWebCategory, "Brenlow - Roda Zedi"}},
     "0.95", nullptr, "0.56", nullptr, "no", "1", "0.94", "0.025",
     {
         // Repair and levels.
         {2868, "no"}, {356, "yes"}, {355, "0.87"}, {357, "4"}, {362, "2040"}, {371, "3"}, {3030, "no"},
         {3802, "All"}, {2782, "no"}, {11, "no"}, {13, "1"}, {224, "1"}, {319, "7.5"}, {6, "10"}, {540, "no"},
         // Razediz Uvazaduv 2: seven bands run, all nine are given.
         {2178, "7"}, {2517, "0.49990827"}, {2179, "0"}, {2180, "0.6"}, {2204, "46.30255"}, {2211, "18000"},
         {2439, "0.00001062"}, {2431, "0.98"}, {2326, "1.05"}, {2344, "0.015699999"}, {2350, "0.0005"},
         {2215, "6"}, {2231, "21"}, {2250, "Peak"}, {2254, "0.9"}, {2368, "0.7435049"}, {260, "4"},
         // Phase equaliser and AGC with their curves.
         {1894, "no"}, {3016, "1"}, {1895, "12.448979", 1}, {1895, "10.748299", 16}, {1895, "7.0068026", 48},
         {1895, "0.2040804", 87}, {1895, "0", 135}, {27, "48967.523"}, {4005, "14.001581"}, {4006, "yes"},
         {254, "3"}, {2594, "Follow latency"}, {1547, "no"}, {1548, "-12", 46}, {1548, "-11.9", 47},
         {1548, "-11.75", 241}, {342, "0.000021303"},
         // Post Agc Compressor below its threshold range, stereo, equaliser.
         {3709, "New"}, {1262, "0"}, {1265, "3000.6978"}, {1532, "RMS (improved)"}, {1808, "yes"},
         {1275, "-11.9", 46}, {1275, "0", 111}, {228, "1.5"}, {2800, "no"}, {1004, "-9", 26}, {1004, "3", 41},
         {1004, "-1.5", 188}, {1004, "0.6", 248},
         // Duro Zizi and Multiband Compressor 3: identity coupling, thresholds
         // of bands 8 and 9 below their range.
         {3940, "Before Multibands"}, {3926, "no"}, {3181, "New"}, {830, "12.594339"}, {829, "7"},
         {3013, "0.09"}, {839, "15001.204"}, {2777, "1"}, {2881, "1"}, {2882, "0"}, {2969, "1"}, {900, "1"},
         {901, "1"}, {873, "RMS (improved)"}, {880, "Peak"}, {920, "0.000014956"}, {2709, "0.001"},
         {1837, "0.000000027"}, {2667, "21"}, {2676, "0.1"}, {2696, "5"}, {1869, "0.9"},
         // Multiband Compressor 5 off, with Potent Dreams' matrix values.
         {33, "no"}, {3182, "no"}, {3185, "1"}, {3477, "0.32854596"}, {3493, "0.010980842"}, {3529, "0.00186724"},
         // Highs, output filter, single-band compressor.
         {3969, "Before Multibands"}, {243, "Yes"}, {100, "20"}, {549, "no"}, {3699, "New"}, {552, "18575.922"},
         {565, "-11.755102", 0}, {565, "0", 212}, {565, "0", 227}, {565, "-8.408163", 223},
         // Loudness and clipper.
         {2835, "16"}, {397, "20"}, {419, "27478"}, {2584, "no"}, {2520, "0", 11}, {2520, "0", 63},
     }},
    {"preset_coastal_dreams",
     {{kGenericCategory, "Tamber - Coastal Dreams (soft)"},
      {kWebCategory, "Tamber - Coastal Dreams"},
      {kFmEuropeCategory, "Tamber - Coastal Dreams FM (50 \u00b5s)"},
      {kFmUsCategory, "Tamber - Tamber Coastal Dreams FM (75 \u00b5s)"}},
     "1", "0.26", "0.4", "0.52", "yes", "0.9971428", "0.85", "0.02",
     {
         // Transmitter items only Coastal Dreams assigns, and the composite clipper.
         {2861, "15600"}, {3912, "yes"}, {159, "1.02"}, {3821, "no"}, {2151, "yes"}, {3823, "9"}, {2170, "1.3"},
         {2156, "Steep Optimal"}, {4003, "3500"},
         // Repair and levels.
         {356, "no"}, {355, "0.89"}, {357, "2"}, {3030, "yes"}, {2784, "2"}, {13, "0.06562853"}, {218, "10"},
         {224, "2.4721358"}, {319, "7.5021214"}, {6, "12.583"}, {540, "yes"},
         // Razediz Uvazaduv 2.
         {2178, "9"}, {2212, "14765"}, {2254, "4"}, {2262, "0.5"}, {2346, "0.0061"}, {2405, "0.39346266"},
         {260, "1.62"},
         // Phase equaliser comb and AGC.
         {1894, "yes"}, {3016, "2"}, {1895, "0", 32}, {1895, "4.8979607", 33}, {1895, "60", 36},
         {1895, "1.4285731", 45}, {1895, "0.0765306", 101}, {27, "46863.73"}, {337, "no"}, {254, "3"},
         {1547, "no"}, {1548, "-8.408163", 1}, {1548, "1.469387", 117}, {1548, "0", 212}, {1548, "1.877552", 255},
         // Post Agc Compressor off but set, stereo, equaliser.
         {1260, "no"}, {3709, "Old"}, {1885, "10"}, {1532, "RMS (improved)"}, {22, "1.15"}, {1275, "-12", 51},
         {1275, "-1.142857", 92}, {1275, "0.816327", 220}, {1275, "-6.285715", 255}, {1004, "1.5", 34},
         {1004, "0.65", 138}, {1004, "0", 246},
         // Duro Zizi and Multiband Compressor 3.
         {3918, "1.59"}, {3926, "yes"}, {3181, "New"}, {1891, "1.000057"}, {833, "40.46779"}, {987, "34"},
         {998, "60"}, {2891, "0.08558519"}, {2882, "0.014829301"}, {2902, "0.04440331"}, {2942, "0.000000005"},
         {2932, "0.000000507"},
         {903, "7.0025234"}, {3647, "yes"}, {887, "0.99"}, {1869, "2.6"}, {873, "Peak"}, {3730, "1"},
         // Multiband Compressor 5 driven hardest.
         {91, "yes"}, {3182, "yes"}, {3185, "1.9950609"}, {3186, "0.79"}, {3477, "0.32854593"},
         {3493, "0.010980837"}, {3529, "0.001867239"}, {3684, "4060.0046"},
         // Highs, output filter, bass boost, single-band compressor.
         {3969, "After Multibands"}, {243, "No"}, {379, "6"}, {244, "no"}, {2857, "0.75"}, {529, "0.1"},
         {552, "10465.583"}, {565, "-9.55102", 0}, {565, "-9.55102", 64}, {565, "1.061225", 217},
         // Loudness, clipper and mask.
         {397, "4"}, {3820, "2"}, {2835, "128"}, {434, "yes"}, {2164, "1.02"}, {2520, "3.6992483", 11},
         {2520, "0.3157897", 31}, {2520, "0", 32},
     }},
    {"preset_mountain_dreams",
     {{kGenericCategory, "Tamber - Mountain Dreams (soft)"},
      {kWebCategory, "Tamber - Mountain Dreams"},
      {kFmEuropeCategory, "Tamber - Mountain Dreams FM (50 \u00b5s)"},
      {kFmUsCategory, "Tamber - Tamber Mountain Dreams FM (75 \u00b5s)"}},
     "1", "0.43", "0.5", "0.52", "yes", "0.9971428", "1.25", "0.02",
     {
         // Where Mountain Dreams leaves Coastal Dreams.
         {262, "no"}, {2868, "no"}, {337, "yes"}, {1547, "yes"}, {1260, "yes"}, {1532, "Peak"}, {22, "1.17"},
         {3918, "1.42"}, {1891, "1.4978145"}, {2891, "0.0855852"}, {3185, "1.7785237"}, {3186, "0.49"},
         {3477, "0.32854596"}, {244, "yes"},
         // Where it follows Coastal Dreams.
         {2861, "15600"}, {2151, "yes"}, {3030, "yes"}, {13, "0.06562853"}, {6, "12.583"}, {27, "46863.73"},
         {1885, "10"}, {3181, "New"}, {903, "7.0025234"}, {2857, "0.75"}, {397, "4"}, {1548, "-12", 8},
         {565, "-3.102041", 170},
     }},
    {"preset_potent_dreams",
     {{kGenericCategory, "Tamber - Potent Dreams (soft)"},
      {kWebCategory, "Tamber - Potent Dreams"},
      {kFmEuropeCategory, "Tamber - Potent Dreams FM (50 \u00b5s)"},
      {kFmUsCategory, "Tamber - Potent Dreams FM (75 \u00b5s)"}},
     "1", "0.28", "0.4", "1", "yes", "0.9971428", "0.96", "0.02",
     {
         {2861, "15500"}, {2151, "no"}, {3823, "8"}, {2170, "1.2"}, {356, "yes"}, {357, "4"}, {362, "4090"},
         {3030, "no"}, {2784, "1.5"}, {13, "0.049626302"}, {218, "1.2533362"}, {224, "10"}, {6, "15.854"},
         {27, "47019.215"}, {254, "1"}, {1547, "yes"}, {1885, "1"}, {22, "1.2"}, {3918, "1.42"}, {3181, "Old"},
         {1890, "1"}, {830, "1.2629921"}, {831, "1"}, {2891, "0.08558519"}, {3185, "1"}, {3186, "1"},
         {3477, "0.32854596"}, {244, "no"}, {2857, "0.71"}, {529, "1"}, {397, "10"}, {3820, "4"},
         {1895, "60", 80}, {2520, "1.9849627", 4},
     }},
    {"preset_powerhouse_dreams",
     {{kGenericCategory, "Tamber - Veveruruvi Vadida (soft)"},
      {kWebCategory, "Tamber - Veveruruvi Vadida"},
      {kFmEuropeCategory, "Tamber -  Veveruruvi Vadida FM (50 \u00b5s)"},
      {kFmUsCategory, "Tamber -  Veveruruvi Vadida FM (75 \u00b5s)"}},
     "1", "0.3", "0.4", "1", "yes", "0.9971428", "0.96", "0.02",
     {
         // Group 1 as Potent Dreams.
         {2861, "15500"}, {2151, "no"}, {362, "4090"}, {6, "15.854"},
         // Multiband Compressor 3 with a value set of its own.
         {3181, "New"}, {1890, "1.402766"}, {830, "1.6568474"}, {831, "0.22"}, {1805, "0.24545452"},
         {1893, "yes"}, {1866, "0.01"}, {3791, "330.4288"}, {3792, "0"}, {1880, "0.01"}, {3011, "0.22"},
         {833, "59.517113"}, {987, "32"}, {998, "32"}, {3848, "yes"}, {3862, "3.4"}, {3873, "2.6"},
         {2891, "0.05335147"}, {2915, "0.061638027"}, {2924, "0.061638057"}, {3730, "0.9999999"},
         {3647, "no"}, {903, "1000"}, {910, "3"}, {3746, "no"}, {3752, "yes"}, {3051, "193.04608"},
         {3057, "184.40572"}, {3637, "12.66815"}, {3597, "27.990992"}, {853, "0.5"}, {2661, "40"},
         {2662, "21.55709"},
         // The older multiband stage's own values, Multiband Compressor 5.
         {91, "no"}, {85, "1"}, {455, "4"}, {95, "2.5"}, {320, "43.066406"}, {326, "2756.25"}, {35, "6270"},
         {74, "2"}, {3185, "1"}, {3477, "0.32854593"},
         // Bass boost and loudness.
         {244, "yes"}, {2857, "0.71"}, {529, "1"}, {397, "10"}, {3820, "4"}, {1548, "3.183673", 241},
     }},
};

bool dreams_row_is_fm(int32_t category) { return category == kFmEuropeCategory || category == kFmUsCategory; }

TEST(WarmOpenDreamsBodies, RowsLeaveTheBodysValuesAndTheDispatchersWrites) {
  for (const DreamsFamilyCase& c : kDreamsFamilyBodies) {
    for (const DreamsFamilyRow& row : c.rows) {
      SCOPED_TRACE(row.title);
      apply_titled_row(row.category, row.title);
      for (const BodyValue& e : c.values) expect_body_value(e);
      expect_body_value({263, "4096"});
      expect_body_value({2787, "no"});
      // No 75 us fix-up on these rows: the clipper drive and highs priority
      // are the body's in every category.
      expect_body_value({8, c.extra_loudness});
      expect_body_value({443, c.highs_priority});
      if (dreams_row_is_fm(row.category)) {
        const bool us = row.category == kFmUsCategory;
        expect_body_value({7, c.post_amplifier});
        expect_body_value({424, c.fm_input_level});
        expect_body_value({422, "no"});
        expect_body_value({3951, "yes"});
        expect_body_value({109, "yes"});
        expect_body_value({110, "yes"});
        expect_body_value({111, us ? "75" : "50"});
        EXPECT_EQ(preset_test::engine().settings.emphasis_slot_2.mode, us ? 1 : 0);
      } else {
        expect_body_value({109, "no"});
        if (c.input_level != nullptr) expect_body_value({424, c.input_level});
      }
      if (row.category == kGenericCategory) {
        expect_body_value({7, "0.92"});
        expect_body_value({10, "no"});
        expect_body_value({539, "no"});
        expect_body_value({278, "no"});
        expect_body_value({257, "no"});
        expect_body_value({105, "yes"});
        expect_body_value({107, c.generic_pre_amp});
      } else {
        if (row.category == kWebCategory) expect_body_value({7, c.post_amplifier});
        expect_body_value({10, c.hard_limit});
        expect_body_value({539, "yes"});
        expect_body_value({278, "no"});
        expect_body_value({257, "yes"});
        expect_body_value({105, "no"});
        expect_body_value({107, c.final_pre_amp});
      }
    }
  }
}

TEST(WarmOpenDreamsBodies, EveryRowReachesItsOwnBody) {
  struct Reach {
    int32_t category;
    const char* title;
    std::span<const BodyRecord> body;
  };
  const Reach rows[] = {
      {kGenericCategory, "Brenlow - Roda Zedi (soft)", warm_open_body()},
      {kWebCategory, "Brenlow - Roda Zedi", warm_open_body()},
      {kGenericCategory, "Tamber - Coastal Dreams (soft)", coastal_dreams_body()},
      {kWebCategory, "Tamber - Coastal Dreams", coastal_dreams_body()},
      {kFmEuropeCategory, "Tamber - Coastal Dreams FM (50 \u00b5s)", coastal_dreams_body()},
      {kFmUsCategory, "Tamber - Tamber Coastal Dreams FM (75 \u00b5s)", coastal_dreams_body()},
      {kGenericCategory, "Tamber - Mountain Dreams (soft)", mountain_dreams_body()},
      {kWebCategory, "Tamber - Mountain Dreams", mountain_dreams_body()},
      {kFmEuropeCategory, "Tamber - Mountain Dreams FM (50 \u00b5s)", mountain_dreams_body()},
      {kFmUsCategory, "Tamber - Tamber Mountain Dreams FM (75 \u00b5s)", mountain_dreams_body()},
      {kGenericCategory, "Tamber - Potent Dreams (soft)", potent_dreams_body()},
      {kWebCategory, "Tamber - Potent Dreams", potent_dreams_body()},
      {kFmEuropeCategory, "Tamber - Potent Dreams FM (50 \u00b5s)", potent_dreams_body()},
      {kFmUsCategory, "Tamber - Potent Dreams FM (75 \u00b5s)", potent_dreams_body()},
      {kGenericCategory, "Tamber - Veveruruvi Vadida (soft)", powerhouse_dreams_body()},
      {kWebCategory, "Tamber - Veveruruvi Vadida", powerhouse_dreams_body()},
      {kFmEuropeCategory, "Tamber -  Veveruruvi Vadida FM (50 \u00b5s)", powerhouse_dreams_body()},
      {kFmUsCategory, "Tamber -  Veveruruvi Vadida FM (75 \u00b5s)", powerhouse_dreams_body()},
  };
  for (const Reach& r : rows) {
    SCOPED_TRACE(r.title);
    const int32_t entry = preset_test::row_titled(r.category, r.title);
    ASSERT_GE(entry, 0);
    const int32_t id = preset_test::presets().command_id_of(r.category, entry);
    const char* name = nullptr;
    if (dreams_row_is_fm(r.category)) {
      const FmRow* fm = find_fm_row(id);
      ASSERT_NE(fm, nullptr);
      EXPECT_EQ(fm->body_75us, nullptr);
      EXPECT_EQ(fm->flags & kFmFixupFor75us, 0);
      name = fm->body;
    } else {
      const GenericWebRow* row = find_generic_web_row(id);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->generic_body, nullptr);
      name = row->web_body;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(find_preset_body(name).data(), r.body.data()) << name;
  }
}

using DreamsRecordKey = std::tuple<RecordKind, int32_t, int32_t>;

std::vector<DreamsRecordKey> dreams_record_keys(std::span<const BodyRecord> body,
                                                const std::set<int32_t>& without = {}) {
  std::vector<DreamsRecordKey> keys;
  for (const BodyRecord& r : body)
    if (!without.count(r.id)) keys.emplace_back(r.kind, r.id, r.element);
  return keys;
}

std::vector<int32_t> dreams_ids_in_order(std::span<const BodyRecord> body, const std::set<int32_t>& of) {
  std::vector<int32_t> ids;
  for (const BodyRecord& r : body)
    if (of.count(r.id)) ids.push_back(r.id);
  return ids;
}

// The tallies of each body, and where it starts and ends: the
// bodies make setter calls only, no closing call.
TEST(WarmOpenDreamsBodies, TalliesAndEnds) {
  struct Tally {
    std::span<const BodyRecord> body;
    size_t flags, numbers, texts, points;
    DreamsRecordKey first, last;
  };
  const DreamsRecordKey dreams_first{RecordKind::kFlag, 2860, 0};
  const DreamsRecordKey dreams_last{RecordKind::kNumber, 2164, 0};
  const Tally tallies[] = {
      {warm_open_body(), 287, 1526, 49, 1344, {RecordKind::kFlag, 2868, 0}, {RecordKind::kPoint, 2520, 63}},
      {coastal_dreams_body(), 304, 1551, 50, 1344, dreams_first, dreams_last},
      {mountain_dreams_body(), 304, 1550, 50, 1344, dreams_first, dreams_last},
      {potent_dreams_body(), 304, 1550, 50, 1344, dreams_first, dreams_last},
      {powerhouse_dreams_body(), 304, 1550, 50, 1344, dreams_first, dreams_last},
  };
  for (const Tally& t : tallies) {
    std::array<size_t, 4> counted{};
    for (const BodyRecord& r : t.body) {
      ASSERT_LE(static_cast<int>(r.kind), static_cast<int>(RecordKind::kPoint)) << r.id;
      ++counted[static_cast<size_t>(r.kind)];
    }
    EXPECT_EQ(counted, (std::array<size_t, 4>{t.flags, t.numbers, t.texts, t.points}));
    const auto keys = dreams_record_keys(t.body);
    EXPECT_EQ(keys.front(), t.first);
    EXPECT_EQ(keys.back(), t.last);
  }
}

// Mountain, Potent and Veveruruvi Vadida make the same calls in the same
// order; Roda Zedi makes Mountain's calls less 42 items; Coastal Dreams trades
// two items for three and moves five within their sections.
TEST(WarmOpenDreamsBodies, FamilyOrder) {
  const auto mountain = dreams_record_keys(mountain_dreams_body());
  EXPECT_EQ(dreams_record_keys(potent_dreams_body()), mountain);
  EXPECT_EQ(dreams_record_keys(powerhouse_dreams_body()), mountain);

  // The 39 configuration items of the first group and the three mask items.
  const std::set<int32_t> not_in_warm_open = {
      2860, 2861, 110,  422,  424,  425,  454,  426,  450,  451,  452,  430,  427,  428,
      429,  3951, 453,  2151, 2160, 3822, 3823, 3825, 2161, 2169, 2170, 2152, 2158, 2153,
      2156, 2154, 2155, 4014, 4015, 4017, 4001, 4002, 4003, 4004, 262,  434,  3847, 2164};
  ASSERT_EQ(not_in_warm_open.size(), 42u);
  EXPECT_EQ(dreams_record_keys(warm_open_body()), dreams_record_keys(mountain_dreams_body(), not_in_warm_open));

  const std::set<int32_t> coastal_only = {3912, 159, 3821};
  const std::set<int32_t> mountain_only = {262, 2868};
  const std::set<int32_t> moved = {3980, 4000, 3969, 3994, 3995};
  std::set<int32_t> apart = moved;
  apart.insert(coastal_only.begin(), coastal_only.end());
  apart.insert(mountain_only.begin(), mountain_only.end());
  EXPECT_EQ(dreams_record_keys(coastal_dreams_body(), apart), dreams_record_keys(mountain_dreams_body(), apart));
  EXPECT_EQ(dreams_ids_in_order(coastal_dreams_body(), coastal_only), (std::vector<int32_t>{3912, 159, 3821}));
  EXPECT_TRUE(dreams_ids_in_order(coastal_dreams_body(), mountain_only).empty());

  const std::set<int32_t> hole_filler = {4000, 3980, 3974, 3973, 3970};
  EXPECT_EQ(dreams_ids_in_order(mountain_dreams_body(), hole_filler),
            (std::vector<int32_t>{4000, 3980, 3974, 3973, 3970}));
  EXPECT_EQ(dreams_ids_in_order(coastal_dreams_body(), hole_filler),
            (std::vector<int32_t>{3974, 3973, 3980, 4000, 3970}));
  const std::set<int32_t> highs = {3953, 3967, 3995, 3969, 3994};
  EXPECT_EQ(dreams_ids_in_order(mountain_dreams_body(), highs), (std::vector<int32_t>{3953, 3967, 3995, 3969, 3994}));
  EXPECT_EQ(dreams_ids_in_order(coastal_dreams_body(), highs), (std::vector<int32_t>{3953, 3967, 3969, 3994, 3995}));
}

// Writes a value into an item and the engine, as a row before would have.
void set_before_dreams_row(int32_t id, std::string_view text) {
  preset_test::registry().find_parameter(id)->set_value_text(0, text);
  preset_test::registry().transfer_parameters_to_engine(preset_test::engine());
}

// The value an item of the preset scope holds right after the reset.
std::string value_after_dreams_reset(int32_t id) {
  Parameter* item = preset_test::registry().find_parameter(id);
  const std::string now(item->value_text(0).value_or(""));
  item->reset_to_default(kResetToPresetDefault);
  const std::string reset(item->value_text(0).value_or(""));
  item->set_value_text(0, now);
  return reset;
}

// Transmitter items lie outside the reset scope: a body that does not name
// one leaves what the row before left; items of the scope that a body leaves
// out come from the reset.
TEST(WarmOpenDreamsBodies, ItemsABodyLeavesOut) {
  apply_titled_row(kFmEuropeCategory, "Tamber - Coastal Dreams FM (50 \u00b5s)");
  apply_titled_row(kWebCategory, "Brenlow - Roda Zedi");
  expect_body_value({2151, "yes"});
  expect_body_value({2861, "15600"});
  apply_titled_row(kWebCategory, "Tamber - Potent Dreams");
  apply_titled_row(kGenericCategory, "Brenlow - Roda Zedi (soft)");
  expect_body_value({2151, "no"});
  expect_body_value({2861, "15500"});
  // The mask items Roda Zedi leaves out hold the reset's values, not the
  // Dreams body's.
  EXPECT_EQ(preset_test::value_text(2164), value_after_dreams_reset(2164));
  EXPECT_EQ(preset_test::value_text(434), value_after_dreams_reset(434));

  set_before_dreams_row(159, "1.1");
  set_before_dreams_row(3912, "0");
  apply_titled_row(kWebCategory, "Tamber - Mountain Dreams");
  expect_body_value({159, "1.1"});
  expect_body_value({3912, "no"});
  apply_titled_row(kWebCategory, "Tamber - Coastal Dreams");
  expect_body_value({159, "1.02"});
  expect_body_value({3912, "yes"});

  set_before_dreams_row(262, "1");
  apply_titled_row(kWebCategory, "Tamber - Coastal Dreams");
  expect_body_value({262, "yes"});
  EXPECT_EQ(preset_test::value_text(2868), value_after_dreams_reset(2868));
  apply_titled_row(kGenericCategory, "Tamber - Mountain Dreams (soft)");
  expect_body_value({262, "no"});
  expect_body_value({2868, "no"});
}

}  // namespace
}  // namespace kalvora
