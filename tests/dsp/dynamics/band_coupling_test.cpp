#include "dsp/dynamics/band_coupling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

class CouplingMatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in.band_count = 3;
    const float centres[3] = {100.0f, 200.0f, 400.0f};  // an octave apart
    for (int b = 0; b < 3; ++b) {
      in.center_hz[b] = centres[b];
      in.automatic[b] = 1;
      in.normalize[b] = 1;
    }
    for (auto& row : rows) {
      for (float& v : row) v = 7.0f;  // marks entries the refresh must write
    }
  }
  CouplingRefresh refresh(bool needed = true) { return refresh_coupling_matrix(needed, in, rows, cache, matrix); }
  CouplingInputs in;
  float rows[kMaxBands][kMaxBands];
  CouplingCache cache;
  CouplingMatrix matrix;
};

// Coupling 0.5 with centres an octave apart: a band listens to itself with
// 1, to its neighbour with 0.5 and to the band two octaves away with 0.25,
// normalised to sum 1; the settings rows show the unnormalised weights.
TEST_F(CouplingMatrixTest, AutomaticRowsFallWithOctaveDistance) {
  in.coupling = 0.5f;
  const CouplingRefresh r = refresh();
  EXPECT_TRUE(r.rebuilt);
  EXPECT_TRUE(r.matrix_changed);
  const float raw[3][3] = {{1.0f, 0.5f, 0.25f}, {0.5f, 1.0f, 0.5f}, {0.25f, 0.5f, 1.0f}};
  for (int row = 0; row < 3; ++row) {
    const float sum = raw[row][0] + raw[row][1] + raw[row][2];
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(rows[row][k], raw[row][k], 1e-6f) << row << k;
      EXPECT_NEAR(matrix.weights[row][k], raw[row][k] / sum, 1e-6f) << row << k;
    }
    for (int k = 3; k < kMaxBands; ++k) EXPECT_EQ(rows[row][k], 0.0f);
    EXPECT_EQ(matrix.first[row], 0);
    EXPECT_EQ(matrix.last[row], 2);
  }
  EXPECT_EQ(rows[5][5], 7.0f);  // rows of bands not in use are left alone
  // Nothing changed: no rebuild.
  EXPECT_FALSE(refresh().rebuilt);
  in.last_freedom = 0.5f;
  EXPECT_TRUE(refresh().rebuilt);
}

// The outer bands' freedoms F (first) and L (last), coupling 0.5 with centres
// an octave apart: the free band hears the others scaled by (1 - F) or
// (1 - L); every other band hears it more, w + w (1 - w) F.
TEST_F(CouplingMatrixTest, OuterBandFreedomsLoosenTheirRows) {
  struct Case {
    float first, last;
    float raw[3][3];
  };
  const Case cases[] = {
      {0.4f, 0.0f, {{1.0f, 0.3f, 0.15f}, {0.6f, 1.0f, 0.5f}, {0.325f, 0.5f, 1.0f}}},
      {0.0f, 0.4f, {{1.0f, 0.5f, 0.325f}, {0.5f, 1.0f, 0.6f}, {0.15f, 0.3f, 1.0f}}},
  };
  in.coupling = 0.5f;
  for (const Case& c : cases) {
    in.first_freedom = c.first;
    in.last_freedom = c.last;
    ASSERT_TRUE(refresh().rebuilt);
    for (int row = 0; row < 3; ++row) {
      const float sum = c.raw[row][0] + c.raw[row][1] + c.raw[row][2];
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(rows[row][k], c.raw[row][k], 1e-6f) << c.first << " " << row << k;
        EXPECT_NEAR(matrix.weights[row][k], c.raw[row][k] / sum, 1e-6f) << c.first << " " << row << k;
      }
    }
  }
}

// "Band coupling" 0 with one manual row: automatic rows become unit rows
// (0 to the power 0 on the diagonal); a manual row of zeros hears every band
// with 0.0001.
TEST_F(CouplingMatrixTest, ZeroCouplingGivesUnitRowsAndZeroRowGetsFloor) {
  in.coupling = 0.0f;
  in.automatic[1] = 0;
  in.normalize[1] = 0;
  for (float& v : rows[1]) v = 0.0f;
  refresh();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(matrix.weights[0][k], k == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(matrix.weights[2][k], k == 2 ? 1.0f : 0.0f);
    EXPECT_FLOAT_EQ(matrix.weights[1][k], 0.0001f);
  }
  EXPECT_EQ(matrix.first[0], 0);
  EXPECT_EQ(matrix.last[0], 0);
  EXPECT_EQ(matrix.first[1], 0);
  EXPECT_EQ(matrix.last[1], 2);
  // A changed manual entry rebuilds.
  rows[1][2] = 0.3f;
  EXPECT_TRUE(refresh().rebuilt);
  EXPECT_FLOAT_EQ(matrix.weights[1][2], 0.3f);
}

