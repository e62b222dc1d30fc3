#include "fm/composite_modem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/fft.h"
#include "platform/vector_width.h"

namespace kalvora {
namespace {

// A 1024-sample block at 48 kHz: the composite has 4096 samples at 192 kHz,
// 46.875 Hz per bin.
constexpr int kModemOrder = 12;
constexpr int kModemLength = 1 << kModemOrder;
constexpr float kModemRate = 192000.0f;
const CompositeGeometry kModemGeometry{kModemLength, kModemOrder, kModemRate};

// Phases reduced to one period in integers, so that tables stay pure tones.
double modem_phase(int bin, int m) { return 2.0 * M_PI * static_cast<double>((bin * m) % kModemLength) / kModemLength; }
float modem_tone(int bin, int m, float amplitude) { return static_cast<float>(amplitude * std::cos(modem_phase(bin, m))); }

// Independent brick-wall low-pass: every bin from `cut` up removed.
std::vector<float> brick_lowpass(const float* x, int cut) {
  std::vector<float> s(kModemLength + 2);
  const FftSpec* spec = fft_spec(kModemOrder);
  fft_forward(x, s.data(), spec, nullptr);
  for (int k = cut; k <= kModemLength / 2; ++k) s[2 * k] = s[2 * k + 1] = 0.0f;
  fft_inverse_in_place(s.data(), spec, nullptr);
  s.resize(kModemLength);
  return s;
}

class CompositeModemTest : public ::testing::Test {
 protected:
  void fill_tables(int subcarrier_bin, float pilot) {
    const CompositeTables whole = modem.whole_tables();
    const CompositeTables split = modem.split_tables();
    for (int m = 0; m < kModemLength; ++m) {
      for (const CompositeTables& t : {whole, split}) {
        t.subcarrier[m] = subcarrier_bin ? modem_tone(subcarrier_bin, m, 1.0f) : 0.0f;
        t.quadrature[m] = subcarrier_bin ? static_cast<float>(-std::sin(modem_phase(subcarrier_bin, m))) : 0.0f;
        t.added[m] = static_cast<float>(pilot * std::sin(modem_phase(subcarrier_bin / 2, m)));
      }
    }
  }
  CompositeModem modem;
  std::vector<float> left = std::vector<float>(kModemLength);
  std::vector<float> right = std::vector<float>(kModemLength);
};

TEST_F(CompositeModemTest, WithoutSubcarrierBothChannelsComeBackAsTheMonoSum) {
  fill_tables(0, 0.0f);
  for (int m = 0; m < kModemLength; ++m) {
    left[m] = modem_tone(20, m, 3000.0f);
    right[m] = modem_tone(50, m, 1000.0f);
  }
  std::vector<float> u = left, v = right;
  modem.modulate(BlockPart::whole, u.data(), v.data(), kModemGeometry, false, CompositeSideband::both, nullptr,
                 nullptr);
  modem.demodulate(BlockPart::whole, u.data(), v.data(), kModemGeometry, false, 1.0f, false, nullptr, 16000.0f);
  for (int m = 0; m < kModemLength; ++m) {
    EXPECT_FLOAT_EQ(u[m], (left[m] + right[m]) * 0.5f) << m;
    EXPECT_FLOAT_EQ(v[m], (left[m] + right[m]) * 0.5f) << m;
  }
  EXPECT_FALSE(modem.quadrature_marked());
}

TEST_F(CompositeModemTest, StereoRoundTripSeparatesTheChannelsInHalves) {
  // Subcarrier at bin 800 (37.5 kHz), pilot at 18.75 kHz.
  fill_tables(800, 2000.0f);
  for (int m = 0; m < kModemLength; ++m) {
    left[m] = modem_tone(20, m, 3000.0f);
    right[m] = modem_tone(50, m, 1000.0f);
  }
  std::vector<float> u = left, v = right;
  for (BlockPart part : {BlockPart::first_half, BlockPart::second_half}) {
    modem.modulate(part, u.data(), v.data(), kModemGeometry, false, CompositeSideband::both, nullptr, nullptr);
  }
  // The composite peaks near (L + R) + |L - R| + pilot.
  float peak = 0.0f;
  for (float c : u) peak = std::max(peak, std::fabs(c));
  EXPECT_LE(peak, 3000.0f + 1000.0f + 4000.0f + 2000.0f + 1.0f);
  for (BlockPart part : {BlockPart::first_half, BlockPart::second_half}) {
    modem.demodulate(part, u.data(), v.data(), kModemGeometry, false, 1.0f, false, nullptr, 16000.0f);
  }
  // Below 17.5 kHz only the channels themselves remain.
  const auto l = brick_lowpass(u.data(), 373);
  const auto r = brick_lowpass(v.data(), 373);
  for (int m = 0; m < kModemLength; ++m) {
    EXPECT_NEAR(l[m], left[m], 0.05f) << m;
    EXPECT_NEAR(r[m], right[m], 0.05f) << m;
  }
}

TEST_F(CompositeModemTest, HilbertSidebandKeepsTheChannelsAfterDemodulation) {
  fill_tables(800, 0.0f);
  for (int m = 0; m < kModemLength; ++m) {
    left[m] = modem_tone(20, m, 3000.0f);
    right[m] = modem_tone(50, m, 1000.0f);
  }
  std::vector<float> u = left, v = right;
  modem.modulate(BlockPart::whole, u.data(), v.data(), kModemGeometry, false, CompositeSideband::hilbert, nullptr,
                 nullptr);
  // One sideband only: with Q = -sin, D cos(c) + H(D) sin(c) = cos(c - d)
  // for D = cos(d), so L - R sits only below the subcarrier.
  std::vector<float> s(kModemLength + 2);
  fft_forward(u.data(), s.data(), fft_spec(kModemOrder), nullptr);
  const float lower = std::hypot(s[2 * 780], s[2 * 780 + 1]);
  const float upper = std::hypot(s[2 * 820], s[2 * 820 + 1]);
  EXPECT_LT(upper, 1e-3f * lower);
  modem.demodulate(BlockPart::whole, u.data(), v.data(), kModemGeometry, false, 1.0f, false, nullptr, 16000.0f);
  const auto l = brick_lowpass(u.data(), 373);
  const auto r = brick_lowpass(v.data(), 373);
  for (int m = 0; m < kModemLength; m += 7) {
    EXPECT_NEAR(l[m], left[m], 0.1f) << m;
    EXPECT_NEAR(r[m], right[m], 0.1f) << m;
  }
}

TEST_F(CompositeModemTest, QuadratureLowPassRampsAndCuts) {
  // 16 kHz at 192 kHz over 4096 points: trunc(341.3) + 4 = 345 -> cut 344;
  // ramp of 10 bins from 334 with g = 1/11.
  float* x = modem.quadrature_signal();
  const int bins[] = {100, 339, 344, 500};
  for (int m = 0; m < kModemLength; ++m) {
    x[m] = 0.0f;
    for (int b : bins) x[m] += modem_tone(b, m, 1000.0f);
  }
  modem.lowpass_quadrature(BlockPart::whole, kModemGeometry, 16000.0f);
  std::vector<float> expected(kModemLength);
  for (int m = 0; m < kModemLength; ++m) expected[m] = modem_tone(100, m, 1000.0f) + modem_tone(339, m, 5000.0f / 11.0f);
  for (int m = 0; m < kModemLength; ++m) EXPECT_NEAR(x[m], expected[m], 0.02f) << m;
}

TEST_F(CompositeModemTest, AsymmetryWritesTheQuadratureSignalAndLimitsIt) {
  fill_tables(800, 0.0f);
  std::vector<float> u(kModemLength), v(kModemLength, 0.0f), window(kModemLength, 0.0f);
  for (int m = 0; m < kModemLength; ++m) u[m] = modem_tone(30, m, 5000.0f) * modem.whole_tables().quadrature[m];
  const auto composite = u;
  // quadrature_only: u and v untouched, X = low-passed 2 d Q.
  modem.demodulate(BlockPart::whole, u.data(), v.data(), kModemGeometry, true, 1.0f, true, window.data(), 16000.0f);
  EXPECT_TRUE(modem.quadrature_marked());
  EXPECT_EQ(u, composite);
  for (int m = 0; m < kModemLength; ++m) EXPECT_NEAR(modem.quadrature_signal()[m], modem_tone(30, m, 5000.0f), 0.05f) << m;
  // Below level 0.707 the signal is held under level x 11585.237 x window: 0 here.
  modem.demodulate(BlockPart::whole, u.data(), v.data(), kModemGeometry, true, 0.5f, true, window.data(), 16000.0f);
  for (int m = 0; m < kModemLength; ++m) EXPECT_EQ(modem.quadrature_signal()[m], 0.0f) << m;
  modem.clear_block();
  EXPECT_FALSE(modem.quadrature_marked());
}

// The wide loops of the modem take the plain loops' steps lane by lane:
// the composite, both channels and the quadrature signal keep their bits.
TEST_F(CompositeModemTest, WideAndBaselineLoopsGiveTheSameBits) {
  fill_tables(810, 2000.0f);
  for (int m = 0; m < kModemLength; ++m) {
    left[m] = modem_tone(37, m, 9000.0f) + modem_tone(301, m, 1234.5f);
    right[m] = modem_tone(91, m, -7000.0f) + 0.37f * static_cast<float>(m % 13);
  }
  struct Run {
    std::vector<float> u, v, q;
  };
  const auto run = [&](int width, BlockPart part, bool asymmetry) {
    limit_vector_width(width);
    modem.clear_block();
    for (int m = 0; m < kModemLength; ++m) modem.quadrature_signal()[m] = modem_tone(5, m, 300.0f);
    Run r{left, right, {}};
    modem.modulate(part, r.u.data(), r.v.data(), kModemGeometry, asymmetry, CompositeSideband::both, nullptr,
                   nullptr);
    for (float& x : r.u) x *= 0.875f;  // a clip between, so that the channels come back changed
    modem.demodulate(part, r.u.data(), r.v.data(), kModemGeometry, asymmetry, 1.0f, false, nullptr, 15000.0f);
    r.q.assign(modem.quadrature_signal(), modem.quadrature_signal() + kModemLength);
    limit_vector_width(512);
    return r;
  };
  for (const BlockPart part : {BlockPart::whole, BlockPart::first_half, BlockPart::second_half}) {
    for (const bool asymmetry : {false, true}) {
      SCOPED_TRACE(static_cast<int>(part) * 2 + asymmetry);
      const Run wide = run(512, part, asymmetry);
      const Run baseline = run(128, part, asymmetry);
      EXPECT_EQ(std::memcmp(wide.u.data(), baseline.u.data(), kModemLength * sizeof(float)), 0) << "left";
      EXPECT_EQ(std::memcmp(wide.v.data(), baseline.v.data(), kModemLength * sizeof(float)), 0) << "right";
      EXPECT_EQ(std::memcmp(wide.q.data(), baseline.q.data(), kModemLength * sizeof(float)), 0) << "quadrature";
    }
  }
}

TEST_F(CompositeModemTest, BlockOutputCrossFadesWithTheCarry) {
  const int overlap = 1024;
  std::vector<float> head(kModemLength), tail(kModemLength);
  for (int i = 0; i < kModemLength; ++i) {
    head[i] = 0.25f;
    tail[i] = 0.5f;
  }
  // The tone at bin 500 (23.4 kHz) is above the low-pass.
  float* x = modem.quadrature_signal();
  for (int m = 0; m < kModemLength; ++m) x[m] = modem_tone(10, m, 100.0f) + modem_tone(500, m, 100.0f);
  modem.finish_block_output(kModemGeometry, overlap, head.data(), tail.data(), 16000.0f);
  const float* y = modem.block_output();
  for (int i = 0; i < overlap; ++i) EXPECT_NEAR(y[i], 0.25f * modem_tone(10, i, 100.0f), 1e-3f) << i;
  for (int i = overlap; i < kModemLength - overlap; i += 5) EXPECT_NEAR(y[i], modem_tone(10, i, 100.0f), 1e-3f) << i;
  for (int i = kModemLength - overlap; i < kModemLength; ++i) EXPECT_NEAR(y[i], 0.5f * modem_tone(10, i, 100.0f), 1e-3f) << i;

  // The next block adds the previous block's tail, weighted by the head window's tail positions.
  for (int m = 0; m < kModemLength; ++m) x[m] = 0.0f;
  modem.finish_block_output(kModemGeometry, overlap, head.data(), tail.data(), 16000.0f);
  for (int i = 0; i < overlap; ++i) {
    EXPECT_NEAR(y[i], 0.25f * modem_tone(10, kModemLength - overlap + i, 100.0f), 1e-3f) << i;
  }
  // A quadrature signal of zeros gives nothing but that carry.
  for (int i = overlap; i < kModemLength; ++i) EXPECT_EQ(y[i], 0.0f) << i;
}

}  // namespace
}  // namespace kalvora
