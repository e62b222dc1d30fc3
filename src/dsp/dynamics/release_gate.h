#pragma once
// The multiband engine's release gate: per channel a smoothed level of the
// block's input turned into a factor from 0 (at or below "Release Gate
// Stop") to 1 (from "Gate level" on), which band processor B's gain loop
// reads as a factor of its release.

namespace kalvora {

struct ReleaseGateCoefficients {
  float smoothing = 0.0f;  // per-sample weight of the previous level
  float stop = 0.0f;       // "Release Gate Stop"
  float scale = 1.0f;      // 1 / width of the ramp above the stop level, at most 1
};

// `mean_release_step`: mean of the kind-B bands' release steps.
ReleaseGateCoefficients release_gate_coefficients(float mean_release_step, float gate_speed, float gate_stop,
                                                  float gate_level);

// One channel. `envelope` carries the level from block to block (a stored
// value outside 0 .. 1e13 or NaN restarts at 0); `tail` (at least n floats)
// keeps fade-weighted input for the next block. `overlap` is clamped to 0 ..
// n/2 so the tail read stays inside the kept samples.
void compute_release_gate(const float* input, float* gate, int n, int overlap, const float* fade_table,
                          const float* tail_table, const ReleaseGateCoefficients& coefficients, float& envelope,
                          float* tail);

}  // namespace kalvora
