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

}  // namespace kalvora
