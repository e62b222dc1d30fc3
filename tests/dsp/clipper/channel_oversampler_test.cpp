#include "dsp/clipper/channel_oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "platform/fft.h"
#include "platform/vector_width.h"
#include "stage/stage_workspace.h"
#include "support/spectral_interpolation.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

// Noise near full scale, so that every bin up to the Nyquist one carries something.
std::vector<float> loud_noise(int n, uint32_t seed) {
  std::vector<float> x(n);
  for (float& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / 16777216.0f * 60000.0f - 30000.0f;
  }
  return x;
}

// Bins 0 .. n/2 of the long block y (m samples), summed directly in double.
std::vector<std::complex<double>> long_spectrum(const std::vector<double>& y, int n) {
  const int m = static_cast<int>(y.size());
  std::vector<std::complex<double>> bins(n / 2 + 1);
  for (int k = 0; k <= n / 2; ++k) {
    std::complex<double> sum = 0.0;
    for (int j = 0; j < m; ++j) sum += y[j] * std::polar(1.0, -2.0 * M_PI * ((static_cast<long>(k) * j) % m) / m);
    bins[k] = sum;
  }
  return bins;
}

class ChannelOversamplerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_fft_tables(); }
  void TearDown() override { limit_vector_width(512); }

  float* buffer(int floats) {
    blocks_.emplace_back(alloc_filled_floats(floats, -1.0f));
    return blocks_.back().get();
  }

  std::vector<AlignedFloats> blocks_;
};

TEST_F(ChannelOversamplerTest, RaisesByZeroPaddingAndKeepsThePhasesApart) {
  for (const int factor : {2, 4}) {
    const int order = 8;
    const int n = 1 << order;
    const std::vector<float> x = loud_noise(n, 11);
    const std::vector<double> expected = test::zero_padded_interpolation(x, factor);
    float* b = buffer(factor * n + 8);
    std::copy(x.begin(), x.end(), b);
    ChannelOversampler oversampler;
    ASSERT_TRUE(oversampler.upsample(b, factor, order));
    for (int p = 0; p < factor; ++p) {
      for (int j = 0; j < n; ++j) {
        ASSERT_NEAR(b[p * n + j], expected[factor * j + p], 0.05) << factor << " phase " << p << " sample " << j;
      }
    }
    for (int i = factor * n; i < factor * n + 8; ++i) EXPECT_EQ(b[i], 0.0f) << i;
  }
}

// Each later phase of the raise is the inverse transform of the block's
// spectrum turned bin by bin; the raise turns the bins inside the inverse's
// join pass. At every vector width and at orders with and without the split
// transform, its phases keep the bits of the turned spectrum stored and
// transformed back in place.
TEST_F(ChannelOversamplerTest, RaisedPhasesKeepTheBitsOfTheTurnedSpectrumTransformedBack) {
  for (const int order : {3, 4, 5, 7, 12}) {
    const int n = 1 << order;
    std::vector<float> x = loud_noise(n, 17 + order);
    x[1] = -0.0f;
    x[n / 2] = 1e-3f;
    float* s = buffer(n + 2);
    fft_forward(x.data(), s, fft_spec(order), nullptr);
    for (const int factor : {2, 4}) {
      const float scale = 1.0f / static_cast<float>(factor);
      for (int p = 1; p < factor; ++p) {
        // e^(2 pi i k p / (factor N)), as the oversampler's tables hold it.
        float* expected = buffer(n + 2);
        for (int k = 0; k <= n / 2; ++k) {
          const double a = 6.283185307179586476925286766559 * static_cast<double>(k * p * (4 / factor)) /
                           (4.0 * static_cast<double>(n));
          const float tr = static_cast<float>(std::cos(a));
          const float ti = static_cast<float>(std::sin(a));
          const float re = s[2 * k] * tr - s[2 * k + 1] * ti;
          const float im = s[2 * k] * ti + s[2 * k + 1] * tr;
          expected[2 * k] = k < n / 2 ? re * scale : re * (2.0f * scale);
          expected[2 * k + 1] = k < n / 2 ? im * scale : 0.0f;
        }
        fft_inverse_in_place(expected, fft_spec(order), nullptr);
        for (const int width : test::vector_widths_run_here({128, 256, 512})) {
          limit_vector_width(width);
          ChannelOversampler oversampler;
          const float* raised = oversampler.raise(x.data(), factor, order);
          ASSERT_NE(raised, nullptr);
          EXPECT_EQ(0, std::memcmp(raised + p * n, expected, sizeof(float) * n))
              << order << " " << factor << " phase " << p << " width " << width;
        }
        limit_vector_width(512);
      }
    }
  }
}

