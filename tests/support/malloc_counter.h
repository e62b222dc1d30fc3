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

// From the `first`-th allocation after this call on (counting from 0, plain
// and aligned alike), every allocation fails, as when memory has run out;
// -1 lets them all succeed again. The C library's own allocations are left
// to succeed (what it does without memory is not the program's to handle).
// Only where counting is supported.
void fail_allocations_from(long first);

}  // namespace kalvora::test
