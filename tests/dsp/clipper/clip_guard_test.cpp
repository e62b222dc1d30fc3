// The clipper's own range guard on what it hands on: samples at or beyond
// its output bound become 0 and are counted, every one of them, wherever in
// the block they sit; the chain reads the count to silence the block and
// start the clipper over.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "clip_rig.h"
#include "dsp/clipper/clip.h"
#include "stage/block_layout.h"

namespace kalvora::test {
namespace {

TEST(ClipGuard, CountsEveryOutOfRangeSampleOfTheBlock) {
  ClipRig rig(11);
  // Clip levels far beyond their range let the block through as it came.
  rig.clip->clip_factor_pos = rig.clip->clip_factor_neg = 1.0e6f;
  const int32_t n = rig.size();
  const std::vector<int32_t> spikes[2] = {{n / 3, n / 2, n / 2 + 5}, {n / 2 + 100, 2 * n / 3}};
  for (int32_t c = 0; c < 2; ++c) {
    rig.load(c, [&](int t) {
      for (const int32_t s : spikes[c])
        if (t == s) return 2.0e6f;
      return music_like(t, 3000.0f, 44100.0f, c);
    });
  }
  rig.run(2, false);
  EXPECT_EQ(rig.clip->silenced_samples(), 5);
  for (int32_t c = 0; c < 2; ++c) {
    for (const int32_t s : spikes[c]) {
      EXPECT_EQ(rig.output[c * kPlaneStride + s], 0.0f) << "channel " << c << " sample " << s;
      // The music around it is handed on.
      EXPECT_NE(rig.output[c * kPlaneStride + s + 1], 0.0f);
    }
  }
  // A block within range counts nothing: the count is the block's own.
  rig.load(0, [](int t) { return music_like(t, 3000.0f); });
  rig.load(1, [](int t) { return music_like(t, 3000.0f, 44100.0f, 1); });
  rig.run(2, false);
  EXPECT_EQ(rig.clip->silenced_samples(), 0);
}

}  // namespace
}  // namespace kalvora::test
