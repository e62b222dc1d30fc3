#pragma once
// Counts every malloc, calloc, realloc and aligned allocation of the C library
// made by the test program on any thread while counting is on, whoever calls
// them (operator new, FFTW's planner, the C library itself). Linking this
// file replaces those functions with ones that count and forward to the C
// library's own; under a sanitizer, which replaces them itself, nothing is
// replaced and counting is not supported.

namespace kalvora::test {

struct MallocCounts {
  long plain = 0;    // malloc, calloc, realloc (operator new among them)
  long aligned = 0;  // memalign, aligned_alloc, posix_memalign
};

bool malloc_counting_supported();
void begin_counting_mallocs();
// Stops counting and returns the allocations since the begin.
MallocCounts end_counting_mallocs();

}  // namespace kalvora::test
