/*
 * Bundles the settings, tables, channel state and sample planes that a gain-kernel call needs. A
 * test fills the planes of a channel, calls begin_block to derive the coefficients and shared
 * tables, then run_channel to process that channel. The channel records stay in place between
 * blocks, so successive calls continue from the state the kernel left there.
 */
#pragma once
// A band processor's worth of gain-kernel state for the tests: the shared
// tables, eight channels and the block's peak and audio planes.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dsp/dynamics/band_kernel_dispatch.h"
#include "dsp/dynamics/band_kernel_records.h"

namespace kalvora::test {

// Distance in floats between the planes of neighbouring channels: channel 1 starts at 6144. A
// block must fit within it.
inline constexpr int32_t kRigPlaneStride = 6144;

struct GainKernelRig {
  BandKernelSettings settings;
  BandKernelObjectFields fields;
  BandKernelShared shared;
  BandKernelCoefficients coefficients;
  std::unique_ptr<GainKernelChannel[]> channels{new GainKernelChannel[kGainKernelChannels]};
  std::vector<float> raw = std::vector<float>(kGainKernelChannels * kRigPlaneStride, 0.0f);
  std::vector<float> limiter_envelope = std::vector<float>(kGainKernelChannels * kRigPlaneStride, 0.0f);
  std::vector<float> smooth = std::vector<float>(kGainKernelChannels * kRigPlaneStride, 0.0f);
  std::vector<float> audio = std::vector<float>(kGainKernelChannels * kRigPlaneStride, 0.0f);

  BandKernelPlanes planes(int32_t channel) {
    const auto offset = static_cast<size_t>(channel) * kRigPlaneStride;
    return {raw.data() + offset, limiter_envelope.data() + offset, smooth.data() + offset, audio.data() + offset};
  }
  float* raw_plane(int32_t channel) { return raw.data() + static_cast<size_t>(channel) * kRigPlaneStride; }
  float* limiter_plane(int32_t channel) {
    return limiter_envelope.data() + static_cast<size_t>(channel) * kRigPlaneStride;
  }
  float* smooth_plane(int32_t channel) { return smooth.data() + static_cast<size_t>(channel) * kRigPlaneStride; }
  float* audio_plane(int32_t channel) { return audio.data() + static_cast<size_t>(channel) * kRigPlaneStride; }

  // Derive the block's coefficients and refresh the shared tables.
  void begin_block(int32_t block_length, int32_t overlap_length, int32_t channel_count, bool descending = false) {
    // The lengths must be ones that make accepts, since the result is dereferenced directly.
    const std::optional<BandKernelBlock> block = BandKernelBlock::make(block_length, overlap_length);
    // The coefficients come first because the shared tables are refreshed from them.
    coefficients = derive_band_kernel_coefficients(settings, fields, *block);
    refresh_band_kernel_shared(shared, coefficients, channel_count, descending);
  }

  void run_channel(int32_t channel, bool gains_only = false) {
    // Needs a begin_block for the current settings, as it uses the stored coefficients and tables.
    dispatch_band_kernel(coefficients, shared, channels[channel], planes(channel), channel, gains_only);
  }
};

}  // namespace kalvora::test