TEST_F(CouplingMatrixTest, SwitchingOffWritesIdentityOnce) {
  in.coupling = 0.5f;
  refresh();
  CouplingRefresh r = refresh(false);
  EXPECT_TRUE(r.matrix_changed);
  for (int a = 0; a < kMaxBands; ++a) {
    for (int b = 0; b < kMaxBands; ++b) EXPECT_EQ(rows[a][b], a == b ? 1.0f : 0.0f);
  }
  rows[0][1] = 0.4f;
  r = refresh(false);
  EXPECT_FALSE(r.matrix_changed);
  EXPECT_EQ(rows[0][1], 0.4f);
}

TEST(BandCouplingTest, CoupledGainIsWeightedHarmonicMean) {
  CouplingMatrix m;
  m.weights[0][0] = 0.5f;
  m.weights[0][1] = 0.5f;
  m.first[0] = 0;
  m.last[0] = 1;
  m.weights[1][1] = 1.0f;  // a band that listens only to itself
  m.first[1] = m.last[1] = 1;
  const std::vector<float> g0 = {0.5f, 1.0f, 0.25f}, g1 = {1.0f, 0.5f, 0.25f};
  const float* gains[2] = {g0.data(), g1.data()};
  std::vector<float> out(3);
  couple_band_gains(m, 0, gains, 0, 3, false, out.data());
  EXPECT_FLOAT_EQ(out[0], 1.0f / 1.5f);
  EXPECT_FLOAT_EQ(out[1], 1.0f / 1.5f);
  EXPECT_FLOAT_EQ(out[2], 0.25f);
  couple_band_gains(m, 0, gains, 0, 3, true, out.data());
  EXPECT_FLOAT_EQ(out[0], 0.5f);  // never above its own gain
  EXPECT_FLOAT_EQ(out[1], 1.0f / 1.5f);
  couple_band_gains(m, 1, gains, 0, 3, false, out.data());
  EXPECT_EQ(out, g1);
}

// A band whose gains went NaN or infinite (an extreme setting) is heard as
// agreeing with the listening band, so its neighbours stay finite and keep
// their own gain where all that is left agrees.
TEST(BandCouplingTest, NonFiniteBandSpoilsOnlyItself) {
  CouplingMatrix m;
  for (int r = 0; r < 3; ++r) {
    m.first[r] = 0;
    m.last[r] = 2;
    for (int k = 0; k < 3; ++k) m.weights[r][k] = r == k ? 0.5f : 0.25f;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> g0 = {0.5f, 0.5f, 1.0f}, g1 = {0.5f, 0.25f, 1.0f}, g2 = {1.0f, nan, inf};
  const float* gains[3] = {g0.data(), g1.data(), g2.data()};
  const uint32_t left_out = non_finite_gain_bands(gains, 3, 3);
  EXPECT_EQ(left_out, 4u);
  EXPECT_EQ(non_finite_gain_bands(gains, 2, 3), 0u);
  std::vector<float> out(3);
  couple_band_gains(m, 0, gains, left_out, 3, false, out.data());
  // 1 / (0.75 / g0 + 0.25 / g1).
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 1.0f / 2.5f);
  EXPECT_FLOAT_EQ(out[2], 1.0f);
  couple_band_gains(m, 2, gains, left_out, 3, false, out.data());
  EXPECT_FALSE(std::isfinite(out[1]));
}

// A band is left out for one NaN or infinite gain wherever it lies in a
// long block (in the vector part or the tail), at every vector width; the
// largest finite gain is not.
TEST(BandCouplingTest, NonFiniteGainFoundAnywhereAtEveryWidth) {
  constexpr int kN = 1037;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const int width : test::vector_widths_run_here({512, 256, 128})) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    for (const int at : {0, 7, 8, 515, 1031, 1032, 1036}) {
      std::vector<float> g0(kN, 0.7f), g1(kN, std::numeric_limits<float>::max()), g2(kN, 0.2f), g3(kN, 1.0f);
      g0[static_cast<size_t>(at)] = nan;
      g2[static_cast<size_t>(at)] = -inf;
      const float* gains[4] = {g0.data(), g1.data(), g2.data(), g3.data()};
      EXPECT_EQ(non_finite_gain_bands(gains, 4, kN), 5u) << at;
      EXPECT_EQ(non_finite_gain_bands(gains, 4, at), 0u) << at;  // the bad samples just past the block
    }
  }
  limit_vector_width(512);
}

