#include "platform/random.h"

#include <ctime>

namespace kalvora {
namespace {
thread_local uint32_t random_state = 1;
}

int random_next() {
  random_state = random_state * 214013u + 2531011u;
  return static_cast<int>((random_state >> 16) & 0x7fff);
}

void random_seed(uint32_t seed) { random_state = seed; }

void random_seed_from_time() { random_seed(static_cast<uint32_t>(std::time(nullptr))); }

}  // namespace kalvora
