#pragma once
// A block leaves the chain cross-faded with its neighbours by the ratio of
// the cross-fade window w to the input window v (WindowMasks::shape_ratio_a).
// A circular filter or a per-bin limit on the v-windowed block gives back a
// block that cross-fades to the filtered signal only where the filter is short
// against the window; applied to the block re-windowed to w (times the ratio)
// and taken back out of it, it cross-fades to it whatever its length, so that
// bands gained apart, or bins limited, no longer flutter at the block rate.

namespace kalvora {

// Below this ratio (toward each end of a block, where the cross-fade leaves
// little of the block) the quotient would lift what a filter spread there,
// and the rounding of the transforms; the plain form takes over.
inline constexpr float kLeastCrossFadeRatio = 0.1f;

// block := scale x faded / ratio, where `faded` is the step's result on the
// block times `ratio` and `block` on entry its result on the block itself;
// toward the block's ends, where the ratio falls below kLeastCrossFadeRatio,
// the plain result takes over, so that a step that changes nothing still
// gives the block back and steps that add up to the block still do.
void join_cross_faded(const float* faded, float scale, const float* ratio, int n, float* block);
// The same with the plain result read from `plain_source` (which may be
// `block`).
void join_cross_faded(const float* faded, float scale, const float* ratio, int n, const float* plain_source,
                      float* block);

// The other framing for a circular filter: the filter runs on the block with
// the window v taken out and the window is put back on its result, so that
// the filtered block again carries v over the filtered signal. A filter whose
// gain slopes across a tone (a band's flank) applied to the windowed block
// instead leaves that tone with a phase and level tilted along the block;
// the joined output does not show it, but a clip of the block does. Toward
// the block's ends, where v is below kLeastWindowTakenOut, the block is
// filtered as it is.
inline constexpr float kLeastWindowTakenOut = 0.03f;

// out := block / max(v, kLeastWindowTakenOut).
void take_window_out(const float* block, const float* window, int n, float* out);
// block := scale x filtered x max(v, kLeastWindowTakenOut).
void put_window_back(const float* filtered, float scale, const float* window, int n, float* block);

}  // namespace kalvora
