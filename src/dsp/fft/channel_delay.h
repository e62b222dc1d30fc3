#pragma once
// Delays one stereo channel by a whole number of samples, continuing its
// delay line across the chain's overlapping blocks. A positive delay setting
// delays channel 1, a negative one channel 0.

#include <cstdint>

#include "stage/processing_stage.h"

namespace kalvora {

class BlockContext;
struct ChannelDelaySettings;

class ChannelDelay : public ProcessingStage {
 public:
  static constexpr int32_t kMaxDelay = 16383;
  // Longer than the largest delay by more than a block's overlap, so that the
  // provisional tail entries written ahead of the position are never read as
  // delayed samples.
  static constexpr int32_t kRingLength = 32768;
  static constexpr int32_t kMaxBlockLength = 4608;

  explicit ChannelDelay(ChannelDelaySettings* settings);
  // The delay line is kept across resets.
  void reset() override {}
  // The delay line emptied (silence for the length of the delay).
  void restart_running_state();
  // Delays one channel of the block in place; planes are 6144 floats apart.
  void process(const BlockContext* context, float* planes);

  ChannelDelaySettings* settings;
  int32_t position = 0;
  // The delayed channel's input over the last block's tail overlap, at its
  // block positions.
  float input_copy[kMaxBlockLength] = {};
  float ring[kRingLength] = {};
};

}  // namespace kalvora
