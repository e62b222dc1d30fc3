#pragma once
// The 60-second power meter of the transmitter output.
//
// Stand-in: carries the rate the engine's refresh sets; the measurement lands
// with the output metering.

#include "stage/processing_stage.h"

namespace kalvora {

class PowerMeter60s : public ProcessingStage {
 public:
  PowerMeter60s() = default;

  float rate = -1.0f;  // Hz of the fed signal
};

}  // namespace kalvora
