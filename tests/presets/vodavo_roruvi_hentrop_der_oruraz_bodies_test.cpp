// The Vodavo Roruvi, Zizevor Oduduziz, Vudazev UDE, Divi & Zuva and Der
// Oruraz bodies through their catalogue rows as -p applies them: given values
// read back from the registry, what the dispatcher writes after each body on
// the GENERIC, WEB/DAB/HD and FM rows, and what the older Der Oruraz body
// leaves alone.

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "body_expectations.h"
#include "engine/audio_engine.h"
#include "params/eq_curve_parameter.h"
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
using preset_test::band_run;
using preset_test::joined;
using preset_test::registry_texts;
using preset_test::engine;
using preset_test::expect_body_value;
using preset_test::presets;
using preset_test::registry;
using preset_test::row_titled;

constexpr std::string_view kVodavoRoruvi = "Tamber - Vodavo Roruvi";

struct GroupBodyCase {
  const char* title;          // WEB/DAB/HD title; the GENERIC row adds " (soft)"
  const char* web_post_amp;   // "Post amplifier" after the WEB/DAB/HD row
  const char* generic_pre_amp;  // live "Final Limiter" "Pre-amp" of the GENERIC row
  const char* lossy_enabled;  // the body's own "Lossy compression output optimization"
  std::vector<BodyValue> values;
};
const std::vector<GroupBodyCase>& group_bodies() {
  static const std::vector<GroupBodyCase> cases = {
      {"Tamber - Vodavo Roruvi", "1", "0.6", "yes",
       joined(
           {
               // Transmitter and BS412 head; the GENERIC and WEB rows keep
               // the body's input amplification.
               {2861, "15600"}, {2156, "Steep Optimal"}, {2153, "no"}, {2161, "14"}, {450, "0.000022565"},
               {3951, "yes"}, {4003, "3500"}, {424, "0.52"}, {262, "no"},
               // Repair sections and the Common head.
               {356, "yes"}, {1546, "yes"}, {362, "2040"}, {371, "3"}, {3030, "no"}, {3961, "yes"},
               {13, "0.31516418"}, {218, "10"}, {224, "2.4721358"}, {319, "7.5021214"}, {6, "10"}, {540, "yes"},
               // Razediz Uvazaduv 2: 10 stays above the item's slider range.
               {2178, "8"}, {2364, "10"}, {2372, "10"}, {2344, "0.017200001"}, {2212, "14765.096"},
               {2244, "Peak"}, {2621, "36.6"}, {2651, "1"}, {2652, "0"},
               // Phase stages and the phase equaliser's comb.
               {2455, "no"}, {258, "700"}, {332, "128"}, {3016, "2"}, {1895, "0", 32}, {1895, "4.8979607", 33},
               {1895, "60", 88}, {1895, "0.6122446", 104}, {1895, "0", 105},
               // Pre compressor and its side chain.
               {27, "35000"}, {254, "3"}, {32, "0.000000054"}, {2594, "Follow latency"}, {276, "yes"},
               {2731, "1.2"}, {342, "0.000021303"}, {1548, "-12", 25}, {1548, "0", 77}, {1548, "7.265306", 211},
               {1548, "0", 212}, {1548, "7.1836734", 214}, {1548, "0.0816332", 255},
               // Post Agc Compressor, stereo stages.
               {3709, "New"}, {1532, "Peak"}, {1268, "47983.004"}, {2616, "3"}, {1275, "0", 86},
               {1275, "1.9591831", 211}, {1275, "0", 212}, {1275, "1.8775517", 213}, {1275, "-12", 255},
               {226, "yes"}, {228, "1.25"}, {2805, "0.8"}, {543, "no"},
               // Equalizer, Duro Zizi.
               {1003, "yes"}, {1004, "0", 1}, {1004, "6.183674", 60}, {1004, "0", 113}, {1004, "0.1224485", 255},
               {3940, "Before Multibands"}, {3918, "1.5"}, {3930, "123"},
               // Multiband Compressor 3: the coupling of band 7 to band 1
               // survives the nine-decimal text.
               {3181, "New"}, {829, "7"}, {873, "Peak"}, {2941, "0.00000002"}, {3848, "yes"}, {3647, "no"},
               {963, "46046.656"},
               // Multiband Compressor and Multiband Compressor 5.
               {33, "no"}, {455, "4"}, {94, "0.0007"}, {3182, "yes"}, {3193, "6"}, {3217, "813.9877"},
               {3377, "yes"}, {3469, "0.023587866"}, {3812, "yes"}, {3357, "Peak"},
               // Vuriviza Vuzer, output filter, bass boost.
               {3953, "no"}, {3969, "After Multibands"}, {3956, "32"}, {3958, "yes"}, {243, "Auto"}, {379, "6"},
               {99, "18500"}, {248, "120"},
               // Single-band compressors, final limiter, clipper and the
               // composite mask after the "PER" curve.
               {549, "yes"}, {3699, "New"}, {551, "0.82499796"}, {553, "3.99519"}, {565, "-8.163265", 1},
               {565, "0", 212}, {565, "-11.755102", 250}, {283, "1.5"}, {279, "15"}, {204, "no"}, {8, "1.39"},
               {2835, "64"}, {3814, "3"}, {419, "200000"}, {2585, "0.1"}, {2520, "0", 0}, {2520, "0", 63},
               {434, "yes"}, {3847, "no"}, {2164, "1"},
           },
           band_run(833, {"59.517113", "149.84416", "400.3654", "1000.3769", "2399.8582", "6000.388", "14999.692",
                          "19500", "21750"}))},
      {"Hentrop - Zizevor Oduduziz", "0.95", "0.25", "yes",
       joined(
           {
               {2868, "no"}, {357, "2.75"}, {362, "4090"}, {3030, "yes"}, {3802, "All"}, {2782, "no"},
               {3961, "no"}, {13, "0.039476413"}, {224, "0.32944515"}, {6, "6.357"},
               // Band slots above the band count are set all the same.
               {2178, "5"}, {2264, "0.8730432"}, {2208, "15000"}, {2209, "16800"}, {2622, "21.818054"},
               {2346, "0.0062"}, {2455, "yes"}, {1895, "53.469387", 1}, {1895, "32.2449", 32},
               {1895, "0.2040803", 95}, {1895, "0", 96},
               {254, "2"}, {274, "0"}, {2754, "1.4655701"}, {1548, "-11.020409", 0}, {1548, "3.4285712", 128},
               {1548, "-11.836735", 255},
               {1532, "RMS (improved)"}, {1263, "10.004334"}, {1274, "no"}, {1275, "0", 128}, {17, "35"},
               {2805, "0.7"},
               // The equaliser is off and its curve is set all the same.
               {1003, "no"}, {1004, "-0.1224493", 0}, {1004, "3.3061228", 97}, {1004, "3.3061228", 154},
               {1004, "0.0612249", 255}, {3918, "0.42"},
               {1891, "0.31157443"}, {833, "144.25246"}, {985, "53"}, {3647, "yes"}, {963, "2097152"},
               {3726, "1.3715459"}, {2881, "1"}, {2882, "0"}, {85, "0.4"}, {3185, "1.5906363"},
               {3469, "0.025184266"}, {3693, "yes"}, {3213, "17250"}, {3965, "11025"}, {379, "8"}, {243, "No"},
               {529, "0.35"}, {549, "no"}, {3699, "Old"}, {565, "0", 100}, {8, "0.63"}, {2835, "128"},
               {212, "yes"}, {204, "yes"}, {2520, "4.736842", 0}, {2520, "5.9548874", 21},
               {2520, "4.1089497", 63},
           },
           band_run(35, {"5149", "5534", "6314", "6062", "6396", "6590", "6812", "6174", "5881", "4902"}))},
      {"Hentrop - Vudazev UDE", "0.95", "0.25", "yes",
       joined(
           {
               {3961, "yes"}, {17, "40"}, {2805, "0.65999997"}, {2813, "0"}, {2817, "1"}, {1003, "yes"},
               {1004, "-0.6734694", 0}, {1004, "0", 8}, {1004, "0", 9}, {1004, "2.4489794", 56},
               {1004, "1.0408162", 247}, {3918, "1.26"}, {3930, "85"}, {829, "4"}, {836, "8089.7983"},
               {837, "16500"}, {1879, "0.16"}, {2882, "0.006843255"}, {2911, "0.000010225"}, {3726, "1"},
               {3184, "0.90040576"}, {3469, "0.025184272"}, {8, "0.6"}, {3965, "9200"}, {6, "6.357"},
               {2594, "Follow latency"},
           },
           band_run(2264, {"0.7323315", "1.2676786", "0.82821196", "0.4581563", "0.37234965", "0.86", "0.84",
                           "0.82", "0.8"}))},
      {"Hentrop - Divi & Zuva", "0.95", "0.3", "yes",
       joined(
           {
               {1891, "0.26999053"}, {830, "9.746145"}, {833, "149.85143"}, {3011, "0.47"}, {3185, "1.5852835"},
               {3186, "0.91"}, {3469, "0.025184272"}, {1003, "no"}, {1004, "-0.6734694", 0},
               {1004, "2.4489794", 63}, {3918, "0.42"}, {3961, "no"}, {2264, "0.8730432"}, {17, "35"},
               {8, "0.63"}, {3930, "90"}, {2520, "1.3540857", 48},
           },
           band_run(993, {"16", "16", "17", "14", "64", "64", "64", "64"}))},
      {"Marlo - Der Oruraz", "0.95", "0.8", "no",
       joined(
           {
               {1546, "yes"}, {354, "30"}, {386, "0.91"}, {2784, "2"}, {13, "0.08897813"}, {223, "7.3773756"},
               {6, "10"}, {2178, "7"}, {2517, "0.6151979"}, {2215, "6"}, {2224, "12"}, {2346, "0.0077"},
               {254, "1"}, {27, "29363.127"}, {350, "0.44"}, {1548, "2.2857141", 86}, {1548, "0", 155},
               {1548, "0", 156}, {1548, "7.3469386", 212}, {1548, "-1.3061228", 255},
               {1885, "10"}, {1268, "250926.67"}, {1266, "0.1"}, {1275, "2.7755103", 0}, {1275, "0", 22},
               {1275, "0", 23}, {1275, "-6.8571424", 71}, {1275, "1.9591831", 212}, {1275, "-12", 255},
               {14, "yes"}, {225, "no"}, {2805, "0.66"}, {543, "yes"}, {1004, "7.469388", 64},
               {1004, "7.469388", 65}, {1004, "0", 128},
               // Below the slider's lower end, stored as given; a very small
               // fast attack stays above 0.
               {829, "7"}, {900, "1"}, {930, "0.001"}, {1837, "0.000000027"}, {2770, "yes"},
               {33, "no"}, {320, "54.701233"}, {100, "27"}, {243, "No"}, {244, "no"}, {2857, "0.5"},
               {260, "2.5"}, {1894, "no"}, {1895, "0", 100},
               {549, "yes"}, {822, "RMS (improved)"}, {558, "9463.285"}, {565, "-12", 3}, {565, "-11.877551", 95},
               {565, "-12", 255}, {2835, "64"}, {262, "no"}, {2833, "yes"}, {8, "1.6"}, {2520, "0", 30},
           },
           band_run(2460, {"0.65", "2.2", "2.35", "2.34", "2.32", "1.65", "0.9", "4", "4"}))},
  };
  return cases;
}

