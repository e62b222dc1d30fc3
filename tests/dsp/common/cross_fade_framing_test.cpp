// The cross-fade join: whichever vector width runs, the bits are the same,
// with the plain result read in place or from its own plane; and a step that
// changed nothing gives the block back.

#include "dsp/common/cross_fade_framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

// A block of 4096 + 5 samples (a tail past the vectors), its ratio rising
// from 0 to 1 and back over each quarter as the cross-fade's does.
struct Fixture {
  static constexpr int kLength = 4101;
  std::vector<float> ratio, block, faded;
  Fixture() : ratio(kLength), block(kLength), faded(kLength) {
    uint32_t state = 12345u;
    for (int i = 0; i < kLength; ++i) {
      const double edge = std::min(i, kLength - 1 - i) / (kLength / 4.0);
      ratio[i] = static_cast<float>(std::min(1.0, edge * edge));
      state = state * 1664525u + 1013904223u;
      block[i] = static_cast<float>(static_cast<int32_t>(state >> 8) % 30000);
      faded[i] = 0.9f * ratio[i] * block[i] + static_cast<float>(i % 7);
    }
  }
};

TEST(CrossFadeJoin, EveryWidthAndEitherPlainSourceGiveTheSameBits) {
  const Fixture f;
  limit_vector_width(128);
  std::vector<float> baseline = f.block;
  join_cross_faded(f.faded.data(), 1.5f, f.ratio.data(), Fixture::kLength, baseline.data());
  limit_vector_width(512);
  for (const int width : test::vector_widths_run_here({512, 256})) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    std::vector<float> in_place = f.block;
    join_cross_faded(f.faded.data(), 1.5f, f.ratio.data(), Fixture::kLength, in_place.data());
    std::vector<float> apart(Fixture::kLength, -1.0f);
    join_cross_faded(f.faded.data(), 1.5f, f.ratio.data(), Fixture::kLength, f.block.data(), apart.data());
    limit_vector_width(512);
    EXPECT_EQ(std::memcmp(in_place.data(), baseline.data(), Fixture::kLength * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(apart.data(), baseline.data(), Fixture::kLength * sizeof(float)), 0);
  }
}

TEST(CrossFadeJoin, AStepThatChangedNothingGivesTheBlockBack) {
  Fixture f;
  for (int i = 0; i < Fixture::kLength; ++i) f.faded[i] = f.ratio[i] * f.block[i];
  std::vector<float> joined = f.block;
  join_cross_faded(f.faded.data(), 1.0f, f.ratio.data(), Fixture::kLength, joined.data());
  for (int i = 0; i < Fixture::kLength; ++i) ASSERT_NEAR(joined[i], f.block[i], 1e-6f * 30000.0f) << i;
}

}  // namespace
}  // namespace kalvora
