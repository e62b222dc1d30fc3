#pragma once
// The integer arithmetic of the engine's state refresh: how the input rate is
// decimated, how much the composite is oversampled, the internal rate at
// which the chain runs when high frequencies are ignored, and the block
// overlap. Every input may come from a settings file or the command line, so
// each function keeps its result inside the buffers it will size.

#include <cstdint>

namespace kalvora {

inline constexpr int32_t kMinLatencyOrder = 9;
inline constexpr int32_t kMaxLatencyOrder = 12;
// Widest fetched block: 1.5 x 4096 frames at the decimated input rate.
inline constexpr int32_t kMaxInputBlock = 6144;
// Rates beyond this are treated as this (Hz); the geometry stays in range.
inline constexpr float kMaxGeometryRate = 4.0e6f;

// The rate used for geometry: NaN and negative rates count as 0.
float geometry_rate(float rate);

// Input frames per processing frame: 1 below 63 kHz, 2 below 126 kHz, else 4.
int32_t input_decimation(float rate);

// Composite rate over input rate: 2, doubled while the composite stays below
// 120 kHz, when an FM composite is computed at a positive rate below 120 kHz;
// 1 otherwise and when that would exceed 4.
int32_t composite_oversampling(bool fm_enabled, bool composite_computed, float rate);

struct InternalRate {
  int32_t internal_rate;     // Hz the chain runs at
  int32_t input_block_size;  // L: frames at the decimated rate covering block_size internal samples
};

// Without `ignore_highs` the chain runs at the decimated rate (L = N). With it
// the lowest rate c from max(doubled cut-off, 2/3 of the decimated rate) up
// at which decimated rate x N divides by c into a multiple of 32 (L between N
// and 1.5 N).
InternalRate compute_internal_rate(bool ignore_highs, int32_t block_size, float decimated_rate,
                                   int32_t doubled_cutoff);

// The smallest J from `base_overlap` up in steps of 16 with L x J a multiple
// of 8 N, at most N / 2 (0 always qualifies and is the fallback).
int32_t compute_block_overlap(int32_t base_overlap, int32_t input_block_size, int32_t block_size);

// Range of "CPU usage - Quality (new style)". Below 0.2 the overlap gets too
// short for the seams of decimated blocks.
inline constexpr float kMinQuality = 0.2f;
inline constexpr float kMaxQuality = 1.0f;

// The quality factor limited to kMinQuality..kMaxQuality; a non-finite
// quality counts as the default 1.
float limited_quality(float quality);

// 16 x trunc(N / 32 x limited_quality(quality)).
int32_t base_overlap(int32_t block_size, float quality);

}  // namespace kalvora
