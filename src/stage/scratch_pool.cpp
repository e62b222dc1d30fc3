#include "stage/scratch_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/fft.h"
#include "platform/memory_hints.h"
#include "stage/assertion_log.h"

namespace kalvora {

ScratchPool::ScratchPool(bool with_slots) {
  if (with_slots) {
    // Every slot is filled before its first use, so the block need not come
    // zeroed: a plain heap block is untouched pages all the same.
    const size_t bytes = static_cast<size_t>(kScratchSlotCount) * kScratchSlotBytes;
    ss = static_cast<float*>(alloc_aligned_64(bytes));
    if (!ss) throw std::bad_alloc();
    // Every slot a run claims is filled whole on its first claim: some
    // hundred small pages each, whose faults cost more than the fill.
    prefer_huge_pages(ss, bytes);
  }
  std::memset(ss_inuse, 0, sizeof(ss_inuse));
  std::memset(ss_filled, 0, sizeof(ss_filled));
  std::fill(std::begin(ss_freed_indices), std::end(ss_freed_indices), -1);
  ss_last_freed_index = -1;
}

ScratchPool::~ScratchPool() { free_aligned_64(ss); }

void ScratchPool::release_all() {
  ss_last_freed_index = -1;
  std::memset(ss_inuse, 0, kMaxScratchSlots);
}

int32_t ScratchPool::claimed_count() const {
  return static_cast<int32_t>(std::count(ss_inuse, ss_inuse + kMaxScratchSlots, uint8_t{1}));
}

namespace {

// Every slot, the two spare ones included, reads -1.0 until a stage writes it:
// a stage that reads a slot before writing it sees the same values on every
// run. The fill waits for the first claim, so slots a run never needs stay
// untouched pages.
void fill_on_first_claim(ScratchPool* pool, int32_t index) {
  const int32_t last = index == kMaxScratchSlots - 1 ? kScratchSlotCount - 1 : index;
  for (int32_t i = index; i <= last; ++i) {
    if (pool->ss_filled[i]) continue;
    std::fill_n(pool->slot(i), kScratchSlotFloats, -1.0f);
    pool->ss_filled[i] = 1;
  }
}

}  // namespace

float* claim_ss(ScratchPool* pool) {
  if (!pool->ss) return nullptr;
  int32_t index = -1;
  if (pool->ss_last_freed_index >= 0) {
    index = pool->ss_freed_indices[pool->ss_last_freed_index--];
  } else {
    for (int32_t i = 0; i < kMaxScratchSlots; ++i) {
      if (!pool->ss_inuse[i]) {
        index = i;
        break;
      }
    }
  }
  log_assert_failure(index >= 0, "claim_ss: result != NULL");
  if (index < 0) return nullptr;
  pool->ss_inuse[index] = 1;
  fill_on_first_claim(pool, index);
  return pool->slot(index);
}

int32_t release_ss(ScratchPool* pool, float* buffer) {
  if (!buffer) return pool->ss_last_freed_index;
  // Compare addresses as integers: a foreign pointer must not be subtracted.
  const uintptr_t start = reinterpret_cast<uintptr_t>(pool->ss);
  const uintptr_t address = reinterpret_cast<uintptr_t>(buffer);
  const uintptr_t end = start + static_cast<uintptr_t>(kMaxScratchSlots) * kScratchSlotBytes;
  const bool at_slot_start =
      address >= start && address < end && (address - start) % kScratchSlotBytes == 0;
  log_assert_failure(at_slot_start, "release_ss: index >= 0 && ss[index] == s");
  if (!at_slot_start) return pool->ss_last_freed_index;
  const int32_t index = static_cast<int32_t>((address - start) / kScratchSlotBytes);
  log_assert_failure(pool->ss_inuse[index] != 0, "release_ss: ss_inuse[index]");
  if (!pool->ss_inuse[index]) return pool->ss_last_freed_index;
  pool->ss_inuse[index] = 0;
  // A slot is pushed only when it was in use, so the stack never overflows;
  // the check stays as a guard against a corrupted pool.
  log_assert_failure(pool->ss_last_freed_index + 1 < kMaxScratchSlots,
                     "release_ss: ss_last_freed_index < max_ss");
  if (pool->ss_last_freed_index + 1 >= kMaxScratchSlots) return pool->ss_last_freed_index;
  pool->ss_freed_indices[++pool->ss_last_freed_index] = index;
  return pool->ss_last_freed_index;
}

}  // namespace kalvora
