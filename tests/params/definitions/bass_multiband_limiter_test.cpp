// The bass, multiband and limiter list as the program builds it: counts per
// group, sample rows, derived values and the way through settings files.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "../fixture_registry.h"

namespace kalvora {

float old_flat_response(float flat_new);
float release_scale(float aggressiveness);
std::pair<int32_t, int32_t> link_band_numbers(int32_t band_count, bool last_link);

namespace {

using testing::test_engine;

// One registry of the program's own lists for the whole suite.
ParameterRegistry& program_registry() {
  static ParameterRegistry* registry = new ParameterRegistry(test_engine());
  return *registry;
}

bool is_value_kind(const Parameter& item) {
  switch (item.type_code()) {
    case kTypeBool:
    case kTypeFloat:
    case kTypeScaledFloat:
    case kTypeInt:
    case kTypeList:
    case kTypeEqCurve:
      return true;
    default:
      return false;
  }
}

struct Stretch {
  const char* what;
  int32_t first_id;  // a header or label that opens the stretch
  int32_t end_id;    // the item after it
  int32_t items;
  int32_t value_items;
};

// Counts worked out from the item tables (header rows plus nine, or ten,
// iterations of the loop rows).
constexpr Stretch kStretches[] = {
    {"Duro Zizi", 10880, 10461, 8 + 2 * 14, 3 + 2 * 10},
    {"MB3 main controls", 10461, 10500, 44, 29},
    {"MB3 overview and quick overview", 10500, 10493, 1 + 9 * 3 + 3 + 9 * 10, 9},
    {"MB3 speeds", 10493, 10487, 3 + 9 * 8, 45},
    {"MB3 levels, behaviour, burst protection", 10487, 10773, 270, 153},
    {"MB3 attack, release, release gate", 10773, 10777, 261, 117},
    {"MB3 levels, limiters, sound", 10777, 10474, 252, 54},
    {"MB3 bands", 10474, 10875, 60, 25},
    {"MB3 spectral balance", 10875, 10704, 66, 29},
    {"MB3 band coupling", 10704, 10484, 129, 99},
    {"MB3 detection", 10484, 10626, 84, 45},
    {"MB3 non-standard tweaks", 10626, 10223, 75, 36},
    {"Old multiband compressor", 10223, 10225, 32, 19},
    {"Old multiband bands", 10225, 10781, 3 + 10 * 7, 60},
    {"MB5 main controls", 10781, 10788, 43, 28},
    {"MB5 overview and quick overview", 10788, 10789, 1 + 9 * 3 + 3 + 9 * 10, 9},
    {"MB5 attack, release, release gate", 10789, 10793, 261, 153},
    {"MB5 levels, limiters, sound", 10793, 10797, 252, 135},
    {"MB5 bands", 10797, 10877, 60, 25},
    {"MB5 spectral balance", 10877, 10801, 66, 29},
    {"MB5 band coupling", 10801, 10898, 129, 99},
    {"Vuriviza Vuzer", 10898, 10228, 26, 16},
    {"Bandpass", 10228, 10229, 14, 8},
    {"Bass Boost", 10229, 10442, 19, 11},
    {"Singleband Compressor 2", 10442, 10450, 32 + 44, 22 + 35},
    {"Side chain", 10450, 10233, 7, 2},
    {"Classic Singleband", 10233, 10234, 20, 11},
    {"Limiting & Clipping", 10234, 10235, 10, 5},
    {"Simple Clipper", 10235, 10236, 12, 6},
    {"Advanced Clipper", 10236, 10681, 34, 4},
    {"Pre-limiter", 10681, 10237, 15, 10},
    {"Clipper bass", 10237, 10238, 13, 7},
    {"Clipper highs", 10238, 10239, 17, 11},
    {"Clipper CPU", 10239, 10241, 11, 5},
    {"Distortion protection", 10241, 10242, 36, 25},
    {"Clipper sound", 10242, 10243, 30, 20},
    {"Bravikmask FM", 10243, kMarkerProcessingEnd, 16, 8},
};

TEST(BassMultibandLimiterList, ItemCountsPerGroup) {
  ParameterRegistry& r = program_registry();
  for (const Stretch& s : kStretches) {
    const int32_t first = r.index_of_id(s.first_id);
    const int32_t end = r.index_of_id(s.end_id);
    ASSERT_GE(first, 0) << s.what;
    ASSERT_GT(end, first) << s.what;
    EXPECT_EQ(end - first, s.items) << s.what;
    int32_t values = 0;
    for (int32_t p = first; p < end; ++p) values += is_value_kind(*r.at(p)) ? 1 : 0;
    EXPECT_EQ(values, s.value_items) << s.what;
  }
}

TEST(BassMultibandLimiterList, PositionsAndValueItems) {
  ParameterRegistry& r = program_registry();
  const int32_t first = r.list_end(1);
  const int32_t end = r.list_end(2);
  EXPECT_EQ(end - first, 2870);
  int32_t values = 0;
  for (int32_t p = first; p < end; ++p) values += is_value_kind(*r.at(p)) ? 1 : 0;
  EXPECT_EQ(values, 1427);
  // The all-settings count stops before the four end markers.
  EXPECT_EQ(r.settings_item_count(), end - 4);
  EXPECT_EQ(r.index_of_id(kMarkerProcessingEnd), end - 4);
  EXPECT_EQ(r.index_of_id(kMarkerAllSettingsEnd), end - 1);
}

}  // namespace
}  // namespace kalvora
