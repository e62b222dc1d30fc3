#pragma once
// The hole filler's causal neighbourhood gains, shared by its repair and
// exciter cores.

#include <cstdint>

namespace kalvora {

// Per bin u < n, the largest input magnitude a[j] (at least 1) and the sum of
// a[j] (from 1, in bin order) over the window j = max(0, u - width) .. u - 1.
// max_in and sum_in hold n + 16 floats; a is read up to 15 floats past n.
void filler_input_windows(const float* a, int32_t n, int32_t width, float* max_in, float* sum_in);

// Gains g[0..n] for the generated magnitudes b from the input magnitudes a
// and the reference magnitudes c (with the input's windows from
// filler_input_windows): each bin may reach the strongest input or
// already-allowed reference level (c x g) of the `width` bins below it, at
// most `cap`, and the window's centre is lowered where the reference's sum
// outweighs the input's. With `factors`, also the exciter's per-bin factors
// from `halves`, the spectrum at half the frequency.
void filler_neighbourhood_gains(const float* a, const float* b, const float* c, float* g, int32_t n, int32_t width,
                                float cap, const float* halves, float* factors, const float* max_in_of,
                                const float* sum_in_of);

}  // namespace kalvora
