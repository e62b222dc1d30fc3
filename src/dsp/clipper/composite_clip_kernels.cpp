#include "dsp/clipper/composite_clip_kernels.h"

#include <algorithm>
#include <cmath>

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

template <int Factor>
void memory_clip(float* x, const float* e, SampleRange r, const ShapedClip& clip, float* residue) {
  if (clip.count == 1) {
    clip_recording_residue<Factor>(x, e, r.begin, r.end, clip.level, ClipFactors{}, residue);
    return;
  }
  const float c0 = std::min(0.875f, 0.5f + clip.progress);
  const float level = clip.level;
  for_each_held_sample<Factor>(x, e, r.begin, r.end, [=](float& s, float v, int j) {
    const float t = std::fabs(level * v);
    const float y = std::max(-t, std::min(t, s));
    const float d = s - y;
    const float rho = residue[j];
    const float ratio = rho > 0.0f ? std::min(std::fabs(d) / rho, c0) : c0;
    push_inside(s, y, d, ratio, residue[j]);
  });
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
