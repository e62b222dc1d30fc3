#pragma once
// Thread-affinity settings of the processing thread and the chain's workers.

#include <cstdint>

namespace kalvora {

// Selector values with a meaning of their own; any other selector n pins the
// thread to processor n mod 32.
inline constexpr int32_t kAffinityNone = 1022;
inline constexpr int32_t kAffinityUseMask = 1023;

struct ThreadAffinitySetting {
  int32_t selector = kAffinityNone;
  int32_t mask = -1;  // used with kAffinityUseMask; bit n = processor n
};

// -1 (no affinity) for kAffinityNone, the explicit mask for kAffinityUseMask,
// else the single bit of processor n mod 32 (negative n wrap the same way).
int32_t affinity_mask_from_setting(const ThreadAffinitySetting& setting);

// The processor mask handed to the platform: -1 means every processor.
uint64_t affinity_bits(int32_t mask);

}  // namespace kalvora
