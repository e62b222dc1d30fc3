// The FM station bodies from Classic Hits to Enlightened, applied through
// their catalogue rows as -p does: given values read back from the registry,
// the dispatcher's steps after each body, and the closing calls.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "preset_rig.h"
#include "presets/dispatch_tables.h"
#include "presets/preset_body.h"
#include "presets/preset_catalogue.h"
#include "presets/preset_manager.h"

namespace kalvora {
namespace {

using preset_test::choice_value;
using preset_test::flag_value;
using preset_test::presets;
using preset_test::registry;
using preset_test::value_text;

// Applies FM catalogue rows through the preset manager, then reads items back from the registry by
// id and compares them with a table of expected values. body_cases() holds that table, and two
// tests walk it: one applies each row and hands its expected values to expect_value, the other
// follows the row's command id through the dispatch tables to a body name without applying it. The
// remaining tests read a body's records directly or apply chosen rows themselves. Nothing here
// restores the registry between rows, so a check must directly follow the apply it depends on.
enum class Read : uint8_t { kFloat, kFlag, kChoice, kText, kPoint };

// One expected reading, kept flat so that the five kinds fit in a single vector. `read` decides
// which other fields count: `number` serves kFloat, kFlag, kChoice and kPoint, `text` serves kText
// alone, and `element` serves kPoint alone. The helpers below fill the unused fields with zero or
// null, so build a Value through them rather than by hand.
struct Value {
  Read read;
  int32_t id;
  // Position on the curve for kPoint. It is zero for the other kinds, where it shows up only in
  // the trace message.
  int32_t element;
  // Also carries switches as 1 or 0 and list values as whole floats. A float holds whole numbers
  // exactly up to 16777216, and the largest list value in the table is 16384.
  float number;
  // Not owned. The table passes string literals, which live as long as the program.
  const char* text;
};

// The literal must round to the very float the item ends with, because the comparison allows no
// tolerance. Where the result comes from a division, the table writes the division, as in 40.0f /
// 16000.0f, since a product with the reciprocal can round to a neighbouring float.
constexpr Value num(int32_t id, float x) { return {Read::kFloat, id, 0, x, nullptr}; }
// The state travels as 1 or 0 in `number`; expect_value turns it back by comparing with zero.
constexpr Value flag(int32_t id, bool on) { return {Read::kFlag, id, 0, on ? 1.0f : 0.0f, nullptr}; }
// Expects the value that belongs to the selected list row, not its label: "RMS (improved)" is
// written as 4.
constexpr Value choice(int32_t id, int32_t row_value) {
  return {Read::kChoice, id, 0, static_cast<float>(row_value), nullptr};
}
// For items read back as words even where they look like numbers. "4096" or "50" has to match
// character for character, so "50.0" would fail.
constexpr Value text(int32_t id, const char* t) { return {Read::kText, id, 0, 0.0f, t}; }
// `i` indexes the curve's points directly, and the table uses positions from 0 to 255. Several
// points of one curve are listed as separate entries with the same id.
constexpr Value point(int32_t id, int32_t i, float x) { return {Read::kPoint, id, i, x, nullptr}; }

// Per-band run: `first` and the ids after it hold `values` in band order.
std::vector<Value> band_run(int32_t first, std::initializer_list<float> values) {
  std::vector<Value> run;
  // Ids go up by one per value: a run from 903 with nine values covers 903 to 911, and one from
  // 218 with seven covers 218 to 224. A run cannot skip a band, so items with a gap between them
  // need separate num entries.
  int32_t id = first;
  for (float x : values) run.push_back(num(id++, x));
  return run;
}

// A failed ASSERT returns from this function only, so a missing item is reported and the caller
// goes on to the next value. It also means that the function must return void. The number, switch,
// list and curve kinds first make sure that an item of the right type exists; text goes straight
// to the comparison.
void expect_value(const Value& v) {
  // Adds the id and curve position to each failure below. Without it a mismatch would show two
  // values and leave open which table entry they belong to.
  SCOPED_TRACE(testing::Message() << "id " << v.id << " element " << v.element);
  switch (v.read) {
    case Read::kFloat: {
      const FloatParameter* item = registry().find_float(v.id);
      ASSERT_NE(item, nullptr) << "no number item";
      // Exact float equality: a result one unit off in the last place fails. This is what lets the
      // table tell a division by 16000 from a multiplication by 0.0000625f.
      EXPECT_EQ(item->value(), v.number);
      break;
    }
    case Read::kFlag:
      ASSERT_NE(registry().find_bool(v.id), nullptr) << "no switch";
      // The type check above makes an id that is no switch fail with its own message, instead of
      // showing up as a wrong state here.
      EXPECT_EQ(flag_value(v.id), v.number != 0.0f);
      break;
    case Read::kChoice:
      ASSERT_NE(registry().find_list(v.id), nullptr) << "no list";
      // Undoes the integer-to-float step in choice(); no list value in the table is large enough
      // to lose digits on the way.
      EXPECT_EQ(choice_value(v.id), static_cast<int32_t>(v.number));
      break;
    case Read::kText:
      EXPECT_EQ(value_text(v.id), v.text);
      break;
    case Read::kPoint: {
      // The lookup here is the general one, so the cast has to establish that the item is a curve.
      // The result is null when the id belongs to another kind of item, and also when the lookup
      // itself gives null, since casting a null pointer yields null.
      const auto* curve = dynamic_cast<const EqCurveParameter*>(registry().find_parameter(v.id));
      ASSERT_NE(curve, nullptr) << "no curve";
      // Compares the one listed point, so a curve is sampled by its entries and not proved as a
      // whole. `element` must be an index inside the points array.
      EXPECT_EQ(curve->curve().points[v.element], v.number);
      break;
    }
  }
}

// The catalogue position of the row whose title starts with `title`.
int32_t row_of(int32_t category, std::string_view title) {
  // The category constant doubles as the index into the categories, so it has to be a valid one;
  // the cast only matches the index type.
  const auto& entries = presets().categories[static_cast<size_t>(category)].entries;
  // The position counts all entries, including those that are not presets, because callers use it
  // as an index into this same list. The first match wins. A bare "Pelmar - Varize FM" would stop
  // at whichever of the 50 us, BS412 and Dutch edit rows comes first, while the title with its
  // bracket picks one, which is why the table spells titles out in full.
  for (size_t r = 0; r < entries.size(); ++r)
    if (entries[r].is_preset() && std::string_view(entries[r].title).starts_with(title)) return static_cast<int32_t>(r);
  // No match is reported as a value, not as a test failure, so that the caller decides. The two
  // tests that walk the table assert that the position is not negative before they use it.
  return -1;
}

// One catalogue row that leads to a body. Its values and those of its BodyCase are both checked
// after the same apply, so an item that differs between rows belongs here and must not stand in
// the shared list as well. Busy Box keeps item 8 here because it ends at 1.16 in the US row and
// 1.18 in the Europe row.
struct Row {
  // Serves to find the title and to apply the row. It also decides which emphasis mode is expected
  // and whether the 75 us body of a dispatch row comes into play.
  int32_t category;
  const char* title;  // code page 1252
  std::vector<Value> values;  // what this row ends with beyond the body's own values
  const char* body = nullptr;  // a body of its own instead of the case's
};

// One body with the rows that run it. A body used in both categories is listed once, and what
// differs goes to the rows. The two Busy Box bodies share one case because most of their listed
// values agree; the row that runs the second body then names it itself.
struct BodyCase {
  // The name is used in two ways: its records must exist in the built bodies, and the dispatch
  // tables must give the same name for the rows. A row's own `body` takes its place where set.
  const char* body;
  std::vector<Row> rows;
  std::vector<Value> values;  // the same in every row
};

// What every FM row ends with: the category's live writes.
std::vector<Value> fm_europe(std::vector<Value> more = {}) {
  // The category's writes are appended to the row's own values, but the order has no effect, as
  // they are all read after the apply has ended. Item 111 has to read "50" even where the body
  // itself sends "75", as Omini's does, so this entry also proves that the category's write comes
  // after the body.
  more.insert(more.end(), {text(111, "50"), flag(110, true), flag(109, true), flag(2787, false), text(263, "4096")});
  return more;
}
// Differs from fm_europe in one entry, item 111, which ends at "75". The other four entries are
// the same in both functions and have to be kept in step. Uptown's body sends "50" in both rows
// and must still read "75" through this one.
std::vector<Value> fm_us(std::vector<Value> more = {}) {
  more.insert(more.end(), {text(111, "75"), flag(110, true), flag(109, true), flag(2787, false), text(263, "4096")});
  return more;
}

// Strings together the single items and the band runs of a case, in the order given. Elements of
// an initializer list are const, so the values are copied and not moved, which happens once while
// the table is built. Repeated ids are not filtered out: each entry is checked, so two different
// values for one item could not both pass.
std::vector<Value> joined(std::initializer_list<std::vector<Value>> parts) {
  std::vector<Value> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Gives the expected end states: what the registry holds after the body, the dispatcher's steps
// and the category's live writes, which can differ from what the body sends. An item that is not
// listed is not checked, so a changed value elsewhere in a body passes unnoticed until an entry is
// added for it.
const std::vector<BodyCase>& body_cases() {
  // Built on the first call and shared afterwards. BeamRider shows the 75 us step in numbers: item
  // 8 ends at 1.7 for Europe, and 1.7 x 0.86956525 gives the 1.478261 of the US row; item 443 goes
  // from 0.075 to 1.5 x 0.075 = 0.1125, below the limit of 1.15. Candium goes from 1.0 and 0.05 to
  // 0.86956525 and 0.075 in the same way. A body without that step, such as Uptown, has item 8 in
  // its shared list, with one value for both rows.
  static const std::vector<BodyCase> cases = {
      {"preset_classic_hits_fm",
       {{kFmEuropeCategory, "Haskel - Classic Hits FM (50 \xB5s)", fm_europe()},
        {kFmUsCategory, "Haskel - Classic Hits FM (75 \xB5s)", fm_us()}},
       joined({{
                   // The body sends 1 and "75"; the live writes win.
                   num(424, 0.43f),
                   flag(422, false),
                   num(7, 1.0f),
                   num(6, 23.037f),
                   num(115, 9.0f),
                   choice(2156, 4),
                   flag(2158, true),
                   choice(371, 3),
                   num(32, 0.000000054f),
                   num(447, 0.000007f),
                   num(27, 61688.754f),
                   num(1262, 0.69110006f),
                   choice(1532, 0),
                   text(829, "6"),
                   text(397, "20"),
                   text(332, "112"),
                   num(830, 6.30898f),
                   // The crossover values stay as sent.
                   num(833, 44.730263f),
                   num(838, 11483.27f),
                   // Only band 6 held "RMS": converted, its threshold x 1.175.
                   choice(878, 4),
                   num(898, 11497.375f),
                   choice(877, 0),
                   num(897, 13413.788f),
                   choice(822, 0),
                   num(552, 16626.877f),
                   // Limiter attack distortion re-derived from the six-band
                   // table as f / 16000 (the registry's own rule; a product
                   // with 0.0000625f would end one unit higher in bands 1, 2).
                   num(2507, 40.0f / 16000.0f),
                   num(2508, 160.0f / 16000.0f),
                   num(2509, 0.030625f),
                   num(2510, 0.04f),
                   num(2512, 0.04f),
                   choice(243, 1),
                   choice(379, 4),
                   num(99, 15635.0f),
                   num(8, 1.33f),
                   num(443, 0.04f),
                   point(1548, 0, -8.408163f),
                   point(1548, 135, 1.469387f),
                   point(1548, 241, 3.183673f),
                   point(1275, 102, -2.530612f),
                   point(1275, 240, -0.081632f),
                   point(1004, 53, 6.244898f),
                   point(1004, 76, 4.714286f),
                   point(1895, 100, 0.0f),
                   point(2520, 63, 0.0f),
               },
               band_run(903, {8.876785f, 13.552765f, 16.365131f, 16.893528f, 160.45485f, 1000.0f, 3.0f, 3.0f, 3.0f}),
               band_run(218, {0.840657f, 1.0730511f, 1.2225138f, 1.9304147f, 2.8518126f, 4.589461f, 4.096f})})},
      {"preset_vodaziro_fm",
       {{kFmEuropeCategory, "Marlo - Vodaziro FM (50 \xB5s)",
         fm_europe({flag(422, false), num(8, 1.02f), num(443, 0.03f)})},
        // The BS412 row switches the limiter on live after the transfer.
        {kFmEuropeCategory, "Marlo - Vodaziro FM (BS412)", fm_europe({flag(422, true), num(8, 1.02f)})},
        // The 75 us adaptation: extra loudness x 0.86956525, highs priority
        // raised to min(1.5 x 0.03, 1.15).
        {kFmUsCategory, "Marlo - Vodaziro FM (75 \xB5s)",
         fm_us({flag(422, false), num(8, 0.8869565f), num(443, 1.5f * 0.03f)})}},
       joined({{
                   num(424, 0.53f),
                   num(7, 1.0f),
                   num(6, 12.91f),
                   choice(2156, 3),
                   flag(2154, true),
                   flag(363, true),
                   num(13, 0.032544166f),
                   text(2178, "7"),
                   num(2517, 0.40322492f),
                   // A number sent as text to a time constant.
                   num(2344, 0.0157f),
                   num(2352, 0.0018f),
                   num(2446, 3.5f),
                   num(2452, 2.9f),
                   num(2276, 0.19f),
                   num(2434, 0.00001f),
                   flag(2318, true),
                   choice(2250, 0),
                   num(32, 0.000000054f),
                   num(2752, 4.7f),
                   flag(2748, true),
                   choice(2594, 16384),
                   num(1850, 70.36522f),
                   num(230, 1.0f),
                   // Stored unclamped below the item's minimum of 520.
                   num(901, 1.0f),
                   num(954, 0.36907417f),
                   num(931, 0.001001409f),
                   num(1837, 0.000000027f),
                   // "RMS (improved)" is the row of value 4; no conversion runs.
                   choice(873, 4),
                   choice(879, 0),
                   flag(2770, true),
                   choice(243, 2),
                   choice(379, 2),
                   flag(1884, true),
                   num(553, 1000.0f),
                   num(823, 1.37f),
                   flag(204, true),
                   text(397, "6"),
                   num(419, 131072.0f),
                   point(1548, 1, -12.0f),
                   point(1548, 115, 7.265306f),
                   point(1275, 64, -6.367347f),
                   point(1004, 50, -9.0f),
                   point(1004, 88, 2.1428573f),
                   point(565, 188, 3.591837f),
                   point(565, 187, 3.5102038f),
                   point(2520, 13, 3.6992483f),
                   point(2520, 40, 0.0f),
               },
               band_run(833, {46.91486f, 81.34519f, 255.4347f, 1024.9829f, 3966.0483f, 6120.302f, 17250.0f, 19500.0f,
                              21750.0f}),
               band_run(2224, {12.0f, 16.0f, 25.0f, 17.0f, 32.0f, 29.0f, 23.0f, 21.0f})})},
      {"preset_uptown_fm",
       // The body sends "50" in both rows; the US row's live write wins.
       {{kFmEuropeCategory, "Marlo - Uptown FM (50 \xB5s)", fm_europe()},
        {kFmUsCategory, "Marlo - Uptown FM (75 \xB5s)", fm_us()}},
       joined({{
                   num(424, 0.5f),
                   num(7, 0.95f),
                   flag(422, false),
                   // No 75 us adaptation in either row.
                   num(8, 1.0f),
                   flag(2860, true),
                   num(2861, 15500.0f),
                   num(159, 1.16f),
                   choice(2156, 4),
                   text(2161, "6"),
                   choice(3802, 2),
                   num(6, 6.239f),
                   num(2350, 0.0005f),
                   num(2439, 0.00001062f),
                   text(254, "3"),
                   num(29, 8.504e-06f),
                   // Above the slider range of 1 to 5, stored as sent.
                   num(256, 99.0f),
                   num(378, 99.0f),
                   num(344, 99.0f),
                   // "RMS" stays the compatibility row: no conversion runs.
                   choice(1532, 1),
                   choice(3709, 1),
                   num(2815, 2500.0f),
                   choice(3181, 1),
                   text(829, "7"),
                   num(900, 1.0f),
                   num(920, 1.4956e-05f),
                   text(2696, "5"),
                   num(2507, 0.005f),
                   num(2669, 2.1232066f),
                   // Band coupling matrices: id = first + 10 x (k - 1) + (m - 1).
                   num(2881, 1.0f),
                   num(2882, 0.0f),
                   flag(2981, true),
                   num(3468, 0.001262921f),
                   num(3477, 0.007433414f),
                   num(3471, 7.3e-08f),
                   num(3472, 4e-09f),
                   num(3527, 0.000196196f),
                   num(3608, 3.9888258f),
                   num(3242, 2.6678867f),
                   flag(3692, true),
                   flag(3693, false),
                   choice(379, 6),
                   choice(2835, 5),
                   num(279, 9.84f),
                   text(395, "100"),
                   flag(434, true),
                   point(1895, 26, 42.857143f),
                   point(1895, 87, 0.2040804f),
                   point(1548, 255, -11.918367f),
                   point(1004, 129, 0.0f),
                   point(1004, 212, 0.0f),
                   point(565, 211, -7.183674f),
                   point(565, 212, 0.0f),
               },
               band_run(963, {116343.88f, 150961.64f, 155865.39f, 154719.06f, 153729.2f, 96971.09f, 54982.62f, 8192.0f,
                              8192.0f}),
               band_run(3327, {18428.68f, 11632.746f, 8186.8237f, 8192.0f, 6925.8706f, 5499.892f, 8192.0f, 8192.0f,
                               8192.0f})})},
      {"preset_beamrider_fm",
       {{kFmEuropeCategory, "Marlo - BeamRider FM (50 \xB5s)", fm_europe({num(8, 1.7f), num(443, 0.075f)})},
        {kFmUsCategory, "Marlo - BeamRider FM (75 \xB5s)",
         fm_us({num(8, 1.478261f), num(443, 0.112500004f)})}},
       joined({{
                   num(424, 0.63f),
                   flag(422, false),
                   num(7, 1.0f),
                   num(6, 12.588f),
                   num(13, 0.93084276f),
                   num(224, 1.1078262f),
                   text(254, "3"),
                   num(29, 0.000002096f),
                   num(270, 9.0f),
                   num(342, 6e-09f),
                   flag(1547, false),
                   choice(1532, 0),
                   num(1262, 1.5f),
                   num(1854, 4.0f),
                   flag(242, true),
                   text(829, "6"),
                   // Two bands share a crossover; the values stay as sent.
                   num(838, 16930.48f),
                   num(839, 16930.48f),
                   num(948, 8.0f),
                   num(1835, 1.5f),
                   // The closing crossover update resets what the body leaves
                   // alone: RMS block size and limiter attack distortion from
                   // the six-band table.
                   num(2661, 40.0f),
                   num(2507, 40.0f / 16000.0f),
                   num(2508, 160.0f / 16000.0f),
                   num(2509, 0.030625f),
                   num(2511, 0.04f),
                   flag(33, true),
                   num(322, 172.26562f),
                   num(82, 1.22f),
                   num(74, 1.4f),
                   text(455, "4"),
                   num(94, 0.0007f),
                   choice(243, 1),
                   choice(379, 2),
                   num(261, 0.9f),
                   choice(822, 1),
                   flag(287, true),
                   flag(105, true),
                   num(107, 0.6f),
                   num(205, 1.75f),
                   num(545, 0.135f),
                   num(546, 0.89f),
                   flag(548, true),
                   point(1548, 58, 3.755102f),
                   point(1548, 255, -11.183673f),
                   point(1004, 24, 3.612245f),
                   point(1004, 150, 0.0f),
                   point(1004, 255, 3.795918f),
                   point(1275, 128, 0.0f),
               },
               band_run(903, {1.8462787f, 15.704384f, 5.005786f, 5.01401f, 5.101727f, 5.0101275f, 3.0f, 3.0f, 3.0f}),
               band_run(35, {6270.0f, 7290.0f, 7290.0f, 7120.0f, 7120.0f, 6780.0f, 5420.0f, 7012.0f, 8391.0f,
                             10000.0f})})},
      {"preset_candium_fm",
       {{kFmEuropeCategory, "Lumvik - Candium FM (50 \xB5s)", fm_europe({num(8, 1.0f), num(443, 0.05f)})},
        {kFmUsCategory, "Lumvik - Candium FM (75 \xB5s)", fm_us({num(8, 0.86956525f), num(443, 0.075f)})}},
       joined({{
                   num(424, 0.75f),
                   flag(422, false),
                   // The RDS station data: a decimal PI, strings, list rows.
                   text(119, "53344"),
                   text(9041, "TestFM"),
                   text(9042, "TestFM Test-Radiotext"),
                   choice(117, 10),
                   choice(127, 95),
                   choice(151, 0),
                   flag(114, false),
                   flag(125, true),
                   flag(123, false),
                   choice(161, 2),
                   num(2861, 16000.0f),
                   num(426, 4.4f),
                   choice(2156, 1),
                   flag(2862, true),
                   flag(2792, true),
                   flag(2171, false),
                   num(6, 10.0f),
                   num(2517, 0.500481f),
                   num(2346, 0.0062f),
                   num(2254, 4.0f),
                   flag(2455, true),
                   num(432, 1.75f),
                   num(2754, 10.0f),
                   choice(1532, 1),
                   flag(1003, false),
                   num(2815, 10000.0f),
                   text(829, "4"),
                   num(906, 1000.0f),
                   num(2470, 10.0f),
                   num(3014, 0.0f),
                   // No crossover update: the body's values stay.
                   num(2507, 0.0025f),
                   num(2510, 0.05f),
                   num(2662, 22.285849f),
                   num(2881, 1.0f),
                   num(2891, 0.0f),
                   flag(2999, true),
                   choice(379, 6),
                   choice(2835, 6),
                   num(2856, 0.95f),
                   num(545, 0.033f),
                   flag(434, false),
                   point(1548, 0, -11.755102f),
                   point(1548, 99, -0.1632657f),
                   point(1548, 100, 0.1632646f),
                   point(1548, 150, 2.6938777f),
                   point(1548, 255, -6.367347f),
                   point(1004, 100, 0.0f),
               },
               band_run(833, {60.066444f, 200.34088f, 800.06934f, 3999.7026f, 16500.0f, 18000.0f, 19500.0f, 21000.0f,
                              22500.0f}),
               band_run(2264, {0.88f, 0.88f, 0.88f, 0.88f, 0.88f, 0.86f, 0.84f, 0.82f, 0.8f})})},
      {"preset_analog_mb_fm",
       {{kFmEuropeCategory, "Denholt - Analog MB FM (50 \xB5s)", fm_europe()},
        {kFmUsCategory, "Denholt - Analog MB FM (75 \xB5s)", fm_us()}},
       joined({{
                   num(424, 0.39f),
                   flag(422, false),
                   // No 75 us adaptation in either row.
                   num(8, 1.19f),
                   num(7, 0.572f),
                   num(454, 70.0f),
                   num(426, 2.6000001f),
                   num(450, 4.719e-06f),
                   num(428, -0.22f),
                   flag(3822, true),
                   text(3823, "8"),
                   choice(2156, 3),
                   num(354, 40.0f),
                   choice(3802, 2),
                   flag(11, false),
                   num(2517, 0.6400002f),
                   text(2178, "9"),
                   num(2434, 9.715e-06f),
                   num(2435, 1.028e-05f),
                   num(2344, 0.015699999f),
                   num(2374, 0.46547082f),
                   flag(2455, true),
                   flag(25, false),
                   flag(2748, true),
                   choice(3709, 1),
                   choice(1532, 1),
                   flag(1274, true),
                   choice(3181, 2),
                   text(829, "9"),
                   choice(881, 4),
                   num(903, 1000.0f),
                   num(971, 2097152.0f),
                   flag(1815, false),
                   flag(1816, true),
                   num(2707, 0.001f),
                   num(2511, 0.2f),
                   num(2669, 3.2f),
                   num(45, 0.000039944f),
                   text(3193, "5"),
                   num(3212, 10832.805f),
                   num(3447, 24.0f),
                   num(3441, 34.0f),
                   num(3611, 10.219626f),
                   choice(3361, 4),
                   choice(3362, 0),
                   flag(3381, true),
                   flag(3382, false),
                   choice(243, 2),
                   choice(3699, 2),
                   choice(822, 4),
                   num(2702, 0.001f),
                   num(447, 0.000007f),
                   text(397, "20"),
                   text(410, "10"),
                   choice(2835, 6),
                   num(2164, 1.77f),
                   point(1895, 29, 37.755104f),
                   point(1895, 141, 0.4081643f),
                   point(1548, 184, -5.795919f),
                   point(1548, 196, 0.0f),
                   point(1275, 75, 6.3673472f),
                   point(1275, 213, 6.5306125f),
                   point(1004, 66, 2.6326528f),
                   point(565, 8, -9.632654f),
                   point(565, 240, 3.265306f),
                   point(2520, 45, 11.503759f),
                   point(2520, 60, 11.864661f),
               },
               band_run(893, {10267.257f, 9716.244f, 9714.94f, 9884.933f, 10897.562f, 8951.126f, 6605.436f, 5226.597f,
                              3249.0708f}),
               band_run(3617, {105207.63f, 67256.25f, 70469.83f, 69536.2f, 32403.68f, 2097152.0f, 2097152.0f,
                               2097152.0f, 2097152.0f})})},
      {"preset_omini_fm",
       // The body sends "75" in both rows; the Europe row's live write wins.
       {{kFmEuropeCategory, "Tonvarr - Omini FM (50 \xB5s)", fm_europe()},
        {kFmUsCategory, "Tonvarr - Omini FM (75 \xB5s)", fm_us()}},
       joined({{
                   num(424, 0.36f),
                   flag(422, false),
                   num(8, 1.69f),
                   num(443, 0.02f),
                   num(159, 1.03f),
                   flag(2151, true),
                   choice(2156, 3),
                   text(353, "0"),
                   num(366, 0.01666665f),
                   num(387, 0.67f),
                   num(13, 0.15427707f),
                   num(6, 39.788f),
                   num(7, 0.866f),
                   num(2517, 0.51616555f),
                   num(2208, 677.0f),
                   num(2344, 0.0157f),
                   choice(2252, 0),
                   num(2625, 10.0f),
                   num(258, 42.0f),
                   num(261, 0.974f),
                   num(27, 47019.215f),
                   num(433, 1.0f),
                   num(338, 2.0f),
                   num(378, 2.5025227f),
                   choice(2594, 16384),
                   flag(340, true),
                   num(342, 0.000012491f),
                   num(1263, 19.99656f),
                   choice(1532, 0),
                   num(21, 0.15f),
                   num(2816, 20000.0f),
                   text(829, "7"),
                   num(1891, 0.12920414f),
                   num(840, 14345.224f),
                   num(1822, 8.0f),
                   num(1858, 16.0f),
                   num(1871, 3.5f),
                   // Coupling of band b to band m at 2880 + 10 x (b - 1) + m.
                   num(2882, 0.014829301f),
                   num(2891, 0.08558519f),
                   num(2926, 0.030420532f),
                   num(2886, 0.000000008f),
                   flag(2989, true),
                   num(320, 54.701233f),
                   flag(33, false),
                   flag(91, true),
                   choice(243, 2),
                   choice(379, 6),
                   num(99, 15600.0f),
                   num(563, 1.0f),
                   num(558, 2042256.0f),
                   num(1888, 0.1f),
                   num(447, 0.00002363f),
                   num(107, 0.9971428f),
                   choice(2835, 8),
                   num(215, 20.0f),
                   num(826, 0.45f),
                   text(395, "90"),
                   point(1548, 8, -12.0f),
                   point(1548, 120, 1.469387f),
                   point(1275, 91, -11.918367f),
                   point(1275, 92, -1.142857f),
                   point(1275, 220, 0.816327f),
                   point(1004, 39, -8.816326f),
                   point(1004, 40, 7.714285f),
                   point(1004, 247, -8.938776f),
                   point(565, 62, -8.489796f),
                   point(565, 118, 0.571429f),
                   point(565, 255, -7.346938f),
                   point(2520, 0, 0.0f),
               },
               band_run(893, {1339.0447f, 1837.0316f, 1575.7958f, 2212.002f, 1467.9984f, 1471.6006f, 875.7395f,
                              12978.632f, 12970.772f}),
               band_run(913, {1000.0f, 784.8331f, 321.47452f, 281.23334f, 304.02536f, 393.4439f, 482.7811f, 4.0f,
                              4.0f})})},
      {"preset_rave_fm",
       // The body sends "50" in both rows; the US row's live write wins.
       {{kFmEuropeCategory, "DJ Vastrel - Rave FM (50 \xB5s)", fm_europe()},
        {kFmUsCategory, "DJ Vastrel - Rave FM (75 \xB5s)", fm_us()}},
       joined({{
                   num(424, 0.92f),
                   flag(422, false),
                   num(8, 1.78f),
                   num(159, 1.05f),
                   choice(2156, 1),
                   flag(2153, true),
                   text(2161, "13"),
                   num(2155, 0.7f),
                   num(426, 2.7499998f),
                   num(427, 1.0000002f),
                   num(6, 4.0f),
                   flag(351, false),
                   num(368, -0.125f),
                   num(387, 1.25f),
                   flag(314, true),
                   num(319, 7.5000005f),
                   num(2517, 1.0f),
                   num(2209, 1575.0001f),
                   num(2404, 0.39999998f),
                   num(2327, 1.08f),
                   num(2639, 1.5677999f),
                   text(254, "2"),
                   num(274, 0.0f),
                   choice(2594, 1024),
                   num(31, 0.000134122f),
                   num(2751, 9000.0f),
                   flag(340, false),
                   num(343, 0.00214576f),
                   flag(257, false),
                   flag(2455, true),
                   num(258, 700.00006f),
                   num(259, 1400.0001f),
                   choice(1532, 1),
                   num(1268, 14623.302f),
                   num(18, 0.19999999f),
                   flag(1003, false),
                   text(829, "5"),
                   num(898, 131072.0f),
                   num(1857, 4.547335f),
                   num(2771, 0.7f),
                   choice(877, 4),
                   choice(878, 0),
                   // The closing crossover update keeps the crossover values
                   // and re-derives the limiter distortion of the five bands.
                   num(833, 36.23273f),
                   num(838, 16800.564f),
                   num(2507, 40.0f / 16000.0f),
                   num(2508, 210.0f / 16000.0f),
                   num(2509, 0.04f),
                   num(2661, 40.0f),
                   flag(33, true),
                   num(323, 7.3691463f),
                   num(78, 2.749771f),
                   text(455, "7"),
                   num(100, 0.0f),
                   num(99, 16000.001f),
                   choice(243, 1),
                   flag(244, true),
                   num(251, 1.8f),
                   flag(561, true),
                   num(2618, 1.5677999f),
                   flag(287, true),
                   flag(278, false),
                   num(279, 15.000001f),
                   flag(105, true),
                   num(214, 140.0f),
                   text(397, "8"),
                   num(2585, 0.099999994f),
                   num(2586, 15.000001f),
                   point(1004, 200, 1.1632655f),
                   point(1004, 210, 0.0612249f),
                   point(1004, 211, 0.061225f),
                   point(1548, 100, 0.0f),
                   point(565, 195, 0.0f),
                   point(565, 196, 0.081633f),
                   point(565, 255, 5.55102f),
               },
               band_run(2264, {0.88f, 0.88f, 0.89650166f, 1.0179865f, 1.1016043f, 1.1067643f, 1.0183535f, 0.8758884f,
                               0.8f}),
               band_run(55, {0.0001f, 0.0002f, 0.0003f, 0.0004f, 0.000299897f, 0.000202509f, 0.000303984f, 0.0004f,
                             0.0004f, 0.00049642f})})},
      {"preset_p2gl_fm",
       {{kFmEuropeCategory, "Ulmstead - P2GL FM (50 \xB5s)", fm_europe()},
        {kFmUsCategory, "Ulmstead - P2GL FM (75 \xB5s)", fm_us()}},
       joined({{
                   num(424, 1.0f),
                   flag(422, false),
                   num(8, 2.38f),
                   num(443, 0.096f),
                   // Reset by the category step, then set by the body.
                   flag(3951, true),
                   text(3823, "10"),
                   text(3825, "6"),
                   num(2160, 1.14f),
                   num(2170, 1.17f),
                   flag(2169, true),
                   flag(262, false),
                   num(355, 0.99f),
                   num(383, 4.23f),
                   choice(3802, 2),
                   flag(3976, true),
                   flag(3977, false),
                   num(218, 1.2553443f),
                   num(319, 7.5f),
                   num(6, 0.53f),
                   num(2272, 1.4417578f),
                   num(259, 2050.0f),
                   num(3016, 2.0f),
                   flag(2608, true),
                   num(2610, 0.2f),
                   num(29, 0.000003429f),
                   flag(4006, false),
                   num(2747, 0.37f),
                   num(2751, 6200.0f),
                   choice(3709, 1),
                   choice(1532, 1),
                   flag(3715, true),
                   num(20, 0.8611111f),
                   num(2802, 8.5f),
                   num(2813, 0.0f),
                   choice(3940, 2),
                   num(3922, 2.9211538f),
                   num(3931, 48.0f),
                   choice(3181, 1),
                   text(829, "4"),
                   num(3013, 0.46f),
                   flag(1813, true),
                   flag(1814, false),
                   flag(3849, true),
                   num(2921, 0.000196196f),
                   num(2924, 0.043962456f),
                   choice(874, 4),
                   num(2508, 0.002f),
                   num(44, 1190.0f),
                   text(3193, "7"),
                   num(3794, 81.339455f),
                   num(3253, 0.097f),
                   num(3289, 0.76994604f),
                   flag(3693, false),
                   flag(3694, true),
                   num(3885, 1.9f),
                   num(3477, 0.5022924f),
                   num(3520, 0.06657443f),
                   num(3502, 0.06657442f),
                   num(3523, 0.69923615f),
                   choice(3969, 2),
                   flag(3995, true),
                   num(100, 38.0f),
                   choice(379, 4),
                   num(2857, 0.9f),
                   num(249, 207.0f),
                   choice(3699, 1),
                   flag(3706, true),
                   num(107, 1.5f),
                   flag(204, true),
                   num(3936, 1.64f),
                   choice(2835, 8),
                   text(3814, "4"),
                   text(3820, "20"),
                   num(547, 16.1f),
                   num(400, 0.0128f),
                   num(3830, 68.6f),
                   num(2587, 3.49f),
                   flag(434, true),
                   point(1895, 20, 0.0f),
                   point(1895, 21, 0.0583092f),
                   point(1895, 30, 0.0f),
                   point(1895, 55, 41.22449f),
                   point(1895, 75, 10.000001f),
                   point(1895, 86, 0.0f),
                   point(2520, 12, 5.7898836f),
                   point(2520, 17, 6.0700393f),
                   point(2520, 27, 0.0f),
               },
               band_run(3207, {59.186317f, 129.81494f, 300.1289f, 747.2805f, 1990.0472f, 4261.0996f, 7101.6304f, 18000.0f,
                               21000.0f}),
               band_run(3617, {2236.8335f, 1726.4751f, 3101.1677f, 4389.292f, 5013.3896f, 7729.348f, 15807.786f,
                               2097152.0f, 2097152.0f})})},
      {"preset_busy_box_75_us",
       // The category picks the body; the two differ in ten numbers and
       // the equalizer curve.
       {{kFmUsCategory, "Nimbrel - Busy Box (75 \xB5s)",
         fm_us({num(2160, 1.12f), num(2517, 0.28337514f), num(1805, 1.8520188f), num(863, 0.86f),
                num(1887, 1.382448f), num(823, 1.2f), num(558, 36396.62f), num(553, 1.5009799f), num(8, 1.16f),
                num(419, 109972.0f), point(1004, 0, -1.9591842f), point(1004, 93, 1.2857139f),
                point(1004, 225, 2.2040815f), point(1004, 255, -1.3469388f)})},
        {kFmEuropeCategory, "Nimbrel - Busy Box (50 \xB5s)",
         fm_europe({num(2160, 1.13f), num(2517, 0.27912688f), num(1805, 1.9882846f), num(863, 0.85f),
                    num(1887, 1.4189376f), num(823, 1.26f), num(558, 36592.27f), num(553, 1.3510022f),
                    num(8, 1.18f), num(419, 120072.0f), point(1004, 0, -3.795918f), point(1004, 93, 0.0f),
                    point(1004, 225, 2.4489794f), point(1004, 255, -0.3673468f)}),
         "preset_busy_box_50_us"}},
       joined({{
                   num(424, 0.46f),
                   flag(422, false),
                   // No 75 us adaptation after either body.
                   num(443, 0.103f),
                   num(2861, 16050.0f),
                   flag(3822, true),
                   choice(2156, 1),
                   flag(356, true),
                   num(362, 4090.0f),
                   num(13, 0.3507757f),
                   num(6, 12.588f),
                   num(2180, 0.5f),
                   num(2625, 10.0f),
                   num(258, 601.0f),
                   num(27, 30866.336f),
                   num(29, 0.00000668f),
                   num(433, 0.63f),
                   num(2749, 2.53f),
                   choice(3709, 2),
                   num(1262, 1.1186664f),
                   num(2493, 0.74f),
                   num(2505, 0.02f),
                   num(2807, 0.000100436f),
                   num(2812, 11.0f),
                   choice(3940, 0),
                   num(3928, 1.04f),
                   choice(3181, 2),
                   num(3792, 7087.343f),
                   num(3096, 1.0371797f),
                   num(3601, 3.7254524f),
                   num(2508, 0.010000001f),
                   num(2882, 0.07285734f),
                   num(2891, 0.13205656f),
                   flag(3849, true),
                   num(50, 0.0f),
                   text(3193, "5"),
                   num(3217, 1.8000001f),
                   num(3681, 256.47775f),
                   num(3622, 35911.582f),
                   num(3532, 0.055669352f),
                   choice(379, 2),
                   num(529, 0.35f),
                   choice(3699, 2),
                   num(3039, 240.61777f),
                   flag(287, true),
                   flag(349, false),
                   choice(2835, 7),
                   num(2838, 0.7f),
                   num(547, 21.0f),
                   num(3830, 54.0f),
                   num(2164, 1.07f),
                   flag(434, true),
                   // The curves both bodies share.
                   point(1004, 45, 6.8571424f),
                   point(1004, 53, 6.8571424f),
                   point(1895, 0, 16.32653f),
                   point(1895, 52, 10.000001f),
                   point(1895, 69, 0.0f),
                   point(1548, 66, 4.6530614f),
                   point(1548, 115, -3.591837f),
                   point(1548, 255, -1.3061228f),
               },
               band_run(893, {4335.728f, 8207.551f, 9244.991f, 7737.0913f, 4096.9688f, 4336.037f, 8192.0f, 8192.0f,
                              8192.0f}),
               band_run(3267, {54.759926f, 27.098955f, 20.651949f, 17.807175f, 3.3334239f, 1.875f, 1.875f, 1.875f,
                               1.875f})})},
      {"preset_unreal_engine_2_fm",
       {{kFmEuropeCategory, "Pelmar - Unreal Engine 2 FM (50 \xB5s)", fm_europe()},
        {kFmUsCategory, "Pelmar - Unreal Engine 2 (75 \xB5s)", fm_us()}},
       joined({{
                   num(424, 0.52f),
                   num(7, 1.0f),
                   // No 75 us adaptation.
                   num(8, 1.59f),
                   num(443, 0.09f),
                   num(2861, 15650.0f),
                   num(159, 1.02f),
                   choice(2156, 3),
                   text(2161, "14"),
                   text(3823, "8"),
                   num(2170, 1.3f),
                   num(13, 0.06562853f),
                   num(2517, 0.2220334f),
                   // "0.029999999" reads as the float of 0.03.
                   num(2344, 0.03f),
                   num(2345, 0.0172f),
                   num(260, 1.62f),
                   num(3016, 2.0f),
                   num(32, 0.000000054f),
                   num(274, 40462.48f),
                   choice(3709, 2),
                   num(1264, 408.80994f),
                   num(229, 1.1f),
                   choice(3940, 1),
                   num(3918, 1.2f),
                   flag(3848, true),
                   text(829, "6"),
                   num(838, 13740.609f),
                   num(3051, 193.04608f),
                   num(2886, 0.000000021f),
                   text(3193, "2"),
                   num(3209, 16125.0f),
                   flag(3378, true),
                   choice(243, 2),
                   choice(379, 6),
                   num(99, 18100.0f),
                   num(529, 0.25f),
                   num(551, 0.82499796f),
                   choice(2835, 7),
                   num(3813, 0.75f),
                   point(1895, 0, 19.387754f),
                   point(1895, 116, 2.7538092f),
                   point(1895, 154, 0.0f),
                   point(1548, 77, 0.0f),
                   point(1548, 210, 7.346938f),
                   point(1275, 255, -12.0f),
                   point(1004, 60, 6.183674f),
                   point(565, 250, -11.755102f),
               },
               band_run(218, {10.0f, 3.5012782f, 3.1640625f, 3.2736301f, 2.9532003f, 3.521849f, 2.4721358f}),
               band_run(2204, {25.64921f, 59.287186f, 131.17726f, 295.83823f, 676.567f, 1575.2921f, 3471.4065f,
                               7388.104f, 14765.096f})})},
      {"preset_unreal_engine_1_fm",
       {{kFmEuropeCategory, "Pelmar - Unreal Engine 1 FM (50 \xB5s)", fm_europe()},
        {kFmUsCategory, "Pelmar - Unreal Engine 1 (75 \xB5s)", fm_us()}},
       joined({{
                   num(424, 0.54f),
                   num(7, 1.0f),
                   num(8, 1.9f),
                   num(443, 0.045f),
                   num(2861, 15600.0f),
                   choice(2156, 1),
                   flag(2154, true),
                   num(2155, 1.0f),
                   text(3825, "4"),
                   num(357, 1.8f),
                   num(362, 2040.0f),
                   flag(540, false),
                   num(6, 12.59f),
                   num(2517, 0.29131737f),
                   num(2356, 1.1f),
                   num(2254, 4.0f),
                   flag(2728, false),
                   num(2729, 120.0f),
                   num(3714, 15.631656f),
                   num(1265, 63.622818f),
                   flag(231, true),
                   num(2826, 0.66f),
                   flag(3015, true),
                   num(2882, 0.46125522f),
                   num(907, 1000.0f),
                   num(3185, 1.3524357f),
                   num(3408, 1.0f),
                   flag(3577, false),
                   choice(243, 1),
                   num(558, 37545.215f),
                   num(279, 9.84f),
                   text(2590, "3"),
                   // The same phase equalizer curve as Unreal Engine 2.
                   point(1895, 51, 12.040815f),
                   point(1895, 67, 8.571428f),
                   point(1548, 190, 7.346938f),
                   point(1004, 29, 7.163265f),
                   point(1004, 238, -1.3469388f),
                   point(565, 0, -9.061224f),
               },
               band_run(218, {10.0f, 3.5012782f, 3.1640625f, 3.2736301f, 2.9532003f, 3.521849f, 2.4721358f}),
               band_run(833, {54.55079f, 75.03116f, 250.26613f, 895.65405f, 3000.444f, 9999.85f, 17250.0f, 19500.0f,
                              21750.0f})})},
      {"preset_diggy_down_fm",
       // The body sends "50" in every row; the category's live write wins.
       {{kFmEuropeCategory, "Pelmar - Diggy Down FM (50 \xB5s)", fm_europe({flag(422, false)})},
        {kFmEuropeCategory, "Pelmar - Diggy Down (BS412)", fm_europe({flag(422, true)})},
        {kFmUsCategory, "Pelmar - Diggy Down (75 \xB5s)", fm_us({flag(422, false)})}},
       joined({{
                   num(424, 0.46f),
                   num(7, 1.0f),
                   num(8, 1.0f),
                   num(2861, 15650.0f),
                   text(2161, "12"),
                   flag(2169, true),
                   num(352, 0.925f),
                   num(13, 0.04765182f),
                   num(218, 1.0870092f),
                   // Above the slider ranges, stored as sent.
                   num(2364, 10.0f),
                   num(2751, 300.0f),
                   num(260, 2.42f),
                   num(3016, 0.4f),
                   num(1262, 0.62770826f),
                   flag(14, true),
                   num(228, 3.0f),
                   num(830, 8.59395f),
                   choice(3181, 1),
                   num(2882, 0.39264137f),
                   num(2891, 0.39264137f),
                   num(2926, 0.12655267f),
                   num(2935, 0.06533279f),
                   num(2931, 0.000054243f),
                   flag(2989, true),
                   num(3408, 1.0f),
                   num(3467, 1.0f),
                   num(3468, 0.0f),
                   choice(243, 1),
                   num(823, 1.3f),
                   num(435, 0.91f),
                   text(2590, "2"),
                   point(1895, 5, 7.9591837f),
                   point(1895, 53, 0.0f),
                   point(1004, 71, 3.3673472f),
                   point(1004, 98, -0.061224099f),
                   point(565, 0, -3.4285712f),
                   point(565, 57, 0.0f),
               },
               band_run(833, {51.148f, 86.33172f, 286.85504f, 784.09326f, 2715.9148f, 9999.85f})})},
      {"preset_unveil_fm",
       {{kFmEuropeCategory, "Pelmar - Varize FM (50 \xB5s)", fm_europe({flag(422, false)})},
        {kFmEuropeCategory, "Pelmar - Varize FM (BS412)", fm_europe({flag(422, true)})},
        {kFmUsCategory, "Pelmar - Varize FM (75 \xB5s)", fm_us({flag(422, false)})}},
       joined({{
                   num(424, 0.47f),
                   num(7, 1.0f),
                   num(8, 1.3f),
                   num(159, 1.08f),
                   num(2861, 15600.0f),
                   num(2160, 1.2f),
                   text(2178, "7"),
                   num(2349, 0.0017f),
                   text(332, "128"),
                   flag(2455, true),
                   num(258, 170.0f),
                   flag(1894, false),
                   num(27, 29354.4f),
                   flag(2748, true),
                   choice(1532, 1),
                   num(1265, 9.244676f),
                   flag(1808, true),
                   text(829, "7"),
                   num(903, 18.035458f),
                   num(911, 1000.0f),
                   num(2881, 1.0f),
                   num(2882, 0.0f),
                   flag(90, true),
                   num(99, 18500.0f),
                   num(553, 1.0f),
                   flag(2833, true),
                   choice(2835, 6),
                   text(2590, "2"),
                   point(1548, 120, 5.632653f),
                   point(1548, 195, 8.081633f),
                   point(1275, 62, -6.367347f),
                   point(1004, 42, 5.5102034f),
                   point(565, 140, -0.0816321f),
                   point(2520, 0, 11.729323f),
                   point(2520, 41, 6.0f),
                   point(2520, 55, 0.0f),
               },
               band_run(2204, {46.30255f, 91.47525f, 196.64749f, 763.4188f, 1866.4514f, 6077.707f, 13907.952f, 18000.0f,
                               21000.0f})})},
      {"preset_vendrick_fm",
       {{kFmEuropeCategory, "Vendrick FM (50 \xB5s)", fm_europe()},
        {kFmUsCategory, "Vendrick FM (75 \xB5s)", fm_us()}},
       joined({{
                   num(424, 0.35f),
                   num(7, 1.0f),
                   num(8, 1.26f),
                   num(115, 9.0f),
                   num(116, 4.55f),
                   num(159, 1.03f),
                   flag(351, false),
                   text(353, "0"),
                   num(31, 0.000157962f),
                   num(32, 0.000000054f),
                   flag(340, true),
                   num(1263, 19.99656f),
                   num(1268, 2097152.0f),
                   num(97, 0.0f),
                   text(829, "7"),
                   num(910, 4.1372824f),
                   text(456, "7"),
                   num(320, 54.701233f),
                   num(259, 46.0f),
                   num(558, 2042256.0f),
                   num(214, 200.0f),
                   flag(439, true),
                   // The closing crossover update keeps the crossover values
                   // and resets RMS block size and limiter distortion from the
                   // seven-band table.
                   num(841, 14345.224f),
                   num(2661, 40.0f),
                   num(2507, 40.0f / 16000.0f),
                   num(2508, 130.0f / 16000.0f),
                   num(2509, 330.0f / 16000.0f),
                   num(2510, 0.04f),
                   point(1548, 46, -10.612246f),
                   point(1275, 92, -1.142857f),
                   point(1004, 69, 8.755102f),
                   point(565, 13, -11.102041f),
               },
               band_run(913, {1000.0f, 784.8331f, 321.47452f, 281.23334f, 304.02536f, 393.4439f, 482.7811f, 4.0f, 4.0f})})},
      {"preset_enlightened_fm",
       {{kFmEuropeCategory, "Pelmar - Enlightened FM (50 \xB5s)", fm_europe()},
        {kFmUsCategory, "Pelmar - Enlightened FM (75 \xB5s)", fm_us()}},
       joined({{
                   num(424, 0.51f),
                   num(7, 1.0f),
                   num(8, 1.33f),
                   num(2861, 15500.0f),
                   text(2161, "14"),
                   num(13, 0.036781214f),
                   num(6, 23.037f),
                   flag(2176, false),
                   num(260, 3.2f),
                   num(27, 61688.754f),
                   flag(340, true),
                   num(1262, 0.69110006f),
                   num(229, 1.27f),
                   num(2803, 0.5f),
                   choice(3940, 0),
                   num(3921, 48.0f),
                   choice(3181, 1),
                   flag(3750, true),
                   // Band 6 takes "RMS (improved)" directly: no conversion.
                   choice(878, 4),
                   num(898, 10963.694f),
                   num(2891, 0.13097939f),
                   num(2961, 0.0f),
                   flag(3182, false),
                   text(3193, "7"),
                   flag(1884, false),
                   num(99, 15635.0f),
                   choice(379, 4),
                   flag(3941, false),
                   num(3936, 1.0f),
                   num(3828, 1.19f),
                   num(2164, 1.0f),
                   choice(2835, 8),
                   point(1548, 52, -8.734694f),
                   point(1548, 240, 3.183673f),
                   point(1275, 71, -9.142857f),
                   point(1004, 53, 6.244898f),
                   point(1004, 246, 2.571428f),
                   point(565, 100, 0.0f),
               },
               band_run(903, {8.876785f, 13.552765f, 16.365131f, 16.893528f, 160.45485f, 1000.0f, 3.0f, 3.0f, 3.0f})})},
  };
  // In the cases above, the items from 2507 on show whether a closing crossover update ran.
  // Candium has none and keeps its own 0.0025 and 0.05. Classic Hits, BeamRider, Rave and Vendrick
  // take theirs from the table for their band count: the third band of the six-band table is 490 /
  // 16000 = 0.030625, the second band of Rave is 210 / 16000 = 0.013125, and that of Vendrick is
  // 130 / 16000 = 0.008125.
  return cases;
}

// Takes each row through the whole apply and checks the state it leaves. The rows follow one
// another with no reset by the test, so each has to bring about its own values. Vodaziro's BS412
// row leaves item 422 on, and the US row after it must read it as off again.
TEST(FmStationBodies, RowsEndWithTheBodysValuesAndTheDispatchersSteps) {
  for (const BodyCase& body : body_cases()) {
    for (const Row& row : body.rows) {
      // Names the row in each failure. The same ids come up in case after case, so the id from
      // expect_value would not be enough to find the entry.
      SCOPED_TRACE(row.title);
      const int32_t index = row_of(row.category, row.title);
      // Stops the test when the title is not in the catalogue, since -1 must not reach the apply
      // as a position.
      ASSERT_GE(index, 0);
      // Has to come before both value loops, which read the registry that this call writes to. The
      // engine goes along because the emphasis mode checked at the end is read from its settings
      // and not from the registry.
      presets().apply_preset_by_index(registry(), preset_test::engine(), row.category, index);
      // The body's shared values and the row's own describe the same moment, after one apply. The
      // order of the two loops decides nothing but the order of the reports.
      for (const Value& v : body.values) expect_value(v);
      for (const Value& v : row.values) expect_value(v);
      // The emphasis word that no parameter carries follows the category too.
      EXPECT_EQ(preset_test::engine().settings.emphasis_slot_2.mode, row.category == kFmUsCategory ? 1 : 0);
    }
  }
}

// Every catalogue row of these bodies reaches its own built body through the
// dispatch tables, in both FM categories.
TEST(FmStationBodies, EveryRowResolvesToItsBody) {
  // Checks only the link from row to body, without applying anything: title to position, position
  // to command id, command id to dispatch row, dispatch row to body name. Value checks sample the
  // items, so a row sent to a closely related body might fail on few of them; here the name itself
  // has to agree.
  for (const BodyCase& body : body_cases()) {
    for (const Row& row : body.rows) {
      SCOPED_TRACE(row.title);
      // The 50 us Busy Box row is the one that names its own body: it expects
      // preset_busy_box_50_us although its case is headed by preset_busy_box_75_us. The other rows
      // leave the pointer null and take the name of the case.
      const char* expected = row.body != nullptr ? row.body : body.body;
      // A name without records counts as not built. Checking this first keeps a misspelt name in
      // the table apart from a wrong entry in the dispatch tables.
      ASSERT_FALSE(find_preset_body(expected).empty()) << expected;
      const int32_t index = row_of(row.category, row.title);
      ASSERT_GE(index, 0);
      const FmRow* dispatch = find_fm_row(presets().command_id_of(row.category, index));
      // Must end the test on null, since the next statement reads through the pointer.
      ASSERT_NE(dispatch, nullptr);
      // `body_75us` is an optional second body, taken only for a US row and only where it is set.
      // A Europe row gets `body` even where a 75 us variant exists, and a US row without a variant
      // shares `body` with Europe.
      const char* name =
          row.category == kFmUsCategory && dispatch->body_75us != nullptr ? dispatch->body_75us : dispatch->body;
      // Compares characters and not pointers: the two names come from different tables, and equal
      // literals need not share an address.
      EXPECT_STREQ(name, expected);
    }
  }
}

// Reads each body's records without applying them and pins the closing calls from both sides. The
// last records must be the listed calls in the listed order, and no record before them may be a
// call.
TEST(FmStationBodies, ClosingCallsEndTheirBodies) {
  // `calls` and `flags` run in parallel, one flag text for each call, so both lists need the same
  // length. Empty lists state that the body holds no call at all, not merely that it does not end
  // with one.
  struct Case {
    const char* body;
    std::vector<RecordKind> calls;
    // Each entry is compared with the value text of the record for the call at the same index.
    std::vector<std::string_view> flags;
  };
  // The bodies are named here one by one and not taken from body_cases(), so a new body needs a
  // line in both places. The two Busy Box bodies have a line each, because this test works on
  // bodies and does not go through the rows.
  const Case cases[] = {
      {"preset_vodaziro_fm", {}, {}},
      {"preset_uptown_fm", {}, {}},
      {"preset_beamrider_fm", {RecordKind::kCrossoverUpdate}, {"1010"}},
      {"preset_candium_fm", {}, {}},
      {"preset_analog_mb_fm", {}, {}},
      {"preset_omini_fm", {}, {}},
      {"preset_rave_fm", {RecordKind::kCrossoverUpdate}, {"1010"}},
      {"preset_p2gl_fm", {}, {}},
      {"preset_busy_box_75_us", {}, {}},
      {"preset_busy_box_50_us", {}, {}},
      {"preset_unreal_engine_2_fm", {}, {}},
      {"preset_unreal_engine_1_fm", {}, {}},
      {"preset_diggy_down_fm", {}, {}},
      {"preset_unveil_fm", {}, {}},
      {"preset_vendrick_fm", {RecordKind::kCrossoverUpdate}, {"1010"}},
      {"preset_enlightened_fm", {}, {}},
      {"preset_classic_hits_fm", {RecordKind::kLegacyDetection, RecordKind::kCrossoverUpdate}, {"", "1010"}},
  };
  // Names the record kinds that count as calls in this test. kHalfOfOnePlus is among them although
  // no line above lists it, so finding one anywhere in these bodies fails the test.
  const auto is_call = [](const BodyRecord& r) {
    return r.kind == RecordKind::kLegacyDetection || r.kind == RecordKind::kCrossoverUpdate ||
           r.kind == RecordKind::kHalfOfOnePlus;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto records = find_preset_body(c.body);
    // Strictly more records than calls, for two reasons: a body must hold something besides its
    // closing calls, and the unsigned subtraction on the next line must not wrap round. A body
    // with no records fails here even when no calls are listed, since 0 is not greater than 0.
    ASSERT_GT(records.size(), c.calls.size());
    // Index at which the closing calls begin. Classic Hits lists two, so in a body of n records
    // they stand at n - 2 and n - 1. With none listed the index equals n, the first loop does
    // nothing and the last one covers the whole body.
    const size_t first_call = records.size() - c.calls.size();
    for (size_t i = 0; i < c.calls.size(); ++i) {
      // The order counts as well as the kinds: in Classic Hits the kLegacyDetection record has to
      // stand directly before the kCrossoverUpdate record that ends the body.
      EXPECT_EQ(records[first_call + i].kind, c.calls[i]);
      EXPECT_EQ(records[first_call + i].value(), c.flags[i]);
    }
    // EXPECT lets the loop go on after a hit, so one run reports each stray call with its index.
    for (size_t i = 0; i < first_call; ++i) EXPECT_FALSE(is_call(records[i])) << i;
  }
}

// The two Busy Box bodies set the same items in the same order; only the
// numbers of the difference tables and the equalizer curve differ.
TEST(FmStationBodies, BusyBoxBodiesDifferOnlyWhereThePresetDiffers) {
  // The two bodies are walked side by side by index, which means something only while both hold
  // the same item at the same place. The checks inside the loop establish that for each pair
  // before its values are compared.
  const auto us = find_preset_body("preset_busy_box_75_us");
  const auto europe = find_preset_body("preset_busy_box_50_us");
  // Must stop the test when the lengths differ, because the loop indexes both lists within the
  // bound of the first.
  ASSERT_EQ(us.size(), europe.size());
  // Collects ids and not records: a curve has many records under one id, and the set names it once
  // however many of its points differ.
  std::set<int32_t> differing;
  for (size_t i = 0; i < us.size(); ++i) {
    // ASSERT ends the walk at the first pair that does not line up. After one inserted or dropped
    // record the pairs behind it would be shifted too, and the set of differences would be
    // worthless.
    ASSERT_EQ(us[i].kind, europe[i].kind) << i;
    ASSERT_EQ(us[i].id, europe[i].id) << i;
    // Completes the pairing for curves, where id and kind are the same from point to point: a
    // point may only be compared with the same point of the other body.
    ASSERT_EQ(us[i].element, europe[i].element) << i;
    // Compares the value text and not a parsed number, so 1.2 against 1.20 would count as a
    // difference although both give the same float.
    if (us[i].value() != europe[i].value()) differing.insert(us[i].id);
  }
  // Equality works both ways: an extra difference fails, and so does an expected one that has
  // gone. Ten of the ids are the numbers that the two Busy Box rows list separately, and 1004 is
  // the curve. The parentheses around the set keep the commas inside its braces from splitting the
  // macro's arguments.
  EXPECT_EQ(differing, (std::set<int32_t>{8, 419, 553, 558, 823, 863, 1004, 1805, 1887, 2160, 2517}));
}

// Every curve value of Diggy Down is a whole multiple of 1/49.
TEST(FmStationBodies, DiggyDownCurvesStayOnTheirGrid) {
  // Works on the records themselves, with no apply, so it sees the curve numbers as the body gives
  // them and not as an item has stored them.
  for (const BodyRecord& r : find_preset_body("preset_diggy_down_fm")) {
    // Only curve points are held to the grid. Other records may carry numbers off the grid, or
    // text that need not parse as a number at all.
    if (r.kind != RecordKind::kPoint) continue;
    float x = 0.0f;
    // A failed parse has to end the test here: x would otherwise possibly still be 0, which is a
    // multiple of 1/49 and would pass.
    ASSERT_TRUE(parse_record_number(r.value(), x));
    // Scaling by 49 turns grid steps into whole numbers: 7.9591837 x 49 comes to 390. The decimals
    // are rounded, so a small tolerance is needed: -0.061224099 x 49 is about -2.99998, some
    // 0.00002 away from -3 and well within 0.0001.
    EXPECT_NEAR(x * 49.0f, std::round(x * 49.0f), 1e-4f) << r.id << " point " << r.element;
  }
}

// The RDS station data lies outside every reset: a later preset keeps it.
TEST(FmStationBodies, CandiumRdsDataOutlastsTheNextPreset) {
  // Applies Candium itself, so the outcome does not depend on which rows another test applied
  // before. It takes the US row here and a Europe row next, so the data has to outlast a change of
  // category as well as another body.
  presets().apply_preset_by_index(registry(), preset_test::engine(), kFmUsCategory,
                                  row_of(kFmUsCategory, "Lumvik - Candium FM"));
  // The titles stop before the bracket, which is enough for row_of because it matches by prefix;
  // in the table above, both presets have a single row in each category.
  presets().apply_preset_by_index(registry(), preset_test::engine(), kFmEuropeCategory,
                                  row_of(kFmEuropeCategory, "Haskel - Classic Hits FM"));
  // These are the values that Candium's own case lists, read after Classic Hits has been applied
  // on top. Its case lists none of these ids, so a reset by the second apply would show up here
  // and nowhere else. The sample takes in text, list and switch items.
  expect_value(text(119, "53344"));
  expect_value(text(9041, "TestFM"));
  expect_value(choice(117, 10));
  expect_value(choice(127, 95));
  expect_value(flag(125, true));
}

// A closing crossover update resets the limiter distortion of the bands above
// the count to the default copies they hold, not to the body's values.
TEST(FmStationBodies, BandsAboveTheCountTakeTheirDefaultCopies) {
  // The three titles stand for three different band counts, so the border between computed bands
  // and default bands falls at a different id in each case.
  struct Case {
    const char* title;
    // Works out as 2507, the item of band 1, plus the band count: 2507 + 6 = 2513 for Classic
    // Hits, 2507 + 5 = 2512 for Rave and 2507 + 7 = 2514 for Vendrick. The counts agree with the
    // text that the table expects in item 829 of each body.
    int32_t first;  // limiter attack distortion of the first band above the count
  };
  // All three bodies end with a crossover update, and it is that call which resets these bands. A
  // body without one, such as Candium, keeps the numbers it sends and does not fit this list.
  for (const Case c : {Case{"Haskel - Classic Hits FM", 2513}, Case{"DJ Vastrel - Rave FM", 2512},
                       Case{"Vendrick FM", 2514}}) {
    SCOPED_TRACE(c.title);
    // One category is enough, since both rows of each of these presets run the same body and so
    // the same closing update.
    presets().apply_preset_by_index(registry(), preset_test::engine(), kFmEuropeCategory,
                                    row_of(kFmEuropeCategory, c.title));
    // The items run one per band up to 2515, so the loop covers three ids for Classic Hits, four
    // for Rave and two for Vendrick. Bands below `first` are left to the expected values in
    // body_cases().
    for (int32_t id = c.first; id <= 2515; ++id) {
      const FloatParameter* item = registry().find_float(id);
      // Compares with the item's own default and not with a written number, so the test still
      // holds when a default is changed. The id in the message tells which band failed.
      EXPECT_EQ(item->value(), item->default_value()) << id;
    }
  }
}

}  // namespace
}  // namespace kalvora
