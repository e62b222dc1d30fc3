#include "support/malloc_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KALVORA_SANITIZED_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KALVORA_SANITIZED_MALLOC 1
#endif
#if !defined(__GLIBC__) && !defined(__linux__)
#define KALVORA_SANITIZED_MALLOC 1
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<long> mallocs{0};
std::atomic<long> aligned{0};

// Unused where a sanitizer keeps the allocator to itself.
[[maybe_unused]] void count_one() {
  if (counting.load(std::memory_order_relaxed)) mallocs.fetch_add(1, std::memory_order_relaxed);
}
[[maybe_unused]] void count_aligned() {
  if (counting.load(std::memory_order_relaxed)) aligned.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace kalvora::test {

bool malloc_counting_supported() {
#if defined(KALVORA_SANITIZED_MALLOC)
  return false;
#else
  return true;
#endif
}

void begin_counting_mallocs() {
  mallocs = 0;
  aligned = 0;
  counting = true;
}

MallocCounts end_counting_mallocs() {
  counting = false;
  return {mallocs.load(), aligned.load()};
}

}  // namespace kalvora::test

#if !defined(KALVORA_SANITIZED_MALLOC)
// The C library's allocator under its internal names; a program may replace
// malloc, free, calloc and realloc (and the aligned forms) by defining them.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) {
  count_one();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  count_one();
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  count_one();
  return __libc_realloc(block, size);
}
void free(void* block) { __libc_free(block); }
void* memalign(std::size_t alignment, std::size_t size) {
  count_aligned();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  count_aligned();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  count_aligned();
  void* result = __libc_memalign(alignment, size);
  if (!result && size != 0) return ENOMEM;
  *block = result;
  return 0;
}
}
#endif
