// Once the geometry is set up, running blocks allocates nothing on the
// processing thread. Every operator new of this test program is counted
// while the processing thread is armed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "engine/audio_engine.h"

namespace {

thread_local bool counting = false;
thread_local long allocations = 0;

void* counted_allocation(std::size_t size, std::size_t alignment) {
  if (counting) ++allocations;
  if (size == 0) size = 1;
  void* block = alignment > alignof(std::max_align_t)
                    ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                    : std::malloc(size);
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size, 0); }
void* operator new[](std::size_t size) { return counted_allocation(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return counted_allocation(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return counted_allocation(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }

namespace kalvora {
namespace {

class SteadyStateAllocation : public ::testing::TestWithParam<float> {};

TEST_P(SteadyStateAllocation, BlocksAllocateNothing) {
  const float rate = GetParam();
  auto engine = std::make_unique<AudioEngine>();
  int64_t word = 0;
  auto run = [&](int frames) {
    for (int t = 0; t < frames; ++t)
      for (int c = 0; c < 2; ++c, ++word) {
        float v = static_cast<float>(std::round(8000.0 * std::sin(0.01 * static_cast<double>(word))));
        engine->process_sample(v, rate, word % 2048 == 0, c);
      }
  };
  run(40000);  // geometry set up, DFT plans made where the rates need them
  counting = true;
  allocations = 0;
  delete new int(1);
  ASSERT_EQ(allocations, 1) << "the counter sees allocations";
  allocations = 0;
  run(40000);
  counting = false;
  EXPECT_EQ(allocations, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, SteadyStateAllocation, ::testing::Values(44100.0f, 192000.0f));

TEST(SteadyStateAllocationInternalRate, BlocksAllocateNothing) {
  auto engine = std::make_unique<AudioEngine>();
  engine->configuration.ignore_high_frequencies = 1;
  engine->configuration.ignore_high_frequencies_auto = 0;
  engine->configuration.ignore_high_frequencies_above = 16000.0f;
  int64_t word = 0;
  auto run = [&](int frames) {
    for (int t = 0; t < frames; ++t)
      for (int c = 0; c < 2; ++c, ++word) {
        float v = 1000.0f;
        engine->process_sample(v, 44100.0f, word % 2048 == 0, c);
      }
  };
  run(40000);
  ASSERT_GT(engine->input_block_size, engine->block_size) << "the chain runs below the input rate";
  counting = true;
  allocations = 0;
  run(40000);
  counting = false;
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace kalvora