// A phase with many changes is lowered through its transform, turned back
// into the sum of what the clip removed (started without clearing it, the
// last phase taken from the block's spectrum in the same pass). At every
// vector width the lowered spectrum keeps the bits of the phases'
// transforms turned back and summed in phase order from zero, then taken
// from the block's spectrum.
TEST_F(ChannelOversamplerTest, TransformedPhasesKeepTheBitsOfTheirStoredTransformsSummed) {
  const int order = 9;
  const int n = 1 << order;
  const std::vector<float> x = loud_noise(n, 29);
  float* spectrum = buffer(n + 2);
  fft_forward(x.data(), spectrum, fft_spec(order), nullptr);
  for (const int factor : {2, 4}) {
    ChannelOversampler reference;
    const float* raised = reference.raise(x.data(), factor, order);
    ASSERT_NE(raised, nullptr);
    std::vector<float> clipped(raised, raised + factor * n);
    for (int p = 0; p < factor; ++p) {
      if (p == 1 && factor == 4) continue;  // one phase left alone
      for (int j = p; j < n; j += 2) clipped[p * n + j] *= 0.75f;
    }
    std::vector<float> sum(n + 2, 0.0f);
    float* d = buffer(n + 2);
    for (int p = 0; p < factor; ++p) {
      for (int j = 0; j < n; ++j) d[j] = raised[p * n + j] - clipped[p * n + j];
      fft_forward_in_place(d, fft_spec(order), nullptr);
      for (int k = 0; k <= n / 2; ++k) {
        float re = d[2 * k];
        float im = d[2 * k + 1];
        if (p > 0) {
          const double a = 6.283185307179586476925286766559 * static_cast<double>(k * p * (4 / factor)) /
                           (4.0 * static_cast<double>(n));
          const float tr = static_cast<float>(std::cos(a));
          const float ti = static_cast<float>(std::sin(a));
          const float back_re = im * ti + re * tr;
          const float back_im = im * tr - re * ti;
          re = back_re;
          im = back_im;
        }
        sum[2 * k] += re;
        sum[2 * k + 1] += im;
      }
    }
    std::vector<float> expected(n + 2);
    for (int i = 0; i < n + 2; ++i) expected[i] = spectrum[i] - sum[i];
    for (const int width : test::vector_widths_run_here({128, 256, 512})) {
      limit_vector_width(width);
      ChannelOversampler oversampler;
      float* b = buffer(factor * n + 8);
      std::copy(x.begin(), x.end(), b);
      ASSERT_TRUE(oversampler.upsample(b, factor, order));
      std::copy(clipped.begin(), clipped.end(), b);
      oversampler.downsample(b, true);
      EXPECT_EQ(0, std::memcmp(b, expected.data(), sizeof(float) * (n + 2))) << factor << " width " << width;
    }
    limit_vector_width(512);
  }
}

struct ClipCase {
  const char* name;
  int factor;
  int phase;       // the phase clipped, or -1 for all of them
  float ceiling;   // share of the clipped phases' peak the clip keeps
  bool spectrum_only;
};

class ChannelOversamplerClipTest : public ChannelOversamplerTest, public ::testing::WithParamInterface<ClipCase> {};

