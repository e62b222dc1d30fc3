#pragma once

#include "platform/random.h"

namespace kalvora {

// One draw of the anti-denormal noise: r x 2^-16 x 1e-9 for the low 16 bits r
// of the thread's generator, so 0 <= noise < 1e-9 (far below one 16-bit step).
inline float anti_denormal_noise() { return static_cast<float>(random_next() & 0xFFFF) * 1.5258789e-14f; }

}  // namespace kalvora
