#include "dsp/common/bin_gain_limit.h"

#include <cmath>

namespace kalvora {

void limit_bin_gains(float* x, const float* y, int n, float factor) {
  const int bins = n / 2 + 1;
  for (int k = 0; k < bins; ++k) {
    const float mx = std::sqrt(x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);
    const float my = std::sqrt(y[2 * k] * y[2 * k] + y[2 * k + 1] * y[2 * k + 1]);
    // 0/0 and x/0 with a silent X bin both leave the bin as it is.
    if (!(mx > 0.0f)) continue;
    const float g = factor * my / mx;
    if (g < 1.0f) {
      x[2 * k] *= g;
      x[2 * k + 1] *= g;
    }
  }
}

}  // namespace kalvora
