// The plans the table takes from the built wisdom must be the plans FFTW's
// search makes here, steered by the recorded timed plans where the build
// followed them: stored output depends on the exact arithmetic of each plan,
// and differently shaped plans round differently.

#include "platform/fft_wisdom.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/fft.h"

namespace kalvora {
namespace {

struct Block {
  explicit Block(size_t floats) : data(static_cast<float*>(alloc_zeroed_aligned_64(floats * sizeof(float)))) {}
  ~Block() { free_aligned_64(data); }
  float* data;
};

void fill(float* x, int count, uint32_t seed) {
  uint32_t state = seed;
  for (int i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    x[i] = static_cast<float>((state >> 8) & 0xffff) / 2.0f - 16384.0f;
  }
}

TEST(FftWisdomTest, BuiltPlansTransformBitForBitLikeSearchedPlans) {
  if (kBuiltFftWisdom[0] == '\0') GTEST_SKIP() << "built without FFT wisdom";
  init_fft_tables();
  wait_fft_tables();
  ASSERT_TRUE(fft_import_built_wisdom()) << "fingerprint here: " << fft_wisdom_fingerprint()
                                         << "\nbuilt: " << kBuiltFftWisdomFingerprint;
  EXPECT_EQ(fft_plans_follow_record(), kRecordedFftPlans[0] != '\0');
  // Searched plans from here on; the table's plans stay as they were made.
  fftwf_forget_wisdom();
  if (kRecordedFftPlans[0] != '\0') {
    ASSERT_TRUE(fft_import_recorded_plans(kRecordedFftPlans));
  }
  for (int order = kMinFftOrder; order <= kMaxFftOrder; ++order) {
    SCOPED_TRACE(order);
    const int n = 1 << order;
    const size_t floats = static_cast<size_t>(n) + 2;
    Block signal(floats), spectrum(floats), table(floats), searched(floats);
    fill(signal.data, n, static_cast<uint32_t>(order));
    auto* spectrum_c = reinterpret_cast<fftwf_complex*>(spectrum.data);
    auto* searched_c = reinterpret_cast<fftwf_complex*>(searched.data);

    // Out of place forward, then out of place inverse (input kept).
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, signal.data, spectrum_c, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spectrum_c, searched.data, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    ASSERT_NE(forward, nullptr);
    ASSERT_NE(inverse, nullptr);
    fftwf_execute(forward);
    ASSERT_EQ(fft_forward(signal.data, table.data, fft_spec(order), nullptr), kFftOk);
    EXPECT_EQ(std::memcmp(table.data, spectrum.data, floats * sizeof(float)), 0) << "forward";
    fftwf_execute(inverse);
    for (int i = 0; i < n; ++i) searched.data[i] *= 1.0f / static_cast<float>(n);
    ASSERT_EQ(fft_inverse(spectrum.data, table.data, fft_spec(order), nullptr), kFftOk);
    EXPECT_EQ(std::memcmp(table.data, searched.data, n * sizeof(float)), 0) << "inverse";
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);

    // In place, both ways.
    fftwf_plan forward_in_place = fftwf_plan_dft_r2c_1d(n, searched.data, searched_c, FFTW_ESTIMATE);
    fftwf_plan inverse_in_place = fftwf_plan_dft_c2r_1d(n, searched_c, searched.data, FFTW_ESTIMATE);
    ASSERT_NE(forward_in_place, nullptr);
    ASSERT_NE(inverse_in_place, nullptr);
    std::memcpy(searched.data, signal.data, n * sizeof(float));
    std::memcpy(table.data, signal.data, n * sizeof(float));
    fftwf_execute(forward_in_place);
    ASSERT_EQ(fft_forward_in_place(table.data, fft_spec(order), nullptr), kFftOk);
    EXPECT_EQ(std::memcmp(table.data, searched.data, floats * sizeof(float)), 0) << "forward in place";
    fftwf_execute(inverse_in_place);
    for (int i = 0; i < n; ++i) searched.data[i] *= 1.0f / static_cast<float>(n);
    ASSERT_EQ(fft_inverse_in_place(table.data, fft_spec(order), nullptr), kFftOk);
    EXPECT_EQ(std::memcmp(table.data, searched.data, n * sizeof(float)), 0) << "inverse in place";
    fftwf_destroy_plan(forward_in_place);
    fftwf_destroy_plan(inverse_in_place);
  }
}

}  // namespace
}  // namespace kalvora
