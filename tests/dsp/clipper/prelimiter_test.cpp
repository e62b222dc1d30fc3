#include "dsp/clipper/prelimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/vector_width.h"
#include "stage/window.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

constexpr int kPrelimitLength = 512;
constexpr float kPrelimitRate = 48000.0f;  // 93.75 Hz per bin: b45 = 48, b8 = 10

std::vector<float> flat_spectrum(float magnitude) {
  std::vector<float> s(kPrelimitLength + 2, 0.0f);
  for (int k = 0; k <= kPrelimitLength / 2; ++k) s[2 * k] = magnitude;
  return s;
}

TEST(PrelimitSpectrum, UnclippedReferencesGiveBackTheInput) {
  std::vector<float> x(kPrelimitLength + 2);
  for (int i = 0; i < kPrelimitLength + 2; ++i) x[i] = std::sin(0.37f * i) * 1000.0f;
  x[1] = 0.0f;
  auto full = x, low = x, mid = x;
  const auto before = x;
  prelimit_spectrum(full.data(), low.data(), mid.data(), x.data(), kPrelimitLength, 0.0f,
                    PrelimitShape{0.0f, 0.0f, 0.0f, kPrelimitRate});
  for (int i = 0; i < kPrelimitLength + 2; ++i) EXPECT_FLOAT_EQ(x[i], before[i]) << i;
}

TEST(PrelimitSpectrum, ALoudToneIsPulledToTheClippedReference) {
  // Input: flat 10 with one tone of 1000 at bin 100 (above 4.5 kHz, full band)
  // and one at bin 20 (mid band). References hold the clipped tone at 400.
  auto x = flat_spectrum(10.0f);
  x[200] = 1000.0f;
  x[40] = 1000.0f;
  auto full = flat_spectrum(10.0f);
  full[200] = 400.0f;
  full[40] = 400.0f;
  auto low = full, mid = full;
  // A strict tonality gate still passes: the excess sits in two bins.
  prelimit_spectrum(full.data(), low.data(), mid.data(), x.data(), kPrelimitLength, 0.0f,
                    PrelimitShape{1.0f, 0.5f, 0.0f, kPrelimitRate});
  // Full band: P = 600 (largest excess), S = 1 + 1200: q = clamp((0.4997 - 0.25)/0.25) = 0.9988;
  // ex = 1000 - 400 = 600 = P, so g = q.
  const float q = (600.0f / 1201.0f - 0.25f) / 0.25f;
  EXPECT_NEAR(x[200], (1.0f - q) * 1000.0f + q * 400.0f, 0.05f);
  // Low band (bins 0..47) holds a single excess: q = 1, the tone takes the reference.
  EXPECT_NEAR(x[40], 400.0f, 0.05f);
  EXPECT_NEAR(x[2 * 30], 10.0f, 1e-4f);
  EXPECT_NEAR(x[2 * 150], 10.0f, 1e-4f);
}

TEST(PrelimitSpectrum, SmotheringTouchesOnlyTheTopHalfOfTheExcess) {
  auto x = flat_spectrum(10.0f);
  x[2 * 100] = 1000.0f;  // excess 600 over the reference's strongest bin
  x[2 * 120] = 600.0f;   // excess 200, under half of the largest
  auto full = flat_spectrum(10.0f);
  full[2 * 100] = 400.0f;
  auto low = full, mid = full;
  prelimit_spectrum(full.data(), low.data(), mid.data(), x.data(), kPrelimitLength, 0.0f,
                    PrelimitShape{0.0f, 0.0f, 1.0f, kPrelimitRate});
  EXPECT_NEAR(x[2 * 100], 400.0f, 0.05f);  // g = 600 x 2 / 600 - 1 = 1
  EXPECT_FLOAT_EQ(x[2 * 120], 600.0f);
}

TEST(PrelimitSpectrum, ShortFramesHaveNoMidBand) {
  // h = 32 < 64: bins below 4.5 kHz all come from the low reference.
  const int length = 64;
  std::vector<float> x(length + 2, 5.0f), full(length + 2, 1.0f), low(length + 2, 2.0f), mid(length + 2, 3.0f);
  prelimit_spectrum(full.data(), low.data(), mid.data(), x.data(), length, 1e9f,
                    PrelimitShape{0.0f, 0.0f, 0.0f, 8000.0f});
  // b45 = trunc(64 x 4500 / 8000) = 36, capped at 32: everything is the low band,
  // and the floor keeps every bin unchanged (g = 0): the input comes back.
  for (float v : x) EXPECT_FLOAT_EQ(v, 5.0f);
}

