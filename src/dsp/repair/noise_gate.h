#pragma once
// Noise gate (8 bands); also the gate of the absolute-highs step.
//
// Stand-in: the interface the chain drives and the band state the geometry
// reset restarts; the planes pass unchanged.

#include <cstdint>

#include "dsp/fft/band_tracking_state.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct NoiseGateSettings;

class NoiseGate : public ProcessingStage {
 public:
  NoiseGate(const StageWorkspace& workspace, float* shared_area, NoiseGateSettings* settings);
  void process(const BlockContext* context, float* planes, int32_t channel_count, int32_t mode);
  void reset_dynamics_state() { band_state.restart_from_targets(); }

  float* shared_area;
  NoiseGateSettings* settings;
  BandTrackingState<8> band_state;
};

}  // namespace kalvora
