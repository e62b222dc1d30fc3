/*
 * Switches the calling thread's floating-point control register, MXCSR or FPCR, to flush
 * denormals, and reads it back to test that; other architectures do nothing and report false.
 */
#include "platform/float_modes.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace kalvora {

#if defined(__SSE__) || defined(__x86_64__)
namespace {
constexpr unsigned kFlushToZero = 0x8000;      // MXCSR.FTZ
constexpr unsigned kDenormalsAreZero = 0x0040; // MXCSR.DAZ
}  // namespace

// Or-ing into the value just read keeps the thread's rounding mode and exception masks.
void enable_flush_to_zero() { _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero); }

bool flush_to_zero_enabled() {
  const unsigned both = kFlushToZero | kDenormalsAreZero;
  // One bit alone is not enough: 0x8000 without 0x0040 gives false.
  return (_mm_getcsr() & both) == both;
}
#elif defined(__aarch64__)
void enable_flush_to_zero() {
  unsigned long fpcr;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  fpcr |= (1ul << 24);  // FZ covers results and operands
  __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
}

bool flush_to_zero_enabled() {
  unsigned long fpcr;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  return (fpcr & (1ul << 24)) != 0;
}
#else
void enable_flush_to_zero() {}
bool flush_to_zero_enabled() { return false; }
#endif

}  // namespace kalvora
