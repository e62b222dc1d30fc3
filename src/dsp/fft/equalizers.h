#pragma once
// The phase equaliser and the FFT equaliser.
//
// Stand-ins: the interface the chain drives; the planes pass unchanged and
// the equaliser's gain is 1.0.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct EqualizerSettings;
struct PhaseEqualizerSettings;

class PhaseEqualizer : public ProcessingStage {
 public:
  PhaseEqualizer(const StageWorkspace* thread_workspaces, PhaseEqualizerSettings* settings);
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag);

  PhaseEqualizerSettings* settings;
};

class FftEqualizer : public ProcessingStage {
 public:
  FftEqualizer(const StageWorkspace* thread_workspaces, EqualizerSettings* settings);
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag);

  EqualizerSettings* settings;
  float gain = 1.0f;  // largest boost of the curve, for the clean-copy level estimate
};

}  // namespace kalvora
