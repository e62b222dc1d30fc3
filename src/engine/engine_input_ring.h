#pragma once
// Collects the interleaved input words one by one, signals every completed
// block step, and on request delivers the most recent block as windowed
// channel planes at the processing rate: decimated by 2 or 4 for high input
// rates (band-limited in the frequency domain), and changed once more by a
// real DFT when the chain runs at a lower internal rate than the input.

#include <cstdint>

#include "dsp/common/dft_plan.h"
#include "engine/processing_geometry.h"
#include "platform/fft.h"
#include "stage/block_layout.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class FftBandFilter;

class EngineInputRing : public ProcessingStage {
 public:
  static constexpr int32_t kMaxChannels = kalvora::kMaxChannels;
  static constexpr int32_t kRingFrames = 4 * kMaxInputBlock;  // longest block x decimation 4
  static constexpr int32_t kStagingFloats = 32768;  // 2 x 2^12 x decimation 4
  static constexpr int32_t kPlaneStride = kalvora::kPlaneStride;  // the caller's planes

  EngineInputRing();
  ~EngineInputRing() override;

  // Decimation 1, write position 0.
  void reset() override;
  // FFT order, block length and input window of the context (the file-rate
  // context: block length at the decimated input rate).
  void set_context(const BlockContext& context);
  // Clears the ring when block length x decimation or the channel count
  // changed since the last clear.
  void update_size();
  void invalidate_size() { stored_size = 0; }
  // Stores one sample; true when this frame completes a block step (every
  // `decimation` frames, on every channel of that frame). Channels 8 and up
  // are not stored. Inline: it runs once per input word.
  bool push_sample(float value, int32_t channel) {
    if (channel < 0 || channel >= kMaxChannels || stored_size <= 0 || stored_size > kRingFrames) return false;
    ring_[channel * kRingFrames + write_position] = value;
    if (channel == channel_count - 1 && ++write_position >= stored_size) write_position = 0;
    if (channel == 0) step_counter = (step_counter + 1) & (decimation - 1);
    return step_counter == 0;
  }
  // The last block length x decimation frames, oldest first, windowed and at
  // the processing rate, into `planes` (kPlaneStride apart, 2^order samples
  // per channel). The rate reduction runs through the band filter's
  // band-limited resampling step. A failed DFT set-up ends the run.
  void fetch_block(float* planes, FftBandFilter& band_filter);

  int32_t decimation = 1;      // input frames per processing frame: 1, 2 or 4
  uint8_t steep_band_limit = 0;
  float input_rate = 0.0f;     // Hz
  int32_t channel_count = 2;
  int32_t write_position = 0;
  int32_t step_counter = 0;
  int32_t block_length = 0;    // L, at the decimated input rate
  const float* input_window = nullptr;
  int32_t stored_size = 0;
  int32_t stored_channels = 0;

  const float* ring_plane(int32_t channel) const { return ring_ + channel * kRingFrames; }

 private:
  float* staging_;   // kMaxChannels x kStagingFloats
  float* ring_;      // kMaxChannels x kRingFrames
  // Frames per channel that may be non-zero: the largest stored size since
  // the ring was last cleared.
  int32_t written_extent_ = 0;
  DftPlan dft_;  // length L, for the final rate change
};

}  // namespace kalvora
