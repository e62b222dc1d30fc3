#include "platform/fft_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/vector_width.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include "support/vector_widths.h"
#endif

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
  for (const int width : test::vector_widths_run_here({512, 256})) {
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
  for (const int width : test::vector_widths_run_here({512, 256, 128})) {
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
  for (const int width : test::vector_widths_run_here({512, 256, 128})) {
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

// A bin change that reads its table: each float times its table float, then
// the real part less the imaginary one, the same steps at every width.
struct TableMix {
  void operator()(float& re, float& im, float t_re, float t_im) const {
    re = re * t_re;
    im = im * t_im;
    re = re - im;
  }
#if defined(__SSE2__)
  void operator()(__m128& re, __m128& im, __m128 t_re, __m128 t_im) const {
    re = _mm_mul_ps(re, t_re);
    im = _mm_mul_ps(im, t_im);
    re = _mm_sub_ps(re, im);
  }
#endif
#if defined(__x86_64__) || defined(__i386__)
  [[gnu::target("avx")]] void operator()(__m256& re, __m256& im, __m256 t_re, __m256 t_im) const {
    re = _mm256_mul_ps(re, t_re);
    im = _mm256_mul_ps(im, t_im);
    re = _mm256_sub_ps(re, im);
  }
  [[gnu::target("avx512f")]] void operator()(__m512& re, __m512& im, __m512 t_re, __m512 t_im) const {
    re = _mm512_mul_ps(re, t_re);
    im = _mm512_mul_ps(im, t_im);
    re = _mm512_sub_ps(re, im);
  }
#endif
};

// The fused pass ends in one masked step of the widest kernel over the pairs
// its full steps leave. Lengths that are multiples of four but not powers of
// two leave every count from 1 to 15 at the sixteen-bin width and 1 to 7 at
// the eight-bin one; each width must give the plain kernels' bits, into
// another array and in place, and leave the floats past N untouched.
TEST(FftSplitTest, FusedPassLastPairsGiveThePlainKernelsBits) {
  for (int quarter = 2; quarter <= 48; ++quarter) {
    const int n = 4 * quarter;
    SCOPED_TRACE(n);
    const SplitTwiddles twiddles(n);
    const std::vector<float> source = test_words(n, static_cast<uint32_t>(n));
    std::vector<float> table = test_words(n + 2, static_cast<uint32_t>(n) + 7u);
    for (float& t : table) t *= 1.0f / 32768.0f;
    const float scale = 1.0f / static_cast<float>(n);
    limit_vector_width(128);
    std::vector<float> plain(n + 8, 5.0f);
    twiddles.split_change_join(source.data(), plain.data(), scale, TableMix{}, table.data());
    for (const int width : test::vector_widths_run_here({512, 256})) {
      SCOPED_TRACE(width);
      limit_vector_width(width);
      std::vector<float> apart(n + 8, 5.0f), in_place(n + 8, 5.0f);
      std::copy(source.begin(), source.end(), in_place.begin());
      twiddles.split_change_join(source.data(), apart.data(), scale, TableMix{}, table.data());
      twiddles.split_change_join(in_place.data(), in_place.data(), scale, TableMix{}, table.data());
      limit_vector_width(512);
      EXPECT_EQ(std::memcmp(apart.data(), plain.data(), (n + 8) * sizeof(float)), 0) << "into another array";
      EXPECT_EQ(std::memcmp(in_place.data(), plain.data(), n * sizeof(float)), 0) << "in place";
      for (int i = n; i < n + 8; ++i) EXPECT_EQ(in_place[i], 5.0f) << i;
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
