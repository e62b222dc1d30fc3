#include "dsp/dynamics/release_gate.h"

#include <algorithm>
#include <cmath>

#include "platform/vector_width.h"

namespace kalvora {

ReleaseGateCoefficients release_gate_coefficients(float mean_release_step, float gate_speed, float gate_stop,
                                                  float gate_level) {
  ReleaseGateCoefficients c;
  c.smoothing = std::pow(1.0f - mean_release_step, gate_speed);
  c.stop = gate_stop;
  c.scale = 1.0f / std::max(1.0f, gate_level - gate_stop);
  return c;
}

namespace {

struct GateRange {
  int from;
  int to;
};

// Samples past the head: the kept input and each sample's level term
// ((1 - h) x |x| x tail weight, the order of the one-pass loop) into
// `gate`, where the running level then replaces it.
[[gnu::always_inline]] inline void gate_terms(const float* x, const float* fade, const float* tail_table, float h,
                                              GateRange r, float* gate, float* tail) {
  for (int k = r.from; k < r.to; ++k) {
    tail[k] = x[k] * fade[k];
    gate[k] = (1.0f - h) * std::fabs(x[k]) * tail_table[k];
  }
}

[[gnu::always_inline]] inline void gate_factors(const ReleaseGateCoefficients& c, GateRange r, float* gate) {
  for (int k = r.from; k < r.to; ++k) gate[k] = std::min(1.0f, c.scale * std::max(0.0f, gate[k] - c.stop));
}

// The same steps eight samples at a time (no FMA: nothing is contracted).
[[gnu::target("avx")]] void gate_terms_wide(const float* x, const float* fade, const float* tail_table, float h,
                                            GateRange r, float* gate, float* tail) {
  gate_terms(x, fade, tail_table, h, r, gate, tail);
}

[[gnu::target("avx")]] void gate_factors_wide(const ReleaseGateCoefficients& c, GateRange r, float* gate) {
  gate_factors(c, r, gate);
}

}  // namespace

void compute_release_gate(const float* x, float* gate, int n, int overlap, const float* fade, const float* tail_table,
                          const ReleaseGateCoefficients& c, float& envelope, float* tail) {
  const int v = std::clamp(overlap, 0, n / 2);
  const float h = c.smoothing;
  float f = envelope;
  if (!(f >= 0.0f && f <= 1e13f)) f = 0.0f;
  // The head blends with positions v .. 2v - 1 of the previous block's kept
  // input, not with its end. Kept as it is: presets were tuned with it. It
  // reads them before the rest of the block overwrites them.
  for (int k = 0; k < v; ++k) {
    f = h * f + (1.0f - h) * std::fabs(x[k] * fade[k] + tail[v + k]);
    gate[k] = f;
  }
  envelope = f;
  // Only the running level waits on the sample before; the terms and the
  // factors take whole stretches.
  const bool wide = vector_width() >= 256;
  const GateRange rest{v, n};
  if (wide) {
    gate_terms_wide(x, fade, tail_table, h, rest, gate, tail);
  } else {
    gate_terms(x, fade, tail_table, h, rest, gate, tail);
  }
  for (int k = v; k < n; ++k) {
    f = h * f + gate[k];
    gate[k] = f;
  }
  const GateRange all{0, n};
  if (wide) {
    gate_factors_wide(c, all, gate);
  } else {
    gate_factors(c, all, gate);
  }
}

}  // namespace kalvora
