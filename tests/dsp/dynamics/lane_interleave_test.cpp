#include "dsp/dynamics/lane_interleave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

constexpr int kLength = 100;

// Sample i of plane j holds 1000 j + i, so every float tells where it came from.
std::vector<std::vector<float>> numbered_planes(int n) {
  std::vector<std::vector<float>> planes(kInterleavedLanes, std::vector<float>(n));
  for (int j = 0; j < kInterleavedLanes; ++j) {
    for (int i = 0; i < n; ++i) planes[j][i] = static_cast<float>(1000 * j + i);
  }
  return planes;
}

struct Layout {
  const char* what;
  int lane_plane[kInterleavedLanes];  // the first kLanes are used
  int lanes_back;                     // lanes taken back to the planes
};

// Stretches of whole groups of kLanes, with a tail, and starting off the
// plane's start; distinct planes, one plane in every lane (the shared release
// weights), planes repeated as the lanes left over repeat a group's first
// member, and fewer lanes taken back than there are (the joined calls below
// the width).
template <int kLanes>
void check_side_by_side_and_back(const Layout* layouts, int layout_count) {
  const auto planes = numbered_planes(kLength);
  const struct { int first, end; } ranges[] = {{0, 64}, {3, 64}, {5, 8}, {0, 3}, {17, 100}, {40, 40}};
  for (int l = 0; l < layout_count; ++l) {
    const Layout& layout = layouts[l];
    for (const auto& r : ranges) {
      const float* in[kLanes];
      for (int j = 0; j < kLanes; ++j) in[j] = planes[layout.lane_plane[j]].data();
      std::vector<float> interleaved(kLanes * (r.end - r.first) + 1, -1.0f);
      interleave_planes<kLanes>(in, r.first, r.end, interleaved.data());
      for (int i = r.first; i < r.end; ++i) {
        for (int j = 0; j < kLanes; ++j) {
          ASSERT_EQ(interleaved[kLanes * (i - r.first) + j], 1000.0f * layout.lane_plane[j] + i)
              << kLanes << " lanes, " << layout.what << " [" << r.first << ", " << r.end << ") sample " << i
              << " lane " << j;
        }
      }
      EXPECT_EQ(interleaved.back(), -1.0f) << kLanes << " lanes, " << layout.what << ": written past the stretch";

      // Back: each plane gets its lanes' floats; outside the stretch, and
      // from lanes not taken back, nothing moves.
      std::vector<std::vector<float>> out(kLanes, std::vector<float>(kLength, -1.0f));
      float* out_planes[kLanes];
      for (int j = 0; j < kLanes; ++j) out_planes[j] = out[j].data();
      std::vector<float> lanes(kLanes * (r.end - r.first));
      for (int i = r.first; i < r.end; ++i) {
        for (int j = 0; j < kLanes; ++j) lanes[kLanes * (i - r.first) + j] = 8.0f * i + j;
      }
      int last_lane[kLanes];
      for (int j = 0; j < kLanes; ++j) last_lane[j] = j;
      if (layout.lane_plane[kLanes - 1] == layout.lane_plane[0]) {
        for (int j = 0; j < kLanes; ++j) out_planes[j] = out[layout.lane_plane[j]].data();
        for (int j = 0; j < layout.lanes_back; ++j) last_lane[layout.lane_plane[j]] = j;
      }
      deinterleave_planes<kLanes>(lanes.data(), r.first, r.end, out_planes, layout.lanes_back);
      for (int p = 0; p < kLanes; ++p) {
        bool used = false;
        for (int j = 0; j < layout.lanes_back; ++j) used = used || out_planes[j] == out[p].data();
        for (int i = 0; i < kLength; ++i) {
          const bool inside = used && i >= r.first && i < r.end;
          const float expected = inside ? 8.0f * i + last_lane[p] : -1.0f;
          ASSERT_EQ(out[p][i], expected) << kLanes << " lanes, " << layout.what << " [" << r.first << ", " << r.end
                                         << ") plane " << p << " sample " << i;
        }
      }
    }
  }
}

TEST(LaneInterleaveTest, EightLanesGoSideBySideAndBack) {
  if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "the eight-lane paths need AVX";
  const Layout layouts[] = {
      {"distinct", {0, 1, 2, 3, 4, 5, 6, 7}, 8},
      {"one plane", {4, 4, 4, 4, 4, 4, 4, 4}, 8},
      {"repeats", {0, 1, 2, 0, 0, 0, 0, 0}, 8},
      {"repeats, three back", {0, 1, 2, 0, 0, 0, 0, 0}, 3},
  };
  check_side_by_side_and_back<8>(layouts, 4);
}

// The four-lane copies take eight samples a step where AVX is there and four
// in the baseline build: both are checked (a width the processor lacks runs
// the baseline).
TEST(LaneInterleaveTest, FourLanesGoSideBySideAndBack) {
  const Layout layouts[] = {
      {"distinct", {0, 1, 2, 3}, 4},
      {"one plane", {2, 2, 2, 2}, 4},
      {"repeats", {0, 1, 0, 0}, 4},
      {"repeats, two back", {0, 1, 0, 0}, 2},
  };
  for (const int width : test::vector_widths_run_here({512, 256, 128})) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    check_side_by_side_and_back<4>(layouts, 4);
  }
  limit_vector_width(512);
}

// The copies move bits, not values: -0 and a NaN's payload survive both the
// block moves and the spread of one plane over every lane.
template <int kLanes>
void check_bits_kept() {
  const uint32_t patterns[] = {0x80000000u, 0x7fc01234u, 0xffa00001u, 0x00000001u};
  std::vector<float> odd(kLength);
  for (int i = 0; i < kLength; ++i) std::memcpy(&odd[i], &patterns[i % 4], sizeof(float));
  for (const bool one_plane : {true, false}) {
    std::vector<std::vector<float>> others = numbered_planes(kLength);
    const float* in[kLanes];
    for (int j = 0; j < kLanes; ++j) in[j] = (one_plane || j == 1) ? odd.data() : others[j].data();
    std::vector<float> interleaved(kLanes * kLength);
    interleave_planes<kLanes>(in, 0, kLength, interleaved.data());
    for (int i = 0; i < kLength; ++i) {
      uint32_t bits;
      std::memcpy(&bits, &interleaved[kLanes * i + 1], sizeof bits);
      ASSERT_EQ(bits, patterns[i % 4]) << kLanes << " lanes, one plane " << one_plane << " sample " << i;
    }
    std::vector<float> back(kLength, 0.0f);
    float* out[kLanes];
    for (int j = 0; j < kLanes; ++j) out[j] = j == 1 ? back.data() : others[j].data();
    deinterleave_planes<kLanes>(interleaved.data(), 0, kLength, out);
    EXPECT_EQ(std::memcmp(back.data(), odd.data(), sizeof(float) * kLength), 0) << kLanes << " lanes";
  }
}

TEST(LaneInterleaveTest, BitsOfNegativeZeroAndNaNKept) {
  for (const int width : test::vector_widths_run_here({512, 256, 128})) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    check_bits_kept<4>();
  }
  limit_vector_width(512);
  if (__builtin_cpu_supports("avx")) check_bits_kept<8>();
}

}  // namespace
}  // namespace kalvora
