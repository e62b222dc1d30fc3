#pragma once
// The chain's time-domain filters: the IIR high-pass and the channel delay.
//
// Stand-ins: the interface the chain drives; the planes pass unchanged.

#include <cstdint>

#include "stage/processing_stage.h"

namespace kalvora {

class BlockContext;
struct ChannelDelaySettings;
struct OutputFilterGroup;

class IirStage : public ProcessingStage {
 public:
  explicit IirStage(OutputFilterGroup* settings);
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag);

  OutputFilterGroup* settings;
  float frequency = 0.0f;  // Hz, set before each call
};

class ChannelDelay : public ProcessingStage {
 public:
  explicit ChannelDelay(ChannelDelaySettings* settings);
  void process(const BlockContext* context, float* planes);

  ChannelDelaySettings* settings;
};

}  // namespace kalvora
