#pragma once
// Per-bin magnitude limit of one spectrum against a reference spectrum, shared
// by the input repair stages and the clipper.

namespace kalvora {

// X and Y are CCS spectra of an n-point transform (n + 2 floats). Every bin
// of X whose magnitude exceeds factor x |Y_k| is scaled down to exactly that
// magnitude, its phase kept; no bin is raised. Y is only read.
void limit_bin_gains(float* x, const float* y, int n, float factor);

}  // namespace kalvora
