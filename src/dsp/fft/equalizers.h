#pragma once
// The phase equaliser (and, through its own header, the FFT equaliser).
//
// Stand-in for the phase equaliser: the planes pass unchanged.

#include <cstdint>

#include "dsp/fft/fft_equalizer.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct PhaseEqualizerSettings;

class PhaseEqualizer : public ProcessingStage {
 public:
  PhaseEqualizer(const StageWorkspace* thread_workspaces, PhaseEqualizerSettings* settings);
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag);

  PhaseEqualizerSettings* settings;
};


}  // namespace kalvora
