#include "dsp/clipper/bin_magnitude_clip.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

constexpr int kBinClipSize = 1024;

std::vector<float> spectrum_with_magnitudes(const std::vector<float>& m) {
  std::vector<float> s(kBinClipSize + 2, 0.0f);
  for (int k = 0; k <= kBinClipSize / 2; ++k) {
    // A 3-4-5 phase keeps the check of the kept phase exact.
    s[2 * k] = 0.6f * m[k];
    s[2 * k + 1] = (k == 0 || k == kBinClipSize / 2) ? 0.0f : 0.8f * m[k];
  }
  return s;
}

float bin_magnitude(const std::vector<float>& s, int k) { return std::hypot(s[2 * k], s[2 * k + 1]); }

TEST(BinMagnitudeClip, EveryBinEndsUnderItsLimitWithItsPhase) {
  std::vector<float> m(kBinClipSize / 2 + 1), limits(kBinClipSize + 2);
  for (int k = 0; k <= kBinClipSize / 2; ++k) {
    m[k] = static_cast<float>(100 + (k * 37) % 200);
    limits[2 * k] = limits[2 * k + 1] = static_cast<float>(150 + (k * 11) % 100);
  }
  auto s = spectrum_with_magnitudes(m);
  BinMagnitudeClipper clipper;
  clipper.clip(s.data(), limits.data(), nullptr, nullptr, kBinClipSize, 0.8f, false, BinClipGeometry{});
  for (int k = 1; k < kBinClipSize / 2; ++k) {
    const float bound = 0.8f * limits[2 * k];
    EXPECT_NEAR(bin_magnitude(s, k), std::min(m[k], bound), 1e-3f) << k;
    EXPECT_NEAR(s[2 * k] / s[2 * k + 1], 0.75f, 1e-5f) << k;
  }
  // Real bins (DC, Nyquist) are clipped against their own limit too.
  EXPECT_NEAR(std::fabs(s[kBinClipSize]), std::min(0.6f * m[kBinClipSize / 2], 0.8f * limits[kBinClipSize]), 1e-3f);
}

TEST(BinMagnitudeClip, LimitsEqualToTheMagnitudesLeaveTheSpectrum) {
  std::vector<float> m(kBinClipSize / 2 + 1), limits(kBinClipSize + 2);
  for (int k = 0; k <= kBinClipSize / 2; ++k) m[k] = static_cast<float>(1 + k % 9);
  auto s = spectrum_with_magnitudes(m);
  for (int k = 0; k <= kBinClipSize / 2; ++k) limits[2 * k] = limits[2 * k + 1] = bin_magnitude(s, k);
  const auto before = s;
  BinMagnitudeClipper clipper;
  clipper.clip(s.data(), limits.data(), nullptr, nullptr, kBinClipSize, 1.0f, false, BinClipGeometry{});
  for (int i = 0; i < kBinClipSize + 2; ++i) EXPECT_NEAR(s[i], before[i], 1e-6f * std::fabs(before[i])) << i;
}

TEST(BinMagnitudeClip, KeepDcAndSilentBins) {
  std::vector<float> s(kBinClipSize + 2, 0.0f), limits(kBinClipSize + 2, 1.0f);
  s[0] = 5000.0f;
  s[kBinClipSize] = -5000.0f;
  BinMagnitudeClipper clipper;
  clipper.clip(s.data(), limits.data(), nullptr, nullptr, kBinClipSize, 1.0f, true, BinClipGeometry{});
  EXPECT_EQ(s[0], 5000.0f);
  EXPECT_FLOAT_EQ(s[kBinClipSize], -1.0f);
  for (int i = 2; i < kBinClipSize; ++i) EXPECT_EQ(s[i], 0.0f) << i;  // 0/0 stays 0
}