// Over a block whose length is not a multiple of any vector width, every
// sample is the weighted harmonic mean summed in band order (the bits of
// the plain sum), with a left-out band heard as the own gain and, when
// pulling down only, never above the own gain.
TEST(BandCouplingTest, EverySampleOfALongBlockIsTheHarmonicMean) {
  constexpr int kBands = 5, kLen = 37;
  CouplingMatrix m;
  for (int r = 0; r < kBands; ++r) {
    m.first[r] = std::max(0, r - 2);
    m.last[r] = std::min(kBands - 1, r + 1);
    for (int k = 0; k < kBands; ++k) m.weights[r][k] = r == k ? 0.6f : 0.1f + 0.05f * static_cast<float>(k);
  }
  std::vector<std::vector<float>> rows(kBands, std::vector<float>(kLen));
  const float* gains[kBands];
  for (int k = 0; k < kBands; ++k) {
    for (int i = 0; i < kLen; ++i) {
      rows[k][i] = 0.2f + 0.8f * std::abs(std::sin(0.3f * static_cast<float>(i) + static_cast<float>(k)));
    }
    gains[k] = rows[k].data();
  }
  const uint32_t left_out = 1u << 1;
  for (const bool pull_down : {false, true}) {
    for (int band = 0; band < kBands; ++band) {
      std::vector<float> out(kLen);
      couple_band_gains(m, band, gains, left_out, kLen, pull_down, out.data());
      bool above_own = false;
      for (int i = 0; i < kLen; ++i) {
        float sum = 0.0f;
        for (int k = m.first[band]; k <= m.last[band]; ++k) {
          sum += m.weights[band][k] / (k == 1 ? gains[band][i] : gains[k][i]);
        }
        const float mean = 1.0f / sum;
        above_own = above_own || mean > gains[band][i];
        ASSERT_EQ(out[i], pull_down ? std::min(mean, gains[band][i]) : mean) << band << "/" << i;
      }
      EXPECT_TRUE(above_own) << band;  // the pull-down case had something to hold
    }
  }
}

struct LinkCase {
  const char* what;
  float amount;
  bool non_linear;
  float target, source, expected;
};

TEST(BandCouplingTest, NeighbourLinkOnlyLowersTheTarget) {
  const LinkCase cases[] = {
      {"linear, amount 0", 0.0f, false, 0.8f, 0.4f, 0.8f},
      {"non-linear, amount 0 caps at 1", 0.0f, true, 1.2f, 0.4f, 1.0f},
      {"linear, amount 1", 1.0f, false, 0.8f, 0.4f, 0.4f},
      {"non-linear, amount 1", 1.0f, true, 0.8f, 0.4f, 0.4f},
      {"linear, half", 0.5f, false, 0.8f, 0.4f, 0.6f},
      {"non-linear, half: ceiling 1 - 0.6 x 0.5", 0.5f, true, 0.8f, 0.4f, 0.7f},
      {"source above target", 0.5f, false, 0.4f, 0.8f, 0.4f},
      {"above 0.995 takes the minimum first", 0.996f, true, 0.8f, 0.4f, 0.4f},
  };
  for (const LinkCase& c : cases) {
    float t = c.target;
    apply_neighbour_link(&t, &c.source, 1, c.amount, c.non_linear);
    EXPECT_FLOAT_EQ(t, c.expected) << c.what;
  }
}

// Over a long block, each case's link of every sample at every vector
// width gives the plain steps' bits (the minimum first above 0.995).
TEST(BandCouplingTest, NeighbourLinkOfALongBlockAtEveryWidth) {
  constexpr int kN = 1037;
  std::mt19937 gen(47u);
  std::uniform_real_distribution<float> gain(0.05f, 1.2f);
  std::vector<float> target(kN), source(kN);
  for (int i = 0; i < kN; ++i) {
    target[i] = gain(gen);
    source[i] = gain(gen);
  }
  for (const int width : test::vector_widths_run_here({512, 256, 128})) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    for (const float amount : {0.3f, 0.996f}) {
      for (const bool non_linear : {false, true}) {
        std::vector<float> linked(target);
        apply_neighbour_link(linked.data(), source.data(), kN, amount, non_linear);
        for (int i = 0; i < kN; ++i) {
          float t = target[i];
          if (amount > 0.995f) t = std::min(t, source[i]);
          t = non_linear ? std::min(t, 1.0f - (1.0f - source[i]) * amount)
                         : amount * std::min(t, source[i]) + (1.0f - amount) * t;
          ASSERT_EQ(linked[i], t) << amount << "/" << non_linear << "/" << i;
        }
      }
    }
  }
  limit_vector_width(512);
}

struct MarkCase {
  const char* what;
  NeighbourLinks links;
  int bands;
  std::vector<int> marked;
};

