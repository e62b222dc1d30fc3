/*
 * Seeds the calling thread's generator state, leaving other threads' sequences as they were.
 */
#include "platform/random.h"

#include <ctime>

namespace kalvora {
void random_seed(uint32_t seed) { random_detail::state = seed; }

void random_seed_from_time() { random_seed(static_cast<uint32_t>(std::time(nullptr))); }

}  // namespace kalvora