// Every row of each body, with what the dispatcher writes after it.
TEST(GroupBodies, RowsLeaveTheBodysValuesAndTheDispatchersWrites) {
  for (const GroupBodyCase& c : group_bodies()) {
    const bool vodavo = std::string_view(c.title) == kVodavoRoruvi;
    {
      SCOPED_TRACE(c.title);
      apply_titled_row(kWebCategory, c.title);
      for (const BodyValue& e : c.values) expect_body_value(e);
      expect_body_value({7, c.web_post_amp});
      expect_body_value({10, "yes"});
      expect_body_value({539, "yes"});
      expect_body_value({278, c.lossy_enabled});
      expect_body_value({257, "yes"});
      expect_body_value({105, "no"});
      expect_body_value({107, "1"});
      expect_body_value({109, "no"});
      expect_body_value({263, "4096"});
    }
    {
      const std::string title = std::string(c.title) + " (soft)";
      SCOPED_TRACE(title);
      apply_titled_row(kGenericCategory, title);
      for (const BodyValue& e : c.values) expect_body_value(e);
      expect_body_value({7, "0.92"});
      expect_body_value({10, "no"});
      expect_body_value({539, "no"});
      expect_body_value({278, "no"});
      expect_body_value({257, "no"});
      expect_body_value({105, "yes"});
      expect_body_value({107, c.generic_pre_amp});
      expect_body_value({109, "no"});
    }
    if (!vodavo) continue;
    for (const int32_t category : {kFmEuropeCategory, kFmUsCategory}) {
      const bool us = category == kFmUsCategory;
      const std::string title = std::string("Tamber -  Vodavo Roruvi FM") + (us ? " (75 \u00b5s)" : " (50 \u00b5s)");
      SCOPED_TRACE(title);
      apply_titled_row(category, title);
      for (const BodyValue& e : c.values)
        if (e.id != 424) expect_body_value(e);
      expect_body_value({424, "0.66"});
      expect_body_value({7, "1"});
      expect_body_value({10, "yes"});
      expect_body_value({105, "no"});
      expect_body_value({109, "yes"});
      expect_body_value({110, "yes"});
      expect_body_value({111, us ? "75" : "50"});
    }
  }
}

