#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/fft.h"

namespace kalvora {
namespace {

// Transforms asked for while the planner thread is still at work wait for
// their order and then run on the finished plans. Each thread takes the
// orders from the largest down, so most requests arrive before their plan.
TEST(FftPlannerThread, RequestsDuringPlanningWaitForTheirOrder) {
  free_fft_tables();
  start_fft_tables();
  EXPECT_TRUE(fft_tables_built());
  // Sized without waiting for the plans: the spectrum of the largest order.
  EXPECT_EQ(fft_largest_work_size(), static_cast<int32_t>(((1 << kMaxFftOrder) + 2 + 16) * sizeof(float)));

  constexpr int kThreads = 3;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int order = kMaxFftOrder; order >= kMinFftOrder; --order) {
        const FftSpec* spec = fft_spec(order);
        if (!spec) {
          ++wrong[t];
          continue;
        }
        // A unit impulse has a flat spectrum of ones, exactly.
        const int n = 1 << order;
        auto* data = static_cast<float*>(alloc_zeroed_aligned_64((n + 2) * sizeof(float)));
        data[0] = 1.0f;
        if (fft_forward_in_place(data, spec, nullptr) != kFftOk) ++wrong[t];
        for (int k = 0; k <= n / 2; ++k)
          if (data[2 * k] != 1.0f || data[2 * k + 1] != 0.0f) {
            ++wrong[t];
            break;
          }
        free_aligned_64(data);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;

  // A second init keeps the plans; freeing right after a start waits for the
  // planner thread.
  const FftSpec* before = fft_spec(kMaxFftOrder);
  init_fft_tables();
  EXPECT_EQ(fft_spec(kMaxFftOrder), before);
  free_fft_tables();
  EXPECT_EQ(fft_spec(3), nullptr);
  start_fft_tables();
  free_fft_tables();
  EXPECT_FALSE(fft_tables_built());
}

// Stages hand member arrays at any alignment to orders up to 14: a started
// table plans for them after the aligned plans, so no block plans; a transform
// of such an array meanwhile waits for those plans or makes them once. A table
// built in place makes them on first use only.
TEST(FftPlannerThread, StartedTablePlansForMisalignedArraysAhead) {
  free_fft_tables();
  init_fft_tables();
  EXPECT_FALSE(fft_unaligned_planned(kMaxUnalignedFftOrder));
  free_fft_tables();
  start_fft_tables();
  constexpr int kOrder = 13, kLength = 1 << kOrder;
  std::vector<float> shifted(kLength + 3, 0.0f);
  shifted[1] = 1.0f;  // an impulse at the start of the misaligned array
  std::thread transform([&shifted] { fft_forward_in_place(shifted.data() + 1, fft_spec(kOrder), nullptr); });
  wait_fft_tables();
  transform.join();
  for (int order = kMinFftOrder; order <= kMaxUnalignedFftOrder; ++order)
    EXPECT_TRUE(fft_unaligned_planned(order)) << order;
  EXPECT_FALSE(fft_unaligned_planned(kMaxUnalignedFftOrder + 1));
  EXPECT_FALSE(fft_unaligned_planned(0));
  // An impulse has a flat spectrum: every real part 1, every imaginary part 0.
  for (int k = 0; k <= kLength / 2; ++k) {
    ASSERT_EQ(shifted[1 + 2 * k], 1.0f) << k;
    ASSERT_EQ(shifted[2 + 2 * k], 0.0f) << k;
  }
  free_fft_tables();
  init_fft_tables();
}

}  // namespace
}  // namespace kalvora
