#pragma once
// The phase rotator: as an FFT filter, and for short latencies as a stereo
// impulse response built from the FFT filter's response.
//
// Stand-ins: the interface the chain drives; the planes pass unchanged.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct PhaseRotatorSettings;

class FftFilter : public ProcessingStage {
 public:
  FftFilter(const StageWorkspace& workspace, PhaseRotatorSettings* settings);
  void set_fft_order(int32_t order);
  // Rebuilds the per-bin response from the current settings.
  void build_response();
  void apply(float* planes, int32_t channel_count, uint8_t* order_flag);

  PhaseRotatorSettings* settings;
  uint8_t new_data = 0;  // set when a response was built; the display clears it
};

class ImpulseResponseStereo : public ProcessingStage {
 public:
  ImpulseResponseStereo(const StageWorkspace& workspace, PhaseRotatorSettings* settings);
  void process(const BlockContext* context, float* planes, int32_t channel_count, FftFilter* response,
               uint8_t* order_flag);

  PhaseRotatorSettings* settings;
};

}  // namespace kalvora
