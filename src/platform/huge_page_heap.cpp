#include "platform/huge_page_heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KALVORA_FOREIGN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KALVORA_FOREIGN_HEAP 1
#endif
#endif

namespace kalvora {

namespace {

constexpr uintptr_t kHugePageBytes = uintptr_t{2} << 20;
// The largest block the C library keeps in its heap rather than in a mapping
// of its own (its upper limit on 64-bit systems).
constexpr int kLargestHeapBlock = 32 << 20;
// The C library's own step of heap growth.
constexpr int kUsualTopPad = 128 << 10;

}  // namespace

void reserve_huge_page_heap(std::size_t bytes) {
#if defined(__GLIBC__) && !defined(KALVORA_FOREIGN_HEAP)
  if (bytes < kHugePageBytes) return;
  const int reserve = bytes > std::size_t{1} << 29 ? 1 << 29 : static_cast<int>(bytes);
  // Large blocks from the heap, which is not trimmed when blocks are freed.
  if (mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) != 1) return;
  mallopt(M_TRIM_THRESHOLD, 2 * reserve);
  // One block larger than what the heap has free makes it grow by the
  // reserve at once; the block starts where the free end of the heap did.
  // Later growth, and the heaps of other threads, take the usual steps.
  mallopt(M_TOP_PAD, reserve);
  const uintptr_t break_before = reinterpret_cast<uintptr_t>(sbrk(0));
  void* probe = std::malloc(2 * kHugePageBytes);
  const uintptr_t start = reinterpret_cast<uintptr_t>(probe);
  std::free(probe);
  const uintptr_t break_after = reinterpret_cast<uintptr_t>(sbrk(0));
  mallopt(M_TOP_PAD, kUsualTopPad);
  // A heap that could not grow in place took a mapping instead: it is left
  // as it is.
  if (probe == nullptr || break_after <= break_before || start >= break_before ||
      start + 2 * kHugePageBytes > break_after) {
    return;
  }
  const uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const uintptr_t last = break_after & ~(kHugePageBytes - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)bytes;
#endif
}

}  // namespace kalvora