TEST(BandCouplingTest, LinkSettingsMarkTheirBands) {
  const MarkCase cases[] = {
      {"two bands, N-1 -> N marks band 2 only", {0, 0, 0, 0.5f}, 2, {2}},
      {"two bands, 2 -> 1 marks both", {0.5f, 0, 0, 0}, 2, {1, 2}},
      {"three bands, 3 -> 2 needs four", {0, 0.5f, 0, 0}, 3, {}},
      {"nine bands, 3 -> 2 and N-2 -> N-1", {0, 0.5f, 0.5f, 0}, 9, {2, 3, 7, 8}},
      {"nine bands, N-1 -> N", {0, 0, 0, 0.1f}, 9, {8, 9}},
      {"amounts 0", {0, 0, 0, 0}, 9, {}},
      {"one band", {1, 1, 1, 1}, 1, {}},
  };
  for (const MarkCase& c : cases) {
    uint8_t flags[kMaxBands + 1] = {9, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const bool any = mark_linked_bands(c.links, c.bands, flags);
    EXPECT_EQ(flags[0], 9) << c.what;
    std::vector<int> marked;
    for (int b = 1; b <= kMaxBands; ++b) {
      if (flags[b] != 0) marked.push_back(b);
    }
    EXPECT_EQ(marked, c.marked) << c.what;
    EXPECT_EQ(any, !c.marked.empty()) << c.what;
  }
}

struct BalanceCase {
  const char* what;
  float mean, gain, threshold;
  bool start_from_full;
  float shaped;  // expected r' (slope 1, power 1 give G = r')
};

TEST(BandCouplingTest, SpectralBalanceFactor) {
  const BalanceCase cases[] = {
      {"gain at the mean", 0.5f, 0.5f, 1.0f, true, 1.0f},
      {"gain above the mean", 0.5f, 0.8f, 1.0f, true, 1.0f},
      {"within threshold", 0.6f, 0.4f, 3.0f, false, 1.0f},
      {"within threshold, from 100 %: 1 + (1.5/4)^4", 0.6f, 0.4f, 3.0f, true, 1.0f + 0.375f * 0.375f * 0.375f * 0.375f},
      {"at threshold + 1 both forms give 2", 0.8f, 0.4f, 1.0f, false, 2.0f},
      {"at threshold + 1, from 100 %", 0.8f, 0.4f, 1.0f, true, 2.0f},
      {"beyond", 1.0f, 0.25f, 1.0f, true, 4.0f},
      {"tiny gain counts as 1e-7", 1.0f, 0.0f, 1e9f, false, 1.0f},
  };
  for (const BalanceCase& c : cases) {
    EXPECT_FLOAT_EQ(spectral_balance_factor(c.mean, c.gain, c.threshold, 1.0f, 1.0f, c.start_from_full), c.shaped)
        << c.what;
  }
  // Slope and power: ((r' - 1) x slope + 1)^power.
  EXPECT_FLOAT_EQ(spectral_balance_factor(1.0f, 0.25f, 1.0f, 0.5f, 2.0f, false), 2.5f * 2.5f);
  // A high threshold with start from 100 %: r^u / u^u would overflow.
  const float g = spectral_balance_factor(150.0f, 1.0f, 200.0f, 1.0f, 1.0f, true);
  EXPECT_TRUE(std::isfinite(g));
  EXPECT_NEAR(g, 1.0f + std::pow(150.0 / 201.0, 201.0), 1e-6);
}

// A gain step reaches the audio spread at 0.75 % per sample both ways.
TEST(BandCouplingTest, LinkedGainsAreSlopeLimited) {
  constexpr int kN = 400;
  std::vector<float> gains(kN, 1.0f), audio(kN, 1.0f);
  for (int i = 100; i < 200; ++i) gains[i] = 0.5f;
  apply_linked_gains(gains.data(), audio.data(), kN, 2.0f);
  EXPECT_FLOAT_EQ(audio[150], 1.0f);  // 0.5 x output gain 2
  EXPECT_FLOAT_EQ(audio[0], 2.0f);
  EXPECT_FLOAT_EQ(audio[kN - 1], 2.0f);
  for (int i = 1; i < kN; ++i) {
    EXPECT_LE(audio[i] / audio[i - 1], 1.0075f * (1.0f + 1e-6f)) << i;
    EXPECT_GE(audio[i] / audio[i - 1], 1.0f / 1.0075f * (1.0f - 1e-6f)) << i;
  }
  // The fall starts ahead of the step: by 1.0075^-k before it.
  EXPECT_FLOAT_EQ(gains[99], 0.5f * 1.0075f);
  EXPECT_LT(audio[99], 2.0f);
}

}  // namespace
}  // namespace kalvora
