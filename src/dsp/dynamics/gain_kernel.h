#pragma once
// Band processor A's per-channel gain kernel: one routine for all 144
// combinations of its six switches, instantiated per combination so that the
// per-sample loops carry no switch tests.

#include <cstdint>

#include "dsp/dynamics/band_kernel_records.h"

namespace kalvora {

// One channel's call: the block's coefficients and shared tables (read only),
// the channel's own state, tracks and planes.
struct BandKernelCall {
  const BandKernelCoefficients& coefficients;
  const BandKernelShared& shared;
  GainKernelChannel& channel;
  BandKernelPlanes planes;
  int32_t channel_index;
  bool gains_only;  // leave the final gains in gain_track; the band signal stays untouched
};

using BandKernelFn = void (*)(const BandKernelCall&);

// The member that the switches name.
BandKernelFn band_gain_kernel_member(const KernelFlags& flags);

// Lower a gain curve where needed so that neighbouring samples differ by at
// most the factor 1.0075; nothing is raised. In place, or applying the result
// (times output_gain) to `audio` while `gains` keeps the backward pass.
void slope_limit_in_place(float* gains, int32_t count);
void slope_limit_apply(float* gains, float* audio, float output_gain, int32_t count);

// Dithered histogram bin of a committed gain; negative, NaN and gains from
// 127/128 up count in the top bin.
int32_t gain_histogram_bin(float gain, uint32_t draw);

}  // namespace kalvora
