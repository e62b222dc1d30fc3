#include "stage/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kalvora {
namespace {

struct WindowCase {
  int length;
  int flank;
};

class MakeWindowTest : public ::testing::TestWithParam<WindowCase> {};

// The property every frame loop relies on: the rising flank is the
// complement of the falling flank, so frames at hop length - flank add to one.
TEST_P(MakeWindowTest, FlankPlusMirrorIsOneAndMiddleIsOne) {
  const auto [length, flank] = GetParam();
  std::vector<float> w(length, -7.0f);
  make_window(w.data(), length, flank);
  for (int i = 0; i < flank; ++i) EXPECT_NEAR(w[i] + w[length - flank + i], 1.0f, 1e-6f) << i;
  for (int i = flank; i < length - flank; ++i) EXPECT_EQ(w[i], 1.0f) << i;
  for (int i = 0; i < length; ++i) {
    EXPECT_GE(w[i], 0.0f);
    EXPECT_LE(w[i], 1.0f);
    EXPECT_NEAR(w[i], w[length - 1 - i], 1e-6f) << "symmetric at " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Geometries, MakeWindowTest,
                         ::testing::Values(WindowCase{256, 128}, WindowCase{4096, 2048}, WindowCase{4096, 1024},
                                           WindowCase{1024, 16}, WindowCase{100, 7},
                                           WindowCase{64, 0}));

TEST(MakeWindow, FirstHalfOfEachFlankFollowsThePoweredHannCurve) {
  // Flank 8: h = 4, p(i) over 16 points, s = p(3) + p(4).
  std::vector<float> w(32);
  make_window(w.data(), 32, 8);
  auto p = [](int i) { return std::pow(0.5 - 0.5 * std::cos((2 * i + 1) * M_PI / 16.0), 1.71); };
  const double s = p(3) + p(4);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(w[i], p(i) / s, 1e-6) << i;
  // Falling outer part w[L - h + j] = p(3h + j) / s.
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(w[28 + j], p(12 + j) / s, 1e-6) << j;
}

TEST(MakeWindow, FlankOfOneLeavesTheWholeWindowAtOne) {
  float w[2] = {-1.0f, -1.0f};
  make_window(w, 2, 1);
  EXPECT_EQ(w[0], 1.0f);
  EXPECT_EQ(w[1], 1.0f);
}

TEST(PoweredHannSample, MatchesTheFormulaAndNeverFallsBelowTheFloor) {
  EXPECT_NEAR(powered_hann_sample(3, 16, 1.0f), 0.5 - 0.5 * std::cos(7 * M_PI / 16), 1e-6);
  EXPECT_NEAR(powered_hann_sample(5, 64, 1.71f), std::pow(0.5 - 0.5 * std::cos(11 * M_PI / 64), 1.71), 1e-6);
  EXPECT_EQ(powered_hann_sample(0, 16384, 40.0f), 1e-13f);
}

TEST(MakeHannFlankWindow, HannFlanksAroundOnes) {
  std::vector<float> v(64, -1.0f);
  make_hann_flank_window(v.data(), 64, 16);
  for (int i = 0; i < 16; ++i) {
    const double h = 0.5 - 0.5 * std::cos((2 * i + 1) * M_PI / 32.0);
    EXPECT_NEAR(v[i], h, 1e-6) << i;
    EXPECT_NEAR(v[63 - i], h, 1e-6) << i;
    EXPECT_NEAR(v[i] + v[64 - 16 + i], 1.0f, 1e-6f) << "falling flank complements the rising one";
  }
  for (int i = 16; i < 48; ++i) EXPECT_EQ(v[i], 1.0f);
}

TEST(MakeHannFlankWindow, ZeroFlankIsAllOnesAndAnOversizedFlankLetsTheFallingOneWin) {
  std::vector<float> ones(8, -1.0f);
  make_hann_flank_window(ones.data(), 8, 0);
  for (float x : ones) EXPECT_EQ(x, 1.0f);

  std::vector<float> v(8);
  make_hann_flank_window(v.data(), 8, 6);
  // Position 5 is written by the rising flank (i = 5) and then by the
  // falling one (i = 2).
  EXPECT_NEAR(v[5], 0.5 - 0.5 * std::cos(5 * M_PI / 12.0), 1e-6);
}

}  // namespace
}  // namespace kalvora
