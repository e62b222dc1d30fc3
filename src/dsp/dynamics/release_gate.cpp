#include "dsp/dynamics/release_gate.h"

#include <algorithm>
#include <cmath>

namespace kalvora {

ReleaseGateCoefficients release_gate_coefficients(float mean_release_step, float gate_speed, float gate_stop,
                                                  float gate_level) {
  ReleaseGateCoefficients c;
  c.smoothing = std::pow(1.0f - mean_release_step, gate_speed);
  c.stop = gate_stop;
  c.scale = 1.0f / std::max(1.0f, gate_level - gate_stop);
  return c;
}

void compute_release_gate(const float* x, float* gate, int n, int overlap, const float* fade, const float* tail_table,
                          const ReleaseGateCoefficients& c, float& envelope, float* tail) {
  const int v = std::clamp(overlap, 0, n / 2);
  const float h = c.smoothing;
  float f = envelope;
  if (!(f >= 0.0f && f <= 1e13f)) f = 0.0f;
  const auto factor = [&](float level) { return std::min(1.0f, c.scale * std::max(0.0f, level - c.stop)); };
  // The head blends with positions v .. 2v - 1 of the previous block's kept
  // input, not with its end. Kept as it is: presets were tuned with it.
  for (int k = 0; k < v; ++k) {
    f = h * f + (1.0f - h) * std::fabs(x[k] * fade[k] + tail[v + k]);
    gate[k] = factor(f);
  }
  envelope = f;
  for (int k = v; k < n; ++k) {
    tail[k] = x[k] * fade[k];
    f = h * f + (1.0f - h) * std::fabs(x[k]) * tail_table[k];
    gate[k] = factor(f);
  }
}

}  // namespace kalvora
