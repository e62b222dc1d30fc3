// Plane and interleaved layouts.

#include "stage/block_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kalvora {
namespace {

// Each sample's value grows with its index (index 3 holds 2.5), so a copy from the wrong plane or
// position shows up as a wrong number. The values start at 1.0, so none can be mistaken for the
// -7.0 fill of a destination.
std::vector<float> numbered_planes() {
  std::vector<float> planes(kMaxChannels * kPlaneStride);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<float>(i) * 0.5f + 1.0f;
  return planes;
}

TEST(BlockLayout, StereoInterleavesPlanesZeroAndOneOnly) {
  // With eight channels, still only the first two planes take part, in both directions.
  for (int32_t channels : {2, 8}) {
    SCOPED_TRACE(channels);
    const std::vector<float> original = numbered_planes();
    std::vector<float> planes = original;
    std::vector<float> interleaved(2 * 512, -7.0f);
    planes_to_interleaved(planes.data(), interleaved.data(), channels, 512);
    for (int32_t i = 0; i < 512; ++i) {
      ASSERT_EQ(interleaved[2 * i], plane(original.data(), 0)[i]);
      ASSERT_EQ(interleaved[2 * i + 1], plane(original.data(), 1)[i]);
    }
    // Without this change the way back would write the values the planes already hold, and a call
    // that did nothing would pass.
    for (float& x : interleaved) x += 1.0f;
    interleaved_to_planes(interleaved.data(), planes.data(), channels, 512);
    EXPECT_EQ(plane(planes.data(), 1)[3], plane(original.data(), 1)[3] + 1.0f);
    EXPECT_EQ(plane(planes.data(), 0)[512], plane(original.data(), 0)[512]);  // past the length
    for (int32_t c = 2; c < kMaxChannels; ++c) {
      EXPECT_TRUE(std::equal(plane(planes.data(), c), plane(planes.data(), c) + kPlaneStride,
                             plane(original.data(), c)));
    }
  }
}

TEST(BlockLayout, RoundTripIsBitIdentical) {
  for (int32_t channels : {1, 2}) {
    std::vector<float> planes = numbered_planes();
    // Negative zero compares equal to zero, so only the byte comparison below would notice a lost
    // sign bit. That comparison covers the whole buffer, including the planes and samples that
    // must stay untouched.
    plane(planes.data(), 0)[5] = -0.0f;
    const std::vector<float> original = planes;
    std::vector<float> interleaved(2 * 4096);
    planes_to_interleaved(planes.data(), interleaved.data(), channels, 4096);
    interleaved_to_planes(interleaved.data(), planes.data(), channels, 4096);
    EXPECT_EQ(0, std::memcmp(planes.data(), original.data(), planes.size() * sizeof(float)));
  }
}

TEST(BlockLayout, MonoDuplicatesAndTakesTheLeftSlot) {
  std::vector<float> planes = numbered_planes();
  std::vector<float> interleaved(16);
  planes_to_interleaved(planes.data(), interleaved.data(), 1, 8);
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(interleaved[2 * i], planes[i]);
    EXPECT_EQ(interleaved[2 * i + 1], planes[i]);
  }
  // The marker in the right slots shows which slot is read back: sample 3 must come from
  // interleaved[6], not interleaved[7], and plane 1 must not receive the 99.
  for (int32_t i = 0; i < 8; ++i) interleaved[2 * i + 1] = 99.0f;
  interleaved_to_planes(interleaved.data(), planes.data(), 1, 8);
  EXPECT_EQ(planes[3], interleaved[6]);
  EXPECT_NE(plane(planes.data(), 1)[3], 99.0f);
}

TEST(BlockLayout, EmptyLengthWritesNothing) {
  std::vector<float> planes = numbered_planes();
  std::vector<float> interleaved(8, 3.0f);
  planes_to_interleaved(planes.data(), interleaved.data(), 2, 0);
  // A negative length counts as empty, just like zero.
  planes_to_interleaved(planes.data(), interleaved.data(), 2, -4);
  EXPECT_EQ(interleaved, std::vector<float>(8, 3.0f));
}

}  // namespace
}  // namespace kalvora
