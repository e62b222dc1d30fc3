/*
 * Checks that ZeroedVector storage starts as zero bytes even over reused heap memory, that its
 * float form is aligned to 64 bytes, and that values stored, copied or pushed are kept.
 */
#include "stage/stage_workspace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kalvora {
namespace {

// Leaves a freed heap block of `bytes` full of ones, so that an allocation
// that reuses it without clearing shows up.
void dirty_the_heap(size_t bytes) {
  void* block = std::malloc(bytes);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xFF, bytes);
  std::free(block);
}

// Compares bytes rather than values, since a float of -0.0 equals zero but is not all zero bits.
bool all_zero_bytes(const void* data, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(ZeroedVector, StartsAtZeroAndAlignedOverReusedMemory) {
  for (size_t count : {size_t{1}, size_t{100}, size_t{5000}, size_t{300000}}) {
    // The extra 128 bytes leave room for alignment padding, so the freed block is large enough to
    // be reused for the vector.
    dirty_the_heap(count * sizeof(float) + 128);
    ZeroedFloats floats(count);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(floats.data()) % 64, 0u) << count;
    EXPECT_TRUE(all_zero_bytes(floats.data(), count * sizeof(float))) << count;
    dirty_the_heap(count * sizeof(int32_t) + 128);
    ZeroedVector<int32_t> words(count);
    EXPECT_TRUE(all_zero_bytes(words.data(), count * sizeof(int32_t))) << count;
  }
}

TEST(ZeroedVector, ValuesGivenAreStillWritten) {
  ZeroedFloats moved(16);
  moved[3] = 2.5f;
  const ZeroedFloats copy = moved;
  EXPECT_EQ(copy[3], 2.5f);
  EXPECT_EQ(copy[4], 0.0f);
  ZeroedFloats pushed;
  // Clearing must not replace a value that the caller supplies.
  pushed.push_back(-1.0f);
  EXPECT_EQ(pushed[0], -1.0f);
}

}  // namespace
}  // namespace kalvora
