#include "support/malloc_counter.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
// Allocations since fail_allocations_from, and the first that fails (-1: none).
std::atomic<long> since_failing_set{0};
std::atomic<long> first_failing{-1};

// The C library's own allocations (inside pthread_create, stdio, message
// catalogues) never fail here: what it does when they fail is not the
// program's to handle. The program's, its C++ runtime's and FFTW's do.
// The C library and its dynamic loader (which makes a new thread's
// thread-local storage).
[[maybe_unused]] bool made_by_the_c_library(const void* caller) {
  Dl_info info{};
  if (::dladdr(caller, &info) == 0 || info.dli_fname == nullptr) return false;
  return std::strstr(info.dli_fname, "/libc.so") != nullptr || std::strstr(info.dli_fname, "/ld-linux") != nullptr;
}

// Unused where a sanitizer keeps the allocator to itself. False when the
// allocation is to fail.
[[maybe_unused]] bool allowed(const void* caller) {
  const long first = first_failing.load(std::memory_order_relaxed);
  if (first < 0 || since_failing_set.fetch_add(1, std::memory_order_relaxed) < first) return true;
  return made_by_the_c_library(caller);
}
[[maybe_unused]] bool count_one(const void* caller) {
  if (counting.load(std::memory_order_relaxed)) mallocs.fetch_add(1, std::memory_order_relaxed);
  return allowed(caller);
}
[[maybe_unused]] bool count_aligned(const void* caller) {
  if (counting.load(std::memory_order_relaxed)) aligned.fetch_add(1, std::memory_order_relaxed);
  return allowed(caller);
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

void fail_allocations_from(long first) {
  first_failing = -1;
  since_failing_set = 0;
  first_failing = first;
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
  if (!count_one(__builtin_return_address(0))) return nullptr;
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  if (!count_one(__builtin_return_address(0))) return nullptr;
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  if (!count_one(__builtin_return_address(0))) return nullptr;
  return __libc_realloc(block, size);
}
void free(void* block) { __libc_free(block); }
void* memalign(std::size_t alignment, std::size_t size) {
  if (!count_aligned(__builtin_return_address(0))) return nullptr;
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  if (!count_aligned(__builtin_return_address(0))) return nullptr;
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  if (!count_aligned(__builtin_return_address(0))) return ENOMEM;
  void* result = __libc_memalign(alignment, size);
  if (!result && size != 0) return ENOMEM;
  *block = result;
  return 0;
}
}
#endif