// Each float takes exactly ceiling / magnitude when its bin is over the
// ceiling and is untouched otherwise, whatever the bin holds: a bin on its
// ceiling, a silent bin under a ceiling of 0, a loud one under 0, and a bin
// whose other half is not a number. The largest size runs past the clip's
// chunk boundaries; every vector width gives these bits, its odd last bin
// left to the plain loop.
TEST(BinMagnitudeClip, GainIsTheExactQuotientOverTheCeilingAndOneElsewhere) {
  struct Bin {
    float re, im, bound;
  };
  const float nan = std::nanf("");
  const Bin kinds[] = {{3.0f, 4.0f, 5.0f},   {3.0f, 4.0f, 4.0f},   {0.0f, 0.0f, 0.0f},  {-0.0f, 0.0f, 0.0f},
                       {30.0f, -40.0f, 0.0f}, {nan, 7.0f, 1.0f},    {1e30f, 1e30f, 1.0f}, {-2.5f, 0.0f, 1e-3f},
                       {1e-20f, 0.0f, 1e-21f}, {0.0f, 0.0f, 1.0f}, {123.0f, 456.0f, 789.0f}};
  for (const int width : test::vector_widths_run_here({128, 256, 512})) {
    for (const int n : {16, 1024, 8192}) {
      limit_vector_width(width);
      std::vector<float> s(n + 2), limits(n + 2);
      for (int k = 0; k <= n / 2; ++k) {
        const Bin& b = kinds[(k * 7) % std::size(kinds)];
        s[2 * k] = b.re;
        s[2 * k + 1] = b.im;
        limits[2 * k] = b.bound;
        limits[2 * k + 1] = 2.0f * b.bound;
      }
      const std::vector<float> before = s;
      BinMagnitudeClipper clipper;
      clipper.clip(s.data(), limits.data(), nullptr, nullptr, n, 0.75f, false, BinClipGeometry{});
      limit_vector_width(512);
      for (int i = 0; i < n + 2; ++i) {
        const int k = i / 2;
        const float m = std::sqrt(before[2 * k] * before[2 * k] + before[2 * k + 1] * before[2 * k + 1]);
        const float ceiling = 0.75f * limits[i];
        const float want = m > ceiling ? before[i] * (ceiling / m) : before[i];
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(s[i])) << width << " " << n << " " << i;
        } else {
          EXPECT_EQ(std::signbit(s[i]), std::signbit(want)) << width << " " << n << " " << i;
          EXPECT_EQ(s[i], want) << width << " " << n << " " << i;
        }
      }
    }
  }
}

// Silent bins, under ceilings of 0 or not, are left alone without a 0 / 0
// or an x / 0: the run's float status would report either as a fault.
TEST(BinMagnitudeClip, SilentBinsRaiseNoInvalidOperationOrDivisionByZero) {
  const int n = 1024;
  for (const int width : test::vector_widths_run_here({128, 256, 512})) {
    limit_vector_width(width);
    std::vector<float> s(n + 2, 0.0f), limits(n + 2);
    for (int i = 0; i < n + 2; ++i) limits[i] = (i / 8) % 2 ? 0.0f : 100.0f;
    for (int i = 0; i < n + 2; i += 64) s[i] = 300.0f;  // a few loud bins among them
    std::feclearexcept(FE_ALL_EXCEPT);
    BinMagnitudeClipper clipper;
    clipper.clip(s.data(), limits.data(), nullptr, nullptr, n, 1.0f, false, BinClipGeometry{});
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO), 0) << width;
    for (int i = 0; i < n + 2; ++i) {
      const float want = i % 64 ? 0.0f : (limits[i] > 0.0f ? 100.0f : 0.0f);
      EXPECT_EQ(s[i], want) << width << " " << i;
    }
  }
  limit_vector_width(512);
}

// Neighbourhood step, N = 1024 at 44.1 kHz: K = 5, H = 2; band bins
// b150 = 5 (trunc 3.48, raised to K), b350 = 8, b3500 = 81, b4500 = 104.
TEST(BinMagnitudeClip, NeighbourhoodStepPullsDownALoneBinAboveItsFlaggedNeighbours) {
  const float fs = 44100.0f;
  std::vector<float> m(kBinClipSize / 2 + 1, 10.0f), limits(kBinClipSize + 2, 1e9f), second(kBinClipSize / 2 + 1, 100.0f);
  m[40] = 300.0f;
  // The loud bin and the three bins either side of it are no tone's: a
  // flagged bin's own bins are never pulled.
  std::vector<uint8_t> flags(kBinClipSize / 2 + 1, 1);
  for (int k = 37; k <= 43; ++k) flags[k] = 0;
  auto s = spectrum_with_magnitudes(m);
  BinMagnitudeClipper clipper;
  BinClipGeometry geometry{fs, kBinClipSize, 10.0f};
  clipper.clip(s.data(), limits.data(), second.data(), flags.data(), kBinClipSize, 1.0f, false, geometry);
  // The neighbours sit at a tenth of their limit, so ratio 0.1 and a
  // headroom of 90 times the kernel four bins off: the loud bin is brought
  // under its limit, not below the level of its neighbours.
  EXPECT_LT(bin_magnitude(s, 40), 100.0f);
  EXPECT_GT(bin_magnitude(s, 40), 10.0f);
  for (int k = 1; k < kBinClipSize / 2; ++k) {
    if (k == 40) continue;
    EXPECT_NEAR(bin_magnitude(s, k), 10.0f, 1e-4f) << k;
  }

  // Within three bins of a flagged bin the loud bin is left as it is.
  std::vector<uint8_t> near_tone = flags;
  near_tone[42] = 1;
  auto s_near = spectrum_with_magnitudes(m);
  clipper.clip(s_near.data(), limits.data(), second.data(), near_tone.data(), kBinClipSize, 1.0f, false, geometry);
  EXPECT_NEAR(bin_magnitude(s_near, 40), 300.0f, 1e-3f);

  // Outside 150 Hz .. 4.5 kHz nothing moves.
  std::vector<float> m2(kBinClipSize / 2 + 1, 10.0f);
  m2[200] = 300.0f;
  auto s2 = spectrum_with_magnitudes(m2);
  clipper.clip(s2.data(), limits.data(), second.data(), flags.data(), kBinClipSize, 1.0f, false, geometry);
  EXPECT_NEAR(bin_magnitude(s2, 200), 300.0f, 1e-3f);
}

