#include "dsp/common/curve_sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "settings/eq_curve.h"

namespace kalvora {
namespace {

std::vector<float> sample(const CurvePoints& curve, float rate, int n, bool floor) {
  std::vector<float> out(n / 2 + 1, -999.0f);
  sample_curve_to_bins(curve, rate, n, out.data(), floor);
  return out;
}

TEST(SampleCurveToBins, FlatCurveGivesTheSameValueInEveryBin) {
  std::vector<float> points(kCurveMaxPoints, 3.5f);
  for (int mode : {-1, 1, -2}) {
    const CurvePoints curve{points.data(), 256, 0.0f, mode};
    for (float v : sample(curve, 44100.0f, 1024, true)) EXPECT_NEAR(v, 3.5f, 1e-5f) << "mode " << mode;
  }
}

// A curve no preset shaped is zero in every point: it samples to +0.0 in
// every bin (the floor, where asked for), and only the points in use decide.
TEST(SampleCurveToBins, ZeroCurveGivesPositiveZeroInEveryBin) {
  std::vector<float> points(kCurveMaxPoints, 0.0f);
  // Points beyond the count in use are not part of the curve.
  for (int i = 64; i < kCurveMaxPoints; ++i) points[i] = 7.0f;
  const struct {
    int count;
    float floor_value;
    int mode;
    float rate;
    int n;
    bool floor;
  } cases[] = {
      {64, 0.0f, -1, 44100.0f, 4096, false}, {64, 0.0f, 1, 48000.0f, 1024, false},
      {64, -3.0f, -2, 44100.0f, 256, false}, {64, 0.75f, -1, 192000.0f, 2048, true},
      {64, -1.0f, 1, 44100.0f, 512, true},   {64, 0.0f, -2, NAN, 256, false},
  };
  for (const auto& c : cases) {
    const CurvePoints curve{points.data(), c.count, c.floor_value, c.mode};
    const float expected = c.floor ? std::max(0.0f, c.floor_value) : 0.0f;
    for (float v : sample(curve, c.rate, c.n, c.floor)) {
      ASSERT_EQ(v, expected) << "mode " << c.mode << " n " << c.n;
      ASSERT_FALSE(std::signbit(v));
    }
  }
  // Negative zeros take the full walk over every bin: zero as well.
  std::vector<float> negative_zeros(kCurveMaxPoints, -0.0f);
  for (int mode : {-1, 1, -2}) {
    const CurvePoints curve{negative_zeros.data(), 256, 0.0f, mode};
    for (float v : sample(curve, 44100.0f, 1024, false)) ASSERT_EQ(v, 0.0f) << "mode " << mode;
  }
  // One point in use raised: the bins that reach it are no longer zero.
  points[63] = 6.0f;
  const CurvePoints raised{points.data(), 64, 0.0f, -2};
  EXPECT_GT(sample(raised, 44100.0f, 4096, false)[2000], 1.0f);
}

TEST(SampleCurveToBins, LastBinRepeatsTheOneBelow) {
  std::vector<float> points(kCurveMaxPoints);
  for (int i = 0; i < kCurveMaxPoints; ++i) points[i] = static_cast<float>(i % 17) - 8.0f;
  const CurvePoints curve{points.data(), 256, -2.0f, -2};
  for (bool floor : {true, false}) {
    const std::vector<float> out = sample(curve, 48000.0f, 512, floor);
    EXPECT_EQ(out[256], out[255]);
  }
}

TEST(SampleCurveToBins, FloorHoldsEveryBinAtTheExtraValue) {
  std::vector<float> points(kCurveMaxPoints);
  for (int i = 0; i < kCurveMaxPoints; ++i) points[i] = std::sin(0.3f * i) * 10.0f;
  const CurvePoints curve{points.data(), 256, 2.0f, -2};
  for (float v : sample(curve, 44100.0f, 2048, true)) EXPECT_GE(v, 2.0f);
}

TEST(SampleCurveToBins, WithoutTheFloorNeighbourBinsDifferByAtMostTheSlope) {
  // A step curve: -40 below point 128, +40 above.
  std::vector<float> points(kCurveMaxPoints);
  for (int i = 0; i < kCurveMaxPoints; ++i) points[i] = i < 128 ? -40.0f : 40.0f;
  const CurvePoints curve{points.data(), 256, 0.0f, -2};
  for (const auto& [n, slope] : {std::pair{4096, 2.0f}, std::pair{1024, 2.75f}}) {
    const std::vector<float> out = sample(curve, 44100.0f, n, false);
    for (int k = 1; k < n / 2; ++k) EXPECT_LE(std::fabs(out[k] - out[k - 1]), slope + 1e-4f) << "n " << n << " k " << k;
  }
}

TEST(SampleCurveToBins, BinsAboveTheTopOfTheCurveReadItsLastSegment) {
  std::vector<float> points(kCurveMaxPoints, 1.0f);
  points[255] = 9.0f;
  points[254] = 9.0f;
  const CurvePoints curve{points.data(), 256, 0.0f, 1};
  // At 192 kHz and n = 64 the bins are 3 kHz apart: bin 12 (36 kHz) and
  // above only see 24 kHz, the curve's last segment.
  const std::vector<float> out = sample(curve, 192000.0f, 64, true);
  for (int k = 12; k < 32; ++k) EXPECT_NEAR(out[k], 9.0f, 1e-4f) << k;
}

TEST(SampleCurveToBins, UnusableRatesAndPointCountsStayInsideTheCurve) {
  std::vector<float> points(kCurveMaxPoints, 1.0f);
  points[0] = 5.0f;
  for (float rate : {0.0f, -44100.0f, NAN, INFINITY}) {
    const CurvePoints curve{points.data(), 256, 0.0f, -2};
    for (float v : sample(curve, rate, 256, true)) EXPECT_EQ(v, 5.0f) << rate;
  }
  for (int count : {-5, 0, 1, 100000}) {
    const CurvePoints curve{points.data(), count, 0.0f, -2};
    for (float v : sample(curve, 44100.0f, 256, true)) EXPECT_TRUE(std::isfinite(v)) << count;
  }
}

// Stages that share a curve get a copy of the bins sampled first: the copy
// must follow every input the bins depend on, and a curve edited in place
// must be sampled again.
TEST(SampleCurveToBins, RepeatedCurvesGiveWhatSamplingThemGives) {
  std::vector<float> shaped(kCurveMaxPoints);
  for (int i = 0; i < kCurveMaxPoints; ++i) shaped[i] = std::sin(0.05f * i) * 12.0f;
  std::vector<float> edited = shaped;
  edited[200] += 6.0f;
  const CurvePoints curve{shaped.data(), 256, 1.5f, -1};
  const std::vector<float> first = sample(curve, 44100.0f, 4096, false);

  // Each differs from `curve` in one input (more of them than are kept).
  const struct {
    const char* what;
    CurvePoints curve;
    float rate;
    int n;
    bool floor;
  } others[] = {
      {"edited point", {edited.data(), 256, 1.5f, -1}, 44100.0f, 4096, false},
      {"fewer points", {shaped.data(), 200, 1.5f, -1}, 44100.0f, 4096, false},
      {"combine mode", {shaped.data(), 256, 1.5f, 1}, 44100.0f, 4096, false},
      {"rate", {shaped.data(), 256, 1.5f, -1}, 48000.0f, 4096, false},
      {"floor", {shaped.data(), 256, 1.5f, -1}, 44100.0f, 4096, true},
      {"size", {shaped.data(), 256, 1.5f, -1}, 44100.0f, 2048, false},
  };
  std::vector<std::vector<float>> sampled;
  for (const auto& other : others) {
    sampled.push_back(sample(other.curve, other.rate, other.n, other.floor));
    if (other.n == 4096) {
      EXPECT_NE(sampled.back(), first) << other.what;
    }
  }
  // Asked again, in the other order: the same bins, bit for bit.
  for (size_t i = std::size(others); i-- > 0;) {
    const auto& other = others[i];
    EXPECT_EQ(sample(other.curve, other.rate, other.n, other.floor), sampled[i]) << other.what;
  }
  EXPECT_EQ(sample(curve, 44100.0f, 4096, false), first);

  // The curve edited in place under the same pointer, and back.
  shaped[200] += 6.0f;
  EXPECT_EQ(sample(curve, 44100.0f, 4096, false), sampled[0]);
  shaped[200] -= 6.0f;
  EXPECT_EQ(sample(curve, 44100.0f, 4096, false), first);
}

TEST(SampleCurveToBins, ReadsASettingsCurveThroughItsFields) {
  EqCurve curve;
  curve.init();
  for (float& p : curve.points) p = 0.5f;
  curve.extra_value = 1.25f;
  std::vector<float> out(129);
  sample_curve_to_bins(curve, 44100.0f, 256, out.data(), true);
  for (float v : out) EXPECT_EQ(v, 1.25f);
}

}  // namespace
}  // namespace kalvora
