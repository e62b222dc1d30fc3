// The Varize FM bodies against the presets their values follow: over the
// items both set, "Pelmar - Varize FM" leaves what "Zedoda Voveraza Big FM"
// leaves but for fourteen named values, and its Dutch edit what Varize FM
// leaves but for thirteen values and the phase equaliser. Each pair of rows is
// applied as -p applies it and read back through the registry.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "body_expectations.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/parameter.h"
#include "params/parameter_registry.h"
#include "presets/preset_body.h"
#include "presets/preset_catalogue.h"

namespace kalvora {
namespace {

using preset_test::apply_titled_row;
using preset_test::registry;

constexpr char kBigFm50[] = "Maudrin - Zedoda Voveraza Big FM (50 \u00b5s) (Varize mod)";
constexpr char kBigFm75[] = "Maudrin - Zedoda Voveraza Big FM (75 \u00b5s) (Varize mod)";
constexpr char kVarizeFm50[] = "Pelmar - Varize FM (50 \u00b5s)";
constexpr char kVarizeFm75[] = "Pelmar - Varize FM (75 \u00b5s)";
constexpr char kVarizeFmBs412[] = "Pelmar - Varize FM (BS412)";
constexpr char kDutchEdit50[] = "Pelmar - Varize FM (Dutch edit) (50 \u00b5s)";
constexpr char kDutchEdit75[] = "Pelmar - Varize FM (Dutch edit) (75 \u00b5s)";

// The 1,120 items Varize FM (and its Dutch edit) set, as runs of ids.
struct IdRun {
  int32_t first, last;
};
constexpr IdRun kVarizeFmItems[] = {
    {6, 8}, {10, 25}, {27, 27}, {29, 85}, {87, 95}, {97, 100}, {105, 107}, {109, 110}, {159, 159},
    {204, 206}, {212, 215}, {218, 231}, {242, 245}, {247, 262}, {270, 271}, {274, 274}, {276, 292},
    {294, 294}, {311, 334}, {337, 344}, {349, 387}, {389, 389}, {394, 400}, {404, 411}, {419, 420},
    {422, 422}, {424, 456}, {465, 468}, {529, 529}, {539, 540}, {543, 543}, {545, 565}, {821, 824},
    {826, 826}, {828, 831}, {833, 841}, {853, 861}, {863, 871}, {873, 881}, {883, 891}, {893, 901},
    {903, 911}, {913, 921}, {923, 931}, {933, 941}, {943, 951}, {953, 961}, {963, 971}, {984, 991},
    {993, 1000}, {1003, 1004}, {1260, 1275}, {1531, 1533}, {1546, 1548}, {1804, 1818}, {1820, 1828},
    {1830, 1838}, {1840, 1848}, {1850, 1864}, {1866, 1875}, {1877, 1882}, {1884, 1885}, {1887, 1888},
    {1890, 1891}, {1893, 1895}, {2151, 2156}, {2158, 2158}, {2160, 2161}, {2164, 2164}, {2169, 2170},
    {2176, 2182}, {2204, 2212}, {2215, 2222}, {2224, 2231}, {2234, 2242}, {2244, 2252}, {2254, 2262},
    {2264, 2272}, {2274, 2282}, {2314, 2322}, {2324, 2332}, {2334, 2342}, {2344, 2352}, {2354, 2362},
    {2364, 2372}, {2374, 2382}, {2404, 2412}, {2414, 2422}, {2424, 2432}, {2434, 2442}, {2444, 2452},
    {2455, 2468}, {2470, 2478}, {2480, 2480}, {2493, 2503}, {2505, 2515}, {2517, 2518}, {2520, 2520},
    {2584, 2590}, {2593, 2594}, {2608, 2611}, {2613, 2629}, {2631, 2639}, {2641, 2649}, {2651, 2659},
    {2661, 2669}, {2671, 2679}, {2681, 2689}, {2691, 2699}, {2701, 2711}, {2716, 2726}, {2728, 2731},
    {2745, 2745}, {2747, 2754}, {2758, 2767}, {2770, 2779}, {2782, 2785}, {2800, 2817}, {2820, 2826},
    {2828, 2828}, {2831, 2836}, {2838, 2840}, {2842, 2845}, {2856, 2858}, {2860, 2861}, {2868, 2871},
    {2873, 2877}, {2879, 2889}, {2891, 2899}, {2901, 2909}, {2911, 2919}, {2921, 2929}, {2931, 2939},
    {2941, 2949}, {2951, 2959}, {2961, 2969}, {2981, 2989}, {2991, 2999}, {3001, 3002}, {3011, 3016},
    {3018, 3019},
};
// Of these, the FM overdrive volume and nine PNR items are not Big FM's.
const std::set<int32_t> kOnlyVarizeFm = {159, 2869, 2870, 2871, 2873, 2874, 2875, 2876, 2877, 2879};

std::vector<int32_t> varize_fm_items() {
  std::vector<int32_t> ids;
  for (const IdRun& run : kVarizeFmItems)
    for (int32_t id = run.first; id <= run.last; ++id) ids.push_back(id);
  return ids;
}

// A value read back from the registry: the item and, for a curve, its point.
using Key = std::pair<int32_t, int32_t>;
using Values = std::map<Key, std::string>;

std::string number_text(float x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(x));
  return text;
}

// What the registry holds for `ids` after the row last applied.
Values read_back(const std::vector<int32_t>& ids) {
  Values values;
  for (const int32_t id : ids) {
    Parameter* item = registry().find_parameter(id);
    if (item == nullptr) {
      ADD_FAILURE() << "no item " << id;
      continue;
    }
    switch (item->type_code()) {
      case kTypeEqCurve: {
        auto* curve = static_cast<EqCurveParameter*>(item);
        for (int32_t i = 0; i < curve->point_count(); ++i) values[{id, i}] = number_text(curve->curve().points[i]);
        break;
      }
      case kTypeFloat:
      case kTypeScaledFloat:
      case kTypeTimeConstant:
        values[{id, -1}] = number_text(registry().find_float(id)->value());
        break;
      default:
        values[{id, -1}] = std::string(item->value_text(0).value_or("<none>"));
        break;
    }
  }
  return values;
}

Values row_values(int32_t category, std::string_view title, const std::vector<int32_t>& ids) {
  apply_titled_row(category, title);
  return read_back(ids);
}

// Where two rows leave different values, with what each is to leave there;
// an empty text only asks that the two differ.
struct Difference {
  int32_t id;
  int32_t point;  // -1 for a scalar
  const char* first;
  const char* second;
};

std::string typed(int32_t id, const char* value) {
  Parameter* item = registry().find_parameter(id);
  if (item == nullptr || std::string_view(value).empty()) return value;
  switch (item->type_code()) {
    case kTypeBool:
      return std::string_view(value) == "yes" ? "1" : "0";
    case kTypeFloat:
    case kTypeScaledFloat:
    case kTypeTimeConstant:
    case kTypeEqCurve:
      return number_text(std::strtof(value, nullptr));
    default:
      return value;
  }
}

// The two rows agree on every value of `a` and `b` outside `named`; inside
// it they leave the typed values, or at least differ where none is typed.
void expect_only_named_differences(const Values& a, const Values& b, const std::vector<Difference>& named) {
  std::map<Key, const Difference*> by_key;
  for (const Difference& d : named) by_key[{d.id, d.point}] = &d;
  for (const auto& [key, value] : a) {
    SCOPED_TRACE(testing::Message() << "id " << key.first << (key.second >= 0 ? " point " : "")
                                    << (key.second >= 0 ? std::to_string(key.second) : std::string()));
    const auto other = b.find(key);
    ASSERT_NE(other, b.end());
    const auto d = by_key.find(key);
    if (d == by_key.end()) {
      EXPECT_EQ(value, other->second);
      continue;
    }
    EXPECT_NE(value, other->second);
    if (*d->second->first != '\0') {
      EXPECT_EQ(value, typed(key.first, d->second->first));
    }
    if (*d->second->second != '\0') {
      EXPECT_EQ(other->second, typed(key.first, d->second->second));
    }
  }
}

// Big FM against Varize FM, in that order. The BS412 input level is the one
// the dispatcher writes live after each body (0.39 and 0.47). Where the
// presets give one side's value only, the other is left open.
const std::vector<Difference> kBigFmAgainstVarizeFm = {
    {424, -1, "0.39", "0.47"},
    // Stereo delay: "Do nothing if wider than", "Do nothing if smaller than".
    {2805, -1, "0.8", ""},
    {2806, -1, "0.02", ""},
    // Multiband Compressor 3: density, output level, hide median, band 1.
    {1890, -1, "0.89154035", "1.2472475"},
    {831, -1, "0.1", "0.13"},
    {1893, -1, "no", "yes"},
    {863, -1, "1", "0.5"},
    // Singleband Compressor 2: switch, density, ratio.
    {549, -1, "no", "yes"},
    {1887, -1, "", ""},
    {553, -1, "", "1"},
    // Point 212 of four curves: 0 in Big FM, where Varize FM stays on its
    // plateaus (checked between the neighbours below).
    {1548, 212, "0", ""},
    {1275, 212, "0", "1.9591831"},
    {1004, 212, "0", "1.6530607"},
    {565, 212, "0", ""},
};

TEST(VarizeFmRelations, VarizeFmLeavesBigFmsValuesButFourteen) {
  std::vector<int32_t> shared;
  for (const int32_t id : varize_fm_items())
    if (kOnlyVarizeFm.count(id) == 0) shared.push_back(id);
  struct Pair {
    int32_t category;
    const char* big_fm;
    const char* varize_fm;
    std::vector<Difference> also;  // what the row's own dispatcher steps add
  };
  const Pair pairs[] = {
      {kFmEuropeCategory, kBigFm50, kVarizeFm50, {}},
      {kFmUsCategory, kBigFm75, kVarizeFm75, {}},
      // The BS412 row switches the limiter on live.
      {kFmEuropeCategory, kBigFm50, kVarizeFmBs412, {{422, -1, "no", "yes"}}},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.varize_fm);
    const Values big_fm = row_values(p.category, p.big_fm, shared);
    const Values varize_fm = row_values(p.category, p.varize_fm, shared);
    std::vector<Difference> named = kBigFmAgainstVarizeFm;
    named.insert(named.end(), p.also.begin(), p.also.end());
    expect_only_named_differences(big_fm, varize_fm, named);
    // Varize FM's point 212 lies between the neighbours Big FM gives it.
    const auto point = [&](int32_t id, int32_t i) { return std::strtof(varize_fm.at({id, i}).c_str(), nullptr); };
    EXPECT_LT(point(1548, 212), 7.4285717f);
    // A few of Big FM's own numbers that Varize FM thereby holds: Multiband
    // Compressor 3's attack and release multipliers, band 1's attack, the
    // ratio of band 2 and the thresholds of bands 2 and 7.
    for (const preset_test::BodyValue& e : std::vector<preset_test::BodyValue>{
             {1804, "1.2987648"}, {1805, "2.598417"}, {913, "335.87912"}, {904, "8.499523"},
             {894, "31153.836"}, {899, "14704.105"}}) {
      preset_test::expect_body_value(e);
    }
    EXPECT_GT(point(1548, 212), 7.265306f);
    EXPECT_LT(point(565, 212), -7.183674f);
    EXPECT_GT(point(565, 212), -7.4285717f);
  }
}

