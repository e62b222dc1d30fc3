/*
 * Turns the newest input samples, held in one ring per channel, into windowed blocks of 2^order
 * samples. After set_context() or a change of decimation, update_size() has to adopt the new size,
 * since fetch_block() writes silence while stored_size disagrees with it. fetch_block() unrolls
 * the ring, applies the window, lowers the rate when decimation is above 1, and finally shortens
 * the block through a DFT when its length differs from the FFT size.
 */
#include "engine/engine_input_ring.h"

#include <algorithm>

#include "dsp/common/fft_resample.h"
#include "dsp/fft/fft_band_filter.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr size_t kStagingTotal = static_cast<size_t>(EngineInputRing::kMaxChannels) * EngineInputRing::kStagingFloats;
constexpr size_t kRingTotal = static_cast<size_t>(EngineInputRing::kMaxChannels) * EngineInputRing::kRingFrames;

// Share of the half processing rate kept by the rate reduction. The steep
// factors put the edge at 21, 20, 19.2 and 18 kHz for a 44.1 kHz processing
// rate at orders 12 to 9.
float band_limit_factor(bool steep, int32_t order) {
  if (!steep) return 0.98f;
  switch (order) {
    case 12: return 20.0f / 21.0f;
    case 11: return 400.0f / 441.0f;
    case 10: return 128.0f / 147.0f;
    case 9: return 40.0f / 49.0f;
    default: return 0.98f;
  }
}

}  // namespace

EngineInputRing::EngineInputRing() {
  // One allocation holds both areas, so ring_ is only a pointer into it and freeing staging_
  // releases everything.
  staging_ = alloc_filled_floats(kStagingTotal + kRingTotal, 0.0f);
  ring_ = staging_ + kStagingTotal;
}

EngineInputRing::~EngineInputRing() { free_aligned_64(staging_); }

void EngineInputRing::reset() {
  ProcessingStage::reset();
  decimation = 1;
  write_position = 0;
}

void EngineInputRing::set_context(const BlockContext& context) {
  set_up({.fft_order = std::clamp(context.fft_order, 1, kMaxLatencyOrder)});
  block_length = context.block_length;
  input_window = context.window_masks ? context.window_masks->input_window : nullptr;
}

void EngineInputRing::update_size() {
  const int32_t size = block_length * decimation;
  // An unchanged size keeps the collected audio; invalidate_size() sets stored_size to 0 to get
  // past this test.
  if (size == stored_size && channel_count == stored_channels) return;
  stored_size = size;
  stored_channels = channel_count;
  write_position = 0;
  // Samples land below the sizes in use since the last clear; the rest of
  // the ring still holds the zeros it had (fresh pages before the first run).
  for (int32_t c = 0; c < kMaxChannels; ++c) {
    float* plane = ring_ + static_cast<size_t>(c) * kRingFrames;
    std::fill(plane, plane + written_extent_, 0.0f);
  }
  // Updated only after the loop, which needs the previous extent to know how much to clear.
  written_extent_ = std::clamp(size, 0, kRingFrames);
}

void EngineInputRing::fetch_block(float* planes, FftBandFilter& band_filter) {
  const int32_t channels = std::clamp(channel_count, 1, kMaxChannels);
  const int32_t length = block_length;
  const int32_t factor = decimation;
  const int32_t shift = rate_factor_shift(factor);
  const int32_t n = fft_size();
  // The refresh keeps the geometry inside the buffers; anything else gives
  // silence rather than a read past them.
  if (stored_size != length * factor || length <= 0 || length > kPlaneStride || shift < 0 ||
      !input_window || length < n || 2 * n * factor > kStagingFloats) {
    // The staging limit covers the padded path below: order 12 at factor 4 takes 2 * 4096 * 4 =
    // 32768 floats, exactly one channel's share.
    for (int32_t c = 0; c < channels; ++c) std::fill(planes + c * kPlaneStride, planes + (c + 1) * kPlaneStride, 0.0f);
    return;
  }
  const int32_t size = stored_size;
  // The write position is where the next sample goes, so it holds the oldest one. With size 4096
  // and start 1024, the first 3072 outputs come from the ring's end and the rest from its
  // beginning.
  const int32_t start = std::clamp(write_position, 0, size - 1);

  if (factor == 1) {
    for (int32_t c = 0; c < channels; ++c) {
      const float* ring = ring_ + c * kRingFrames;
      float* plane = planes + c * kPlaneStride;
      const int32_t head = size - start;
      for (int32_t j = 0; j < head; ++j) plane[j] = ring[start + j] * input_window[j];
      for (int32_t j = head; j < length; ++j) plane[j] = ring[j - head] * input_window[j];
    }
  } else {
    const float scale = 1.0f / static_cast<float>(factor);
    // For 88200 Hz input at factor 2 without the steep limit this gives 0.98 * 0.5 / 2 * 88200 =
    // 21609 Hz.
    const float cutoff =
        band_limit_factor(steep_band_limit, fft_order()) * 0.5f / static_cast<float>(factor) * input_rate;
    for (int32_t c = 0; c < channels; ++c) {
      const float* ring = ring_ + c * kRingFrames;
      float* staging = staging_ + c * kStagingFloats;
      for (int32_t j = 0; j < size; ++j) {
        const int32_t index = start + j < size ? start + j : start + j - size;
        // The window has one value per processing frame, so at factor 4 input samples 0 to 3 all
        // use input_window[0].
        staging[j] = ring[index] * input_window[j >> shift] * scale;
      }
      float* plane = planes + c * kPlaneStride;
      if (length == n) {
        band_filter.resample_band_limited(staging, fft_order() + shift, plane, fft_order(), cutoff, input_rate);
      } else {
        // A length that is not the FFT size is zero-padded to the next order. With n 2048, length
        // 2560 and factor 2, 5120 samples are padded to 8192 and resampled to 4096, of which the
        // first 2560 are kept.
        std::fill(staging + size, staging + 2 * n * factor, 0.0f);
        band_filter.resample_band_limited(staging, fft_order() + shift + 1, staging, fft_order() + 1, cutoff,
                                          input_rate);
        std::copy(staging, staging + length, plane);
      }
    }
  }

  if (length != n) {
    if (!dft_.ensure(length)) return;
    const FftSpec* spec = fft_spec(fft_order());
    const float scale = static_cast<float>(n) / static_cast<float>(length);
    // Staging can be reused for the spectrum because every channel's samples are already in the
    // planes. The inverse is n long, so bins above its half rate drop out; for length 2560 and n
    // 2048 the scale is 0.8.
    float* spectrum = staging_;
    for (int32_t c = 0; c < channels; ++c) {
      float* plane = planes + c * kPlaneStride;
      dft_.forward(plane, spectrum);
      fft_inverse(spectrum, plane, spec, fft_work_buffer());
      for (int32_t j = 0; j < n; ++j) plane[j] *= scale;
    }
  }
}

}  // namespace kalvora
