#pragma once
// Time-domain clip kernels against a window-shaped envelope given at the
// block rate. At an oversampled rate each envelope value is held over the
// `Factor` samples of its block sample (not interpolated), so one template
// serves the block rate, 2x and 4x of a channel and 4x, 8x and 16x of the
// composite. The minimum against the upper limit is always taken first, so
// where the two limits cross the lower one wins.

#include <algorithm>
#include <cmath>

#include "stage/block_part.h"

namespace kalvora {

// Asymmetric ceilings: upper = level x pos x envelope, lower = -level x neg x envelope.
struct ClipFactors {
  float pos = 1.0f;
  float neg = 1.0f;
  bool unity() const { return pos == 1.0f && neg == 1.0f; }
};

// Calls op(sample, envelope value, sample index) for envelope indexes
// [begin, end) and their Factor samples each.
template <int Factor, class Op>
inline void for_each_held_sample(float* x, const float* envelope, int begin, int end, Op&& op) {
  for (int n = begin; n < end; ++n) {
    const float v = envelope[n];
    float* samples = x + n * Factor;
    for (int k = 0; k < Factor; ++k) op(samples[k], v, n * Factor + k);
  }
}

template <int Factor>
void clip_held(float* x, const float* envelope, int begin, int end, float level, ClipFactors factors) {
  const float hi = level * factors.pos;
  const float lo = level * factors.neg;
  for_each_held_sample<Factor>(x, envelope, begin, end,
                               [=](float& s, float v, int) { s = std::max(-lo * v, std::min(hi * v, s)); });
}

// A sample beyond +-level x v is mirrored at that limit, but not past +-floor x v.
template <int Factor>
void reflect_held(float* x, const float* envelope, int begin, int end, float level, float floor) {
  for_each_held_sample<Factor>(x, envelope, begin, end, [=](float& s, float v, int) {
    const float u = std::min(s, std::max(2.0f * level * v - s, floor * v));
    s = std::max(u, std::min(-2.0f * level * v - u, -floor * v));
  });
}

// Hard clip recording what it removed per sample in `residue`.
template <int Factor>
void clip_recording_residue(float* x, const float* envelope, int begin, int end, float level,
                            ClipFactors factors, float* residue) {
  const float hi = level * factors.pos;
  const float lo = level * factors.neg;
  for_each_held_sample<Factor>(x, envelope, begin, end, [=](float& s, float v, int j) {
    const float y = std::max(-lo * v, std::min(hi * v, s));
    residue[j] = std::fabs(s - y);
    s = y;
  });
}

// The over-compensating step of a later iteration: d is the new overshoot
// beyond the clipped value y and q (<= 0.875) how strongly it is answered;
// the correction d x (1/(1 - q) - 1) never takes the sample across zero.
inline void push_inside(float& s, float y, float d, float q, float& residue) {
  const float e = std::max(-std::fabs(y), std::min(std::fabs(y), d * (1.0f / (1.0f - q) - 1.0f)));
  s = y - e;
  residue = std::fabs(d + e);
}

}  // namespace kalvora