TEST(GroupBodies, VodavoRoruviFmRowsDifferOnlyInTheEmphasisTime) {
  apply_titled_row(kFmEuropeCategory, "Tamber -  Vodavo Roruvi FM (50 \u00b5s)");
  const auto europe = registry_texts();
  apply_titled_row(kFmUsCategory, "Tamber -  Vodavo Roruvi FM (75 \u00b5s)");
  const auto us = registry_texts();
  ASSERT_EQ(europe.size(), us.size());
  std::vector<int32_t> differing;
  for (const auto& [key, text] : europe)
    if (us.at(key) != text) differing.push_back(key.first);
  EXPECT_EQ(differing, std::vector<int32_t>{111});
}

struct RowBody {
  int32_t category;
  const char* title;
  std::span<const BodyRecord> body;
};

TEST(GroupBodies, EveryRowReachesItsOwnBody) {
  const RowBody rows[] = {
      {kGenericCategory, "Tamber - Vodavo Roruvi (soft)", vodavo_roruvi_body()},
      {kWebCategory, "Tamber - Vodavo Roruvi", vodavo_roruvi_body()},
      {kFmEuropeCategory, "Tamber -  Vodavo Roruvi FM (50 \u00b5s)", vodavo_roruvi_body()},
      {kFmUsCategory, "Tamber -  Vodavo Roruvi FM (75 \u00b5s)", vodavo_roruvi_body()},
      {kGenericCategory, "Hentrop - Zizevor Oduduziz (soft)", zizevor_oduduziz_body()},
      {kWebCategory, "Hentrop - Zizevor Oduduziz", zizevor_oduduziz_body()},
      {kGenericCategory, "Hentrop - Vudazev UDE (soft)", vudazev_ude_body()},
      {kWebCategory, "Hentrop - Vudazev UDE", vudazev_ude_body()},
      {kGenericCategory, "Hentrop - Divi & Zuva (soft)", divi_and_zuva_body()},
      {kWebCategory, "Hentrop - Divi & Zuva", divi_and_zuva_body()},
      {kGenericCategory, "Marlo - Der Oruraz (soft)", der_oruraz_body()},
      {kWebCategory, "Marlo - Der Oruraz", der_oruraz_body()},
  };
  for (const RowBody& row : rows) {
    SCOPED_TRACE(row.title);
    const int32_t entry = row_titled(row.category, row.title);
    ASSERT_GE(entry, 0);
    const int32_t command_id = presets().command_id_of(row.category, entry);
    const char* name = nullptr;
    if (row.category == kFmEuropeCategory || row.category == kFmUsCategory) {
      const FmRow* fm = find_fm_row(command_id);
      ASSERT_NE(fm, nullptr);
      EXPECT_EQ(fm->body_75us, nullptr);
      name = fm->body;
    } else {
      const GenericWebRow* gw = find_generic_web_row(command_id);
      ASSERT_NE(gw, nullptr);
      name = row.category == kGenericCategory && gw->generic_body != nullptr ? gw->generic_body : gw->web_body;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(find_preset_body(name).data(), row.body.data()) << name;
  }
}

bool same_step(const BodyRecord& a, const BodyRecord& b) {
  return a.kind == b.kind && a.id == b.id && a.element == b.element;
}

// Vodavo Roruvi and the three Hentrop bodies run one sequence of assignments
// (Vodavo Roruvi framed by its head and tail blocks) and differ only in
// values; none of the five ends in a closing call.
TEST(GroupBodies, NewerBodiesShareOneSequence) {
  const auto hentrop = zizevor_oduduziz_body();
  const auto vodavo = vodavo_roruvi_body();
  ASSERT_EQ(vodavo.size(), hentrop.size() + 39 + 3);
  for (const auto other : {vudazev_ude_body(), divi_and_zuva_body()}) {
    ASSERT_EQ(other.size(), hentrop.size());
    for (size_t i = 0; i < hentrop.size(); ++i) ASSERT_TRUE(same_step(other[i], hentrop[i])) << i;
  }
  for (size_t i = 0; i < hentrop.size(); ++i) ASSERT_TRUE(same_step(vodavo[i + 39], hentrop[i])) << i;
  EXPECT_EQ(vodavo[38].id, 262);
  EXPECT_EQ(vodavo[vodavo.size() - 3].id, 434);
  EXPECT_EQ(vodavo[vodavo.size() - 1].id, 2164);
  // The Hentrop bodies pairwise: differing values as the presets give them.
  const auto differing = [](std::span<const BodyRecord> a, std::span<const BodyRecord> b) {
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      float x = 0.0f;
      float y = 0.0f;
      const bool numbers = parse_record_number(a[i].value(), x) && parse_record_number(b[i].value(), y);
      count += numbers ? x != y : a[i].value() != b[i].value();
    }
    return count;
  };
  EXPECT_EQ(differing(zizevor_oduduziz_body(), vudazev_ude_body()), 348);
  EXPECT_EQ(differing(zizevor_oduduziz_body(), divi_and_zuva_body()), 270);
  EXPECT_EQ(differing(vudazev_ude_body(), divi_and_zuva_body()), 99);
  for (const auto body : {vodavo, hentrop, vudazev_ude_body(), divi_and_zuva_body(), der_oruraz_body()})
    for (const BodyRecord& r : body)
      EXPECT_TRUE(r.kind == RecordKind::kFlag || r.kind == RecordKind::kNumber || r.kind == RecordKind::kText ||
                  r.kind == RecordKind::kPoint)
          << r.id;
}