// Plain Varize FM against the Dutch edit, in that order. The dispatcher
// writes 0.47 and 0.39 live into the BS412 input level.
TEST(VarizeFmRelations, DutchEditLeavesVarizeFmsValuesButThirteenAndItsPhaseEqualizer) {
  std::vector<Difference> named = {
      {424, -1, "0.47", "0.39"},
      {1894, -1, "no", "yes"},
      {2747, -1, "0.59", "0.32"},
      {2731, -1, "1.5", "2"},
      {2729, -1, "75", "65"},
      {2730, -1, "4", "12"},
      {2749, -1, "2.78", "1.5"},
      {2750, -1, "1.2", "4"},
      {2751, -1, "8121", "4000"},
      {2752, -1, "20", "6"},
      {868, -1, "1.02", "1.4"},
      {869, -1, "1.28", "1.45"},
      {311, -1, "0.8", "0.9"},
      {294, -1, "0.59", "0.75"},
  };
  // The phase equaliser: 0 throughout in Varize FM; the edit's curve falls
  // from 40.204082 and reaches 0 at element 117.
  const std::map<int32_t, const char*> edit_points = {{0, "40.204082"},  {1, "40.204082"}, {16, "34.69388"},
                                                      {32, "28.571426"}, {48, "22.040817"}, {64, "15.918367"},
                                                      {80, "9.183673"},  {96, "3.8775516"}, {108, "0.8163249"},
                                                      {116, "0.2040803"}};
  for (int32_t i = 0; i <= 116; ++i) {
    const auto given = edit_points.find(i);
    named.push_back({1895, i, "0", given == edit_points.end() ? "" : given->second});
  }
  const std::vector<int32_t> items = varize_fm_items();
  for (const auto& [category, plain, edit] :
       {std::tuple{kFmEuropeCategory, kVarizeFm50, kDutchEdit50}, std::tuple{kFmUsCategory, kVarizeFm75, kDutchEdit75}}) {
    SCOPED_TRACE(edit);
    const Values varize_fm = row_values(category, plain, items);
    const Values dutch_edit = row_values(category, edit, items);
    expect_only_named_differences(varize_fm, dutch_edit, named);
  }
}

// The edit makes the plain preset's assignments in the same order.
TEST(VarizeFmRelations, DutchEditMakesVarizeFmsAssignmentsInItsOrder) {
  const auto plain = find_preset_body("preset_unveil_fm");
  const auto edit = find_preset_body("preset_unveil_fm_dutch_edit");
  ASSERT_EQ(plain.size(), edit.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(plain[i].kind, edit[i].kind) << i;
    ASSERT_EQ(plain[i].id, edit[i].id) << i;
    ASSERT_EQ(plain[i].element, edit[i].element) << i;
  }
  std::set<int32_t> ids;
  for (const BodyRecord& r : plain) ids.insert(r.id);
  const std::vector<int32_t> items = varize_fm_items();
  EXPECT_EQ(items.size(), 1120u);
  // Only number items whose value no preset of the three gives are left out.
  for (const int32_t id : items) {
    if (ids.count(id) != 0) continue;
    const int32_t type = registry().find_parameter(id)->type_code();
    EXPECT_TRUE(type != kTypeBool && type != kTypeList && type != kTypeEqCurve) << id;
  }
}

}  // namespace
}  // namespace kalvora
