/*
 * Checks the phase walk that turns a composite into carrier samples read from a 4096-entry sine
 * table. The first test pins the increment one sample contributes, the second pins the order of
 * table read and phase step, and the third compares whole runs across vector widths. A walk takes
 * a start phase and returns the phase after its last sample, with one window value serving each
 * group of 16 samples.
 */
#include "dsp/clipper/sm1268_phase_walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

TEST(CarrierPhaseWalk, IncrementsStepFromTheQuarterTurn) {
  struct Case {
    float composite;
    float scale;
    int increment;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The increment is 1024, a quarter of the table, less composite x scale, cut to an integer: 1024
  // - 0.25 = 1023.75 gives 1023. NaN and values far out of range give 0, so the phase stands
  // still.
  for (const Case c : {Case{0.0f, 1.0f, 1024}, Case{100.0f, 2.0f, 824}, Case{-100.5f, 1.0f, 1124},
                       Case{0.25f, 1.0f, 1023}, Case{1e12f, 1.0f, 0}, Case{-1e12f, 1.0f, 0}, Case{nan, 1.0f, 0},
                       Case{1.0f, nan, 0}, Case{3000.0f, 1.0f, -1976}}) {
    EXPECT_EQ(carrier_phase_increment(c.composite, c.scale), c.increment) << c.composite << " " << c.scale;
  }
}

TEST(CarrierPhaseWalk, ReadsTheTableAtThePhaseBeforeEachStep) {
  // A constant composite of 24 at scale 1: the phase steps by 1000 from 5.
  std::vector<float> sine(4096), composite(32, 24.0f), window(2, 1.0f), phi(32, 0.0f);
  // Each entry holds its own index, so phi shows the phase that was read: sample 5 reads (5 +
  // 5000) % 4096 = 909.
  for (int i = 0; i < 4096; ++i) sine[i] = static_cast<float>(i);
  for (int width : test::vector_widths_run_here({128, 512})) {
    limit_vector_width(width);
    const int end_phase = walk_carrier_phase(composite.data(), window.data(), 1.0f, sine.data(), phi.data(), 0, 32, 5);
    limit_vector_width(512);
    for (int q = 0; q < 32; ++q) ASSERT_EQ(phi[q], static_cast<float>((5 + 1000 * q) % 4096)) << width << " " << q;
    EXPECT_EQ(end_phase, (5 + 1000 * 32) % 4096) << width;
  }
}

TEST(CarrierPhaseWalk, GivesTheSameBitsAtEveryVectorWidth) {
  // Deviations wide enough for the increments to turn negative and to wrap
  // the table, values that are not numbers or are out of range, a window
  // that changes every group, and ranges that leave part of a group over.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const int total = 1024;
  std::vector<float> sine(4096), composite(total), window(total / 16);
  for (int i = 0; i < 4096; ++i) sine[i] = std::sin(static_cast<float>(i) * 0.0015339808f);
  for (int q = 0; q < total; ++q) composite[q] = 2500.0f * std::sin(0.037f * static_cast<float>(q));
  // With scale 1.7 the window peaks at 1.28, so increments reach about 1024 - 5440 = -4416, more
  // than a full table backwards.
  for (int g = 0; g < total / 16; ++g) window[g] = 0.5f + 0.02f * static_cast<float>(g % 40);
  composite[17] = nan;
  composite[300] = 1e20f;
  composite[301] = -1e20f;
  composite[302] = std::numeric_limits<float>::infinity();
  window[9] = nan;
  struct Range {
    int begin;
    int end;
    int phase;
  };
  // 16 to 907 is 55 groups and 11 samples over; 0 to 13 never fills a group.
  for (const Range r : {Range{0, total, 0}, Range{16, 907, 4095}, Range{512, total, 1234}, Range{896, 1024, 7},
                        Range{0, 13, 100}}) {
    std::vector<float> plain(total, -1.0f);
    int plain_phase = 0;
    for (int width : test::vector_widths_run_here({128, 256, 512})) {
      limit_vector_width(width);
      std::vector<float> phi(total, -1.0f);
      const int phase =
          walk_carrier_phase(composite.data(), window.data(), 1.7f, sine.data(), phi.data(), r.begin, r.end, r.phase);
      limit_vector_width(512);
      // The 128-bit run is the reference, so it has to come before the wider ones.
      if (width == 128) {
        plain = phi;
        plain_phase = phase;
        continue;
      }
      // Comparing the full buffer also covers the -1 fill outside the range, so a stray write at
      // one width shows.
      EXPECT_EQ(std::memcmp(phi.data(), plain.data(), sizeof(float) * total), 0) << r.begin << " " << width;
      EXPECT_EQ(phase, plain_phase) << r.begin << " " << width;
    }
  }
}

}  // namespace
}  // namespace kalvora
