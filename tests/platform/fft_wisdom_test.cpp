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
  // A DFT set up now plans its length as the table did, but through FFTW's
  // search rather than the built wisdom.
  for (int order = kMinFftOrder; order <= kMaxFftOrder; ++order) {
    SCOPED_TRACE(order);
    const int n = 1 << order;
    const size_t floats = static_cast<size_t>(n) + 2;
    DftSpec* searched_spec = nullptr;
    ASSERT_EQ(dft_init_alloc(&searched_spec, n), kFftOk);
    const FftSpec* table_spec = fft_spec(order);
    Block signal(floats), table(floats), searched(floats);
    fill(signal.data, n, static_cast<uint32_t>(order));

    auto expect_same = [&](const char* what, size_t count) {
      EXPECT_EQ(std::memcmp(table.data, searched.data, count * sizeof(float)), 0) << what;
    };
    ASSERT_EQ(fft_forward(signal.data, table.data, table_spec, nullptr), kFftOk);
    ASSERT_EQ(dft_forward(signal.data, searched.data, searched_spec, nullptr), kFftOk);
    expect_same("forward", floats);
    // Both inverses read the same spectrum: one that wrote it would show.
    Block spectrum(floats);
    std::memcpy(spectrum.data, table.data, floats * sizeof(float));
    ASSERT_EQ(fft_inverse(spectrum.data, table.data, table_spec, nullptr), kFftOk);
    ASSERT_EQ(dft_inverse(spectrum.data, searched.data, searched_spec, nullptr), kFftOk);
    expect_same("inverse", n);

    std::memcpy(table.data, signal.data, n * sizeof(float));
    std::memcpy(searched.data, signal.data, n * sizeof(float));
    ASSERT_EQ(fft_forward_in_place(table.data, table_spec, nullptr), kFftOk);
    ASSERT_EQ(dft_forward(searched.data, searched.data, searched_spec, nullptr), kFftOk);
    expect_same("forward in place", floats);
    ASSERT_EQ(fft_inverse_in_place(table.data, table_spec, nullptr), kFftOk);
    ASSERT_EQ(dft_inverse(searched.data, searched.data, searched_spec, nullptr), kFftOk);
    expect_same("inverse in place", n);
    dft_free_spec(searched_spec);
  }
}

}  // namespace
}  // namespace kalvora
