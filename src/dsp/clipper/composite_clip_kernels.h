#pragma once
// Clips of the oversampled FM composite: `composite` holds factor x n samples
// (factor 4, 8 or 16) against the block-rate envelope e of n values, each
// value held over its factor samples. Levels are in composite units of the
// rate at hand.

#include "dsp/clipper/held_envelope.h"

namespace kalvora {

// Symmetric hard clip at +-level x e (any factor other than 4, 8, 16: untouched).
void clip_composite(float* composite, const float* e, int n, int factor, BlockPart part, float level);

struct ShapedClip {
  float level = 0.0f;
  int count = 1;  // 1 on the first iteration of a block
  float progress = 0.0f;
  float softness = 1.0f;
  bool proportional = false;
};

// Proportional soft clip (softness 1 exactly: the hard clip), or a hard clip
// with per-sample residue memory that pushes persistent overshoots further
// inside on later iterations. `residue` holds one float per composite sample
// and is shared by all factors.
void clip_composite_shaped(float* composite, const float* e, int n, int factor, BlockPart part,
                           const ShapedClip& clip, float* residue);

}  // namespace kalvora
