#pragma once
// Conversions between the engine's float samples and the words of a stream.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace kalvora {

// The 16-bit output word of an engine sample in 16-bit scale: a dither of
// 0.95 LSB drawn from `random` (0 .. 32767) is added, so it lies between
// -0.475 and 0 (the dither is biased, stored files depend on it); the sum is
// clamped to the 16-bit range and rounded to nearest, halves to even.
inline int16_t dither_to_word(float value, int random) {
  const double dithered = static_cast<double>(value) + 0.95 * ((random & 0xFFFF) / 65536.0 - 0.5);
  float rounded = static_cast<float>(dithered);
  if (std::isnan(rounded)) rounded = 0.0f;
  rounded = std::clamp(rounded, -32768.0f, 32767.0f);
#if defined(__SSE2__)
  // cvtss2si rounds in the current mode as nearbyint does, without its call.
  return static_cast<int16_t>(_mm_cvtss_si32(_mm_set_ss(rounded)));
#else
  return static_cast<int16_t>(std::nearbyint(rounded));
#endif
}

// The R128 temporary file keeps each sample as a float in two words, the high
// 16 bits of its bit pattern first.
inline uint16_t float_high_word(float value) { return static_cast<uint16_t>(std::bit_cast<uint32_t>(value) >> 16); }
inline uint16_t float_low_word(float value) { return static_cast<uint16_t>(std::bit_cast<uint32_t>(value)); }
inline float float_from_words(uint16_t high, uint16_t low) {
  return std::bit_cast<float>(static_cast<uint32_t>(high) << 16 | low);
}

}  // namespace kalvora
