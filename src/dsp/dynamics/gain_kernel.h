#pragma once
// Band processor A's per-channel gain kernel: one routine for all 144
// combinations of its six switches, each combination a member of its own.
// Four switches are template parameters, so that the per-sample loops carry
// no test of them; dynamic release and limit-before-compress are tested as
// the loops run.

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
  // The peak envelopes of `planes` are already built (peak_envelopes_together).
  bool envelope_ready = false;
};

using BandKernelFn = void (*)(const BandKernelCall&);
// `count` calls of one member at once (see can_join_band_kernels); the same
// bits as calling each on its own.
using BandKernelJoinedFn = void (*)(const BandKernelCall* calls, int32_t count);

struct BandKernelMember {
  BandKernelFn single;
  BandKernelJoinedFn joined;
};

// Joined calls of five to eight bands run in eight lanes, and those of two
// to four in the three-operand forms, where the processor has AVX (checked
// once); the bits are those of the four-lane build. Tests hold the AVX
// builds back with use_baseline_band_kernels(true).
bool wide_band_kernels();
void use_baseline_band_kernels(bool baseline);

// The member that the switches name.
BandKernelFn band_gain_kernel_member(const KernelFlags& flags);
BandKernelJoinedFn band_gain_kernel_joined_member(const KernelFlags& flags);

// Lower a gain curve where needed so that neighbouring samples differ by at
// most the factor 1.0075; nothing is raised. In place, or applying the result
// (times output_gain) to `audio` while `gains` keeps the backward pass.
void slope_limit_in_place(float* gains, int32_t count);
void slope_limit_apply(float* gains, float* audio, float output_gain, int32_t count);
// The same for `lanes` (at most 4) curves of `count` samples side by side,
// output_gains[j] for lane j: the passes wait on the sample before, four
// curves in lanes do not. Same bits as one call each.
void slope_limit_in_place_lanes(float* const* gains, int32_t lanes, int32_t count);
void slope_limit_apply_lanes(float* const* gains, float* const* audio, const float* output_gains, int32_t lanes,
                             int32_t count);

// The kernel's first step, the peak envelopes of the planes (the limiter
// envelope and the smoothed peak raised to the follower), for `count` (at
// most 8) planes of n samples side by side, one release share each: the
// follower waits on the sample before, several of them in lanes do not. Same
// bits as the kernel's own step.
void peak_envelopes_together(const BandKernelPlanes* planes, const float* releases, int32_t count, int32_t n);

// Dithered histogram bin of a committed gain; negative, NaN and gains from
// 127/128 up count in the top bin.
int32_t gain_histogram_bin(float gain, uint32_t draw);

}  // namespace kalvora
