/*
 * Turns affinity settings into processor masks: a 32-bit mask first, then the 64-bit one the
 * platform takes.
 */
#include "chain/thread_affinity.h"

namespace kalvora {

int32_t affinity_mask_from_setting(const ThreadAffinitySetting& setting) {
  if (setting.selector == kAffinityNone) return -1;
  if (setting.selector == kAffinityUseMask) return setting.mask;
  const int32_t processor = ((setting.selector % 32) + 32) % 32;
  return static_cast<int32_t>(uint32_t{1} << processor);
}

uint64_t affinity_bits(int32_t mask) {
  if (mask == -1) return ~uint64_t{0};
  // The unsigned step keeps processor 31's bit from sign-extending into the upper half.
  return static_cast<uint32_t>(mask);
}

}  // namespace kalvora
