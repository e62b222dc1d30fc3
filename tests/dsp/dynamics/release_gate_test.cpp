#include "dsp/dynamics/release_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

TEST(ReleaseGateTest, CoefficientsFollowTheSettings) {
  const ReleaseGateCoefficients c = release_gate_coefficients(0.01f, 4.0f, 100.0f, 612.0f);
  EXPECT_FLOAT_EQ(c.smoothing, std::pow(0.99f, 4.0f));
  EXPECT_EQ(c.stop, 100.0f);
  EXPECT_FLOAT_EQ(c.scale, 1.0f / 512.0f);
  // A gate level less than 1 above the stop: the factor rises by the excess itself.
  EXPECT_EQ(release_gate_coefficients(0.01f, 4.0f, 100.0f, 100.5f).scale, 1.0f);
}

// Without smoothing (a mean release step of 1) the gate is the factor of
// each sample's level: 0 at or below the stop, 1 from the gate level on.
TEST(ReleaseGateTest, FactorRampsFromStopToGateLevel) {
  constexpr int kN = 16;
  const ReleaseGateCoefficients c = release_gate_coefficients(1.0f, 4.0f, 100.0f, 300.0f);
  const std::vector<float> ones(kN, 1.0f);
  std::vector<float> x = {50, -100, 150, -200, 300, -400, 0, 250, 100, 100, 100, 100, 100, 100, 100, 100};
  std::vector<float> gate(kN), tail(kN, 0.0f);
  float envelope = 0.0f;
  compute_release_gate(x.data(), gate.data(), kN, 0, ones.data(), ones.data(), c, envelope, tail.data());
  const float expected[8] = {0.0f, 0.0f, 0.25f, 0.5f, 1.0f, 1.0f, 0.0f, 0.75f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(gate[i], expected[i]) << i;
}

// The head of a block blends with positions v .. 2v - 1 kept from the block
// before; the level after the head is what the next block starts from.
TEST(ReleaseGateTest, HeadBlendsWithKeptInputAndEnvelopeCarries) {
  constexpr int kN = 16;
  constexpr int kOverlap = 4;
  const ReleaseGateCoefficients c = release_gate_coefficients(1.0f, 1.0f, 0.0f, 1000.0f);
  const std::vector<float> ones(kN, 1.0f);
  std::vector<float> first(kN), second(kN, 10.0f), gate(kN), tail(kN, 0.0f);
  for (int i = 0; i < kN; ++i) first[i] = static_cast<float>(100 * i);
  float envelope = 0.0f;
  compute_release_gate(first.data(), gate.data(), kN, kOverlap, ones.data(), ones.data(), c, envelope, tail.data());
  EXPECT_FLOAT_EQ(envelope, 300.0f);  // level of sample v - 1
  compute_release_gate(second.data(), gate.data(), kN, kOverlap, ones.data(), ones.data(), c, envelope, tail.data());
  for (int k = 0; k < kOverlap; ++k) {
    EXPECT_FLOAT_EQ(gate[k], (10.0f + first[kOverlap + k]) / 1000.0f) << k;
  }
  EXPECT_FLOAT_EQ(gate[kOverlap], 10.0f / 1000.0f);
}

TEST(ReleaseGateTest, InvalidStoredLevelRestartsAtZero) {
  constexpr int kN = 8;
  const ReleaseGateCoefficients c = release_gate_coefficients(0.5f, 1.0f, 0.0f, 2.0f);  // h = 0.5
  const std::vector<float> ones(kN, 1.0f), x(kN, 1.0f);
  for (float stored : {-1.0f, 2e13f, NAN}) {
    std::vector<float> gate(kN), tail(kN, 0.0f);
    float envelope = stored;
    compute_release_gate(x.data(), gate.data(), kN, 0, ones.data(), ones.data(), c, envelope, tail.data());
    EXPECT_FLOAT_EQ(gate[0], 0.5f * 1.0f / 2.0f) << stored;  // 0.5 x 0 + 0.5 x 1, over a width of 2
    EXPECT_EQ(envelope, 0.0f) << stored;                     // no head: the restarted level
  }
}

// The gate taken as one pass a sample, as the level's recursion reads: at
// every width the stretched passes give its bits, the kept tail and the
// carried level included, over blocks whose ends are no multiple of eight.
TEST(ReleaseGateTest, EveryWidthGivesTheBitsOfTheOnePassLoop) {
  constexpr int kN = 1037;
  std::mt19937 gen(11u);
  std::uniform_real_distribution<float> word(-32768.0f, 32767.0f);
  std::uniform_real_distribution<float> weight(0.0f, 1.0f);
  std::vector<float> fade(kN), tail_table(kN);
  for (int k = 0; k < kN; ++k) {
    fade[k] = weight(gen);
    tail_table[k] = weight(gen);
  }
  const ReleaseGateCoefficients c = release_gate_coefficients(0.003f, 2.0f, 300.0f, 2500.0f);
  for (const int width : test::vector_widths_run_here({512, 256, 128})) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    std::mt19937 words(3u);
    std::vector<float> tail(kN, 0.0f), expected_tail(kN, 0.0f), gate(kN), x(kN);
    float envelope = 0.0f;
    float expected_envelope = 0.0f;
    for (const int overlap : {0, 128, 517, 64}) {
      const int n = overlap == 517 ? kN - 3 : kN;
      for (float& v : x) v = word(words);
      compute_release_gate(x.data(), gate.data(), n, overlap, fade.data(), tail_table.data(), c, envelope,
                           tail.data());
      const int v = std::clamp(overlap, 0, n / 2);
      const float h = c.smoothing;
      float f = expected_envelope;
      const auto factor = [&](float level) { return std::min(1.0f, c.scale * std::max(0.0f, level - c.stop)); };
      std::vector<float> expected(n);
      for (int k = 0; k < v; ++k) {
        f = h * f + (1.0f - h) * std::fabs(x[k] * fade[k] + expected_tail[v + k]);
        expected[k] = factor(f);
      }
      expected_envelope = f;
      for (int k = v; k < n; ++k) {
        expected_tail[k] = x[k] * fade[k];
        f = h * f + (1.0f - h) * std::fabs(x[k]) * tail_table[k];
        expected[k] = factor(f);
      }
      EXPECT_EQ(std::memcmp(gate.data(), expected.data(), n * sizeof(float)), 0) << overlap;
      EXPECT_EQ(std::memcmp(tail.data(), expected_tail.data(), n * sizeof(float)), 0) << overlap;
      EXPECT_EQ(std::memcmp(&envelope, &expected_envelope, sizeof envelope), 0) << overlap;
    }
  }
  limit_vector_width(512);
}

}  // namespace
}  // namespace kalvora
