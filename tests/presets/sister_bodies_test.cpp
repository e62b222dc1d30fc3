// Preset bodies whose values follow from a sister body's: "the same
// values but five", "the same curves and nine different numbers", the sister
// columns of a group's tables, and the counts of the values and curve points
// in which two sister bodies differ. Each pair of rows is applied as -p
// applies them and compared key by key through the registry read-back, so a
// value left at the reset default in one of the two shows as a difference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "body_expectations.h"
#include "params/parameter.h"
#include "params/parameter_registry.h"
#include "presets/preset_catalogue.h"

namespace kalvora {
namespace {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::expect_body_value;
using preset_test::registry;
using preset_test::registry_texts;

struct RowRef {
  int32_t category;
  const char* title;  // UTF-8
};

// A value in which the two bodies differ, as each preset sets it; nullptr
// where that preset has no value of its own (it must still differ).
struct NamedDifference {
  int32_t id;
  const char* a;
  const char* b;
};

// Points [first, last] of a curve.
struct PointRun {
  int32_t first;
  int32_t last;
};

// A curve in which the bodies differ at `points` points (-1: some, not
// counted), all inside `within` and none inside `same`. Curves a relation does
// not list are equal.
struct CurveDifference {
  int32_t id;
  int32_t points;
  std::vector<PointRun> within;
  std::vector<PointRun> same = {};
};

struct SisterRelation {
  const char* name;
  RowRef a;
  RowRef b;
  // Sections and ids that only one of the two bodies sets, or that the rows'
  // categories set (the FM transmitter head of an FM body, the BS412 items
  // outside the reset): not compared.
  std::vector<std::string_view> own_sections;
  std::vector<int32_t> own_ids;
  // Every other scalar value is equal but these, when `others_equal`;
  // otherwise they are the telling differences of a relation stated as counts.
  std::vector<NamedDifference> named;
  bool others_equal;
  // Scalar values that differ, where the two presets are counted apart (-1: the
  // count is not checked).
  int32_t differing_values;
  std::vector<CurveDifference> curves;
  // Sections in which a count relation names no difference.
  std::vector<std::string_view> equal_sections = {};
  // Of the differing values, the yes/no values and the choices, where the
  // two presets are counted apart in them (-1: not checked).
  int32_t differing_flags = -1;
  int32_t differing_choices = -1;
  // Differing values per section, for the sections whose counts the bodies
  // can be held to.
  std::vector<std::pair<std::string_view, int32_t>> section_counts = {};
  // The only sections compared, where a relation covers part of two bodies
  // (empty: all).
  std::vector<std::string_view> compared_sections = {};
};

const std::vector<std::string_view> kFmHeadSections = {"FM Transmitter", "BS412", "AM Transmitter"};
// "Singleband Compressor" "BS412 Attack speed", "BS412 Decay speed", "BS412
// Remove remaining peaks above": part of an FM body's BS412 head.
const std::vector<int32_t> kFmHeadIds = {450, 451, 452};

bool in_runs(const std::vector<PointRun>& runs, int32_t point) {
  return std::any_of(runs.begin(), runs.end(),
                     [&](const PointRun& r) { return point >= r.first && point <= r.last; });
}

using RegistryTexts = std::map<std::pair<int32_t, int32_t>, std::string>;

RegistryTexts applied(const RowRef& row) {
  apply_titled_row(row.category, row.title);
  return registry_texts();
}

bool is_curve(int32_t id) {
  const Parameter* item = registry().find_parameter(id);
  return item != nullptr && item->type_code() == kTypeEqCurve;
}

bool is_own(const SisterRelation& r, int32_t id) {
  if (std::find(r.own_ids.begin(), r.own_ids.end(), id) != r.own_ids.end()) return true;
  const Parameter* item = registry().find_parameter(id);
  if (item == nullptr) return false;
  const std::string_view section = item->section_name();
  if (!r.compared_sections.empty() &&
      std::find(r.compared_sections.begin(), r.compared_sections.end(), section) == r.compared_sections.end())
    return true;
  return std::find(r.own_sections.begin(), r.own_sections.end(), section) != r.own_sections.end();
}

// Two web rows whose bodies hold the same values in one section but the
// named ones.
SisterRelation section_relation(const char* name, const char* a, const char* b, std::string_view section,
                                std::vector<NamedDifference> named = {}) {
  SisterRelation r{name, {kWebCategory, a}, {kWebCategory, b}, {}, {}, std::move(named), true, -1, {}};
  r.compared_sections = {section};
  return r;
}

void PrintTo(const SisterRelation& r, std::ostream* os) { *os << r.name; }

class SisterBodies : public testing::TestWithParam<SisterRelation> {};

TEST_P(SisterBodies, DifferOnlyInTheirNamedValues) {
  const SisterRelation& r = GetParam();
  // A reset takes the band-split defaults that the last application derived
  // from its band frequencies: each row runs after the other, so both start
  // from the same ones where the two share their bands.
  apply_titled_row(r.a.category, r.a.title);
  const RegistryTexts b = applied(r.b);
  const RegistryTexts a = applied(r.a);

  // Keys whose texts differ, by id; curve points by point.
  std::set<int32_t> differing_scalars;
  std::map<int32_t, std::vector<int32_t>> differing_points;
  std::set<std::pair<int32_t, int32_t>> keys;
  for (const auto& [key, text] : a) keys.insert(key);
  for (const auto& [key, text] : b) keys.insert(key);
  for (const auto& key : keys) {
    if (is_own(r, key.first)) continue;
    const auto ia = a.find(key);
    const auto ib = b.find(key);
    if (ia != a.end() && ib != b.end() && ia->second == ib->second) continue;
    if (is_curve(key.first))
      differing_points[key.first].push_back(key.second);
    else
      differing_scalars.insert(key.first);
  }

  std::set<int32_t> named;
  for (const NamedDifference& n : r.named) {
    SCOPED_TRACE(testing::Message() << "named id " << n.id);
    named.insert(n.id);
    EXPECT_TRUE(differing_scalars.count(n.id)) << "the two bodies hold the same value";
  }
  if (r.others_equal) {
    for (const int32_t id : differing_scalars)
      EXPECT_TRUE(named.count(id)) << "id " << id << " (" << registry().find_parameter(id)->long_name()
                                   << "): " << (a.count({id, 0}) ? a.at({id, 0}) : "<none>") << " against "
                                   << (b.count({id, 0}) ? b.at({id, 0}) : "<none>");
  }
  for (const int32_t id : differing_scalars) {
    const std::string& section = registry().find_parameter(id)->section_name();
    EXPECT_EQ(std::count(r.equal_sections.begin(), r.equal_sections.end(), std::string_view(section)), 0)
        << "id " << id << " differs in section " << section;
  }
  if (r.differing_values >= 0) {
    EXPECT_EQ(static_cast<int32_t>(differing_scalars.size()), r.differing_values);
  }
  const auto differing_of_type = [&](int32_t type) {
    return std::count_if(differing_scalars.begin(), differing_scalars.end(),
                         [&](int32_t id) { return registry().find_parameter(id)->type_code() == type; });
  };
  for (const auto& section_count : r.section_counts) {
    const auto& section = section_count.first;
    EXPECT_EQ(std::count_if(differing_scalars.begin(), differing_scalars.end(),
                            [&](int32_t id) { return registry().find_parameter(id)->section_name() == section; }),
              section_count.second)
        << section;
  }
  if (r.differing_flags >= 0) {
    EXPECT_EQ(differing_of_type(kTypeBool), r.differing_flags);
  }
  if (r.differing_choices >= 0) {
    EXPECT_EQ(differing_of_type(kTypeList), r.differing_choices);
  }

  std::set<int32_t> listed;
  for (const CurveDifference& c : r.curves) {
    SCOPED_TRACE(testing::Message() << "curve " << c.id);
    listed.insert(c.id);
    const std::vector<int32_t>& points = differing_points[c.id];
    if (c.points >= 0) {
      EXPECT_EQ(static_cast<int32_t>(points.size()), c.points);
    } else {
      EXPECT_FALSE(points.empty()) << "the two curves are the same";
    }
    for (const int32_t p : points) {
      EXPECT_TRUE(in_runs(c.within, p)) << "point " << p << " differs outside the stated stretch";
      EXPECT_FALSE(in_runs(c.same, p)) << "point " << p << " is stated equal in both";
    }
  }
  for (const auto& [id, points] : differing_points) {
    if (!listed.count(id)) {
      EXPECT_TRUE(points.empty()) << "curve " << id << " differs at " << points.size() << " points";
    }
  }

  // The named values as each preset sets them, read back per row.
  apply_titled_row(r.a.category, r.a.title);
  for (const NamedDifference& n : r.named)
    if (n.a != nullptr) expect_body_value({n.id, n.a});
  apply_titled_row(r.b.category, r.b.title);
  for (const NamedDifference& n : r.named)
    if (n.b != nullptr) expect_body_value({n.id, n.b});
}

// The post amplifier (id 7) is the dispatcher's: 0.95 after a WEB/DAB/HD
// body, 1 after an FM body, over what the bodies give.
INSTANTIATE_TEST_SUITE_P(
    Relations, SisterBodies,
    testing::Values(
        // The GENERIC and WEB/DAB/HD body makes the FM body's assignments less
        // its transmitter head and Bravikmask tail, with the same values but
        // five.
        SisterRelation{"IbizaWebAndFm",
                       {kWebCategory, "Pelmar - Ibiza"},
                       {kFmEuropeCategory, "Pelmar - Ibiza FM (50 µs)"},
                       kFmHeadSections,
                       {450, 451, 452, 434, 435, 2164, 2589, 2588, 2590},
                       {{7, "0.95", "1"},
                        {99, "18500", "15600"},
                        {354, "30", "25"},
                        {355, "0.89", "0.88"},
                        {358, "0.165", "0.11"}},
                       true,
                       -1,
                       {}},
        // The same curves and nine different numbers; the FM body alone sets
        // its transmitter and BS412 head.
        SisterRelation{"SevdahWebAndFm",
                       {kWebCategory, "Pelmar - Sevdah"},
                       {kFmEuropeCategory, "Pelmar - Sevdah FM (50 µs)"},
                       kFmHeadSections,
                       kFmHeadIds,
                       {{7, "0.95", "1"},
                        {8, "1.14", "1.18"},
                        {99, "19000", "15600"},
                        {100, "17", "30"},
                        {292, nullptr, "0.3"},
                        {355, "0.9", nullptr},
                        {400, nullptr, nullptr},
                        {411, nullptr, "0.15"},
                        {419, "131072", "107854"},
                        {449, "1.75", nullptr}},
                       true,
                       -1,
                       {}},
        // Zuva Zovazarad makes the same assignments as the Sevdah body and
        // differs in 95 values and in points of three curves; the post
        // amplifier, one of the 95, is the dispatcher's on both web rows.
        // Its Multiband Compressor 3 feedback, gammas and inertia differ but
        // are not given, nor are its three differing steepness values; four
        // of the 95 (one knee, one RMS block size, one "Gass mode" and one
        // peak smoothing value) are not placed by band and stay Sevdah's. Its
        // curves 1548, 1004 and 2520 are given at every 16th (4th) point and
        // at their extremes, where they differ at 124, 98 and 10 points: the
        // points between are not, and stay Sevdah's.
        SisterRelation{"SevdahAndZuvaZovazarad",
                       {kWebCategory, "Pelmar - Sevdah"},
                       {kWebCategory, "Pelmar - Zuva Zovazarad"},
                       {},
                       {},
                       {{2517, "0.61622494", "0.6399999"}, {2267, "0.9216542", "0.89650166"},
                        {2268, "0.8818343", "0.8655221"},  {29, "0.000004425", "0.000004375"},
                        {2594, "Follow latency", "2048"},  {2729, "85", "74"},
                        {2731, "1.6", "1.8"},              {830, "16.439682", "18.179089"},
                        {833, "45.819046", "45.72678"},    {834, "86.37641", "91.47567"},
                        {839, "12149.699", "13907.144"},   {863, "0.83", "1.16"},
                        {864, "1.02", "1.17"},             {865, "1.04", "1.17"},
                        {866, "1.05", "1.09"},             {867, "1.05", "1.08"},
                        {868, "1.38", "1.18"},             {869, "1.17", "0.96"},
                        {893, "20662.139", "32805.883"},   {894, "13233.438", "25141.602"},
                        {895, "21774.734", "25141.367"},   {896, "22558.992", "23402.908"},
                        {897, "28370.197", "20290.19"},    {898, "24622.85", "21016.443"},
                        {899, "25900.207", "15576.451"},   {905, "995.01", "1000"},
                        {913, "952.33246", "835.72516"},   {914, "993.9565", "1000"},
                        {915, "582.3261", "1000"},         {916, "593.3251", "651.8558"},
                        {917, "478.27554", "512"},         {918, "365.34476", "347.7638"},
                        {919, "460.06558", "414.225"},     {924, "178.79016", "192.03058"},
                        {925, "136.76968", "107.19127"},   {926, "95.37006", "91.84798"},
                        {927, "91.65962", "123.59717"},    {928, "105.313736", "146.50957"},
                        {929, "166.24419", "135.28252"},   {963, "175566.47", "109302.99"},
                        {964, "197524.22", "129036.31"},   {965, "222393.17", "209766.19"},
                        {966, "223501.1", "210049.42"},    {969, "129913.77", "190817.48"},
                        {989, "15", nullptr},              {993, "11", nullptr},
                        {994, "15", nullptr},              {1804, "0.4954195", "0.4640893"},
                        {260, "0.71", "0.85"},             {551, "0.5849052", "0.59950614"},
                        {552, "26570.074", "31220.752"},   {558, "41062.566", "115786.66"},
                        {823, "1.09", "1.08"},             {2702, "374.44556", "500"},
                        {8, "1.14", "1.04"},               {441, "0.35", "0.3"},
                        {442, "150", "160"},               {311, "0.78", "0.76"},
                        {883, "0.97", nullptr}, {884, "0.98", nullptr}, {885, "0.88", nullptr}, {886, "0.77", nullptr},
                        {887, "0.57", nullptr}, {888, "0.43", nullptr}, {889, "0.43", nullptr}, {890, "0.9", nullptr},
                        {2460, "0.9", nullptr}, {2461, "1.25", nullptr}, {2462, "1.27", nullptr}, {2463, "1.3", nullptr},
                        {2464, "1.37", nullptr}, {2465, "1.63", nullptr}, {2466, "1.89", nullptr}, {2467, "4", nullptr},
                        {2468, "4", nullptr}, {2470, "1.6", nullptr}, {2471, "2.71", nullptr}, {2472, "2.71", nullptr},
                        {2473, "2.28", nullptr}, {2474, "1.91", nullptr}, {2475, "1.8", nullptr}, {2476, "1.39", nullptr},
                        {2477, "10", nullptr}, {2478, "4", nullptr}, {2496, "0.26", nullptr}, {2497, "0.36", nullptr},
                        {2498, "0.42", nullptr}, {2499, "0.36", nullptr}, {2500, "0.33", nullptr}, {2501, "0.3", nullptr}},
                       true,
                       94 - 4,
                       {{1548, -1, {{0, 255}}}, {1004, -1, {{0, 255}}}, {2520, -1, {{0, 63}}}}},
        // Ibiza's Stereo Delay numbers are Varize's but for four, and its
        // switched-off Multiband Compressor holds the numbers of Sevdah's,
        // Thorium6's and Varize's.
        section_relation("IbizaAndVarizeStereoDelay", "Pelmar - Ibiza", "Pelmar - Varize", "Stereo Delay",
                         {{2826, "0.8", "0.6"},
                          {2822, "0.014985023", "0.02"},
                          {2821, "0.002000942", "0.001"},
                          {2814, "200", "250"}}),
        section_relation("IbizaAndSevdahMultiband", "Pelmar - Ibiza", "Pelmar - Sevdah", "Multiband Compressor"),
        section_relation("IbizaAndThorium6Multiband", "Pelmar - Ibiza", "Pelmar - Thorium6", "Multiband Compressor"),
        section_relation("IbizaAndVarizeMultiband", "Pelmar - Ibiza", "Pelmar - Varize", "Multiband Compressor"),
        // 153 scalar values, 150 equalizer points between 24 and 202, and the
        // two phase equalizer points 48 and 49. Both bodies close with the
        // crossover update, which puts the limiter attack distortion of bands
        // 1 to 3, three of the 153 (of Multiband Compressor 3's 99), back to
        // the same defaults.
        SisterRelation{"KingsFireAndRirorOrar2Fm",
                       {kFmEuropeCategory, "Pelmar - King's Fire FM (50 µs)"},
                       {kFmEuropeCategory, "Pelmar - Riro'r Orar 2 FM (50 µs)"},
                       {},
                       {},
                       {},
                       false,
                       150,
                       {{1004, 150, {{24, 202}}}, {1895, 2, {{48, 49}}}},
                       {},
                       -1,
                       -1,
                       {{"Multiband Compressor 3", 96},
                        {"Razediz Uvazaduv 2", 23},
                        {"Common", 12},
                        {"Pre Compressor", 4},
                        {"Output Filter", 3},
                        {"Phase Rotator", 3},
                        {"Pre Compressor Bass", 2},
                        {"Post Agc Compressor", 2},
                        {"Bass Boost", 2},
                        {"Declipper", 1},
                        {"Stereo", 1},
                        {"Singleband Compressor 2", 1}}},
        // 233 scalar values by section, 224 equalizer points and 171 points of
        // the Singleband Compressor 2 curve; the other curves are equal. Held
        // here are the sections whose counts the two bodies' known values
        // meet: in "Multiband Compressor 3" 18 values more than the 150 and
        // in "Pre Compressor" one fewer than the 2 differ, and the two
        // presets' values tell neither which, nor which equalizer points are
        // the 224.
        SisterRelation{"JTypeAndKingsFireFm",
                       {kFmEuropeCategory, "Pelmar - J-Type FM (50 µs)"},
                       {kFmEuropeCategory, "Pelmar - King's Fire FM (50 µs)"},
                       {},
                       {},
                       {{350, "0.48", "0.38"}, {351, "yes", "no"}, {540, "yes", "no"}, {231, "no", "yes"},
                        {243, "Yes", "No"}, {252, "no", "yes"}, {349, "yes", "no"}},
                       false,
                       -1,
                       {{1004, -1, {{0, 255}}}, {565, -1, {{0, 255}}}},
                       {"Pre Compressor Bass", "Channel Delay"},
                       -1,
                       -1,
                       {{"Noise Gate", 8},
                        {"Razediz Uvazaduv 2", 8},
                        {"Bass Boost", 7},
                        {"Phase Rotator", 4},
                        {"Output Filter", 3},
                        {"BS412", 1},
                        {"Post Agc Compressor", 1},
                        {"Final Limiter", 1}}},
        // Ten numbers and 222 equalizer points; the stated equal points stay
        // equal. The pre-emphasis time is the categories'.
        SisterRelation{"BusyBox75And50us",
                       {kFmUsCategory, "Nimbrel - Busy Box (75 µs)"},
                       {kFmEuropeCategory, "Nimbrel - Busy Box (50 µs)"},
                       {},
                       {111},
                       {},
                       false,
                       10,
                       {{1004,
                         222,
                         {{0, 255}},
                         {{38, 41}, {43, 56}, {79, 81}, {124, 124}, {135, 135}, {150, 150}, {161, 163}, {188, 188},
                          {229, 229}, {231, 231}, {233, 233}, {235, 235}, {243, 244}}}}},
        // 241 values are counted, but beyond the telling rows below neither
        // preset has them; the curves are checked whole, the sections
        // said to be equal in both, and the 12 yes/no values and 2 texts.
        SisterRelation{"UnrealEngine1And2Fm",
                       {kFmEuropeCategory, "Pelmar - Unreal Engine 1 FM (50 µs)"},
                       {kFmEuropeCategory, "Pelmar - Unreal Engine 2 FM (50 µs)"},
                       {},
                       {424},
                       {{2861, "15600", "15650"},  {159, "1", "1.02"},
                        {2156, "Standard", "Steep Optimal"},
                        {2154, "yes", "no"},        {2155, "1", "2"},
                        {2161, "15", "14"},         {2170, "1.2", "1.3"},
                        {365, "yes", "no"},         {357, "1.8", "2"},
                        {13, "0.16064501", "0.06562853"},
                        {319, "0", "7.5021214"},    {6, "12.59", "10"},
                        {540, "no", "yes"},         {8, "1.9", "1.59"},
                        {3002, "yes", "no"},        {443, "0.045", "0.09"},
                        {468, "0.25", "1"},         {2517, "0.29131737", "0.2220334"},
                        {2264, "0.8985639", "0.93868923"},
                        {2272, "0.8869786", "0.98744994"},
                        {350, "0.75", "0.99"},      {277, "0.5", "0.9"},
                        {2728, "no", "yes"},        {2731, "1.7", "1.2"},
                        {2729, "120", "110"},       {1264, "389.63135", "408.80994"},
                        {231, "yes", "no"},         {229, "1.3", "1.1"},
                        {2826, "0.66", "0.33"},     {3918, "1.1", "1.2"},
                        {3848, "no", "yes"},        {1879, "0.19", "0.11"},
                        {1890, "2.5731614", "2.5116022"},
                        {831, "0.2", "0.22"},       {833, "54.55079", "51.64741"},
                        {100, "31", "29"},          {243, "Yes", "No"},
                        {99, "15600", "18100"},     {529, "0.9", "0.25"},
                        {251, "0.94", "1.75"},      {551, "0.93164", "0.82499796"},
                        {279, "9.84", "10"}},
                       false,
                       -1,
                       {{1548, 75, {{93, 105}, {138, 199}}}, {1004, 244, {{0, 255}}}, {565, 143, {{0, 154}}}},
                       {"Singleband Compressor", "PNR", "Dequantizer", "Delossifier", "Phase Rotator",
                        "Phase Equalizer", "Pre Compressor Bass", "Channel Delay", "Multiband Compressor",
                        "Final Limiter"},
                       12,
                       2},
        // Ibiza FM against the Thorium6 FM (75 us) body: the curves differ at
        // the points counted, the phase equalizer's not at all. Of the 209
        // differing values most are set by neither preset.
        SisterRelation{"IbizaFmAndThorium6Fm",
                       {kFmEuropeCategory, "Pelmar - Ibiza FM (50 µs)"},
                       {kFmUsCategory, "Pelmar - Thorium6 FM (75 µs)"},
                       {},
                       {},
                       {{111, "50", "75"},
                        {2156, "Standard", "Steep Optimal"},
                        {2154, "no", "yes"},
                        {6, "12.919", "14.13"},
                        {8, "0.72", "1"},
                        {254, "2", "1"},
                        {227, "no", "yes"},
                        {553, "1", "1000"},
                        {822, "Peak", "RMS (improved)"}},
                       false,
                       -1,
                       {{1548, 76, {{0, 255}}},
                        {1275, 56, {{0, 255}}},
                        {1004, 246, {{0, 255}}},
                        {565, 255, {{0, 255}}},
                        {2520, 24, {{0, 63}}}}},
        // Sevdah FM against the same body, over the items both set: the
        // counted values lie in other sections than these, and so many in
        // the sections whose values the presets set.
        SisterRelation{"SevdahFmAndThorium6Fm",
                       {kFmEuropeCategory, "Pelmar - Sevdah FM (50 µs)"},
                       {kFmUsCategory, "Pelmar - Thorium6 FM (75 µs)"},
                       {"Delossifier", "AM Transmitter"},
                       {115, 116, 159, 161, 2732, 2758, 2759, 2760, 2761, 2762, 2763, 2764, 2765, 2766, 2767, 2747,
                        2754, 2748, 2749, 2750, 2751, 2752, 2753, 2770, 2771, 2772, 2773, 2774, 2775, 2776, 2777,
                        2778, 2779},
                       {{111, "50", "75"},
                        {6, "26.65", "14.13"},
                        {2517, "0.61622494", "0.40073544"},
                        {27, "51392.645", "43675.062"},
                        {1263, "19.519156", "1000"},
                        {829, "7", "6"},
                        {553, "42.355988", "1000"},
                        {100, "30", "27"},
                        {529, "0.54", "3"},
                        {260, "0.71", "2"}},
                       false,
                       -1,
                       {{1548, 242, {{0, 255}}},
                        {1275, 46, {{0, 255}}},
                        {1004, 187, {{0, 255}}},
                        {565, 226, {{0, 255}}},
                        {2520, 32, {{0, 63}}}},
                       {"Stereo", "Channel Delay", "Equalizer", "Multiband Compressor", "Pre Compressor Bass",
                        "FM Hiss", "Singleband Compressor", "Phase Equalizer"},
                       -1,
                       -1,
                       {{"FM Transmitter", 1},
                        {"BS412", 6},
                        {"Noise Gate", 5},
                        {"Razediz Uvazaduv 2", 12},
                        {"Pre Compressor", 12},
                        {"Post Agc Compressor", 13},
                        {"Multiband Compressor 3", 165},
                        {"Output Filter", 4},
                        {"Lossy compression output optimization", 1},
                        {"Final Limiter", 1}}},
        // 162 values are counted, most of them set by neither preset;
        // the phase equalizer curve differs at 142 points.
        SisterRelation{"FatBastardAndFrenchTouch",
                       {kWebCategory, "Fennick 54 - Fat Bastard"},
                       {kWebCategory, "Fennick 54 - The French Touch"},
                       {},
                       {},
                       {{549, "no", "yes"}, {227, "no", "yes"}, {226, "no", "yes"}},
                       false,
                       -1,
                       {{1895, 142, {{0, 143}}}}}),
    [](const testing::TestParamInfo<SisterRelation>& info) { return std::string(info.param.name); });

// Values that a sister body's table gives for the other presets of the
// Pelmar group (its sisters column), read back from each preset's web row.
struct SisterColumnCase {
  const char* title;  // WEB/DAB/HD row
  std::vector<BodyValue> values;
};

// "Steepness left band %d" (bands 2-9) and "Steepness right band %d" (bands
// 1-8) of Razediz Uvazaduv 2, equal in the four Pelmar presets.
std::vector<BodyValue> razediz_steepness() {
  return preset_test::joined(preset_test::band_run(2215, {"6", "14", "26", "16", "23", "17", "27", "23"}),
                             preset_test::band_run(2224, {"12", "16", "25", "17", "32", "29", "23", "21"}));
}

void PrintTo(const SisterColumnCase& c, std::ostream* os) { *os << c.title; }

class PelmarSisterColumns : public testing::TestWithParam<SisterColumnCase> {};

TEST_P(PelmarSisterColumns, HoldTheValuesTheirSistersTablesGive) {
  const SisterColumnCase& c = GetParam();
  apply_titled_row(kWebCategory, c.title);
  for (const BodyValue& v : c.values) expect_body_value(v);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, PelmarSisterColumns,
    testing::Values(
        SisterColumnCase{"Pelmar - Sevdah", razediz_steepness()},
        SisterColumnCase{"Pelmar - Thorium6",
                         preset_test::with(razediz_steepness(), {{30, "0.00001573"},
                                                                 {32, "5.4e-8"},
                                                                 {386, "0.9"},
                                                                 {387, "0.9"},
                                                                 {1880, "0"},
                                                                 {1881, "1"},
                                                                 {395, "80"},
                                                                 {396, "400"},
                                                                 {2369, "0.77322143"},
                                                                 {2370, "0.8"}})},
        SisterColumnCase{"Pelmar - Ibiza", preset_test::with(razediz_steepness(), {{386, "0.9"},
                                                                                   {387, "0.9"},
                                                                                   {1880, "0"},
                                                                                   {1881, "1"},
                                                                                   {395, "80"},
                                                                                   {396, "400"},
                                                                                   {2369, "0.77322143"},
                                                                                   {2370, "0.8"}})},
        SisterColumnCase{"Pelmar - Varize",
                         {{2326, "1.05"}, {2327, "1.05"}, {29, "0.000006229"}, {30, "0.000015783"},
                          {31, "0.00018241"}, {32, "5.4e-8"}}},
        // Switches every preset of the group that sets them sets alike.
        SisterColumnCase{"Jeskel - Dud Od O 7.60",
                         {{2593, "yes"}, {87, "yes"}, {330, "no"}, {386, "1"}, {387, "1"}, {1880, "0.71"},
                          {1881, "0.71"}, {395, "150"}, {396, "250"}}}),
    [](const testing::TestParamInfo<SisterColumnCase>& info) {
      std::string name;
      for (const char ch : std::string_view(info.param.title))
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) name += ch;
      return name;
    });

}  // namespace
}  // namespace kalvora
