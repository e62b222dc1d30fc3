/*
 * Replaces the global operator new and delete with versions over malloc, aligned_alloc and free,
 * and counts the allocations made between a begin and an end call. Throwing forms go straight to
 * one allocating function; nothrow forms reach it through a wrapper that turns bad_alloc into
 * null. Two atomics shared by all threads hold the switch and the count, so only one count can run
 * at a time: a second begin sets the total back to zero.
 */
#include "support/allocation_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so an operator new that runs during static initialisation, before main,
// finds both in a valid state.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* counted_allocation(std::size_t size, std::size_t alignment) {
  // Counted before the allocation is tried, so a failing request counts as well.
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc may answer a zero size with null, which would be taken for a failure below.
  if (size == 0) size = 1;
  // aligned_alloc takes a multiple of the alignment: 100 bytes at alignment 64 become 163 / 64 *
  // 64 = 128. The plain forms pass alignment 0 and so go to malloc.
  void* block = alignment > alignof(std::max_align_t)
                    ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                    : std::malloc(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void* counted_allocation_or_null(std::size_t size, std::size_t alignment) noexcept {
  try {
    return counted_allocation(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

namespace kalvora::test {

void begin_counting_allocations() {
  // Zeroed before the switch goes on; the other way round, an allocation in between would be lost.
  allocations = 0;
  counting = true;
}

long end_counting_allocations() {
  counting = false;
  return allocations.load();
}

}  // namespace kalvora::test

void* operator new(std::size_t size) { return counted_allocation(size, 0); }
void* operator new[](std::size_t size) { return counted_allocation(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return counted_allocation(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return counted_allocation(size, static_cast<std::size_t>(alignment));
}
// The nothrow forms too (std::stable_sort's buffer takes one): left to the
// runtime, their blocks would reach the free below from another allocator.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return counted_allocation_or_null(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counted_allocation_or_null(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return counted_allocation_or_null(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return counted_allocation_or_null(size, static_cast<std::size_t>(alignment));
}

// Every block above comes from malloc or aligned_alloc, both released by free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
// The runtime calls the nothrow forms when a constructor throws inside a nothrow new expression.
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
#pragma GCC diagnostic pop
