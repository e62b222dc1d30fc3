#include "dsp/common/cross_fade_framing.h"

#include <algorithm>

namespace kalvora {

void join_cross_faded(const float* faded, float scale, const float* ratio, int n, float* block) {
  for (int i = 0; i < n; ++i) {
    const float r = ratio[i];
    const float plain = 1.0f - std::min(1.0f, r / kLeastCrossFadeRatio);
    block[i] = scale * faded[i] / std::max(r, kLeastCrossFadeRatio) + plain * block[i];
  }
}

}  // namespace kalvora
