/*
 * Filters a sample stream by cutting bins out of overlapping FFT frames. Each call trades one
 * input sample for one finished output sample; every 4096th call transforms the last two input
 * blocks and prepares the next output block. Two input blocks and two frames swap roles through
 * current_block, so the earlier frame is still there for the overlap-add.
 */
#include "fm/band_limit_filter.h"

#include <algorithm>
#include <cmath>

#include "platform/fft.h"

namespace kalvora {

namespace {

// Nearest bin of a frequency (half up), kept inside the spectrum whatever the
// rate and cut-off hold.
int32_t nearest_bin(float hz, float rate, int32_t highest) {
  // For example 15000 Hz at a rate of 192000 gives 640.5 and so bin 640. The range tests come
  // before the conversion because NaN or a huge quotient must not reach the integer cast.
  const double bin = static_cast<double>(BandLimitFilter::kLength) * hz / rate + 0.5;
  if (!(bin > 0.0)) return 0;
  return bin >= highest ? highest : static_cast<int32_t>(bin);
}

}  // namespace

BandLimitFilter::BandLimitFilter(const StageWorkspace& workspace) {
  set_up({.workspace = &workspace, .fft_order = kOrder});
  for (int32_t i = 0; i < kLength; ++i)
    window[i] = static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / kLength)));
}

float BandLimitFilter::process_sample(float x) {
  const float result = output_block_[position];
  input_blocks_[current_block][position] = x;
  if (++position < kHop) return result;

  const int32_t newer = current_block;
  const int32_t older = 1 - newer;
  // The older block is refilled next, so its samples must enter the frame in this call.
  current_block = older;
  position = 0;
  float* frame = spectra_[older];
  const float* previous = spectra_[newer];
  for (int32_t i = 0; i < kHop; ++i) {
    frame[i] = input_blocks_[older][i] * window[i];
    frame[kHop + i] = input_blocks_[newer][i] * window[kHop + i];
  }
  const FftSpec* spec = fft_spec(kOrder);
  if (!spec) return result;
  fft_forward_in_place(frame, spec, fft_work_buffer());
  const int32_t upper_bin = nearest_bin(upper_cutoff, rate, kLength / 2);
  // Clears from the bin after the upper one, two floats per bin: upper bin 640 starts at index
  // 1282. An upper bin at Nyquist leaves nothing to clear.
  if (2 * upper_bin + 2 <= kLength) std::fill(frame + 2 * upper_bin + 2, frame + kLength + 1, 0.0f);
  const int32_t lower_bin = nearest_bin(lower_cutoff, rate, kLength / 2 + 1);
  std::fill(frame, frame + 2 * lower_bin, 0.0f);
  fft_inverse_in_place(frame, spec, fft_work_buffer());
  // The second half of the previous frame covers the same input block as the first half of this
  // one, so the sum restores the older block.
  for (int32_t i = 0; i < kHop; ++i) output_block_[i] = window[i] * frame[i] + window[kHop + i] * previous[kHop + i];
  return result;
}

}  // namespace kalvora
