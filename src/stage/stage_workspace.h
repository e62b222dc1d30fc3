#pragma once
// A stage workspace: the large scratch work area and the FFT work buffer that
// stages borrow. Several stages share one workspace; they run one after the
// other within a block, so its contents never carry meaning between stages.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/fft.h"

namespace kalvora {

// Bytes of a work area and the offsets of its parts 2 and 3 (part 1 starts at 0).
inline constexpr size_t kWorkAreaBytes = 1052800;
inline constexpr size_t kWorkAreaPart2Offset = 528384;
inline constexpr size_t kWorkAreaPart3Offset = 790592;
// Floats available in part 2 or part 3 (each 262,208 bytes).
inline constexpr size_t kWorkAreaPartFloats = (kWorkAreaBytes - kWorkAreaPart3Offset) / sizeof(float);

struct StageWorkspace {
  // Zeroed, 64-byte aligned, kWorkAreaBytes long; null for a workspace without one.
  uint8_t* work_area = nullptr;
  // fft_largest_work_size() bytes; may be null when the FFT plans need no work space.
  uint8_t* fft_work_buffer = nullptr;
};

// Allocates a workspace; the FFT tables must be built or started
// (init_fft_tables, start_fft_tables) because the work buffer is sized from them.
StageWorkspace make_stage_workspace(bool with_work_area);
// Releases both buffers and clears the pointers; safe on an empty workspace.
void free_stage_workspace(StageWorkspace& workspace);

// A 64-byte aligned block of `count` floats, each `value`, for state a stage
// or the chain keeps for its lifetime; throws std::bad_alloc when memory is
// short. Released with free_aligned_64.
float* alloc_filled_floats(size_t count, float value);

// Owns a block from alloc_filled_floats.
struct AlignedFloatsDeleter {
  void operator()(float* block) const;
};
using AlignedFloats = std::unique_ptr<float[], AlignedFloatsDeleter>;

// Allocator for vectors sized once at construction and never resized: the
// storage comes as zero pages (64-byte aligned), and elements made without a
// value keep those zeros instead of being written, so a large vector costs
// neither a fill nor memory until it is used.
template <typename T>
struct ZeroPageAllocator {
  using value_type = T;

  ZeroPageAllocator() = default;
  template <typename U>
  ZeroPageAllocator(const ZeroPageAllocator<U>& /*other*/) noexcept {}

  T* allocate(size_t count) {
    void* block = alloc_zeroed_aligned_64(count * sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t /*count*/) noexcept { free_aligned_64(block); }

  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  bool operator==(const ZeroPageAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

// Zeroed vectors: construct with a count only (a value would be written).
template <typename T>
using ZeroedVector = std::vector<T, ZeroPageAllocator<T>>;
using ZeroedFloats = ZeroedVector<float>;

}  // namespace kalvora

// Built once, in the library: a copy built without optimisation (as test
// programs are) constructs and destroys the elements one call at a time,
// and the linker may give that copy to the library too.
extern template class std::vector<float, kalvora::ZeroPageAllocator<float>>;
extern template class std::vector<int32_t, kalvora::ZeroPageAllocator<int32_t>>;
extern template class std::vector<int64_t, kalvora::ZeroPageAllocator<int64_t>>;
extern template class std::vector<uint32_t, kalvora::ZeroPageAllocator<uint32_t>>;
extern template class std::vector<uint64_t, kalvora::ZeroPageAllocator<uint64_t>>;
