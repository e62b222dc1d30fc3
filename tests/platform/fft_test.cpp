/*
 * Checks the FFT layer in two ways: plain transforms against a slow double-precision DFT and by
 * round trips, and the special entry points (padded inverse, low-bin forward, split halves) bit
 * for bit against the plain ones. Spectra are packed as real and imaginary pairs for bins 0 to
 * N/2, so an even N needs N + 2 floats. The power-of-two tests share one set of tables, which the
 * environment builds before the first test and the last test frees and rebuilds.
 */
#include "platform/fft.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "platform/fft_split.h"

namespace kalvora {
namespace {

class FftTablesEnvironment : public ::testing::Environment {
 public:
  // fft_spec gives null while the tables are not built, so this has to run ahead of the tests;
  // gtest does that for a registered environment.
  void SetUp() override { init_fft_tables(); }
};
// Registered during static initialisation, before the tests are run. gtest takes ownership of the
// object; the variable is there only so that the call is made.
const auto* const fft_environment = ::testing::AddGlobalTestEnvironment(new FftTablesEnvironment);

// Deterministic test signal with energy in every bin.
std::vector<float> test_signal(int length, uint32_t seed) {
  std::vector<float> signal(length);
  uint32_t state = seed;
  for (float& v : signal) {
    state = state * 1664525u + 1013904223u;
    // Bits 8 to 23 give 0..65535, mapped to -1 up to just below 1: 0 gives -1, 32768 gives 0.
    v = static_cast<float>((state >> 8) & 0xffff) / 32768.0f - 1.0f;
  }
  return signal;
}

// Reference: direct DFT in double, packed bin k at 2k, 2k + 1.
std::vector<double> naive_packed_dft(const std::vector<float>& x) {
  const int n = static_cast<int>(x.size());
  // Each term's factor depends only on k t mod n: the n of them made once,
  // as their real and imaginary parts.
  std::vector<double> cosines(static_cast<size_t>(n)), sines(static_cast<size_t>(n));
  for (int m = 0; m < n; ++m) {
    const std::complex<double> turn = std::polar(1.0, -2.0 * M_PI * static_cast<double>(m) / n);
    cosines[static_cast<size_t>(m)] = turn.real();
    sines[static_cast<size_t>(m)] = turn.imag();
  }
  // The upper bins of a real input mirror the lower ones, so 0..n/2 suffice: 10 floats for n = 8,
  // 8 floats for n = 7.
  std::vector<double> packed(2 * (n / 2 + 1), 0.0);
  for (int k = 0; k <= n / 2; ++k) {
    double real = 0.0, imag = 0.0;
    for (int t = 0; t < n; ++t) {
      // The product is taken in 64 bits because k t can pass the 32-bit range for lengths above
      // 65536. With n = 8, k = 3 and t = 5 it is 15, and 15 mod 8 picks entry 7.
      const auto m = static_cast<size_t>((static_cast<int64_t>(k) * t) % n);
      real += static_cast<double>(x[t]) * cosines[m];
      imag += static_cast<double>(x[t]) * sines[m];
    }
    packed[2 * k] = real;
    packed[2 * k + 1] = imag;
  }
  return packed;
}

void expect_matches_reference(const std::vector<float>& input, const float* spectrum) {
  const std::vector<double> expected = naive_packed_dft(input);
  // Rounding error grows with the length, so the allowance follows its square root: 0.0256 at 4096
  // samples.
  const double tolerance = 1e-4 * std::sqrt(static_cast<double>(input.size())) * 4.0;
  // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_NEAR(spectrum[i], expected[i], tolerance) << "float " << i << " of length " << input.size();
}

class FftOrderTest : public ::testing::TestWithParam<int> {};

TEST_P(FftOrderTest, ForwardMatchesDirectDftAndInverseRestoresInput) {
  const int order = GetParam();
  const int n = 1 << order;
  const FftSpec* spec = fft_spec(order);
  ASSERT_NE(spec, nullptr);
  const std::vector<float> input = test_signal(n, order);

  // The 99s would show in a float the transform did not write: the imaginary parts of the first
  // and last bins must be stored as exact zeros.
  std::vector<float> spectrum(n + 2, 99.0f);
  fft_forward(input.data(), spectrum.data(), spec, nullptr);
  // The direct DFT takes about n^2 / 2 steps, so above 4096 samples the round trip carries the
  // check.
  if (order <= 12) expect_matches_reference(input, spectrum.data());
  EXPECT_EQ(spectrum[1], 0.0f);
  EXPECT_EQ(spectrum[n + 1], 0.0f);

  std::vector<float> restored(n, 0.0f);
  const std::vector<float> spectrum_copy = spectrum;
  fft_inverse(spectrum.data(), restored.data(), spec, nullptr);
  EXPECT_EQ(spectrum, spectrum_copy) << "out-of-place inverse must keep its source";
  // No scaling is applied here, so the inverse itself must include the factor 1/N.
  for (int i = 0; i < n; ++i) ASSERT_NEAR(restored[i], input[i], 1e-5f * order);

  // In place: N samples in, N + 2 floats out, and back.
  std::vector<float> data(n + 2, 0.0f);
  std::copy(input.begin(), input.end(), data.begin());
  fft_forward_in_place(data.data(), spec, nullptr);
  for (int i = 0; i < n + 2; ++i) ASSERT_NEAR(data[i], spectrum[i], 1e-6f * n) << i;
  fft_inverse_in_place(data.data(), spec, nullptr);
  for (int i = 0; i < n; ++i) ASSERT_NEAR(data[i], input[i], 1e-5f * order);
}

// Range leaves out its end, hence the + 1 to reach kMaxFftOrder.
INSTANTIATE_TEST_SUITE_P(AllOrders, FftOrderTest, ::testing::Range(kMinFftOrder, kMaxFftOrder + 1));

TEST(FftTest, ImpulseAndConstantHaveTheirTextbookSpectra) {
  const int order = 8, n = 1 << order;
  std::vector<float> impulse(n, 0.0f), spectrum(n + 2);
  impulse[0] = 1.0f;
  fft_forward(impulse.data(), spectrum.data(), fft_spec(order), nullptr);
  // A single 1 at time zero gives 1 + 0i in every bin, and the test asks for it without rounding.
  for (int i = 0; i < n + 2; ++i) EXPECT_EQ(spectrum[i], (i % 2 == 0) ? 1.0f : 0.0f) << i;

  std::vector<float> constant(n, 0.25f);
  fft_forward(constant.data(), spectrum.data(), fft_spec(order), nullptr);
  // Bin 0 is the plain sum of the samples, 256 * 0.25 = 64; in the other bins they cancel.
  EXPECT_FLOAT_EQ(spectrum[0], n * 0.25f);
  for (int i = 1; i < n + 2; ++i) EXPECT_NEAR(spectrum[i], 0.0f, 1e-5f) << i;
}

TEST(FftTest, UnalignedBuffersGiveTheSameResult) {
  const int order = 10, n = 1 << order;
  const std::vector<float> input = test_signal(n, 7);
  // Each shifted array has one float more than its data needs, to make room for the offset of one
  // float, four bytes.
  std::vector<float> aligned(n + 2), shifted_in(n + 1), shifted_out(n + 3);
  fft_forward(input.data(), aligned.data(), fft_spec(order), nullptr);
  std::copy(input.begin(), input.end(), shifted_in.begin() + 1);
  fft_forward(shifted_in.data() + 1, shifted_out.data() + 1, fft_spec(order), nullptr);
  for (int i = 0; i < n + 2; ++i) ASSERT_NEAR(shifted_out[i + 1], aligned[i], 1e-6f * n);
}

// Misaligned arrays get their own plans; every operation must still match its
// aligned result.
TEST(FftTest, UnalignedInPlaceAndInverseMatchTheAlignedResults) {
  const int order = 9, n = 1 << order;
  const std::vector<float> input = test_signal(n, 3);
  std::vector<float> spectrum(n + 2), restored(n + 2);
  fft_forward(input.data(), spectrum.data(), fft_spec(order), nullptr);
  fft_inverse(spectrum.data(), restored.data(), fft_spec(order), nullptr);

  std::vector<float> buffer(n + 3);
  float* shifted = buffer.data() + 1;
  std::copy(input.begin(), input.end(), shifted);
  ASSERT_EQ(fft_forward_in_place(shifted, fft_spec(order), nullptr), kFftOk);
  // Plans for aligned and misaligned arrays may round differently, so the results are compared
  // within a tolerance and not bit for bit.
  for (int i = 0; i < n + 2; ++i) ASSERT_NEAR(shifted[i], spectrum[i], 1e-6f * n) << "forward in place " << i;
  ASSERT_EQ(fft_inverse_in_place(shifted, fft_spec(order), nullptr), kFftOk);
  for (int i = 0; i < n; ++i) ASSERT_NEAR(shifted[i], restored[i], 1e-4f) << "inverse in place " << i;

  std::vector<float> spectrum_copy(n + 3), out(n + 3);
  std::copy(spectrum.begin(), spectrum.end(), spectrum_copy.begin() + 1);
  ASSERT_EQ(fft_inverse(spectrum_copy.data() + 1, out.data() + 1, fft_spec(order), nullptr), kFftOk);
  for (int i = 0; i < n; ++i) ASSERT_NEAR(out[i + 1], restored[i], 1e-4f) << "inverse " << i;
}

// A shorter spectrum padded out with zeros, as a rate doubler or quadrupler
// hands it over: the padded inverse reads none of the dead bins (they hold
// rubbish here) and gives the plain inverse's bits on the cleared spectrum,
// from the shortest lengths (plain real plans) to the split ones, where the
// live bins end below, at and just past the quarter of the length.
TEST(FftTest, PaddedInverseGivesTheBitsOfTheClearedSpectrum) {
  for (int order = 2; order <= 15; ++order) {
    const int n = 1 << order;
    for (const int live : {1, 2, n / 8 + 1, n / 4, n / 4 + 1, n / 2 + 1}) {
      if (live < 1 || live > n / 2 + 1) continue;
      SCOPED_TRACE(testing::Message() << "order " << order << ", live bins " << live);
      const std::vector<float> rubbish = test_signal(n + 2, static_cast<uint32_t>(order + live));
      std::vector<float> cleared(n + 2, 0.0f);
      // A bin is two floats, so this copies exactly the live bins and leaves zeros after them,
      // while padded keeps the rubbish there. An inverse that read a dead bin would give different
      // samples.
      std::copy_n(rubbish.begin(), 2 * live, cleared.begin());
      std::vector<float> padded = rubbish;
      ASSERT_EQ(fft_inverse_in_place(cleared.data(), fft_spec(order), nullptr), kFftOk);
      ASSERT_EQ(fft_inverse_padded_in_place(padded.data(), live, fft_spec(order), nullptr), kFftOk);
      // Only the n samples are compared, not the last two floats of the in-place buffer. memcmp
      // also tells +0 from -0, which == would not.
      ASSERT_EQ(std::memcmp(padded.data(), cleared.data(), sizeof(float) * static_cast<size_t>(n)), 0);
    }
  }
}

// A forward read only in its low bins gives the whole forward's bits there,
// into another array and in place (whose plans may differ), with the split
// pass (from order 4) and without.
TEST(FftTest, LowBinForwardGivesTheBitsOfTheWholeForward) {
  for (int order = 1; order <= 15; ++order) {
    const int n = 1 << order;
    const std::vector<float> input = test_signal(n + 2, static_cast<uint32_t>(3 * order));
    std::vector<float> want(n + 2), want_in_place = input;
    ASSERT_EQ(fft_forward(input.data(), want.data(), fft_spec(order), nullptr), kFftOk);
    ASSERT_EQ(fft_forward_in_place(want_in_place.data(), fft_spec(order), nullptr), kFftOk);
    for (const int bins : {1, 3, n / 4 + 1, n / 2 + 1}) {
      SCOPED_TRACE(testing::Message() << "order " << order << ", bins " << bins);
      std::vector<float> apart(n + 2, 7.0f), in_place = input;
      ASSERT_EQ(fft_forward_low_bins(input.data(), apart.data(), bins, fft_spec(order), nullptr), kFftOk);
      ASSERT_EQ(fft_forward_low_bins(in_place.data(), in_place.data(), bins, fft_spec(order), nullptr), kFftOk);
      // At order 1 there are only two bins, so a request for 3 asks for more than exist; the call
      // must still succeed, and the comparison stops at 4 floats.
      const size_t floats = 2 * static_cast<size_t>(std::min(bins, n / 2 + 1));
      EXPECT_EQ(std::memcmp(apart.data(), want.data(), sizeof(float) * floats), 0) << "into another array";
      EXPECT_EQ(std::memcmp(in_place.data(), want_in_place.data(), sizeof(float) * floats), 0) << "in place";
    }
  }
}

// A caller that shapes the spectrum between the halves of a split transform
// relies on them taking the plans of the whole transforms: the unsplit forward
// and split give fft_forward's bits, into another array and in place, and join
// and the joined inverse give fft_inverse's. Lengths without the split refuse.
TEST(FftTest, SplitHalvesGiveTheBitsOfTheWholeTransforms) {
  for (int order = 1; order <= 15; ++order) {
    SCOPED_TRACE(order);
    const int n = 1 << order;
    const FftSpec* spec = fft_spec(order);
    const SplitTwiddles* split = fft_split_of(spec);
    const std::vector<float> input = test_signal(n, static_cast<uint32_t>(order));
    std::vector<float> half(n + 2), spectrum(n + 2), samples(n), joined(n);
    if (order < 4) {
      EXPECT_EQ(split, nullptr);
      EXPECT_EQ(fft_forward_unsplit(input.data(), half.data(), spec), kFftSizeError);
      EXPECT_EQ(fft_forward_unsplit_spoiling(half.data(), samples.data(), spec), kFftSizeError);
      EXPECT_EQ(fft_inverse_joined(half.data(), samples.data(), spec), kFftSizeError);
      continue;
    }
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(split->length(), n);
    ASSERT_EQ(fft_forward(input.data(), spectrum.data(), spec, nullptr), kFftOk);
    ASSERT_EQ(fft_forward_unsplit(input.data(), half.data(), spec), kFftOk);
    split->split(half.data(), half.data());
    EXPECT_EQ(std::memcmp(half.data(), spectrum.data(), sizeof(float) * (n + 2)), 0) << "forward";
    // In place runs a plan of its own, as fft_forward_in_place does.
    std::vector<float> in_place(n + 2), whole_in_place(n + 2);
    std::copy(input.begin(), input.end(), in_place.begin());
    std::copy(input.begin(), input.end(), whole_in_place.begin());
    ASSERT_EQ(fft_forward_in_place(whole_in_place.data(), spec, nullptr), kFftOk);
    ASSERT_EQ(fft_forward_unsplit(in_place.data(), in_place.data(), spec), kFftOk);
    split->split(in_place.data(), in_place.data());
    EXPECT_EQ(std::memcmp(in_place.data(), whole_in_place.data(), sizeof(float) * (n + 2)), 0) << "forward in place";
    // The call may overwrite its source, so it runs on a copy. Its result is held to the bits of
    // the in-place transform, not to those of fft_forward.
    std::vector<float> spoilt = input, moved(n + 2);
    ASSERT_EQ(fft_forward_unsplit_spoiling(spoilt.data(), moved.data(), spec), kFftOk);
    split->split(moved.data(), moved.data());
    EXPECT_EQ(std::memcmp(moved.data(), whole_in_place.data(), sizeof(float) * (n + 2)), 0) << "forward spoiling";

    ASSERT_EQ(fft_inverse(spectrum.data(), samples.data(), spec, nullptr), kFftOk);
    // The factor 1/N goes in here; fft_inverse_joined takes no scale, and its result must equal
    // that of fft_inverse, which is already scaled.
    split->join(spectrum.data(), joined.data(), 1.0f / static_cast<float>(n));
    // joined_copy is taken before the inverse runs, so the in-place run starts from the same data
    // whatever the first call leaves in joined.
    std::vector<float> restored(n), joined_copy = joined;
    ASSERT_EQ(fft_inverse_joined(joined.data(), restored.data(), spec), kFftOk);
    EXPECT_EQ(std::memcmp(restored.data(), samples.data(), sizeof(float) * n), 0) << "inverse";
    ASSERT_EQ(fft_inverse_joined(joined_copy.data(), joined_copy.data(), spec), kFftOk);
    EXPECT_EQ(std::memcmp(joined_copy.data(), samples.data(), sizeof(float) * n), 0) << "inverse in place";
  }
  EXPECT_EQ(fft_split_of(nullptr), nullptr);
  float any[32] = {};
  // A null destination or spec must be answered with an error code. The array holds 32 floats, the
  // length of order 5.
  EXPECT_EQ(fft_forward_unsplit(any, nullptr, fft_spec(5)), kFftNullPointer);
  EXPECT_EQ(fft_inverse_joined(any, any, nullptr), kFftNullPointer);
}

TEST(FftTest, SpecLookupRejectsOrdersOutsideTheTable) {
  // Order 0, a length of one, has no spec, although dft_init_alloc accepts length 1.
  EXPECT_EQ(fft_spec(0), nullptr);
  EXPECT_EQ(fft_spec(17), nullptr);
  EXPECT_EQ(fft_spec(-3), nullptr);
  EXPECT_GT(fft_largest_work_size(), 0);
  EXPECT_EQ(fft_forward(nullptr, nullptr, fft_spec(4), nullptr), kFftNullPointer);
}

class DftLengthTest : public ::testing::TestWithParam<int> {};

TEST_P(DftLengthTest, ForwardMatchesDirectDftAndRoundTrips) {
  const int n = GetParam();
  DftSpec* spec = nullptr;
  ASSERT_EQ(dft_init_alloc(&spec, n), kFftOk);
  int32_t work_size = 0;
  // The size is asked for only to see that it is positive; the transforms below run with a null
  // work buffer.
  ASSERT_EQ(dft_get_buffer_size(spec, &work_size), kFftOk);
  EXPECT_GT(work_size, 0);

  const std::vector<float> input = test_signal(n, n);
  // 7 samples have bins 0..3, so 8 floats; 1000 samples have bins 0..500, so 1002. The one float
  // of 77 after them catches a write past the end.
  const size_t packed = (n % 2 == 0) ? n + 2 : n + 1;
  std::vector<float> spectrum(packed + 1, 77.0f);
  dft_forward(input.data(), spectrum.data(), spec, nullptr);
  // At 38912 samples the direct DFT would take some 757 million steps, so lengths above 8192 rest
  // on the round trip.
  if (n <= 8192) expect_matches_reference(input, spectrum.data());
  EXPECT_EQ(spectrum[packed], 77.0f) << "wrote past the packed spectrum";

  std::vector<float> restored(n);
  dft_inverse(spectrum.data(), restored.data(), spec, nullptr);
  for (int i = 0; i < n; ++i) ASSERT_NEAR(restored[i], input[i], 1e-4f) << i;
  dft_free_spec(spec);
}

// Powers of two, awkward composites, odd lengths and lengths with large prime
// factors (6144 + 32768 = 38912 = 2^11 * 19; 4409 is prime).
INSTANTIATE_TEST_SUITE_P(Lengths, DftLengthTest,
                         ::testing::Values(1, 2, 3, 7, 64, 1000, 1001, 4410, 4409, 6144, 7919, 38912, 38921));

TEST(DftTest, RejectsBadLengthsAndNulls) {
  // The non-null start value proves that a refused length writes null to the caller's pointer;
  // starting from null would hide a missing write. It is never dereferenced here.
  DftSpec* spec = reinterpret_cast<DftSpec*>(1);
  EXPECT_EQ(dft_init_alloc(&spec, 0), kFftSizeError);
  EXPECT_EQ(spec, nullptr);
  EXPECT_EQ(dft_init_alloc(nullptr, 16), kFftNullPointer);
  int32_t size = 0;
  EXPECT_EQ(dft_get_buffer_size(nullptr, &size), kFftNullPointer);
}

TEST(AlignedAllocationTest, BlocksAre64ByteAlignedAndEmptySizesGiveNull) {
  EXPECT_EQ(alloc_ipp_buffer(0), nullptr);
  EXPECT_EQ(alloc_ipp_buffer(-5), nullptr);
  for (int32_t size : {1, 63, 64, 1000, 1 << 20}) {
    void* block = alloc_ipp_buffer(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    free_ipp_buffer(block);
  }
}

TEST(AlignedAllocationTest, ZeroedBlocksReadZeroAlsoWhereMemoryWasUsedBefore) {
  for (size_t size : {size_t{1}, size_t{4096}, size_t{1} << 20}) {
    // Leave dirty memory of the same size behind for the allocator to reuse.
    auto* dirty = static_cast<uint8_t*>(alloc_aligned_64(size));
    std::fill(dirty, dirty + size, uint8_t{0xab});
    free_aligned_64(dirty);
    auto* block = static_cast<uint8_t*>(alloc_zeroed_aligned_64(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    // Counts the zero bytes over the whole block, so a single leftover 0xab fails the test.
    EXPECT_EQ(std::count(block, block + size, uint8_t{0}), static_cast<std::ptrdiff_t>(size)) << size;
    free_aligned_64(block);
  }
  free_aligned_64(nullptr);
}

TEST(FftTablesTest, InitIsIdempotentAndRebuildsAfterFree) {
  const FftSpec* before = fft_spec(5);
  init_fft_tables();
  // The same pointer shows that the second call kept the existing tables, so specs already handed
  // out stay usable.
  EXPECT_EQ(fft_spec(5), before);
  free_fft_tables();
  EXPECT_FALSE(fft_tables_built());
  EXPECT_EQ(fft_spec(5), nullptr);
  // The tables are shared by the whole program, so they must be built again for tests that run
  // afterwards. The new spec may have another address, so it is only checked for not being null.
  init_fft_tables();
  EXPECT_TRUE(fft_tables_built());
  EXPECT_NE(fft_spec(5), nullptr);
}

}  // namespace
}  // namespace kalvora
