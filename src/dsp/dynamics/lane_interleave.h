#pragma once
// Four or eight planes side by side: sample i of plane j at kLanes (i -
// first) + j, so that a loop running one chain a lane reads and writes one
// vector a sample instead of gathering kLanes floats from kLanes planes. The
// copies move the floats unchanged. The eight-lane forms are built for AVX:
// only the eight-lane paths, which run where AVX is there, call them; the
// four-lane forms run in the baseline SSE and move eight samples a step
// where AVX is there.

namespace kalvora {

inline constexpr int kInterleavedLanes = 8;

// Samples [first, end) of planes[0 .. kLanes - 1] into `interleaved`
// (kLanes x (end - first) floats). Planes may repeat. kLanes is 4 or 8.
template <int kLanes>
void interleave_planes(const float* const* planes, int first, int end, float* interleaved);
// Lane j of `interleaved` back to planes[j][first .. end), for the first
// `lanes` lanes (at most kLanes; the others are dropped). A plane given
// twice takes the later lane's floats.
template <int kLanes>
void deinterleave_planes(const float* interleaved, int first, int end, float* const* planes, int lanes = kLanes);

template <>
void interleave_planes<4>(const float* const* planes, int first, int end, float* interleaved);
template <>
void interleave_planes<8>(const float* const* planes, int first, int end, float* interleaved);
template <>
void deinterleave_planes<4>(const float* interleaved, int first, int end, float* const* planes, int lanes);
template <>
void deinterleave_planes<8>(const float* interleaved, int first, int end, float* const* planes, int lanes);

}  // namespace kalvora
