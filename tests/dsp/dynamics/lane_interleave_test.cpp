#include "dsp/dynamics/lane_interleave.h"

#include <gtest/gtest.h>

#include <vector>

namespace kalvora {
namespace {

// Sample i of plane j holds 1000 j + i, so every float tells where it came from.
std::vector<std::vector<float>> numbered_planes(int n) {
  std::vector<std::vector<float>> planes(kInterleavedLanes, std::vector<float>(n));
  for (int j = 0; j < kInterleavedLanes; ++j) {
    for (int i = 0; i < n; ++i) planes[j][i] = static_cast<float>(1000 * j + i);
  }
  return planes;
}

// Stretches of whole groups of eight, with a tail, and starting off the
// plane's start; eight different planes, one plane in every lane (the
// shared release weights), and planes repeated as the lanes left over
// repeat a group's first member.
TEST(LaneInterleaveTest, LanesGoSideBySideAndBack) {
  if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "the eight-lane paths need AVX";
  constexpr int kLength = 100;
  const auto planes = numbered_planes(kLength);
  const struct { int first, end; } ranges[] = {{0, 64}, {3, 64}, {5, 8}, {0, 3}, {17, 100}, {40, 40}};
  const struct { const char* what; int lane_plane[kInterleavedLanes]; } layouts[] = {
      {"distinct", {0, 1, 2, 3, 4, 5, 6, 7}},
      {"one plane", {4, 4, 4, 4, 4, 4, 4, 4}},
      {"repeats", {0, 1, 2, 0, 0, 0, 0, 0}},
  };
  for (const auto& layout : layouts) {
    for (const auto& r : ranges) {
      const float* in[kInterleavedLanes];
      for (int j = 0; j < kInterleavedLanes; ++j) in[j] = planes[layout.lane_plane[j]].data();
      std::vector<float> interleaved(kInterleavedLanes * (r.end - r.first) + 1, -1.0f);
      interleave_eight_planes(in, r.first, r.end, interleaved.data());
      for (int i = r.first; i < r.end; ++i) {
        for (int j = 0; j < kInterleavedLanes; ++j) {
          ASSERT_EQ(interleaved[kInterleavedLanes * (i - r.first) + j], 1000.0f * layout.lane_plane[j] + i)
              << layout.what << " [" << r.first << ", " << r.end << ") sample " << i << " lane " << j;
        }
      }
      EXPECT_EQ(interleaved.back(), -1.0f) << layout.what << ": written past the stretch";

      // Back: each plane gets its lanes' floats; outside the stretch nothing moves.
      std::vector<std::vector<float>> out(kInterleavedLanes, std::vector<float>(kLength, -1.0f));
      float* out_planes[kInterleavedLanes];
      for (int j = 0; j < kInterleavedLanes; ++j) out_planes[j] = out[j].data();
      std::vector<float> lanes(kInterleavedLanes * (r.end - r.first));
      for (int i = r.first; i < r.end; ++i) {
        for (int j = 0; j < kInterleavedLanes; ++j) lanes[kInterleavedLanes * (i - r.first) + j] = 8.0f * i + j;
      }
      int last_lane[kInterleavedLanes] = {0, 1, 2, 3, 4, 5, 6, 7};
      if (layout.lane_plane[7] == layout.lane_plane[0]) {
        for (int j = 0; j < kInterleavedLanes; ++j) out_planes[j] = out[layout.lane_plane[j]].data();
        for (int j = 0; j < kInterleavedLanes; ++j) last_lane[layout.lane_plane[j]] = j;
      }
      deinterleave_eight_planes(lanes.data(), r.first, r.end, out_planes);
      for (int p = 0; p < kInterleavedLanes; ++p) {
        bool used = false;
        for (int j = 0; j < kInterleavedLanes; ++j) used = used || out_planes[j] == out[p].data();
        for (int i = 0; i < kLength; ++i) {
          const bool inside = used && i >= r.first && i < r.end;
          const float expected = inside ? 8.0f * i + last_lane[p] : -1.0f;
          ASSERT_EQ(out[p][i], expected) << layout.what << " [" << r.first << ", " << r.end << ") plane " << p
                                         << " sample " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kalvora