// The magnitudes and both loops of each band's blend run eight bins a
// vector where AVX is there. With spectra whose bins stick out of the
// references here and there and a zero bin, at frame lengths whose bands
// start and end inside a vector, and with and without a tonality gate and
// smothering, every width leaves the baseline bits in the result and in the
// blended references. (A not-a-number bin would make its whole band so.)
TEST(PrelimitSpectrum, EveryVectorWidthGivesTheBaselineBits) {
  struct WidthCase {
    int length;
    PrelimitShape shape;
  };
  const WidthCase cases[] = {{16, {0.0f, 0.0f, 0.0f, 44100.0f}},
                             {256, {1.0f, 0.3f, 0.5f, 44100.0f}},
                             {512, {0.5f, 0.1f, 0.0f, kPrelimitRate}},
                             {4096, {0.0f, 0.0f, 1.0f, 44100.0f}}};
  for (const WidthCase& c : cases) {
    const int floats = c.length + 2;
    uint32_t seed = 7u + static_cast<uint32_t>(c.length);
    const auto noise = [&] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / 16777216.0f * 2000.0f - 1000.0f;
    };
    std::vector<float> x(floats), full(floats), low(floats), mid(floats);
    for (int i = 0; i < floats; ++i) {
      x[i] = noise();
      full[i] = 0.4f * x[i] + 0.1f * noise();
      low[i] = 0.5f * x[i];
      mid[i] = 0.3f * x[i] + 0.2f * noise();
    }
    for (int k = 3; k <= c.length / 2; k += 7) x[2 * k] *= 6.0f;
    full[2 * 5] = 0.0f;
    full[2 * 5 + 1] = -0.0f;
    struct Result {
      std::vector<float> x, full, low, mid;
    };
    const auto run = [&](int width) {
      limit_vector_width(width);
      Result r{x, full, low, mid};
      prelimit_spectrum(r.full.data(), r.low.data(), r.mid.data(), r.x.data(), c.length, 3.0f, c.shape);
      limit_vector_width(512);
      return r;
    };
    const Result baseline = run(128);
    for (const int width : test::vector_widths_run_here({256, 512})) {
      const Result wide = run(width);
      const size_t bytes = sizeof(float) * static_cast<size_t>(floats);
      EXPECT_EQ(std::memcmp(wide.x.data(), baseline.x.data(), bytes), 0) << c.length << " " << width;
      EXPECT_EQ(std::memcmp(wide.full.data(), baseline.full.data(), bytes), 0) << c.length << " " << width;
      EXPECT_EQ(std::memcmp(wide.low.data(), baseline.low.data(), bytes), 0) << c.length << " " << width;
      EXPECT_EQ(std::memcmp(wide.mid.data(), baseline.mid.data(), bytes), 0) << c.length << " " << width;
    }
  }
}

TEST(PrelimitFramed, UnclippedReferencesRebuildTheBlock) {
  const int order = 8;
  const int f = 1 << order;
  const int n = 1024;
  std::vector<float> window(f);
  make_window(window.data(), f, f / 2);
  for (float& w : window) w = std::sqrt(w);
  std::vector<float> input(n), envelope(n, 1.0f), output(n, -1.0f);
  for (int i = 0; i < n; ++i) input[i] = 9000.0f * std::sin(0.05f * i) + 2000.0f * std::sin(0.9f * i);
  std::vector<float> a(f + 2), b(f + 2), c(f + 2), d(f + 2);
  const PrelimitFrameBuffers buffers{a.data(), b.data(), c.data(), d.data()};
  const PrelimitFraming framing{order, n, 1.0f, 1.0f, window.data(), envelope.data(), nullptr};
  prelimit_framed(buffers, framing, input.data(), input.data(), input.data(), input.data(), output.data(),
                  PrelimitShape{0.0f, 0.0f, 0.0f, 44100.0f});
  for (int i = 0; i < n; ++i) EXPECT_NEAR(output[i], input[i], 0.05f) << i;
}

}  // namespace
}  // namespace kalvora
