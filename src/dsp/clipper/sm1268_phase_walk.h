#pragma once
// The carrier of the SM.1268 measurement: each sample of the 16x composite
// lowers the phase increment of a 4096-entry sine table from its quarter
// turn, and the frequency-modulated signal is that table read at the phase
// before each step.

namespace kalvora {

// Phase increment of one composite sample; out-of-range and not-a-number
// values never reach the conversion and give 0.
int carrier_phase_increment(float composite, float scaled_inverse_window);

// For q in [begin, end): phi[q] = sine[phase], then the phase advances by
// the increment of composite[q] at inverse_window[g / 16] x kappa, g being
// the first position of q's group of 16 counted from begin. Returns the
// phase after the last sample (0 .. 4095).
int walk_carrier_phase(const float* composite, const float* inverse_window, float kappa, const float* sine,
                       float* phi, int begin, int end, int phase);

}  // namespace kalvora
