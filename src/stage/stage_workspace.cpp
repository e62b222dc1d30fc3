/*
 * Allocates and frees the buffers that stages borrow or keep, matching each release to its
 * allocator, and holds the one compiled copy of the zero-page vectors.
 */
#include "stage/stage_workspace.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/fft.h"

namespace kalvora {

StageWorkspace make_stage_workspace(bool with_work_area) {
  StageWorkspace workspace;
  if (with_work_area) workspace.work_area = static_cast<uint8_t*>(alloc_zeroed_aligned_64(kWorkAreaBytes));
  workspace.fft_work_buffer = static_cast<uint8_t*>(alloc_ipp_buffer(fft_largest_work_size()));
  return workspace;
}

// StageWorkspace has no destructor, so its owner must call this; clearing the pointers lets a
// second call find an empty workspace.
void free_stage_workspace(StageWorkspace& workspace) {
  free_aligned_64(workspace.work_area);
  free_ipp_buffer(workspace.fft_work_buffer);
  workspace.work_area = nullptr;
  workspace.fft_work_buffer = nullptr;
}

float* alloc_filled_floats(size_t count, float value) {
  const size_t bytes = count * sizeof(float);
  // Zero is all-zero bits: fresh zeroed pages, not a fill.
  const bool zero = value == 0.0f && !std::signbit(value);
  // -0.0f compares equal to zero but has its sign bit set, so it takes the fill path.
  auto* block = static_cast<float*>(zero ? alloc_zeroed_aligned_64(bytes) : alloc_aligned_64(bytes));
  if (!block) throw std::bad_alloc();
  if (!zero) std::fill(block, block + count, value);
  return block;
}

void AlignedFloatsDeleter::operator()(float* block) const { free_aligned_64(block); }

}  // namespace kalvora

// These lines define what the header's extern template lines only declare; an element type added
// there needs its line here too.
template class std::vector<float, kalvora::ZeroPageAllocator<float>>;
template class std::vector<int32_t, kalvora::ZeroPageAllocator<int32_t>>;
template class std::vector<int64_t, kalvora::ZeroPageAllocator<int64_t>>;
template class std::vector<uint32_t, kalvora::ZeroPageAllocator<uint32_t>>;
template class std::vector<uint64_t, kalvora::ZeroPageAllocator<uint64_t>>;
