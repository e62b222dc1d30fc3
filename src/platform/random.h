#pragma once
// The C library's linear congruential generator, one state per thread:
// state = state * 214013 + 2531011, result (state >> 16) & 0x7fff.
// Every thread's state starts at 1. Dither, anti-denormal noise and noise
// synthesis draw from it, so stored results depend on this exact recurrence.

#include <cstdint>

namespace kalvora {

inline constexpr int kRandomMax = 0x7fff;

namespace random_detail {
inline thread_local uint32_t state = 1;
}  // namespace random_detail

// Next value in [0, 32767] from the calling thread's state. Inline: noise
// and dither draw it per sample.
inline int random_next() {
  random_detail::state = random_detail::state * 214013u + 2531011u;
  return static_cast<int>((random_detail::state >> 16) & 0x7fff);
}

// Sets the calling thread's state.
void random_seed(uint32_t seed);

// Seeds the calling thread from the current time (seconds since the epoch),
// as the engine does once for the processing thread.
void random_seed_from_time();

}  // namespace kalvora
