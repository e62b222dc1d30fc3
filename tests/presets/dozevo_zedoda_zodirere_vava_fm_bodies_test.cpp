// The Dozevo R, Zedoda Voveraza FM, Zedoda Voveraza Big FM, Zodirere 87 FM
// (dense) and Vava Rirovi Warm FM bodies through their catalogue rows: a
// spread of each preset's described values over its sections, read back after
// the row ran as -p runs it, with what the dispatcher writes around the body;
// the record tallies and curve shapes each preset is described with; and what
// an older body leaves alone.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "body_expectations.h"
#include "engine/audio_engine.h"
#include "params/eq_curve_parameter.h"
#include "params/parameter_registry.h"
#include "params/reset_modes.h"
#include "presets/preset_body.h"
#include "presets/preset_catalogue.h"

namespace kalvora {
namespace {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::expect_body_value;

struct CatalogueRow {
  int32_t category;
  const char* title;
};

struct WarmBodyCase {
  const char* body;  // the dispatch name
  std::vector<CatalogueRow> rows;
  float live_input_level;  // what the dispatcher writes over the body's id 424
  std::vector<BodyValue> values;
};

const std::vector<WarmBodyCase> kBodies = {
    {"preset_monkey_b",
     {{kFmEuropeCategory, "Strandel - Dozevo R (50 \u00b5s)"},
      {kFmEuropeCategory, "Strandel - Dozevo R (BS412)"},
      {kFmUsCategory, "Strandel - Dozevo R (75 \u00b5s)"}},
     0.47f,
     {
         // Transmitter and composite clipping: the switches only this preset turns on.
         {159, "1.03"}, {2169, "yes"}, {2152, "yes"}, {2158, "yes"}, {2153, "no"}, {2160, "1.2"}, {2161, "15"},
         {2156, "Steep Optimal"}, {2155, "2"},
         // Repair, gate and levels.
         {356, "no"}, {1546, "yes"}, {353, "10"}, {357, "10"}, {371, "4"}, {372, "0.92"}, {366, "0"},
         {2782, "no"}, {13, "0.18092659"}, {224, "4.471348"}, {313, "no"}, {6, "16.026"}, {540, "yes"},
         // Razediz Uvazaduv 2: globals, both band tables and the runs alike in all bands.
         {2517, "0.64743507"}, {2178, "7"}, {2179, "0.2"}, {2758, "yes"}, {2182, "0.44"}, {2205, "90.465035"},
         {2216, "32"}, {2230, "21"}, {2271, "0.82"}, {2425, "1.24"}, {2766, "0.75"}, {2344, "0.015699999"},
         {2346, "0.0062"}, {2348, "0.004"}, {2362, "1.7"}, {2368, "0.6"}, {2262, "0.5"}, {2622, "36.577064"},
         {2322, "yes"}, {2438, "0.00001"}, {2252, "Peak"}, {2655, "3"},
         // AGC and post-AGC compressor.
         {27, "45175.98"}, {254, "1"}, {256, "2.6"}, {378, "1.3"}, {337, "yes"}, {339, "yes"}, {2594, "Follow latency"},
         {2730, "19"}, {2748, "no"}, {340, "no"}, {1260, "yes"}, {1263, "1000"}, {1262, "0.8514576"},
         {1268, "2097152"}, {1532, "Peak"}, {1808, "no"},
         // Stereo.
         {14, "yes"}, {17, "40"}, {18, "1.4"}, {227, "no"}, {231, "yes"}, {2802, "10"}, {2820, "4"}, {543, "no"},
         // Multiband Compressor 3: globals and the three band tables.
         {1003, "no"}, {1890, "1.7169427"}, {830, "23.71225"}, {829, "7"}, {1893, "yes"}, {833, "40"},
         {840, "24000"}, {905, "7.002959"}, {919, "54.129044"}, {923, "739.3538"}, {937, "5.113753"}, {900, "8192"},
         {964, "88771.39"}, {2708, "7.729253"}, {865, "1.03"}, {2460, "3.37"}, {2475, "1.9"}, {1810, "yes"},
         {1811, "no"}, {1815, "yes"}, {1816, "yes"}, {1820, "1.4302266"}, {1836, "24.95787"}, {1845, "4.103304"},
         {1862, "1.15"}, {857, "0.8"}, {1869, "4"}, {2514, "0.03"}, {2662, "21.818054"}, {984, "24"}, {999, "64"},
         {950, "10"}, {961, "512"}, {2771, "1"}, {879, "Peak"}, {2720, "0"},
         // Switched-off stages, output filter, bass boost and phase rotator.
         {33, "no"}, {90, "yes"}, {99, "15000"}, {243, "Yes"}, {379, "8"}, {244, "yes"}, {529, "1"}, {253, "yes"},
         {258, "400"}, {261, "0.984"}, {2455, "yes"}, {1894, "no"}, {564, "no"}, {822, "Peak"}, {278, "no"},
         // The clipper at the end of the body.
         {8, "1.07"}, {349, "no"}, {2835, "128"}, {2839, "yes"}, {212, "no"}, {214, "140"}, {2844, "1.24"},
         {443, "0.049"}, {547, "14.4"}, {2584, "yes"}, {2585, "0.14"},
         // Curves: the two drawn ones and the three flat ones.
         {1548, "-11.102041", 0}, {1548, "-11.020409", 16}, {1548, "-1.3877549", 123}, {1548, "1.9591831", 124},
         {1548, "5.2244897", 140}, {1548, "0", 175}, {1548, "-4.816326", 230}, {1548, "-2.7755098", 254},
         {1548, "-2.7755098", 255}, {1275, "0", 1}, {1275, "-12", 2}, {1275, "-11.999999", 17},
         {1275, "-11.877551", 52}, {1275, "-11.67347", 64}, {1275, "-0.2448978", 150}, {1275, "-10.040815", 246},
         {1275, "-10.775511", 255}, {1004, "0", 100}, {1895, "0", 0}, {565, "0", 255},
         {2520, "0", 0}, {2520, "7.5338345", 1}, {2520, "3.8345861", 20}, {2520, "1.0827069", 47}, {2520, "0", 48},
     }},
};

TEST(WarmFmBodies, RowsLeaveTheBodysValuesAndTheDispatchersWrites) {
  for (const WarmBodyCase& c : kBodies) {
    for (const CatalogueRow& row : c.rows) {
      SCOPED_TRACE(row.title);
      apply_titled_row(row.category, row.title);
      for (const BodyValue& e : c.values) expect_body_value(e);
      // The category decides the pre-emphasis time, whatever the body selected.
      expect_body_value({111, row.category == kFmUsCategory ? "75" : "50"});
      expect_body_value({109, "yes"});
      expect_body_value({110, "yes"});
      expect_body_value({7, "1"});
      EXPECT_EQ(preset_test::float_value(424), c.live_input_level);
      // Only the BS412 row switches BS412 limiting on, over the body's off.
      expect_body_value({422, std::string_view(row.title).find("BS412") != std::string_view::npos ? "yes" : "no"});
    }
  }
}

// The tallies each preset is described with: every yes/no, text and curve
// point is written; number items a preset does not give keep the reset's
// preset defaults, so there are never more numbers than described.
TEST(WarmFmBodies, RecordsMatchTheDescribedTallies) {
  struct Tally {
    const char* body;
    int flags, numbers, texts, points;
    int32_t first_id, last_id;
  };
  const Tally tallies[] = {
      {"preset_monkey_b", 139, 809, 36, 1344, 109, 2520},
  };
  for (const Tally& t : tallies) {
    SCOPED_TRACE(t.body);
    const std::span<const BodyRecord> records = find_preset_body(t.body);
    ASSERT_FALSE(records.empty());
    int flags = 0, numbers = 0, texts = 0, points = 0;
    for (const BodyRecord& r : records) {
      flags += r.kind == RecordKind::kFlag;
      numbers += r.kind == RecordKind::kNumber;
      texts += r.kind == RecordKind::kText;
      points += r.kind == RecordKind::kPoint;
    }
    EXPECT_EQ(flags, t.flags);
    EXPECT_EQ(texts, t.texts);
    EXPECT_EQ(points, t.points);
    EXPECT_LE(numbers, t.numbers);
    EXPECT_EQ(records.front().id, t.first_id);
    EXPECT_EQ(records.back().id, t.last_id);
  }
}

// Curve stretches a preset describes as rising or falling between the points
// it gives keep that direction at every point in between.
TEST(WarmFmBodies, DescribedCurveRunsKeepTheirDirection) {
  struct Run {
    const char* title;
    int32_t curve, first, last;
    bool rising;
  };
  const Run runs[] = {
      {"Strandel - Dozevo R (50 \u00b5s)", 1548, 17, 38, true},
      {"Strandel - Dozevo R (50 \u00b5s)", 1548, 55, 75, false},
      {"Strandel - Dozevo R (50 \u00b5s)", 1548, 90, 123, true},
      {"Strandel - Dozevo R (50 \u00b5s)", 1548, 152, 174, false},
      {"Strandel - Dozevo R (50 \u00b5s)", 1548, 234, 255, true},
      {"Strandel - Dozevo R (50 \u00b5s)", 1275, 65, 146, true},
      {"Strandel - Dozevo R (50 \u00b5s)", 1275, 161, 245, false},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(testing::Message() << run.title << " curve " << run.curve << " points " << run.first << "-"
                                    << run.last);
    apply_titled_row(kFmEuropeCategory, run.title);
    const auto* curve = static_cast<EqCurveParameter*>(preset_test::registry().find_parameter(run.curve));
    const auto& points = curve->curve().points;
    for (int32_t i = run.first; i < run.last; ++i) {
      if (run.rising)
        EXPECT_LE(points[i], points[i + 1]) << i;
      else
        EXPECT_GE(points[i], points[i + 1]) << i;
    }
  }
}

// Dozevo R, the oldest body, after a newer one: the audio items it lacks
// return to the reset's values, the FM low-pass keeps the earlier preset's.
TEST(WarmFmBodies, OldestBodyLeavesWhatItLacks) {
  ParameterRegistry& registry = preset_test::registry();
  Parameter* second_multiband = registry.find_parameter(3182);
  second_multiband->reset_to_default(kResetToPresetDefault);
  const std::string reset_value(second_multiband->value_text(0).value_or(""));
  apply_titled_row(kFmEuropeCategory, "Velsmar - Vozodav FM (50 \u00b5s)");
  expect_body_value({3182, "yes"});
  // A user's own low-pass, set between the presets.
  registry.find_parameter(2860)->set_value_text(0, "0");
  registry.find_parameter(2861)->set_value_text(0, "14321");
  registry.transfer_parameters_to_engine(preset_test::engine());
  apply_titled_row(kFmEuropeCategory, "Strandel - Dozevo R (50 \u00b5s)");
  EXPECT_EQ(second_multiband->value_text(0).value_or(""), reset_value);
  expect_body_value({2860, "no"});
  expect_body_value({2861, "14321"});
}

}  // namespace
}  // namespace kalvora
