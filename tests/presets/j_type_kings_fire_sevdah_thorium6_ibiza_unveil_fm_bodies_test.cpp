// The Pelmar FM bodies (J-Type FM, King's Fire FM, Riro'r Orar 2 FM, Sevdah
// FM, Thorium6 FM for 75 and 50 us, Ibiza FM, Varize FM (Dutch edit)) through
// their catalogue rows: a spread of each preset's values over its sections,
// read back after the row ran as -p runs it, what the dispatcher writes around
// the body, and which body each row reaches.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "body_expectations.h"
#include "presets/dispatch_tables.h"
#include "presets/preset_body.h"
#include "presets/preset_catalogue.h"

namespace kalvora {
namespace {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::expect_body_value;
using preset_test::presets;
using preset_test::row_titled;

struct PelmarFmBody {
  const char* title;  // before " (50 µs)" / " (75 µs)"
  int32_t command_id;
  const char* body_50us;
  const char* body_75us;
  const char* live_bs412_input;  // what the dispatcher writes over the body's value
  std::vector<BodyValue> values;
  std::vector<BodyValue> only_50us = {};  // where the two rows' bodies differ
  std::vector<BodyValue> only_75us = {};
};

const PelmarFmBody kPelmarFmBodies[] = {
    {"Pelmar - J-Type FM",
     8201,
     "preset_j_type_fm",
     "preset_j_type_fm",
     "0.51",
     {
         // Switches and texts.
         {2151, "yes"}, {351, "yes"}, {1546, "yes"}, {1810, "no"}, {226, "no"}, {540, "yes"}, {2518, "no"},
         {2156, "Steep Optimal"}, {2346, "0.0061"}, {2244, "Peak"}, {243, "Yes"}, {379, "4"},
         // Levels, drives and band counts.
         {6, "25.689"}, {8, "0.99"}, {419, "69134"}, {830, "31.606195"}, {829, "7"}, {2178, "9"}, {551, "1.0383068"},
         {558, "2097152"}, {100, "33"}, {107, "0.9971428"}, {13, "0.04632577"},
         // Per-band runs: noise gate, Razediz Uvazaduv 2, Multiband Compressor 3.
         {218, "1.0870092"}, {224, "4.9968596"}, {2269, "0.82072335"}, {2262, "0.5"}, {2444, "3.5"},
         {2452, "2.9"}, {905, "4.7024717"}, {965, "667546.25"}, {990, "27"}, {1873, "0.8"},
         // The two smallest numbers keep their digits through "%.9f".
         {1837, "0.000000027"}, {32, "0.000000054"},
         // Curves.
         {1548, "-6.5306125", 0}, {1548, "-12", 73}, {1548, "1.8775517", 240}, {1275, "-11.836735", 40},
         {1275, "0.0816332", 220}, {1004, "5.3877554", 50}, {1004, "0", 130}, {1895, "0", 100},
         {565, "0.1632646", 140}, {565, "-6.8571424", 192},
         // The closing crossover update for 7 bands: band 3 keeps the
         // assigned 313.08017 (its default becomes 330), the limiter attack
         // distortions become f / 16000 limited to 0.04, not the assigned ones.
         {835, "313.08017"}, {2507, "0.0025"}, {2509, "0.020625"}, {2512, "0.04"},
     }},
    {"Pelmar - King's Fire FM",
     8200,
     "preset_kings_fire_fm",
     "preset_kings_fire_fm",
     "0.39",
     {
         {351, "no"}, {1810, "yes"}, {1811, "yes"}, {1812, "no"}, {389, "yes"}, {349, "no"}, {231, "yes"},
         {243, "No"}, {379, "4"}, {2347, "0.004"}, {873, "Peak"},
         {6, "21.361"}, {8, "1.09"}, {829, "6"}, {830, "10.144212"}, {1805, "3.5947495"}, {553, "13.182935"},
         {19, "2"}, {100, "41"}, {99, "15600"}, {259, "400"}, {2180, "0.31"},
         {218, "1"}, {2264, "0.847643"}, {2364, "0.15"}, {834, "160"}, {904, "26.908709"}, {1831, "38.098034"},
         {883, "0"}, {1867, "0"}, {2460, "5"},
         {1548, "-12", 88}, {1548, "1.7142853", 230}, {1275, "0.0816332", 216}, {1004, "8.32653", 37},
         {1004, "0", 120}, {1004, "-0.6122453", 150}, {565, "-11.999999", 41}, {565, "0.0816332", 170},
         // The crossover update for 6 bands keeps the assigned centres.
         {838, "15000"}, {2507, "0.0025"}, {2508, "0.01"},
     }},
    {"Pelmar - Riro'r Orar 2 FM",
     8199,
     "preset_kings_fire_2_fm",
     "preset_kings_fire_2_fm",
     "0.39",
     {
         {351, "yes"}, {549, "no"}, {407, "no"}, {389, "no"}, {1810, "no"}, {2348, "0.0051"}, {379, "8"},
         {2204, "26"}, {2265, "0.8944655"}, {2517, "0.9025"}, {2180, "0.61"}, {834, "160.1063"}, {943, "0.1"},
         {939, "25"}, {1860, "1.0001725"}, {853, "0.3"}, {1869, "2.8"}, {17, "40"}, {261, "0.984"},
         {1268, "292610.62"}, {441, "0.17"}, {545, "0.033"}, {100, "30"},
         {1895, "7.619047", 48}, {1895, "7.5510206", 49}, {1895, "0", 50}, {1004, "9", 40}, {1004, "-1.1020403", 140},
         {1004, "-9", 10}, {1548, "1.3877549", 123}, {565, "-11.67347", 3},
         {2507, "0.0025"},
     }},
    {"Pelmar - Sevdah FM",
     8197,
     "preset_sevdah_fm",
     "preset_sevdah_fm",
     "0.57",
     {
         {2584, "yes"}, {351, "yes"}, {365, "yes"}, {2728, "yes"}, {2608, "no"}, {549, "yes"}, {564, "yes"},
         {2455, "no"}, {244, "no"}, {161, "Always"}, {873, "Peak"}, {874, "RMS (improved)"},
         {2594, "Follow latency"}, {2346, "0.0077"}, {379, "8"},
         {115, "9"}, {6, "26.65"}, {426, "4.4"}, {2161, "14"}, {2731, "1.6"}, {1885, "1.9459909"},
         {553, "42.355988"}, {215, "100"}, {2587, "3.5"}, {2178, "7"}, {829, "7"},
         {2210, "13907.952"}, {2368, "0.7435049"}, {947, "14.5"}, {2705, "14.176441"}, {920, "0.000296296"},
         {1837, "0.000000027"},
         // No crossover update follows the body: the assigned block sizes and
         // limiter attack distortions of "Multiband Compressor 3" stand.
         {2666, "40"}, {2662, "20"}, {2507, "0.01"}, {2515, "0.03"},
         {1548, "-12", 0}, {1548, "3.9183679", 220}, {1275, "5.2244897", 1}, {1275, "-12", 255},
         {1004, "0", 150}, {1004, "4.102041", 50}, {565, "-7.510204", 73}, {2520, "3.6992483", 13},
         {2520, "0", 40},
     }},
    {"Pelmar - Thorium6 FM",
     8196,
     "preset_thorium6_fm_50_us",
     "preset_thorium6_fm_75_us",
     "0.49",
     {
         {2154, "yes"}, {2151, "yes"}, {1808, "yes"}, {2770, "yes"}, {2748, "no"}, {564, "no"}, {2758, "no"},
         {404, "no"}, {2611, "yes"}, {1532, "RMS (improved)"}, {822, "RMS (improved)"}, {874, "RMS (improved)"},
         {879, "Peak"}, {379, "6"},
         {6, "14.13"}, {419, "131072"}, {274, "37077.406"}, {1264, "6250.005"}, {1891, "0.99397993"},
         {552, "131022.01"}, {100, "27"}, {2784, "1.5"}, {394, "1.8"}, {829, "6"}, {2178, "7"},
         {2276, "0.19"}, {2760, "0.75"}, {954, "131072"}, {2705, "6.1056237"}, {2668, "2.1604686"},
         {2672, "1.47"}, {2772, "0.92"},
         {1548, "8.489797", 210}, {1548, "-11.918367", 8}, {1275, "-6.8571424", 73}, {1004, "-0.0612241", 113},
         {1004, "0", 150}, {565, "8.32653", 108}, {565, "3.5102038", 200}, {2520, "11.368422", 8},
         {2520, "0", 30},
     },
     // The two bodies differ in three values; the pre-emphasis time is
     // checked for every row.
     {{2782, "no"}, {449, "0.8"}},
     {{2782, "yes"}, {449, "0.5"}}},
    {"Pelmar - Ibiza FM",
     8195,
     "preset_ibiza_fm",
     "preset_ibiza_fm",
     "0.34",
     {
         {2800, "yes"}, {2801, "no"}, {15, "no"}, {1894, "no"}, {244, "no"}, {434, "yes"}, {2584, "no"},
         {2748, "no"}, {227, "no"}, {2156, "Standard"}, {2350, "0.001"}, {1532, "RMS (improved)"}, {379, "6"},
         {6, "12.919"}, {8, "0.72"}, {159, "1.09"}, {2161, "11"}, {2170, "1.25"}, {354, "25"}, {254, "2"},
         {1268, "32793.83"}, {1890, "1.4273255"}, {553, "1"}, {552, "520"}, {100, "20"}, {435, "0.91"},
         {419, "131072"},
         {224, "5.6587844"}, {2207, "763.4188"}, {2268, "0.7900307"}, {835, "271.4343"}, {894, "23240.777"},
         {919, "0.000001757"}, {868, "1.09"}, {1837, "0.000000027"},
         {1548, "5.0612245", 115}, {1548, "-11.918366", 6}, {1275, "1.9591831", 200}, {1004, "5.1428566", 43},
         {1004, "-0.4285719", 120}, {565, "1.1428571", 145}, {2520, "1.669173", 21}, {2520, "0", 22},
     }},
    {"Pelmar - Varize FM (Dutch edit)",
     8194,
     "preset_unveil_fm_dutch_edit",
     "preset_unveil_fm_dutch_edit",
     "0.39",
     {
         {2860, "yes"}, {1894, "yes"}, {3015, "no"}, {2985, "yes"}, {2833, "yes"}, {548, "no"}, {434, "yes"},
         {2880, "yes"}, {2588, "no"}, {253, "no"}, {1532, "RMS"}, {2835, "32"}, {243, "No"}, {2350, "0.0005"},
         {2861, "15600"}, {159, "1.08"}, {6, "10"}, {27, "29354.4"}, {830, "20.547932"}, {99, "18500"},
         {2844, "1.34"}, {2747, "0.32"}, {2751, "4000"}, {311, "0.9"}, {294, "0.75"}, {1268, "2097152"},
         {868, "1.4"}, {869, "1.45"}, {2439, "0.00001062"}, {2326, "1.05"}, {2676, "0.1"}, {2696, "5"},
         {853, "0.3"}, {861, "0"}, {2665, "3.1550627"},
         // The coupling matrix of "Multiband Compressor 3" is the identity.
         {2881, "1"}, {2882, "0"}, {2892, "1"}, {2893, "0"}, {2969, "1"},
         {1895, "40.204082", 1}, {1895, "0.8163249", 108}, {1895, "0", 117}, {1548, "-12", 25},
         {1548, "5.632653", 120}, {1275, "1.3061228", 110}, {1004, "6.7959185", 62}, {1004, "0", 150},
         {565, "-0.0816321", 140}, {2520, "11.729323", 1}, {2520, "0", 55},
     }},
};

TEST(PelmarFmBodies, RowsLeaveTheBodysValuesAndTheDispatchersWrites) {
  for (const PelmarFmBody& body : kPelmarFmBodies) {
    for (const int32_t category : {kFmEuropeCategory, kFmUsCategory}) {
      const bool us = category == kFmUsCategory;
      const std::string title = std::string(body.title) + (us ? " (75 \u00b5s)" : " (50 \u00b5s)");
      SCOPED_TRACE(title);
      apply_titled_row(category, title);
      for (const BodyValue& e : body.values) expect_body_value(e);
      for (const BodyValue& e : us ? body.only_75us : body.only_50us) expect_body_value(e);
      // The dispatcher: post amplifier, the live BS412 input level, the
      // category's pre-emphasis time and latency, and BS412 limiting off.
      expect_body_value({7, "1"});
      expect_body_value({424, body.live_bs412_input});
      expect_body_value({111, us ? "75" : "50"});
      expect_body_value({110, "yes"});
      expect_body_value({263, "4096"});
      expect_body_value({422, "no"});
    }
  }
}

// The catalogue rows reach the body of their category by its registered name.
TEST(PelmarFmBodies, EachRowReachesItsOwnBody) {
  for (const PelmarFmBody& body : kPelmarFmBodies) {
    for (const int32_t category : {kFmEuropeCategory, kFmUsCategory}) {
      const bool us = category == kFmUsCategory;
      const std::string title = std::string(body.title) + (us ? " (75 \u00b5s)" : " (50 \u00b5s)");
      SCOPED_TRACE(title);
      const int32_t entry = row_titled(category, title);
      ASSERT_GE(entry, 0);
      const int32_t command_id = presets().command_id_of(category, entry);
      EXPECT_EQ(command_id, body.command_id);
      const FmRow* row = find_fm_row(command_id);
      ASSERT_NE(row, nullptr);
      const char* name = us && row->body_75us != nullptr ? row->body_75us : row->body;
      EXPECT_STREQ(name, us ? body.body_75us : body.body_50us);
      EXPECT_FALSE(find_preset_body(name).empty());
    }
  }
}

// The bodies that share J-Type FM's order close with the crossover update of
// "Multiband Compressor 3"; the others end with their last assignment.
TEST(PelmarFmBodies, OnlyTheJTypeOrderClosesWithTheCrossoverUpdate) {
  for (const PelmarFmBody& body : kPelmarFmBodies) {
    for (const char* name : {body.body_50us, body.body_75us}) {
      SCOPED_TRACE(name);
      const auto records = find_preset_body(name);
      ASSERT_FALSE(records.empty());
      const bool closes = body.command_id >= 8199;
      EXPECT_EQ(records.back().kind == RecordKind::kCrossoverUpdate, closes);
      if (closes) {
        EXPECT_EQ(records.back().value(), "1010");
      }
      for (size_t i = 0; i + 1 < records.size(); ++i) EXPECT_NE(records[i].kind, RecordKind::kCrossoverUpdate);
    }
  }
}

}  // namespace
}  // namespace kalvora
