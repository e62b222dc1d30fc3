#pragma once
// Eight planes side by side: sample i of plane j at 8 (i - first) + j, so
// that a loop running one chain a lane reads and writes one vector a sample
// instead of gathering eight floats from eight planes. The copies move the
// floats unchanged. Built for AVX: only the eight-lane paths, which run
// where AVX is there, call them.

namespace kalvora {

inline constexpr int kInterleavedLanes = 8;

// Samples [first, end) of planes[0 .. 7] into `interleaved` (8 x (end -
// first) floats). Planes may repeat.
void interleave_eight_planes(const float* const* planes, int first, int end, float* interleaved);
// Lane j of `interleaved` back to planes[j][first .. end), for the first
// `lanes` lanes (at most 8; the others are dropped). A plane given twice
// takes the later lane's floats.
void deinterleave_eight_planes(const float* interleaved, int first, int end, float* const* planes,
                               int lanes = kInterleavedLanes);

}  // namespace kalvora