// A clip of the raised block, then the lowered block against the spectrum of
// the clipped long block summed directly: the changes go through the direct
// sums (a few samples), a phase transform (many in one phase) or every
// phase's transform (a deep clip).
TEST_P(ChannelOversamplerClipTest, LowersToTheSpectrumOfTheClippedBlock) {
  const ClipCase c = GetParam();
  const int order = 8;
  const int n = 1 << order;
  const int f = c.factor;
  const std::vector<float> x = loud_noise(n, 5);
  float* b = buffer(f * n + 8);
  std::copy(x.begin(), x.end(), b);
  ChannelOversampler oversampler;
  ASSERT_TRUE(oversampler.upsample(b, f, order));
  float peak = 0.0f;
  for (int p = 0; p < f; ++p) {
    if (c.phase >= 0 && c.phase != p) continue;
    for (int j = 0; j < n; ++j) peak = std::max(peak, std::fabs(b[p * n + j]));
  }
  const float level = c.ceiling * peak;
  std::vector<double> clipped(f * n);
  int changed = 0;
  for (int p = 0; p < f; ++p) {
    for (int j = 0; j < n; ++j) {
      float& s = b[p * n + j];
      if (c.phase < 0 || c.phase == p) {
        const float y = std::clamp(s, -level, level);
        changed += y != s;
        s = y;
      }
      clipped[f * j + p] = s;
    }
  }
  ASSERT_GT(changed, 0);
  oversampler.downsample(b, c.spectrum_only);

  const std::vector<std::complex<double>> expected = long_spectrum(clipped, n);
  double largest = 0.0;
  for (const auto& v : expected) largest = std::max(largest, std::abs(v));
  if (c.spectrum_only) {
    for (int k = 0; k <= n / 2; ++k) {
      ASSERT_NEAR(b[2 * k], expected[k].real(), 2e-6 * largest) << c.name << " bin " << k;
      ASSERT_NEAR(b[2 * k + 1], expected[k].imag(), 2e-6 * largest) << c.name << " bin " << k;
    }
    return;
  }
  // Back at the block rate: the inverse of those bins, the Nyquist bin's
  // real part once.
  for (int j = 0; j < n; ++j) {
    double v = expected[0].real() + expected[n / 2].real() * ((j & 1) ? -1.0 : 1.0);
    for (int k = 1; k < n / 2; ++k) v += 2.0 * (expected[k] * std::polar(1.0, 2.0 * M_PI * k * j / n)).real();
    ASSERT_NEAR(b[j], v / n, 2e-6 * largest / n * 4.0) << c.name << " sample " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChannelOversamplerClipTest,
    ::testing::Values(ClipCase{"few_2x", 2, 1, 0.97f, true}, ClipCase{"few_4x", 4, 2, 0.97f, true},
                      ClipCase{"one_phase_4x", 4, 3, 0.6f, true}, ClipCase{"deep_2x", 2, -1, 0.5f, true},
                      ClipCase{"deep_4x", 4, -1, 0.5f, true}, ClipCase{"few_4x_samples", 4, 0, 0.97f, false},
                      ClipCase{"deep_4x_samples", 4, -1, 0.5f, false}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

// A clip that leaves the raised block alone lowers to the block's own spectrum.
TEST_F(ChannelOversamplerTest, AnUntouchedBlockLowersToItsOwnSpectrum) {
  const int order = 6;
  const int n = 1 << order;
  const std::vector<float> x = loud_noise(n, 3);
  float* b = buffer(4 * n + 8);
  float* s = buffer(n + 2);
  std::copy(x.begin(), x.end(), b);
  fft_forward(b, s, fft_spec(order), nullptr);
  ChannelOversampler oversampler;
  ASSERT_TRUE(oversampler.upsample(b, 4, order));
  oversampler.downsample(b, true);
  for (int i = 0; i < n + 2; ++i) EXPECT_EQ(b[i], s[i]) << i;
}

// The changes of each phase reach the lowered block through the direct sums
// (a few), the phase's transform (many) or not at all; whichever phase is
// transformed first or last, with or without direct sums beside them, every
// vector width gives the same bits, as a spectrum and as samples.
TEST_F(ChannelOversamplerTest, GivesTheSameBitsAtEveryVectorWidth) {
  const int order = 10;
  const int n = 1 << order;
  const std::vector<float> x = loud_noise(n, 9);
  // Per phase: 0 untouched, else every how many samples one is scaled.
  struct ChangeCase {
    const char* name;
    int every[4];
  };
  const ChangeCase cases[] = {{"few_and_many", {5, 97, 3, 0}}, {"first_transformed_alone", {4, 0, 0, 0}},
                              {"last_transformed_alone", {0, 0, 0, 7}}, {"all_transformed", {2, 3, 5, 7}},
                              {"direct_only", {0, 200, 0, 300}}, {"direct_then_last", {400, 0, 0, 2}}};
  for (const ChangeCase& c : cases) {
    for (const bool spectrum_only : {true, false}) {
      std::vector<std::vector<float>> results;
      for (const int width : test::vector_widths_run_here({512, 256, 128})) {
        limit_vector_width(width);
        float* b = buffer(4 * n + 8);
        std::copy(x.begin(), x.end(), b);
        ChannelOversampler oversampler;
        ASSERT_TRUE(oversampler.upsample(b, 4, order));
        for (int p = 0; p < 4; ++p) {
          if (c.every[p] == 0) continue;
          for (int j = 0; j < n; j += c.every[p]) b[p * n + j] *= 0.7f + 0.05f * static_cast<float>(p);
        }
        oversampler.downsample(b, spectrum_only);
        results.emplace_back(b, b + (spectrum_only ? n + 2 : n));
      }
      for (size_t r = 1; r < results.size(); ++r) {
        EXPECT_EQ(0, std::memcmp(results[0].data(), results[r].data(), sizeof(float) * results[0].size()))
            << c.name << " " << spectrum_only << " " << r;
      }
    }
  }
}

// The raise that a clip reads from, clipped into a buffer of the caller's,
// lowers to the bits of the raise into that buffer clipped in place, at
// every vector width, through the direct sums and the phase transforms.
TEST_F(ChannelOversamplerTest, RaisingForAClipIntoAnotherBufferGivesTheBitsOfTheRaiseInPlace) {
  const int order = 9;
  const int n = 1 << order;
  const std::vector<float> x = loud_noise(n, 21);
  const auto clip = [&](const float* in, float* out, int f) {
    for (int j = 0; j < f * n; ++j) {
      const bool few = j < n && j % 151 == 0;
      const bool many = j / n == f - 1 && j % 3 == 0;
      out[j] = few ? 0.9f * in[j] : many ? std::clamp(in[j], -9000.0f, 9000.0f) : in[j];
    }
  };
  for (const int factor : {2, 4}) {
    for (const int width : test::vector_widths_run_here({512, 256, 128})) {
      limit_vector_width(width);
      float* in_place = buffer(factor * n + 8);
      std::copy(x.begin(), x.end(), in_place);
      ChannelOversampler first;
      ASSERT_TRUE(first.upsample(in_place, factor, order));
      for (int i = factor * n; i < factor * n + 8; ++i) EXPECT_EQ(in_place[i], 0.0f) << i;
      clip(in_place, in_place, factor);
      first.downsample(in_place, true);

      float* out = buffer(factor * n);
      ChannelOversampler second;
      const float* raised = second.raise(x.data(), factor, order);
      ASSERT_NE(raised, nullptr);
      clip(raised, out, factor);
      second.downsample(out, true);
      EXPECT_EQ(0, std::memcmp(in_place, out, sizeof(float) * (n + 2))) << factor << " " << width;

      // Told which stretches the clip touched, the lowering looks nowhere else
      // and comes to the same bits.
      std::vector<uint64_t> touched(factor, 0);
      raised = second.raise(x.data(), factor, order);
      clip(raised, out, factor);
      for (int j = 0; j < factor * n; ++j) {
        if (!(out[j] == raised[j])) touched[j / n] |= uint64_t{1} << (j % n / ChannelOversampler::kStretchSamples);
      }
      ASSERT_NE(touched[0], ~uint64_t{0});
      second.downsample(out, true, touched.data());
      EXPECT_EQ(0, std::memcmp(in_place, out, sizeof(float) * (n + 2))) << factor << " " << width;
    }
  }
}

TEST_F(ChannelOversamplerTest, RefusesFactorsAndOrdersItHasNoRoomFor) {
  float* b = buffer(64);
  std::fill(b, b + 64, 1.0f);
  ChannelOversampler oversampler;
  EXPECT_FALSE(oversampler.upsample(b, 3, 4));
  EXPECT_FALSE(oversampler.upsample(b, 4, ChannelOversampler::kMaxOrder + 1));
  EXPECT_FALSE(oversampler.upsample(b, 2, 1));
  EXPECT_EQ(oversampler.raise(b, 4, 1), nullptr);
  // Without a raise before it the lowering leaves the buffer alone.
  oversampler.downsample(b, false);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(b[i], 1.0f) << i;
}

}  // namespace
}  // namespace kalvora
