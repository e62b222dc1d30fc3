/*
 * Packs the kernel switches into one number, validates a block's geometry and returns a channel to
 * its start values.
 */
#include "dsp/dynamics/band_kernel_records.h"

namespace kalvora {

// A mixed-radix number with feedback as the top digit: the default flags, with look-ahead alone
// on, give 8, and the highest of each give 143.
int32_t KernelFlags::index() const {
  int32_t i = static_cast<int32_t>(feedback_mode);
  i = i * 3 + static_cast<int32_t>(gass_mode);
  i = i * 2 + (look_ahead ? 1 : 0);
  i = i * 2 + (fast_attack ? 1 : 0);
  i = i * 2 + (dynamic_release ? 1 : 0);
  i = i * 2 + (limit_before_compress ? 1 : 0);
  return i;
}

std::optional<BandKernelBlock> BandKernelBlock::make(int32_t block_length, int32_t overlap_length) {
  if (block_length < 0 || block_length > kGainTrackLength) return std::nullopt;
  if (overlap_length < 0 || overlap_length > block_length) return std::nullopt;
  return BandKernelBlock(block_length, overlap_length);
}

void GainKernelChannel::reset() {
  state = GainKernelChannelState{};
  engage_track.fill(1.0f);
  gain_track.fill(1.0f);
  clear_statistics();
}

void GainKernelChannel::clear_statistics() {
  gain_histogram.fill(0);
  gain_histogram_total = 0;
}

}  // namespace kalvora
