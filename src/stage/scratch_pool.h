#pragma once
// Block-lifetime scratch buffers. Every temporary buffer a stage needs is a
// full slot of this pool, claimed and released within one block; the block
// orchestration takes every slot back at the start of each block. Nothing is
// allocated while audio runs. The pool has no lock: claims and releases happen
// on the processing thread only.

#include <cstddef>
#include <cstdint>

namespace kalvora {

inline constexpr int32_t kScratchSlotFloats = 98944;
inline constexpr size_t kScratchSlotBytes = kScratchSlotFloats * sizeof(float);  // 395,776
// Slots allocated; only the first kMaxScratchSlots are ever handed out.
inline constexpr int32_t kScratchSlotCount = 34;
inline constexpr int32_t kMaxScratchSlots = 32;

class ScratchPool {
 public:
  // Allocates the slots (64-byte aligned) untouched. Every float of a
  // slot reads -1.0 when the slot is claimed for the first time: the first
  // claim fills it (with the last usable slot, the two spare ones too), so a
  // run touches only the slots it needs. Without slots (an owner that never
  // processes) nothing is allocated and nothing may be claimed.
  ScratchPool() : ScratchPool(true) {}
  explicit ScratchPool(bool with_slots);
  ~ScratchPool();
  ScratchPool(const ScratchPool&) = delete;
  ScratchPool& operator=(const ScratchPool&) = delete;

  // Takes every slot back; slot contents stay as they are.
  void release_all();

  float* slot(int32_t index) { return ss + static_cast<size_t>(index) * kScratchSlotFloats; }
  // Slots currently claimed (for tests and diagnostics).
  int32_t claimed_count() const;

  // The slots, contiguous; slot i starts i x kScratchSlotBytes after ss.
  float* ss = nullptr;
  // Stack of released slot indices; entry 0 is the bottom.
  int32_t ss_freed_indices[kScratchSlotCount];
  uint8_t ss_inuse[kScratchSlotCount];
  // Slots that carry the -1.0 fill already.
  uint8_t ss_filled[kScratchSlotCount];
  // Top of ss_freed_indices, -1 when empty.
  int32_t ss_last_freed_index = -1;
};

// The slot released last, else the lowest free slot. When all usable slots are
// in use: a failed internal check is logged and the result is null; the caller
// then skips the work that needed the buffer.
float* claim_ss(ScratchPool* pool);
// Gives a claimed slot back; returns the new top of the freed stack. A pointer
// that is not the start of a claimed slot of this pool is logged and ignored.
// Releasing null (a failed claim) does nothing.
int32_t release_ss(ScratchPool* pool, float* buffer);

// The claims and releases stages call. The label names the buffer for readers
// of the code; it is not stored.
inline float* claim_scratch_a(ScratchPool* pool, const char* /*label*/) { return claim_ss(pool); }
inline float* claim_scratch_b(ScratchPool* pool, const char* /*label*/) { return claim_ss(pool); }
inline void release_scratch_a(ScratchPool* pool, float* buffer) { release_ss(pool, buffer); }
inline void release_scratch_b(ScratchPool* pool, float* buffer) { release_ss(pool, buffer); }

}  // namespace kalvora
