/*
 * Picks the vector width as the smaller of two numbers: what the processor reports, found once and
 * kept, and a process-wide limit that can change at any time. The limit is read anew on each
 * query, so a change shows in later calls to `vector_width` but does not reach a width that a
 * caller has already stored.
 */
#include "platform/vector_width.h"

#include <algorithm>
#include <atomic>

namespace kalvora {

namespace {

// Starts at 512, the largest width `processor_width` can return, so there is no restriction until
// `limit_vector_width` is called.
std::atomic<int> g_width_limit{512};

// Tests run from widest to narrowest because a processor with AVX-512F also reports AVX; the other
// order would stop at 256. On targets other than x86 the checks are compiled out and the answer is
// 128.
int processor_width() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx512f")) return 512;
  if (__builtin_cpu_supports("avx")) return 256;
#endif
  return 128;
}

}  // namespace

int processor_vector_width() {
  // A function-local static is initialised once, on the first call, and the language makes that
  // safe when several threads arrive together. Later calls reuse the stored width instead of
  // querying the processor again.
  static const int available = processor_width();
  return available;
}

// On a processor with 256-bit vectors, the starting limit of 512 gives 256 and a limit of 128
// gives 128. Relaxed order is enough because the limit is a lone number that publishes no other
// data.
int vector_width() { return std::min(processor_vector_width(), g_width_limit.load(std::memory_order_relaxed)); }

// A limit can only narrow the result: one above the processor's own width changes nothing, since
// the minimum is taken. Storing 512 again lifts the restriction. The value is shared by all
// threads, so a test that lowers it affects every later query in the process until it is put back.
void limit_vector_width(int bits) { g_width_limit.store(bits, std::memory_order_relaxed); }

}  // namespace kalvora
