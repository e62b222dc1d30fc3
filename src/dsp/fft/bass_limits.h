#pragma once
// The bass enhancer's limits on its added harmonics, sample by sample.

#include <cstdint>

namespace kalvora {

// limit[i] = e r r level for i in [first, end), times weight[i] unless
// `weight` is null, where e is limit[i] on entry (the bass envelope) and
// r = min(rumble voice[i] / e, 1) while e > 0, else 1. The same bits at every
// vector width.
void write_bass_limits(float* limit, const float* voice, const float* weight, int32_t first, int32_t end,
                       float rumble, float level);

}  // namespace kalvora
