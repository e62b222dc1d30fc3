#include "dsp/dynamics/release_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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

}  // namespace
}  // namespace kalvora
