// The non-finite guard of the stage sequence: each step's output is checked
// where the step hands it on, so that a value that makes one stage's audio
// non-finite or out of range silences those samples there, names that
// stage's section and never reaches the next stage.

#include <algorithm>
#include <cstdint>

#include "chain/main_half.h"
#include "chain/processing_chain.h"
#include "dsp/output/output_peak_limiter.h"
#include "stage/block_layout.h"
#include "stage/sample_range.h"
#include "stage/scratch_pool.h"

namespace kalvora {

void ProcessingChain::note_non_finite(const char* section) {
  if (non_finite_section == nullptr) non_finite_section = section;
}

bool ProcessingChain::guard_planes(float* planes, int32_t length, const char* section, bool kept_out) {
  const int32_t silenced = silence_planes_outside_sample_range(planes, kPlaneStride, channel_count, length);
  if (silenced != 0 || kept_out) note_non_finite(section);
  return silenced != 0;
}

bool ProcessingChain::guard_step(MainHalf& m, const char* section, bool kept_out) {
  return guard_planes(m.planes, m.length, section, kept_out);
}

bool ProcessingChain::guard_interleaved(float* interleaved, int32_t length, const char* section) {
  if (interleaved == nullptr || silence_outside_sample_range(interleaved, 2 * length) == 0) return false;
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
  const int32_t silenced =
      silence_planes_outside_sample_range(limiter.gain_plane(0), OutputPeakLimiter::kGainStride, channel_count, n);
  if (silenced != 0) note_non_finite(section);
  return silenced != 0;
}

}  // namespace kalvora