TEST(BinMagnitudeClip, NeighbourhoodStepIsOffWithoutFlagsOrWidth) {
  std::vector<float> m(kBinClipSize / 2 + 1, 10.0f), limits(kBinClipSize + 2, 1e9f), second(kBinClipSize / 2 + 1, 100.0f);
  m[40] = 300.0f;
  const auto before = spectrum_with_magnitudes(m);
  BinMagnitudeClipper clipper;
  std::vector<uint8_t> none(kBinClipSize / 2 + 1, 0);
  std::vector<uint8_t> all(kBinClipSize / 2 + 1, 1);
  struct Case {
    const uint8_t* flags;
    float width;
  };
  for (const Case c : {Case{none.data(), 10.0f}, Case{all.data(), 0.0f}, Case{all.data(), std::nanf("")}}) {
    auto s = before;
    clipper.clip(s.data(), limits.data(), second.data(), c.flags, kBinClipSize, 1.0f, false,
                 BinClipGeometry{44100.0f, kBinClipSize, c.width});
    for (int i = 0; i < kBinClipSize + 2; ++i) EXPECT_EQ(s[i], before[i]) << i;
  }
}

// The neighbourhood targets of segments one bin long (K up to 3) run eight
// segments a vector; every width must give the plain loop's spectrum bit for
// bit, for every kernel width, with limits of 0, infinite and NaN, silent
// bins and flags scattered among the neighbours. Wider kernels (H > 1) keep
// the plain loop and must agree too.
TEST(BinMagnitudeClip, NeighbourhoodStepGivesThePlainLoopsBitsAtEveryWidth) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const int n : {1024, 4096}) {
    std::vector<float> spectrum(n + 2), second(n / 2 + 1);
    std::vector<uint8_t> flags(n / 2 + 1);
    uint32_t state = static_cast<uint32_t>(n);
    const auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return state >> 8;
    };
    for (int i = 0; i < n + 2; ++i) spectrum[i] = static_cast<float>(next() % 20000u) - 10000.0f;
    for (int k = 0; k <= n / 2; ++k) {
      second[k] = static_cast<float>(500u + 1000u * (next() % 4u));  // ties of the largest limit
      flags[k] = next() % 8u == 0u;  // sparse, as tones are, so that bins between them are pulled
    }
    for (int k = 30; k < 60; ++k) spectrum[2 * k] = spectrum[2 * k + 1] = 0.0f;
    for (int k = 7; k <= n / 2; k += 53) second[k] = 0.0f;
    for (int k = 11; k <= n / 2; k += 71) second[k] = inf;
    for (int k = 13; k <= n / 2; k += 89) second[k] = nan;
    const std::vector<float> limits(n + 2, 1e9f);
    for (const float smooth : {1.0f, 2.0f, 3.0f, 5.0f, 9.0f}) {
      const BinClipGeometry geometry{44100.0f, n, smooth};
      limit_vector_width(128);
      std::vector<float> plain = spectrum;
      BinMagnitudeClipper().clip(plain.data(), limits.data(), second.data(), flags.data(), n, 1.0f, false, geometry);
      ASSERT_NE(std::memcmp(plain.data(), spectrum.data(), sizeof(float) * (n + 2)), 0) << n << " " << smooth;
      for (const int width : test::vector_widths_run_here({256, 512})) {
        limit_vector_width(width);
        std::vector<float> wide = spectrum;
        BinMagnitudeClipper().clip(wide.data(), limits.data(), second.data(), flags.data(), n, 1.0f, false, geometry);
        limit_vector_width(512);
        EXPECT_EQ(std::memcmp(wide.data(), plain.data(), sizeof(float) * (n + 2)), 0)
            << n << " " << smooth << " " << width;
      }
    }
  }
}

}  // namespace
}  // namespace kalvora
