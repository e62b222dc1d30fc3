#include "dsp/clipper/composite_clip_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace kalvora {
namespace {

template <int Factor>
void soft_clip(float* x, const float* e, SampleRange r, float level, float softness) {
  for_each_held_sample<Factor>(x, e, r.begin, r.end, [=](float& s, float v, int) {
    const float t = level * v;
    const float over = std::max(0.0f, std::min(softness * (s - t), s)) + std::min(0.0f, std::max(softness * (s + t), s));
    s -= over;
  });
}

// Samples per stretch of the memory clip's shortcut. Where the clip leaves
// every sample of a stretch as it is (t bounds s, y = s bit for bit), d is
// +0 and whatever the ratio, the step leaves s + 0 (only a -0 changes, to
// +0) with a residue of 0: the stretch gets that without a division per
// sample. Later iterations leave most stretches so.
constexpr int kSettleSamples = 64;

template <int Factor>
bool settle_inside(float* x, const float* e, int begin, float level, float* residue) {
  uint32_t changed = 0;
  for (int n = begin; n < begin + kSettleSamples / Factor; ++n) {
    const float t = std::fabs(level * e[n]);
    for (int k = 0; k < Factor; ++k) {
      const float s = x[n * Factor + k];
      const float y = std::max(-t, std::min(t, s));
      changed |= std::bit_cast<uint32_t>(s) ^ std::bit_cast<uint32_t>(y);
    }
  }
  if (changed != 0) return false;
  for (int j = begin * Factor; j < (begin + kSettleSamples / Factor) * Factor; ++j) {
    x[j] += 0.0f;
    residue[j] = 0.0f;
  }
  return true;
}

template <int Factor>
void memory_clip(float* x, const float* e, SampleRange r, const ShapedClip& clip, float* residue) {
  if (clip.count == 1) {
    clip_recording_residue<Factor>(x, e, r.begin, r.end, clip.level, ClipFactors{}, residue);
    return;
  }
  const float c0 = std::min(0.875f, 0.5f + clip.progress);
  const float level = clip.level;
  const auto step = [=](float& s, float v, int j) {
    const float t = std::fabs(level * v);
    const float y = std::max(-t, std::min(t, s));
    const float d = s - y;
    const float rho = residue[j];
    const float ratio = rho > 0.0f ? std::min(std::fabs(d) / rho, c0) : c0;
    push_inside(s, y, d, ratio, residue[j]);
  };
  constexpr int kSpan = kSettleSamples / Factor;
  int n = r.begin;
  for (; n + kSpan <= r.end; n += kSpan) {
    if (!settle_inside<Factor>(x, e, n, level, residue)) for_each_held_sample<Factor>(x, e, n, n + kSpan, step);
  }
  for_each_held_sample<Factor>(x, e, n, r.end, step);
}

template <int Factor>
void shaped_clip_range(float* x, const float* e, SampleRange r, const ShapedClip& clip, float* residue) {
  if (clip.proportional) {
    if (clip.softness == 1.0f) {
      clip_held<Factor>(x, e, r.begin, r.end, clip.level, ClipFactors{});
    } else {
      soft_clip<Factor>(x, e, r, clip.level, clip.softness);
    }
    return;
  }
  memory_clip<Factor>(x, e, r, clip, residue);
}

}  // namespace

void clip_composite(float* composite, const float* e, int n, int factor, BlockPart part, float level) {
  const SampleRange r = part_range(part, n);
  switch (factor) {
    case 4: clip_held<4>(composite, e, r.begin, r.end, level, ClipFactors{}); break;
    case 8: clip_held<8>(composite, e, r.begin, r.end, level, ClipFactors{}); break;
    case 16: clip_held<16>(composite, e, r.begin, r.end, level, ClipFactors{}); break;
    default: break;
  }
}

void clip_composite_shaped(float* composite, const float* e, int n, int factor, BlockPart part,
                           const ShapedClip& clip, float* residue) {
  const SampleRange r = part_range(part, n);
  switch (factor) {
    case 4: shaped_clip_range<4>(composite, e, r, clip, residue); break;
    case 8: shaped_clip_range<8>(composite, e, r, clip, residue); break;
    case 16: shaped_clip_range<16>(composite, e, r, clip, residue); break;
    default: break;
  }
}

}  // namespace kalvora
