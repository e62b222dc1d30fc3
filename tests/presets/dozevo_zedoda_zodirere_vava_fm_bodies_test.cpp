// The Dozevo R, Zedoda Voveraza FM, Zedoda Voveraza Big FM, Zodirere 87 FM
// (dense) and Vava Rirovi Warm FM bodies through their catalogue rows: a
// spread of each preset's own values over its sections, read back after
// the row ran as -p runs it, with what the dispatcher writes around the body;
// the record tallies and curve shapes of each preset; and what
// an older body leaves alone.

#include <gtest/gtest.h>

#include <algorithm>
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
    {"preset_analog_pleasure_fm_unveil_mod",
     {{kFmEuropeCategory, "Maudrin - Zedoda Voveraza FM (50 \u00b5s) (Varize mod)"},
      {kFmUsCategory, "Maudrin - Zedoda Voveraza FM (75 \u00b5s) (Varize mod)"}},
     0.31f,
     {
         // Transmitter, composite clipping, repair and levels.
         {2860, "yes"}, {2861, "15500"}, {2160, "1"}, {2161, "15"}, {2169, "no"}, {2152, "no"}, {371, "3"},
         {356, "no"}, {1546, "yes"}, {353, "1"}, {372, "0.92"}, {2782, "no"}, {3030, "no"}, {3802, "All"},
         {13, "0.072215624"}, {222, "3.6047795"}, {6, "10"}, {2868, "no"},
         // Razediz Uvazaduv 2 off, its punch switches and texts on.
         {2176, "no"}, {2318, "yes"}, {2348, "0.0041"}, {2249, "Peak"},
         // Phase stages and the AGC; the highs AGC frequency stays below its range.
         {258, "700"}, {3016, "1"}, {27, "29354.4"}, {274, "26342.48"}, {32, "0.000000054"}, {2611, "yes"},
         {339, "yes"}, {2728, "no"}, {2748, "no"}, {2751, "300"},
         // Post AGC compressor, stereo.
         {1260, "yes"}, {3709, "Old"}, {1532, "RMS"}, {1885, "10"}, {1263, "1000"}, {1850, "70.36522"},
         {1854, "1"}, {1808, "yes"}, {14, "yes"}, {227, "yes"}, {229, "1.3"}, {2826, "0.6"}, {2820, "2"},
         // Multiband Compressor 3: stage-wide rows, the band table and the runs alike in all bands.
         {3181, "New"}, {830, "20.547932"}, {1805, "2.4989555"}, {829, "7"}, {3811, "no"}, {3013, "0.09"},
         {3015, "yes"}, {899, "10357.68"}, {913, "355.21185"}, {920, "0.000014956"}, {971, "8192"},
         {958, "6.3113527"}, {2707, "34.129654"}, {1831, "20.848955"}, {1837, "0.000000027"}, {2779, "0.75"},
         {999, "23"}, {984, "3"}, {2676, "0.1"}, {2696, "5"}, {1860, "1.0001725"}, {3049, "50"}, {3112, "0.025"},
         {3650, "no"}, {1813, "no"}, {3750, "yes"}, {876, "Peak"}, {2893, "0"}, {2892, "1"}, {2985, "yes"},
         // Multiband Compressor 5: stage-wide rows, bands, runs and the graded coupling.
         {3182, "yes"}, {3812, "yes"}, {3198, "0.4"}, {3795, "512"}, {3212, "5800"}, {3217, "1.8000001"},
         {3683, "0"}, {3684, "4060.0046"}, {3330, "8192"}, {3620, "2097152"}, {3440, "32"}, {3691, "no"},
         {3360, "Peak"}, {3468, "0.061055545"}, {3532, "0.08258228"}, {3474, "0"}, {3544, "1"}, {3570, "yes"},
         // Output filter, switched-off stages, the clipper and Duro Zizi last.
         {100, "21"}, {99, "24000"}, {243, "Yes"}, {379, "6"}, {244, "no"}, {549, "no"}, {3699, "New"},
         {278, "yes"}, {105, "no"}, {8, "0.8"}, {2835, "16"}, {389, "yes"}, {419, "131072"}, {397, "6"},
         {399, "0.27863947"}, {434, "yes"}, {435, "0.91"}, {2590, "2"}, {3915, "yes"},
         {3940, "Before Multibands"}, {3918, "0.88"}, {3921, "42"}, {3926, "no"},
         // The body's yes for the Bravikmask's faster smoothing has no live
         // field to come back from: the read-back shows no.
         {2589, "no"},
         // Curves, with the notches at point 212 (and 227 in 565).
         {1895, "12.448979", 1}, {1895, "9.160997", 29}, {1895, "3.6054413", 78}, {1895, "1.0204089", 79},
         {1895, "0.2040804", 87}, {1895, "0", 135}, {1548, "-12", 25}, {1548, "0", 77}, {1548, "5.3877554", 118},
         {1548, "8.081633", 195}, {1548, "0", 212}, {1548, "2.6938777", 255}, {1275, "-6.367347", 62},
         {1275, "1.3061228", 110}, {1275, "0", 212}, {1275, "-3.346939", 252}, {1275, "-12", 255},
         {1004, "5.693877", 52}, {1004, "2.877551", 82}, {1004, "0", 212}, {1004, "0.5510201", 217},
         {1004, "0.0612249", 255}, {565, "-11.999999", 11}, {565, "-2.530612", 170}, {565, "0", 212},
         {565, "0", 227}, {2520, "0", 30},
     }},
    {"preset_analog_pleasure_big_fm_unveil_mod",
     {{kFmEuropeCategory, "Maudrin - Zedoda Voveraza Big FM (50 \u00b5s) (Varize mod)"},
      {kFmUsCategory, "Maudrin - Zedoda Voveraza Big FM (75 \u00b5s) (Varize mod)"}},
     0.39f,
     {
         // Transmitter, repair and levels.
         {2861, "15600"}, {2160, "1.2"}, {2161, "15"}, {2169, "no"}, {371, "3"}, {368, "-0.25"}, {2782, "yes"},
         {2784, "2"}, {13, "0.018053332"}, {224, "8.600145"}, {6, "10"}, {2868, "no"}, {3030, "no"},
         // Razediz Uvazaduv 2: globals, both band tables and the runs alike in every slot.
         {2176, "yes"}, {2517, "0.50190914"}, {2178, "7"}, {2181, "0.61"}, {2206, "196.64749"},
         {2268, "0.8204521"}, {2217, "26"}, {2230, "23"}, {2371, "0.85"}, {2375, "0.02"}, {2347, "0.0044"},
         {2351, "0.0024"}, {2356, "2.7"}, {2326, "1.05"}, {2451, "3.3"}, {2415, "0.15"}, {2439, "0.00001062"},
         {2431, "0.98"}, {2258, "0.9"}, {2320, "yes"}, {2763, "0.75"},
         // Phase stages, AGC with its bass and highs AGCs, post AGC compressor, stereo.
         {2455, "yes"}, {258, "170"}, {260, "1.6"}, {1894, "no"}, {29, "0.000006229"}, {2609, "0.5"},
         {2728, "yes"}, {2747, "0.59"}, {2748, "yes"}, {2751, "8121"}, {2753, "10"}, {3709, "Old"},
         {1532, "RMS"}, {1273, "0"}, {1850, "70.36522"}, {14, "yes"}, {228, "1"}, {229, "1.25"}, {2804, "0.4"},
         {2805, "0.8"}, {226, "no"},
         // Multiband Compressor 3: stage-wide rows and the three band tables.
         {1890, "0.89154035"}, {831, "0.1"}, {1804, "1.2987648"}, {3792, "512"}, {834, "82.505356"},
         {903, "18.035458"}, {915, "111.458244"}, {929, "587.7994"}, {900, "1"}, {901, "1"}, {955, "190.61671"},
         {970, "8192"}, {2707, "34.129654"}, {3728, "1.1707647"}, {888, "0.63"}, {1869, "3.5"}, {2511, "0.04"},
         {2667, "21"}, {2771, "0.55"}, {2465, "1.3"}, {2476, "0.6"}, {2501, "1.45"}, {2724, "0.14"},
         {1824, "1.5572911"}, {1831, "20.848955"}, {1846, "1.0998614"}, {984, "3"}, {990, "27"}, {998, "43"},
         {861, "0"}, {857, "0.3"}, {1860, "1.0001725"}, {2676, "0.1"}, {3176, "0"}, {1815, "no"}, {3652, "no"},
         {2891, "0"}, {2881, "1"}, {3760, "yes"},
         // Multiband Compressor 5: its own values, bands and the identity coupling.
         {3183, "1.3028911"}, {3186, "0.85"}, {3212, "5800"}, {3219, "0.6"}, {3683, "0"}, {3684, "512"},
         {3335, "8192"}, {3625, "2097152"}, {3468, "0"}, {3544, "1"}, {3532, "0"}, {3580, "yes"},
         // Output filter, the clipper and Duro Zizi last.
         {100, "28"}, {99, "18500"}, {243, "No"}, {379, "6"}, {407, "yes"}, {408, "yes"}, {279, "9.84"},
         {8, "1.3"}, {2835, "32"}, {2836, "0.94"}, {442, "400"}, {419, "100072"}, {395, "70"}, {398, "5"},
         {2844, "1.34"}, {443, "0.09"}, {411, "0"}, {440, "yes"}, {212, "no"}, {434, "yes"}, {435, "0.91"},
         {3940, "Before Multibands"}, {3918, "1"}, {3920, "56"}, {3926, "no"},
         // Curves, with the notches at point 212.
         {1895, "0", 100}, {1548, "-11.428571", 26}, {1548, "5.632653", 120}, {1548, "3.1836734", 153},
         {1548, "8.081633", 195}, {1548, "0", 212}, {1548, "7.265306", 213}, {1275, "-6.367347", 62},
         {1275, "1.3061228", 110}, {1275, "-1.0612249", 155}, {1275, "0", 212}, {1275, "1.8775517", 213},
         {1275, "-12", 255}, {1004, "5.5102034", 42}, {1004, "6.7959185", 62}, {1004, "0", 150},
         {1004, "1.8367349", 230}, {1004, "0", 212}, {1004, "1.6530607", 213}, {565, "-0.0816321", 140},
         {565, "0", 212}, {565, "-7.4285717", 213}, {565, "-12", 255}, {2520, "11.729323", 0},
         {2520, "11.593985", 6}, {2520, "6", 41}, {2520, "1.0375943", 50}, {2520, "0", 51},
     }},
    {"preset_phantasy_87_fm_dense",
     {{kFmEuropeCategory, "Maudrin - Zodirere 87 FM (dense) (50 \u00b5s)"},
      {kFmUsCategory, "Maudrin - Zodirere 87 FM (dense) (75 \u00b5s)"}},
     0.43f,
     {
         // Transmitter, composite clipping, repair and levels.
         {2860, "yes"}, {2861, "15650"}, {3822, "yes"}, {3823, "8"}, {3825, "3"}, {2161, "12"}, {355, "0.89"},
         {2782, "yes"}, {13, "0.27974993"}, {224, "10"}, {6, "12.91"}, {540, "yes"},
         // Razediz Uvazaduv 2 over nine bands; smooth time left above its range.
         {2178, "9"}, {2182, "0.01"}, {2758, "yes"}, {2204, "25.64921"}, {2767, "0.83"}, {2436, "0.000005"},
         {2409, "0.8058568"}, {2428, "4"}, {2341, "0.26644972"}, {2344, "0.029999999"}, {2352, "0.0001"},
         {2355, "1.9"}, {2452, "3.2"}, {2378, "0.096437395"}, {2257, "2.1"}, {2629, "2.1381679"}, {2633, "2.6"},
         {2645, "245"}, {2652, "1"}, {2653, "0"}, {2365, "10"}, {2372, "10"}, {2240, "1"}, {2331, "0.81"},
         {2276, "0"}, {2215, "32"},
         // Phase stages, AGC, post AGC compressor, stereo and Duro Zizi.
         {260, "1.62"}, {3016, "2"}, {27, "43664"}, {2609, "0.65"}, {337, "yes"}, {2748, "no"}, {2751, "300"},
         {3709, "New"}, {1532, "Peak"}, {1262, "0.62770826"}, {3711, "130.4423"}, {1268, "47739.957"},
         {3725, "0.89"}, {1808, "no"}, {228, "3"}, {229, "5"}, {230, "0.65"}, {3926, "yes"},
         {3940, "Before Multibands"}, {3918, "1"}, {3931, "96"},
         // Multiband Compressor 3 over six bands, its band tables, runs and coupling.
         {1890, "1.0651003"}, {1804, "7.437645"}, {829, "6"}, {1879, "0.29"}, {3011, "0.2"}, {1893, "yes"},
         {3849, "yes"}, {3848, "no"}, {838, "9999.85"}, {985, "24"}, {1000, "32"}, {2772, "0.65"},
         {906, "4.2364607"}, {916, "10.8799715"}, {931, "250"}, {939, "25"}, {901, "8197.182"}, {949, "10"},
         {957, "1.6268517"}, {969, "2097152"}, {2706, "18.464346"}, {863, "0.79"}, {2465, "4.8"}, {2470, "7.04"},
         {2496, "0.3"}, {2722, "0.05"}, {855, "0.35"}, {886, "0.3"}, {1870, "1.4"}, {2512, "0.08"},
         {2667, "2.181399"}, {3045, "1"}, {3115, "0.00025"}, {1824, "2"}, {3649, "no"}, {3855, "2.5"},
         {2882, "0.39264137"}, {2893, "0.11713322"}, {2902, "0.11713326"}, {2926, "0.12655267"},
         {2935, "0.06533279"}, {2947, "1"}, {2887, "0"},
         // Multiband Compressor 5: every band limits before it compresses.
         {3186, "0.86"}, {3793, "1"}, {3212, "5800"}, {3214, "18000"}, {3333, "2307.1763"}, {3330, "3976.563"},
         {3684, "512"}, {3440, "32"}, {3620, "2097152"}, {3690, "yes"}, {3881, "yes"}, {3468, "0"}, {3467, "1"},
         {3887, "2.5"},
         // Output filter, Singleband Compressor 2 on, the clipper.
         {100, "32"}, {99, "15650"}, {243, "Yes"}, {379, "6"}, {549, "yes"}, {553, "1.3538319"},
         {555, "56.254868"}, {3039, "1999.609"}, {2619, "125"}, {8, "1.2"}, {2835, "64"}, {3814, "3"}, {397, "0"},
         {400, "0.0075"}, {443, "0.085"}, {2518, "yes"}, {3832, "yes"}, {434, "yes"}, {87, "no"},
         // Curves, with the notches at point 212 of 1548 and 1275.
         {1895, "19.387754", 0}, {1895, "16.32653", 20}, {1895, "12.040815", 53}, {1895, "2.8571427", 110},
         {1895, "2.7538092", 116}, {1895, "2.3895624", 122}, {1895, "2.244898", 124}, {1895, "0.2040803", 152},
         {1895, "0", 200}, {1548, "-6.938776", 53}, {1548, "5.3877554", 118}, {1548, "4.489796", 150},
         {1548, "7.346938", 200}, {1548, "0", 212}, {1548, "7.346938", 213}, {1548, "0.0816332", 255},
         {1275, "-4.979592", 55}, {1275, "0.0816332", 179}, {1275, "0", 212}, {1275, "-2.4489799", 247},
         {1004, "-0.0612241", 22}, {1004, "3.3673472", 71}, {1004, "-0.0612241", 98}, {1004, "0.4285717", 230},
         {1004, "0.2448983", 249}, {565, "-3.4285712", 0}, {565, "-1.469387", 34}, {565, "-0.4897957", 50},
         {565, "0", 57}, {2520, "0", 63},
     }},
    {"preset_ohio_valley_warm_fm",
     {{kFmEuropeCategory, "Brenlow - Vava Rirovi Warm FM (50 \u00b5s)"},
      {kFmUsCategory, "Brenlow - Vava Rirovi Warm FM (75 \u00b5s)"}},
     0.39f,
     {
         // The keys only the newest order holds: overdrive, composite asymmetry,
         // multipath stereo, the hole filler, the AGC ratio and Vuriviza Vuzer.
         {159, "1"}, {3951, "yes"}, {4014, "no"}, {4015, "3"}, {4017, "0.1"}, {4001, "no"}, {4003, "3500"},
         {4004, "6000"}, {3960, "yes"}, {3961, "yes"}, {3971, "1.41"}, {4000, "yes"}, {3980, "600"},
         {3977, "no"}, {4005, "14.001581"}, {4006, "yes"}, {3953, "no"}, {3995, "yes"}, {3969, "Before Multibands"},
         {3966, "1"}, {3965, "9200"}, {3964, "11025"}, {4019, "1000"}, {3958, "yes"}, {4018, "0"},
         // Transmitter, repair and levels: analogue input, no gate, no 0 dB limit.
         {2861, "15500"}, {2160, "1"}, {3823, "8"}, {356, "yes"}, {1546, "no"}, {354, "30"}, {11, "no"},
         {2782, "no"}, {6, "15.858"}, {540, "no"}, {2176, "no"}, {2346, "0.0077"},
         // AGC with three bands; its side-chain curve off, the post AGC compressor's on.
         {27, "48967.523"}, {254, "3"}, {30, "0.00000393"}, {274, "866.8547"}, {1547, "no"}, {2748, "yes"},
         {2751, "6000"}, {2753, "8.03965"}, {3709, "New"}, {1532, "RMS (improved)"}, {1263, "4.0036573"},
         {1262, "0"}, {1265, "3000.6977"}, {3722, "408.4429"}, {1885, "0.1"}, {1274, "yes"},
         // Stereo and Duro Zizi off (its first unit's switch on).
         {225, "no"}, {242, "yes"}, {2805, "0.90000004"}, {2813, "125"}, {3915, "no"}, {3916, "yes"},
         // Multiband Compressor 3 over five bands.
         {830, "19.947983"}, {829, "5"}, {3791, "2064.6235"}, {834, "359.93298"}, {839, "18600"}, {899, "1842.2863"},
         {900, "1"}, {901, "1"}, {908, "2.9972074"}, {910, "1000"}, {913, "697.8569"}, {920, "0.000014956"},
         {927, "468.84183"}, {949, "6"}, {950, "0"}, {961, "0.52177197"}, {963, "207367.61"}, {2707, "34.129654"},
         {863, "1.03"}, {3171, "2.51"}, {3179, "0"}, {2508, "0.0131250015"}, {2478, "4"}, {2501, "1.45"},
         {2669, "2.187468"}, {873, "RMS (improved)"}, {879, "RMS (improved)"}, {880, "Peak"}, {858, "1"},
         {860, "0"}, {890, "0.8"}, {2776, "0.5"}, {2778, "0.75"}, {2676, "0.1"}, {990, "23"}, {987, "12"},
         {996, "12"}, {3848, "no"}, {3855, "2.5"}, {1812, "no"}, {2882, "0.033156466"}, {2891, "0.18622771"},
         {2924, "0.09796381"}, {2915, "0.49662837"}, {2887, "0"}, {2936, "1"},
         // Multiband Compressor 5 over six bands.
         {3185, "1.2482573"}, {3193, "6"}, {3188, "2.002582"}, {3195, "yes"}, {3207, "64.94686"}, {3213, "17250"},
         {3331, "5812.7188"}, {3413, "9.997308"}, {3414, "1000"}, {3342, "2"}, {3343, "1"}, {3681, "579.7599"},
         {3684, "4060.0046"}, {3367, "50"}, {3373, "1"}, {3427, "2.5"}, {3433, "0"}, {3442, "24"}, {3443, "32"},
         {3451, "24"}, {3452, "32"}, {3620, "2097152"}, {3365, "Peak"}, {3880, "no"}, {3468, "0"},
         // Output filter, bass boost, the clipper with the Bravikmask.
         {100, "20"}, {99, "20000"}, {244, "yes"}, {2857, "0.5"}, {247, "63"}, {3941, "no"}, {8, "1"},
         {2835, "16"}, {349, "yes"}, {3820, "2"}, {3814, "3"}, {3824, "4"}, {545, "0.025"}, {3830, "50"},
         {2584, "no"}, {434, "yes"}, {3847, "no"},
         // Curves.
         {1895, "12.222222", 3}, {1895, "11.541949", 9}, {1895, "8.707482", 33}, {1895, "3.6054413", 78},
         {1895, "0.2040804", 87}, {1895, "0", 135}, {1548, "-12", 46}, {1548, "-11.9", 47}, {1548, "-0.1", 74},
         {1548, "0", 75}, {1548, "0", 219}, {1548, "-0.05", 220}, {1548, "-11.75", 241}, {1548, "-12", 242},
         {1275, "-12", 45}, {1275, "-11.9", 46}, {1275, "-8.5", 54}, {1275, "-1.75", 230}, {1004, "-12", 25},
         {1004, "-9", 26}, {1004, "-6", 28}, {1004, "0", 30}, {1004, "4", 41}, {1004, "0.1", 63}, {1004, "0", 64},
         {1004, "2", 240}, {1004, "0.0375", 252}, {1004, "0", 253}, {565, "-11.999999", 11},
         {565, "-5.7142854", 98}, {565, "0", 212}, {565, "-8.408163", 225}, {565, "0", 227}, {565, "-12", 255},
         {2520, "0", 10},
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

// Values the six bodies of this family, Vozodav FM among them, all give alike.
TEST(WarmFmBodies, TheFamilySharesItsCommonValues) {
  const char* const titles[] = {
      "Velsmar - Vozodav FM (50 \u00b5s)",
      "Strandel - Dozevo R (50 \u00b5s)",
      "Maudrin - Zedoda Voveraza FM (50 \u00b5s) (Varize mod)",
      "Maudrin - Zedoda Voveraza Big FM (50 \u00b5s) (Varize mod)",
      "Maudrin - Zodirere 87 FM (dense) (50 \u00b5s)",
      "Brenlow - Vava Rirovi Warm FM (50 \u00b5s)",
  };
  const BodyValue shared[] = {
      {453, "0.15"},  {2170, "1.2"},  {288, "25000"},   {375, "0.027777778"}, {364, "0.45"},
      {317, "150"},   {2843, "0.5"},  {2586, "15"},     {2228, "32"},         {332, "128"},
      {2594, "Follow latency"},       {2614, "1.5678"}, {23, "0"},            {2821, "0.001"},
      {543, "no"},    {2710, "70"},   {2685, "160"},    {1841, "1"},          {326, "2756.25"},
      {1884, "yes"},  {1807, "2"},    {822, "Peak"},    {205, "1.75"},
      // Four that differ from the reset's preset defaults.
      {556, "0.1"},   {557, "0"},     {2155, "2"},      {2661, "40"},
  };
  for (const char* title : titles) {
    SCOPED_TRACE(title);
    apply_titled_row(kFmEuropeCategory, title);
    for (const BodyValue& e : shared) expect_body_value(e);
  }
}

// The tallies of each preset: every yes/no, text and curve point is
// written; number items a preset does not set keep the reset's preset
// defaults, so there are never more numbers than the preset has.
TEST(WarmFmBodies, RecordsMatchThePresetsTallies) {
  struct Tally {
    const char* body;
    int flags, numbers, texts, points;
    int32_t first_id, last_id;
  };
  const Tally tallies[] = {
      {"preset_monkey_b", 139, 809, 36, 1344, 109, 2520},
      {"preset_analog_pleasure_fm_unveil_mod", 275, 1459, 50, 1344, 109, 3926},
      {"preset_analog_pleasure_big_fm_unveil_mod", 275, 1461, 50, 1344, 109, 3926},
      {"preset_phantasy_87_fm_dense", 282, 1533, 49, 1344, 109, 2164},
      {"preset_ohio_valley_warm_fm", 304, 1551, 50, 1344, 109, 2164},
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

// Curve stretches of a preset that rise or fall between the points it sets
// keep that direction at every point in between.
TEST(WarmFmBodies, RisingAndFallingCurveRunsKeepTheirDirection) {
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
      {"Maudrin - Zedoda Voveraza FM (50 \u00b5s) (Varize mod)", 1548, 26, 115, true},
      {"Maudrin - Zedoda Voveraza FM (50 \u00b5s) (Varize mod)", 1548, 124, 154, false},
      {"Maudrin - Zedoda Voveraza FM (50 \u00b5s) (Varize mod)", 1548, 198, 211, false},
      {"Maudrin - Zedoda Voveraza FM (50 \u00b5s) (Varize mod)", 1275, 1, 62, false},
      {"Maudrin - Zedoda Voveraza FM (50 \u00b5s) (Varize mod)", 1004, 182, 211, true},
      {"Maudrin - Zedoda Voveraza FM (50 \u00b5s) (Varize mod)", 565, 78, 137, true},
      {"Maudrin - Zedoda Voveraza Big FM (50 \u00b5s) (Varize mod)", 1548, 26, 117, true},
      {"Maudrin - Zedoda Voveraza Big FM (50 \u00b5s) (Varize mod)", 1548, 127, 151, false},
      {"Maudrin - Zedoda Voveraza Big FM (50 \u00b5s) (Varize mod)", 1548, 213, 255, false},
      {"Maudrin - Zedoda Voveraza Big FM (50 \u00b5s) (Varize mod)", 1275, 1, 62, false},
      {"Maudrin - Zedoda Voveraza Big FM (50 \u00b5s) (Varize mod)", 565, 147, 211, false},
      {"Maudrin - Zedoda Voveraza Big FM (50 \u00b5s) (Varize mod)", 2520, 1, 63, false},
      {"Maudrin - Zodirere 87 FM (dense) (50 \u00b5s)", 1895, 29, 115, false},
      {"Maudrin - Zodirere 87 FM (dense) (50 \u00b5s)", 1895, 116, 153, false},
      {"Maudrin - Zodirere 87 FM (dense) (50 \u00b5s)", 1548, 25, 87, true},
      {"Maudrin - Zodirere 87 FM (dense) (50 \u00b5s)", 1275, 1, 46, false},
      {"Maudrin - Zodirere 87 FM (dense) (50 \u00b5s)", 1004, 29, 63, true},
      {"Brenlow - Vava Rirovi Warm FM (50 \u00b5s)", 1895, 0, 78, false},
      {"Brenlow - Vava Rirovi Warm FM (50 \u00b5s)", 565, 77, 137, true},
      {"Brenlow - Vava Rirovi Warm FM (50 \u00b5s)", 565, 149, 211, false},
      {"Brenlow - Vava Rirovi Warm FM (50 \u00b5s)", 565, 213, 226, false},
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

// Zedoda Voveraza FM gives points that share one settings-file key one
// value, so that a saved and reloaded curve is the curve the preset set.
TEST(WarmFmBodies, PointsSharingAKeyCarryOneValue) {
  apply_titled_row(kFmEuropeCategory, "Maudrin - Zedoda Voveraza FM (50 \u00b5s) (Varize mod)");
  const int32_t groups[][2] = {{0, 1},   {2, 4},   {5, 7},   {8, 9},   {10, 12}, {13, 14}, {15, 16},
                               {17, 18}, {19, 20}, {22, 23}, {24, 25}, {27, 28}, {31, 32}};
  for (const int32_t id : {1895, 1548, 1275, 1004, 565}) {
    auto* curve = static_cast<EqCurveParameter*>(preset_test::registry().find_parameter(id));
    for (const auto& g : groups) {
      const std::string first_key(curve->key_name(g[0]));
      EXPECT_EQ(first_key, std::string(curve->key_name(g[1])));
      for (int32_t i = g[0] + 1; i <= g[1]; ++i)
        EXPECT_EQ(curve->curve().points[i], curve->curve().points[g[0]]) << "curve " << id << " point " << i;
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
  ASSERT_NE(second_multiband->value_text(0).value_or(""), reset_value);
  // A user's own low-pass, set between the presets.
  registry.find_parameter(2860)->set_value_text(0, "0");
  registry.find_parameter(2861)->set_value_text(0, "14321");
  registry.transfer_parameters_to_engine(preset_test::engine());
  apply_titled_row(kFmEuropeCategory, "Strandel - Dozevo R (50 \u00b5s)");
  EXPECT_EQ(second_multiband->value_text(0).value_or(""), reset_value);
  expect_body_value({2860, "no"});
  expect_body_value({2861, "14321"});
}

// Zedoda Voveraza FM names no threshold for slots 8 and 9 of Multiband
// Compressor 3: after Zedoda Voveraza Big FM, which gives them 1, they are
// back at the reset's value.
TEST(WarmFmBodies, SlotThresholdsTheBodyLacksReturnToTheReset) {
  ParameterRegistry& registry = preset_test::registry();
  Parameter* slot_eight = registry.find_parameter(900);
  Parameter* slot_nine = registry.find_parameter(901);
  slot_eight->reset_to_default(kResetToPresetDefault);
  const std::string reset_value(slot_eight->value_text(0).value_or(""));
  ASSERT_NE(preset_test::float_value(900), 1.0f);
  apply_titled_row(kFmEuropeCategory, "Maudrin - Zedoda Voveraza Big FM (50 \u00b5s) (Varize mod)");
  expect_body_value({900, "1"});
  apply_titled_row(kFmEuropeCategory, "Maudrin - Zedoda Voveraza FM (50 \u00b5s) (Varize mod)");
  EXPECT_EQ(slot_eight->value_text(0).value_or(""), reset_value);
  EXPECT_EQ(slot_nine->value_text(0).value_or(""), reset_value);
}

// The keys of a body in order, a curve once; with `all` false only the
// yes/no, text and curve keys, which every body writes in full.
std::vector<int32_t> key_sequence(std::string_view body, bool all) {
  std::vector<int32_t> keys;
  for (const BodyRecord& r : find_preset_body(body)) {
    if (r.kind == RecordKind::kPoint && r.element != 0) continue;
    if (all || r.kind != RecordKind::kNumber) keys.push_back(r.id);
  }
  return keys;
}

std::vector<int32_t> only(std::vector<int32_t> keys, const std::vector<int32_t>& among) {
  std::erase_if(keys, [&](int32_t k) { return std::find(among.begin(), among.end(), k) == among.end(); });
  return keys;
}

// Bodies of one age share their order of keys, but for the few keys in which
// they differ; number items a preset does not set have no record.
TEST(WarmFmBodies, BodiesOfOneAgeShareTheirKeySequence) {
  struct Pair {
    const char* body;
    const char* elder;           // holding `extra` besides
    std::vector<int32_t> extra;  // keys only the elder holds
    std::vector<int32_t> own;    // keys only the body holds
  };
  const Pair pairs[] = {
      // Vozodav FM adds the Duro Zizi high-pass, Multiband Compressor 5's
      // "Combine with previous filter" and the latency at the end.
      {"preset_phantasy_87_fm_dense", "preset_sublime_fm", {3950, 3943, 263}, {}},
      // The Big FM adds the Multiband Compressor 3 thresholds of slots 8 and 9.
      {"preset_analog_pleasure_fm_unveil_mod", "preset_analog_pleasure_big_fm_unveil_mod", {900, 901}, {}},
      // The newest order, Vava Rirovi Warm FM's, adds 40 keys to Vozodav FM's
      // and lacks the DC removal switch and the latency.
      {"preset_sublime_fm",
       "preset_ohio_valley_warm_fm",
       {159,  3951, 4014, 4015, 4017, 4001, 4002, 4003, 4004, 3960, 3961, 3962, 3971, 3972,
        4000, 3980, 3974, 3975, 3976, 3977, 3973, 3970, 4005, 4006, 3953, 3967, 3995, 3969,
        3994, 3966, 3956, 3957, 3965, 3964, 3968, 4019, 3958, 3959, 3954, 4018},
       {262, 263}},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.body);
    const std::vector<int32_t> body = key_sequence(p.body, true);
    const std::vector<int32_t> elder = key_sequence(p.elder, true);
    const auto holds = [](const std::vector<int32_t>& keys, int32_t k) {
      return std::find(keys.begin(), keys.end(), k) != keys.end();
    };
    for (const int32_t k : p.extra) {
      EXPECT_FALSE(holds(body, k)) << k;
      EXPECT_TRUE(holds(elder, k)) << k;
    }
    for (const int32_t k : p.own) {
      EXPECT_TRUE(holds(body, k)) << k;
      EXPECT_FALSE(holds(elder, k)) << k;
    }
    EXPECT_EQ(only(body, elder), only(elder, body));
    std::vector<int32_t> body_written = key_sequence(p.body, false);
    std::vector<int32_t> elder_written = key_sequence(p.elder, false);
    std::erase_if(body_written, [&](int32_t k) { return holds(p.own, k); });
    std::erase_if(elder_written, [&](int32_t k) { return holds(p.extra, k); });
    EXPECT_EQ(body_written, elder_written);
  }
}

}  // namespace
}  // namespace kalvora