// Points that share one settings key carry one value in every curve; the
// Hentrop phase equaliser curve never rises.
TEST(GroupBodies, CurvePointsSharingAKeyHoldOneValue) {
  constexpr int32_t kGroups[][2] = {{0, 1},   {2, 4},   {5, 7},   {8, 9},   {10, 12}, {13, 14}, {15, 16},
                                    {17, 18}, {19, 20}, {22, 23}, {24, 25}, {27, 28}, {31, 32}};
  for (const GroupBodyCase& c : group_bodies()) {
    SCOPED_TRACE(c.title);
    apply_titled_row(kWebCategory, c.title);
    for (const int32_t id : {1895, 1548, 1275, 1004, 565}) {
      const auto* curve = static_cast<EqCurveParameter*>(registry().find_parameter(id));
      ASSERT_NE(curve, nullptr);
      ASSERT_EQ(curve->point_count(), 256);
      for (const auto& g : kGroups)
        for (int32_t i = g[0] + 1; i <= g[1]; ++i)
          EXPECT_EQ(curve->curve().points[i], curve->curve().points[g[0]]) << "curve " << id << " point " << i;
    }
    EXPECT_EQ(static_cast<EqCurveParameter*>(registry().find_parameter(2520))->point_count(), 64);
  }
  apply_titled_row(kWebCategory, "Hentrop - Zizevor Oduduziz");
  const auto* phase = static_cast<EqCurveParameter*>(registry().find_parameter(1895));
  for (int32_t i = 1; i < 256; ++i) EXPECT_LE(phase->curve().points[i], phase->curve().points[i - 1]) << i;
}

