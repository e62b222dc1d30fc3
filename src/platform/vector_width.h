#pragma once
// The widest vector instructions the hand-written kernels may use here. Every
// kernel gives the same bits at every width: each lane takes its bin's or
// sample's float steps in the plain loop's order.

namespace kalvora {

// 512 (AVX-512F), 256 (AVX) or 128 (the SSE2 baseline): what this processor
// runs, within the limit set below.
int vector_width();

// What this processor runs, whatever the limit.
int processor_vector_width();

// Tests: the widest vectors the kernels may use, in bits (128 keeps them to
// the baseline build).
void limit_vector_width(int bits);

}  // namespace kalvora
