// The guard of the stage sequence: each step's output is checked where the
// step hands it on. A block with a sample beyond the level the step can give
// with settings in their ranges (or non-finite) trips it: the step's whole
// block, every channel, becomes silence, that stage's section is named and
// the stage starts over, so nothing it made reaches the next stage.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "chain/main_half.h"
#include "chain/processing_chain.h"
#include "chain/stage_sections.h"
#include "dsp/output/output_peak_limiter.h"
#include "stage/block_layout.h"
#include "stage/sample_range.h"
#include "stage/scratch_pool.h"

namespace kalvora {

namespace {

// Sum of squares of a plane, in double: the equaliser's energies.
double energy(const float* x, int32_t n) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum;
}

}  // namespace

void ProcessingChain::note_non_finite(const char* section) {
  if (non_finite_section == nullptr) non_finite_section = section;
}

bool ProcessingChain::guard_planes(float* planes, int32_t length, const char* section, bool kept_out, float bound) {
  const bool tripped = count_planes_outside_level(planes, kPlaneStride, channel_count, length, bound) != 0;
  if (tripped) silence_planes(planes, kPlaneStride, channel_count, length);
  if (tripped || kept_out) note_non_finite(section);
  return tripped || kept_out;
}

bool ProcessingChain::guard_step(MainHalf& m, const char* section, bool kept_out, float bound) {
  return guard_planes(m.planes, m.length, section, kept_out, bound);
}

bool ProcessingChain::guard_tripped_planes(float* planes, int32_t length, const char* section, bool stage_tripped,
                                           float bound) {
  if (stage_tripped) silence_planes(planes, kPlaneStride, channel_count, length);
  return guard_planes(planes, length, section, stage_tripped, bound);
}

bool ProcessingChain::guard_tripped_step(MainHalf& m, const char* section, bool stage_tripped) {
  return guard_tripped_planes(m.planes, m.length, section, stage_tripped);
}

bool ProcessingChain::guard_interleaved(float* interleaved, int32_t length, const char* section) {
  if (interleaved == nullptr || count_outside_sample_range(interleaved, 2 * length) == 0) return false;
  std::fill(interleaved, interleaved + 2 * length, 0.0f);
  note_non_finite(section);
  return true;
}

bool ProcessingChain::guard_step_and_levels(MainHalf& m, const char* section, bool levels_out) {
  if (levels_out) note_non_finite(section);
  return guard_step(m, section) || levels_out;
}

bool ProcessingChain::guard_interleaved_and_levels(float* interleaved, int32_t length, const char* section,
                                                   bool levels_out) {
  if (levels_out) note_non_finite(section);
  return guard_interleaved(interleaved, length, section) || levels_out;
}

// The curve is a real gain on each frequency, so the energy of what it
// filtered (the block and, carried across the blocks, the two before) grows
// at most by the square of its largest gain; a curve drawn within its range
// never lifts a block by more than kEqualizerLevelRange.
bool ProcessingChain::guard_equalizer_step(MainHalf& m, const double* input_energy, int32_t n) {
  bool lifted = false;
  for (int32_t c = 0; c < std::min(channel_count, 2); ++c) {
    const double limit = input_energy[c] * (kEqualizerLevelRange * kEqualizerLevelRange) + 1.0;
    if (!(energy(plane(m.planes, c), n) <= limit)) lifted = true;
  }
  return guard_tripped_step(m, stage_section::kEqualizer, lifted);
}

void ProcessingChain::measure_energies(const float* planes, int32_t n, double* energies) const {
  for (int32_t c = 0; c < std::min(channel_count, 2); ++c) energies[c] = energy(plane(planes, c), n);
}

bool ProcessingChain::clean_copy_out_of_range(const MainHalf& m) const {
  if (!m.keep_clean_copy || m.clean_copy == nullptr) return false;
  return count_planes_outside_sample_range(m.clean_copy, kPlaneStride, 2, m.length) != 0;
}

void ProcessingChain::drop_clean_copy(MainHalf& m, const char* section) {
  note_non_finite(section);
  release_scratch_a(pool, m.clean_copy);
  m.clean_copy = nullptr;
  m.keep_clean_copy = false;
}

bool ProcessingChain::guard_clean_copy(MainHalf& m, const char* section) {
  if (!clean_copy_out_of_range(m)) return false;
  drop_clean_copy(m, section);
  return true;
}

bool ProcessingChain::guard_limiter_gains(OutputPeakLimiter& limiter, int32_t length, const char* section) {
  const int32_t n = std::min(length, OutputPeakLimiter::kGainStride);
  float* gains = limiter.gain_plane(0);
  if (count_planes_outside_sample_range(gains, OutputPeakLimiter::kGainStride, channel_count, n) == 0) return false;
  silence_planes(gains, OutputPeakLimiter::kGainStride, channel_count, n);
  note_non_finite(section);
  return true;
}

// The level the repair stages start from: the block's input or the one
// before it (a stage's delay reaches back that far), and never below full
// scale at the input gains.
float ProcessingChain::input_level_bound() const {
  return std::max({kFullScale * input_level, input_peak, previous_input_peak});
}

}  // namespace kalvora