std::vector<float> curve_after_row(int32_t category, std::string_view title, int32_t id) {
  apply_titled_row(category, title);
  const auto* curve = static_cast<EqCurveParameter*>(registry().find_parameter(id));
  return {curve->curve().points, curve->curve().points + curve->point_count()};
}

// The Post Agc Compressor side chains of Vodavo Roruvi and Der Oruraz meet
// at 155, 185, 186, 189, 195 to 211 and 213 to 255 and nowhere else.
TEST(GroupBodies, PostAgcSideChainsMeetWhereThePresetsSay) {
  const auto vodavo = curve_after_row(kWebCategory, "Tamber - Vodavo Roruvi", 1275);
  const auto oruraz = curve_after_row(kWebCategory, "Marlo - Der Oruraz", 1275);
  ASSERT_EQ(vodavo.size(), 256u);
  ASSERT_EQ(oruraz.size(), 256u);
  std::vector<int32_t> equal;
  for (int32_t i = 0; i < 256; ++i)
    if (vodavo[static_cast<size_t>(i)] == oruraz[static_cast<size_t>(i)]) equal.push_back(i);
  std::vector<int32_t> expected = {155, 185, 186, 189};
  for (int32_t i = 195; i <= 255; ++i)
    if (i != 212) expected.push_back(i);
  EXPECT_EQ(equal, expected);
}

