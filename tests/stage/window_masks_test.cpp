/*
 * Checks the window tables that WindowMasks::update builds from a block length, two overlaps, an
 * FFT order and a variant. The parameterized tests compare the tables with their formulas and with
 * each other over several geometries. The others cover floors, edge fades, clamping, a fresh
 * object and the route through BlockContext. An update with unchanged arguments keeps the tables,
 * so a change made by hand survives until one of the arguments differs.
 */
#include "stage/window_masks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "stage/block_context.h"

namespace kalvora {
namespace {

// Length and overlap are in samples. The order is passed separately and need not match the length,
// as with 6144 samples at order 12.
struct Geometry {
  int32_t length;
  int32_t overlap;
  int32_t order;
};

// Uses one overlap for both overlap arguments. The tables are arrays inside the object, so it is
// created on the heap to keep them off the stack.
std::unique_ptr<WindowMasks> built(const Geometry& g, uint8_t variant = 0) {
  auto masks = std::make_unique<WindowMasks>();
  masks->update(g.length, g.overlap, g.overlap, g.order, variant);
  return masks;
}

class WindowMasksGeometryTest : public ::testing::TestWithParam<Geometry> {};

// The input ring applies v; the output join multiplies the two block versions
// of an overlapped sample by w / v and adds them: the flanks of w sum to one,
// so v x (w / v) at a position plus the same a hop later is one.
TEST_P(WindowMasksGeometryTest, WeightedFlankPlusMirrorIsOne) {
  const Geometry g = GetParam();
  const auto masks = built(g);
  // For length 4096 and overlap 1024 the hop is 3072: the rising flank covers samples 0 to 1023,
  // the falling one 3072 to 4095, and the samples between them stay at one.
  const int hop = g.length - g.overlap;
  for (int i = 0; i < g.overlap; ++i) {
    const float a = masks->input_window[i] * masks->shape_ratio_a[i];
    const float b = masks->input_window[hop + i] * masks->shape_ratio_a[hop + i];
    ASSERT_NEAR(a + b, 1.0f, 2e-6f) << i;
  }
  for (int i = g.overlap; i < hop; ++i) ASSERT_NEAR(masks->input_window[i], 1.0f, 1e-6f);
}

TEST_P(WindowMasksGeometryTest, TablesFollowTheirDefinitions) {
  const Geometry g = GetParam();
  const auto masks = built(g);
  const int n = g.length;
  const float a = masks->floor_a;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const float v = masks->input_window[i];
    const float u = masks->raised_window[i];
    // The floor maps a window value of 0 to a and leaves 1 at 1. The floored window thus stays
    // above zero and its inverse is bounded, by 40 for a floor of 0.025.
    const float qa = (1.0f - a) * v + a;
    sum += v;
    // A window value of 0.001 becomes 0.04 and a value of 1 stays 1, so the raised window keeps
    // its peak while its ends are lifted.
    ASSERT_NEAR(u, (v - 0.001f) / 0.999f * 0.96f + 0.04f, 1e-5f) << i;
    ASSERT_NEAR(masks->floored_window[i], qa, 1e-6f);
    ASSERT_NEAR(masks->inverse_floored_window[i] * qa, 1.0f, 1e-5f);
    ASSERT_NEAR(masks->window_ratio[i] * masks->inverse_window_ratio[i], 1.0f, 1e-5f);
    // The pair tables hold each value twice in a row, so one index serves both an interleaved
    // stereo buffer and its table.
    ASSERT_EQ(masks->inverse_floored_window_pairs[2 * i], masks->inverse_floored_window[i]);
    ASSERT_EQ(masks->inverse_floored_window_pairs[2 * i + 1], masks->inverse_floored_window[i]);
    ASSERT_EQ(masks->input_window_pairs[2 * i + 1], v);
    ASSERT_EQ(masks->shape_ratio_b[i], masks->shape_ratio_a[i]);
    // Symmetric about the middle.
    ASSERT_EQ(v, masks->input_window[n - 1 - i]);
    // The guard is 1 over the first half and never above 10 in the second.
    const float guard = masks->second_half_guard_pairs[2 * i];
    if (i < n / 2) {
      ASSERT_EQ(guard, 1.0f);
    }
    ASSERT_LE(guard, 10.0f);
    // The mixed inverse differs from the plain one only in the second half.
    if (i < n / 2) {
      ASSERT_EQ(masks->inverse_floored_window_mixed[i], masks->inverse_floored_window[i]);
    }
    ASSERT_EQ(masks->half_ones[i], i < n / 2 ? 1.0f : 0.0f);
    // The trimmed inverse is zero for 32 samples at each end. At length 512 those are samples 0 to
    // 31 and 480 to 511.
    const bool trimmed = i < 32 || i >= n - 32;
    ASSERT_EQ(masks->trimmed_inverse_floored_window[i], trimmed ? 0.0f : masks->inverse_floored_window[i]);
  }
  EXPECT_NEAR(masks->input_window_sum, sum, 1e-3 * sum);
}

// The set mixes overlaps of a half and a quarter of the block, and includes a length that is no
// power of two.
INSTANTIATE_TEST_SUITE_P(Geometries, WindowMasksGeometryTest,
                         ::testing::Values(Geometry{4096, 2048, 12}, Geometry{4096, 1024, 12},
                                           Geometry{2048, 1024, 11}, Geometry{512, 256, 9},
                                           Geometry{6144, 3072, 12}, Geometry{16384, 8192, 14}));

TEST(WindowMasks, FloorsFollowTheFftOrder) {
  // Length and overlap stay at 512 and 256 throughout, so only the order can move the floor. It
  // falls from 0.2 at order 8 to 0.025 at order 12 and is the same at 13.
  const std::pair<int32_t, float> floors[] = {{8, 0.2f}, {9, 0.1f}, {10, 0.05f}, {11, 0.0375f}, {12, 0.025f}, {13, 0.025f}};
  for (const auto& [order, floor] : floors) EXPECT_FLOAT_EQ(built({512, 256, order})->floor_a, floor) << order;
}

TEST(WindowMasks, MixedInverseUsesTheSmallerFloorInTheSecondHalf) {
  const auto masks = built({1024, 512, 10});
  // This is 0.00005, against a floor of 0.05 at order 10. Sample 1000 of 1024 lies near the end of
  // the falling flank, where a low window value lets the smaller floor show.
  const float b = 0.000025f * 2.0f;
  const int i = 1000;
  const float v = masks->input_window[i];
  EXPECT_NEAR(masks->inverse_floored_window_mixed[i], 1.0f / ((1.0f - b) * v + b), 1e-2f);
  EXPECT_NE(masks->inverse_floored_window_mixed[i], masks->inverse_floored_window[i]);
}

// Without an overlap there are no flanks, so the input window is one from end to end, and the
// blended and raised windows made from it are one as well.
TEST(WindowMasks, ZeroOverlapMakesTheBaseWindowsFlat) {
  const auto masks = built({512, 0, 9});
  for (int i = 0; i < 512; ++i) {
    ASSERT_NEAR(masks->input_window[i], 1.0f, 1e-6f);
    ASSERT_NEAR(masks->edge_blended_window[i], 1.0f, 1e-6f);
    ASSERT_NEAR(masks->raised_window[i], 1.0f, 1e-6f);
  }
}

TEST(WindowMasks, SameGeometryLeavesTablesAloneAndTheVariantRebuildsWithALongerFade) {
  auto masks = std::make_unique<WindowMasks>();
  masks->update(4096, 2048, 2048, 12, 0);
  EXPECT_EQ(masks->edge_fade_length, 32);
  EXPECT_EQ(masks->edge_fade_start, 8);
  masks->input_window[100] = -5.0f;  // a marker a rebuild would overwrite
  masks->update(4096, 2048, 2048, 12, 0);
  EXPECT_EQ(masks->input_window[100], -5.0f);
  // Only the variant differs from the call before, and that alone must trigger the rebuild that
  // wipes out the marker.
  masks->update(4096, 2048, 2048, 12, 1);
  EXPECT_NE(masks->input_window[100], -5.0f);
  EXPECT_EQ(masks->edge_fade_length, 64);
  EXPECT_EQ(masks->edge_fade_start, 32);
  EXPECT_EQ(masks->built_variant, 1);
}

TEST(WindowMasks, EdgeBlendMixesTheEndsWithTheMiddle) {
  const auto masks = built({1024, 512, 10});  // fade 24 samples, flat for 6
  EXPECT_EQ(masks->edge_fade_length, 24);
  for (int k = 0; k <= 6; ++k) EXPECT_EQ(masks->edge_fade[k], 1.0f);
  // The fade stays at 1 up to index 6 and then follows a half cosine over 24 - 6 = 18 steps. Index
  // 23 is 17 steps along, which gives about 0.008, close to zero but not quite there.
  EXPECT_NEAR(masks->edge_fade[23], 0.5f + 0.5f * std::cos(3.1415927f * 17.0f / 18.0f), 1e-6f);
  // Fully blended samples take the middle's value.
  EXPECT_NEAR(masks->edge_blended_window[0], masks->input_window[512], 1e-6f);
  // The far end mirrors the near one: sample 1023 takes its value from half a block earlier, 1023
  // - 512 = 511.
  EXPECT_NEAR(masks->edge_blended_window[1023], masks->input_window[511], 1e-6f);
  const float e = masks->edge_fade[20];
  // At index 20 the fade is about 0.12, so the result is roughly 88 percent of the window's own
  // value and 12 percent of the value half a block later.
  EXPECT_NEAR(masks->edge_blended_window[20], (1 - e) * masks->input_window[20] + e * masks->input_window[532], 1e-6f);
}

TEST(WindowMasks, ContextRefreshReachesTheTables) {
  auto masks = std::make_unique<WindowMasks>();
  // The context works on the masks it is given here. Its fields start at -1, and refresh passes
  // the geometry set below on to the masks, which report it as built.
  BlockContext context(masks.get(), nullptr);
  EXPECT_EQ(context.fft_order, -1);
  EXPECT_EQ(context.sample_rate, -1.0f);
  context.block_length = 2048;
  context.overlap = 1024;
  context.second_overlap = 1024;
  context.fft_order = 11;
  EXPECT_EQ(context.refresh(0), 1024);
  EXPECT_EQ(masks->built_length, 2048);
  EXPECT_EQ(masks->built_fft_order, 11);
}

TEST(WindowMasks, OversizedGeometryIsClampedToTheTables) {
  auto masks = std::make_unique<WindowMasks>();
  masks->update(1 << 30, 1 << 29, 5, 12, 0);
  // These calls only have to return without leaving the tables; their clamped results are not
  // compared. The last call shows that a length within range is kept even when its overlap and
  // order are far too large.
  masks->update(-5, -7, -7, -3, 1);
  masks->update(100, 5000, 5000, 30, 0);
  EXPECT_EQ(masks->built_length, 100);
}

// The tables of a new object read as zero even where the heap hands back a
// block that held other data.
TEST(WindowMasks, FreshObjectReadsAsZeroOverReusedMemory) {
  void* used = std::malloc(sizeof(WindowMasks) + 128);
  ASSERT_NE(used, nullptr);
  std::memset(used, 0xFF, sizeof(WindowMasks) + 128);
  std::free(used);
  auto masks = std::make_unique<WindowMasks>();
  // Generic because the tables are arrays of different lengths and therefore of different types.
  auto zero = [](const auto& table) {
    return std::all_of(std::begin(table), std::end(table), [](float v) { return v == 0.0f; });
  };
  EXPECT_TRUE(zero(masks->input_window));
  EXPECT_TRUE(zero(masks->half_ones));
  EXPECT_TRUE(zero(masks->inverse_floored_window_pairs));
  // The built length starts at -1 rather than 0, a value that no usable block length matches.
  EXPECT_EQ(masks->built_length, -1);
}

}  // namespace
}  // namespace kalvora
