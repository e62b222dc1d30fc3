#pragma once
// The per-channel time-domain clips: x holds factor x n samples (factor 1, 2
// or 4) against the n-value envelope w. Levels are in sample units (32768 is
// full scale at the block rate).

#include <cstdint>

#include "dsp/clipper/held_envelope.h"

namespace kalvora {

// Samples of one stretch of the block-rate clips: the unit in which it tells
// which samples it may have changed.
constexpr int kMemoryClipStretch = 64;

// Plain envelope clip at rate factor 1, 2 or 4 (any other factor: untouched).
void clip_envelope(float* x, const float* w, int n, int factor, float level, ClipFactors factors);

// Scales the whole block so that its sum stays within +-level x sum(w) x factor;
// used where a band holds nothing but its DC component.
void clip_block_sum(float* x, const float* w, int n, float level, ClipFactors factors);

// Symmetric reflecting clip; floor (<= level) bounds the mirrored value.
void clip_reflect(float* x, const float* w, int n, int factor, float level, float floor);

// The same at the block rate from in into out (n samples each; in and out
// may alias). Returns a mask of the stretches of kMemoryClipStretch samples
// it changed, as clip_with_memory_into tells them.
uint64_t reflect_to_envelope(const float* in, float* out, const float* w, int n, float level, float floor);

struct MemoryClip {
  float level = 32768.0f;
  float floor = 32768.0f;  // of the reflecting fallback
  int count = 1;           // 1 on the first counted iteration of a block
  bool force = false;
  float progress = 0.0f;
  bool strict = false;
  bool block_sum = false;  // block rate only
};

// Clip with residue memory at rate factor 1 or 4; `residue` holds one float
// per sample of that rate and carries between the iterations of a block.
// With nothing asking for asymmetry or memory it is the reflecting clip of
// the whole block.
void clip_with_memory(float* x, const float* w, int n, int factor, BlockPart part, const MemoryClip& clip,
                      ClipFactors factors, float* residue);

// The same clip of a whole block at the block rate from in into out (n
// samples each; in and out may alias), with the bits of the clip in place.
// Returns a mask of the stretches it may have changed: bit b for samples
// 64 b .. 64 b + 63, bit 0 also for a block shorter than one stretch; outside
// them out equals in (as floats compare). All bits where n > 64 x 64.
uint64_t clip_with_memory_into(const float* in, float* out, const float* w, int n, const MemoryClip& clip,
                               ClipFactors factors, float* residue);

// Limits x (n samples) to +-level x w, the level taken from a table of one
// value per 25 samples and interpolated linearly within each segment; the
// first 12 samples use the first level, samples 12 .. 36 and those after the
// last full segment are left alone.
void limit_to_level_table(float* x, int n, const float* levels, const float* w);

// out := in limited to the envelope band [-x neg env, x pos env]; in and out
// may alias. Returns the mask of the stretches it changed, as
// reflect_to_envelope does.
uint64_t clip_to_envelope(const float* in, float* out, const float* env, int n, float level, ClipFactors factors);

}  // namespace kalvora
