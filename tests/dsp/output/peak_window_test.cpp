/*
 * Feeds PeakWindow one sample at a time and checks the delayed output together with the gain that
 * process() writes through its pointer. Every window comes from one helper that sets the geometry
 * and configures it, so each test starts from fresh state. The later tests build on the delay of
 * half the length, which the first one pins down.
 */
#include "dsp/output/peak_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kalvora {
namespace {

// Length and decimation go in before configure(), which puts the geometry into effect.
PeakWindow make_peak_window(int32_t length, int32_t decimation) {
  PeakWindow w;
  w.length = length;
  w.decimation = decimation;
  w.configure();
  return w;
}

TEST(PeakWindow, GeometryFollowsLengthAndDecimation) {
  struct Case {
    int32_t length, decimation, delay, ramp_blocks;
  };
  // The delay is length / 2 and the ramp is that delay in decimation blocks: 1024 / 64 gives 512
  // and 512 / 64 = 8.
  const Case cases[] = {{2048, 512, 1024, 2}, {1024, 256, 512, 2}, {1024, 64, 512, 8}, {256, 32, 128, 4}};
  for (const Case& c : cases) {
    PeakWindow w = make_peak_window(c.length, c.decimation);
    EXPECT_EQ(w.delay(), c.delay) << c.length;
    EXPECT_EQ(w.ramp_blocks(), c.ramp_blocks) << c.length;
  }
}

TEST(PeakWindow, SilenceKeepsUnityGainAndDelaysByHalfTheLength) {
  PeakWindow w = make_peak_window(256, 32);
  float g = 0.0f;
  for (int i = 0; i < 1000; ++i) {
    const float y = w.process(i < 500 ? 0.0f : 100.0f, &g);
    EXPECT_FLOAT_EQ(g, 1.0f);
    // With a delay of 128, the step fed in at i = 500 must come out first at i = 628.
    EXPECT_FLOAT_EQ(y, i - 128 < 500 ? 0.0f : 100.0f) << i;
  }
}

// A single peak of twice full scale among silence (and a loud stretch of
// noise) comes out no higher than full scale, and the gain is back near 1
// once the peak has passed by the release ramp.
TEST(PeakWindow, PeaksComeOutAtFullScaleForEveryGeometry) {
  struct Case {
    int32_t length, decimation;
  };
  for (const Case& c : {Case{2048, 512}, Case{1024, 256}, Case{1024, 64}, Case{256, 32}, Case{128, 8}}) {
    PeakWindow w = make_peak_window(c.length, c.decimation);
    const int32_t r = c.length / 2;
    std::vector<float> in(20000, 0.0f);
    // Index 3001 is no multiple of any decimation here, so the peak falls inside a block, not on
    // its edge.
    in[3001] = 2.0f * 32767.0f;
    uint32_t seed = 12345;
    for (int i = 8000; i < 14000; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits scale to 0..1, so the noise spans about -75000 to 75000, over twice full
      // scale.
      in[i] = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 150000.0f;
    }
    float g = 1.0f;
    float loudest = 0.0f;
    for (size_t i = 0; i < in.size(); ++i) {
      const float y = w.process(in[i], &g);
      loudest = std::max(loudest, std::fabs(y));
      if (i == 3001 + static_cast<size_t>(r)) {
        EXPECT_NEAR(y, 32767.0f, 40.0f) << c.length;
      }
      // For length 2048 this is 3001 + 3072 + 512 = 6585, still ahead of the noise at 8000 that
      // would pull the gain down again.
      if (i == 3001 + 3 * static_cast<size_t>(r) + static_cast<size_t>(c.decimation)) {
        EXPECT_NEAR(g, 1.0f, 1e-6f) << c.length;
      }
    }
    EXPECT_LE(loudest, 32767.0f * 1.00001f) << c.length;
  }
}

TEST(PeakWindow, SubtractModeReturnsWhatTheGainRemoves) {
  PeakWindow plain = make_peak_window(512, 64);
  PeakWindow removed = make_peak_window(512, 64);
  removed.subtract_mode = 1;
  float g1 = 0.0f, g2 = 0.0f;
  for (int i = 0; i < 4000; ++i) {
    const float x = 50000.0f * std::sin(0.01f * static_cast<float>(i));
    const float a = plain.process(x, &g1);
    const float b = removed.process(x, &g2);
    const float delayed = i >= 256 ? 50000.0f * std::sin(0.01f * static_cast<float>(i - 256)) : 0.0f;
    // The two outputs must add up to the input 256 samples earlier, or to zero before the delay
    // has filled.
    ASSERT_NEAR(a + b, delayed, 0.05f) << i;
  }
}

TEST(PeakWindow, RestoredStateReplaysTheSamePeaksAndUnchangedGeometryKeepsThem) {
  PeakWindow w = make_peak_window(1024, 128);
  float g = 0.0f;
  auto x = [](int i) { return 60000.0f * std::sin(0.003f * static_cast<float>(i * i % 9973)); };
  for (int i = 0; i < 3000; ++i) w.process(x(i), &g);
  w.save_state();
  w.save_level();
  std::vector<float> first;
  for (int i = 3000; i < 4000; ++i) first.push_back(w.process(x(i), &g));
  // Copied after the first pass, so the replay must reproduce the peak ring as well as the output,
  // bit for bit.
  const std::vector<float> ring(w.peak_ring(), w.peak_ring() + PeakWindow::kPeakSlots);
  w.restore_state();
  w.restore_level();
  w.configure();  // same geometry: nothing is cleared
  for (int i = 3000; i < 4000; ++i) ASSERT_EQ(w.process(x(i), &g), first[i - 3000]) << i;
  EXPECT_TRUE(std::equal(ring.begin(), ring.end(), w.peak_ring()));

  w.length = 512;  // a new delay clears the running state
  w.configure();
  EXPECT_EQ(w.level(), 0.0f);
  EXPECT_TRUE(std::all_of(w.peak_ring(), w.peak_ring() + PeakWindow::kPeakSlots, [](float v) { return v == 0.0f; }));
}

}  // namespace
}  // namespace kalvora
