#include "platform/fft_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/vector_width.h"

namespace kalvora {
namespace {

std::vector<float> test_words(int count, uint32_t seed) {
  std::vector<float> x(count);
  uint32_t state = seed;
  for (float& v : x) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>((state >> 8) & 0xffff) - 32768.0f;
  }
  return x;
}

struct Results {
  std::vector<float> split, split_apart, joined, joined_in_place;
};

Results run_both(int n, const std::vector<float>& spectrum) {
  const SplitTwiddles twiddles(n);
  Results r{spectrum, std::vector<float>(n + 2, 0.0f), std::vector<float>(n + 2, 0.0f), spectrum};
  twiddles.split(r.split.data(), r.split.data());
  twiddles.split(spectrum.data(), r.split_apart.data());
  twiddles.join(spectrum.data(), r.joined.data(), 1.0f / static_cast<float>(n));
  twiddles.join(r.joined_in_place.data(), r.joined_in_place.data(), 1.0f / static_cast<float>(n));
  return r;
}

// The sixteen-bin kernel, the eight-bin one, the four-bin one and the plain
// tail each cover part of every length from 128 on; whichever runs, the bits
// are the same. A width the processor lacks runs the next narrower kernels.
TEST(FftSplitTest, WideAndBaselineKernelsGiveTheSameBits) {
  for (const int width : {512, 256}) {
    SCOPED_TRACE(width);
    for (int order = 4; order <= 16; ++order) {
      SCOPED_TRACE(order);
      const int n = 1 << order;
      const std::vector<float> spectrum = test_words(n + 2, static_cast<uint32_t>(order));
      limit_vector_width(width);
      const Results wide = run_both(n, spectrum);
      limit_vector_width(128);
      const Results baseline = run_both(n, spectrum);
      limit_vector_width(512);
      EXPECT_EQ(std::memcmp(wide.split.data(), baseline.split.data(), (n + 2) * sizeof(float)), 0) << "split";
      EXPECT_EQ(std::memcmp(wide.split_apart.data(), wide.split.data(), (n + 2) * sizeof(float)), 0)
          << "split into another array";
      EXPECT_EQ(std::memcmp(wide.joined.data(), baseline.joined.data(), n * sizeof(float)), 0) << "join";
      EXPECT_EQ(std::memcmp(wide.joined_in_place.data(), wide.joined.data(), n * sizeof(float)), 0)
          << "join in place";
    }
  }
}

// A padded join reads only the live bins and gives every width's join of the
// zero-filled spectrum bit for bit, +0 and -0 included, into another array or
// in place, whether the dead bins end pairs of two (counts up to N/4 + 1) or
// only their upper sides (more); live counts outside 1 .. N/2 + 1 are refused.
TEST(FftSplitTest, PaddedJoinGivesTheBitsOfTheClearedSpectrum) {
  for (const int width : {512, 256, 128}) {
    limit_vector_width(width);
    for (int order = 4; order <= 15; ++order) {
      const int n = 1 << order;
      const SplitTwiddles twiddles(n);
      for (const int live : {1, 2, 5, n / 16 + 3, n / 8, n / 4, n / 4 + 1, n / 4 + 2, 3 * n / 8 + 1, n / 2 - 3,
                             std::max(n / 2 - 20, 1), n / 2, n / 2 + 1}) {
        SCOPED_TRACE(testing::Message() << "width " << width << ", order " << order << ", live bins " << live);
        const std::vector<float> rubbish = test_words(n + 2, static_cast<uint32_t>(order * 31 + live));
        std::vector<float> cleared(n + 2, 0.0f);
        std::copy_n(rubbish.begin(), 2 * live, cleared.begin());
        std::vector<float> want(n), apart(n), in_place = rubbish;
        twiddles.join(cleared.data(), want.data(), 0.25f);
        ASSERT_TRUE(twiddles.join_padded(rubbish.data(), apart.data(), 0.25f, live));
        ASSERT_TRUE(twiddles.join_padded(in_place.data(), in_place.data(), 0.25f, live));
        EXPECT_EQ(std::memcmp(apart.data(), want.data(), n * sizeof(float)), 0) << "into another array";
        EXPECT_EQ(std::memcmp(in_place.data(), want.data(), n * sizeof(float)), 0) << "in place";
      }
      std::vector<float> untouched(n + 2, 7.0f);
      const std::vector<float> spectrum = test_words(n + 2, 5);
      EXPECT_FALSE(twiddles.join_padded(spectrum.data(), untouched.data(), 0.25f, 0));
      EXPECT_FALSE(twiddles.join_padded(spectrum.data(), untouched.data(), 0.25f, n / 2 + 2));
      EXPECT_EQ(untouched, std::vector<float>(n + 2, 7.0f));
    }
  }
  limit_vector_width(512);
}

// A split of the low bins gives split's bits in them at every width, into
// another array or in place, for counts below, at and past N/4 + 1 (the last
// bin that is the first of its pair) up to the whole spectrum.
TEST(FftSplitTest, LowBinSplitGivesTheBitsOfTheWholeSplit) {
  for (const int width : {512, 256, 128}) {
    limit_vector_width(width);
    for (int order = 4; order <= 15; ++order) {
      const int n = 1 << order;
      const SplitTwiddles twiddles(n);
      const std::vector<float> spectrum = test_words(n + 2, static_cast<uint32_t>(order * 7 + width));
      std::vector<float> want(n + 2, 0.0f);
      twiddles.split(spectrum.data(), want.data());
      for (const int bins : {1, 2, 3, 7, n / 16 + 5, n / 8 + 1, n / 4 - 1, n / 4, n / 4 + 1, n / 4 + 2, n / 2 + 1}) {
        SCOPED_TRACE(testing::Message() << "width " << width << ", order " << order << ", bins " << bins);
        std::vector<float> apart(n + 2, 7.0f), in_place = spectrum;
        twiddles.split_low(spectrum.data(), apart.data(), bins);
        twiddles.split_low(in_place.data(), in_place.data(), bins);
        const size_t floats = 2 * static_cast<size_t>(bins);
        EXPECT_EQ(std::memcmp(apart.data(), want.data(), floats * sizeof(float)), 0) << "into another array";
        EXPECT_EQ(std::memcmp(in_place.data(), want.data(), floats * sizeof(float)), 0) << "in place";
      }
    }
  }
  limit_vector_width(512);
}

// Join undoes split: the two passes are each other's inverse up to the 2/N
// that the half-length backward transform makes up.
TEST(FftSplitTest, JoinUndoesSplit) {
  for (int order : {4, 5, 6, 10, 13}) {
    SCOPED_TRACE(order);
    const int n = 1 << order;
    const SplitTwiddles twiddles(n);
    std::vector<float> z = test_words(n + 2, 11);
    z[n] = z[n + 1] = 0.0f;
    const std::vector<float> original = z;
    twiddles.split(z.data(), z.data());
    twiddles.join(z.data(), z.data(), 0.5f);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(z[i], original[i], 0.05f) << i;
  }
}

}  // namespace
}  // namespace kalvora
