#pragma once
// Band processor A's kernel dispatch: the block's coefficients from the
// settings, the once-per-block refresh of what the channels share, and the
// choice of the kernel member by the six switches.
//
// Per block, on the thread that owns the band processor: check the geometry
// (BandKernelBlock::make), derive the coefficients, refresh the shared
// tables and draws; then, on any thread, dispatch each channel once. Bands
// that take the alternative gain path do not come here.

#include <cstdint>

#include "dsp/dynamics/band_kernel_records.h"
#include "dsp/dynamics/gain_kernel.h"

namespace kalvora {

// Coefficients, per-call values and switches of one block; the same for every
// channel, so the stage derives them once before its channels run.
BandKernelCoefficients derive_band_kernel_coefficients(const BandKernelSettings& settings,
                                                       const BandKernelObjectFields& fields,
                                                       const BandKernelBlock& block);

// The switches of one call: the block's, with look-ahead also forced by the
// caller's gains_only.
KernelFlags kernel_flags_for_call(const BandKernelCoefficients& coefficients, bool gains_only);

// Once per block, before the channels fan out: rebuild the static curve and
// the four gain curves whose inputs changed, and draw this block's histogram
// dither for channel_count channels in the order a one-thread run visits them
// (descending when `descending`), so the draws do not depend on threads.
void refresh_band_kernel_shared(BandKernelShared& shared, const BandKernelCoefficients& coefficients,
                                int32_t channel_count, bool descending);

// One step of the histogram's generator: state x 214013 + 2531011, 15 bits out.
uint32_t next_histogram_draw(uint32_t& seed);

// Run the member that the switches name for one channel. Calls for different
// channels of one band processor may run at the same time: they only read
// `shared` and `coefficients`.
// `envelope_ready`: the planes' peak envelopes are built already.
void dispatch_band_kernel(const BandKernelCoefficients& coefficients, const BandKernelShared& shared,
                          GainKernelChannel& channel, const BandKernelPlanes& planes, int32_t channel_index,
                          bool gains_only, bool envelope_ready = false);

// Whether two calls (of different band processors) can run side by side in
// one joined call: the same member apart from the feedback class, block
// length, overlap and look-ahead mode.
bool can_join_band_kernels(const BandKernelCoefficients& a, bool a_gains_only, const BandKernelCoefficients& b,
                           bool b_gains_only);

// Up to eight calls that can all be joined with the first, run side by side
// (in groups of four where the eight-lane kernels do not run); each call
// gets the bits of its own dispatch_band_kernel.
void dispatch_band_kernels_joined(const BandKernelCall* calls, int32_t count);

}  // namespace kalvora