// Der Oruraz sets no item of the newer sections: after it they hold the
// scope reset's values, not those of the preset before. Items outside the
// reset scope keep whatever they held, unless the category sets them.
TEST(GroupBodies, DerOrurazLeavesWhatItDoesNotSet) {
  const int32_t flags[] = {2868, 3030, 3960, 4006, 3786, 3915, 3953, 3182, 3941, 2880};
  const int32_t numbers[] = {4005, 3016, 3710, 3931, 3194, 3936, 3828};
  apply_titled_row(kWebCategory, "Tamber - Vodavo Roruvi");
  std::map<int32_t, std::string> reset_values;
  for (const int32_t id : flags) {
    Parameter* item = registry().find_parameter(id);
    item->reset_to_default(kResetToPresetDefault);
    reset_values[id] = std::string(item->value_text(0).value_or(""));
    item->set_value_text(0, reset_values[id] == "1" ? "0" : "1");
  }
  for (const int32_t id : numbers) {
    Parameter* item = registry().find_parameter(id);
    item->reset_to_default(kResetToPresetDefault);
    reset_values[id] = std::string(item->value_text(0).value_or(""));
    item->set_value_text(0, "0.123");
  }
  registry().find_parameter(2861)->set_value_text(0, "15321");
  registry().find_parameter(262)->set_value_text(0, "1");
  // The row starts by reading the engine back: what the user set is there.
  registry().transfer_parameters_to_engine(engine());
  apply_titled_row(kWebCategory, "Marlo - Der Oruraz");
  for (const auto& [id, text] : reset_values) EXPECT_EQ(registry().find_parameter(id)->value_text(0), text) << id;
  expect_body_value({2861, "15321"});
  expect_body_value({2860, "yes"});
  expect_body_value({110, "yes"});
  expect_body_value({109, "no"});
  expect_body_value({262, "no"});
  // No Hentrop body sets 262.
  registry().find_parameter(262)->set_value_text(0, "1");
  registry().transfer_parameters_to_engine(engine());
  apply_titled_row(kWebCategory, "Hentrop - Vudazev UDE");
  expect_body_value({262, "yes"});
  expect_body_value({2861, "15321"});
}

}  // namespace
}  // namespace kalvora
