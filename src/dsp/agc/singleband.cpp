#include "dsp/agc/singleband.h"

namespace kalvora {

SinglebandLoudnessStage::SinglebandLoudnessStage(const StageWorkspace& workspace,
                                                 SinglebandRmsSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &workspace});
}

void SinglebandLoudnessStage::process(const BlockContext*, float*, float*, float*, float*, int32_t) {}

SinglebandCompressor::SinglebandCompressor(SinglebandCompressorSettings* settings_record) : settings(settings_record) {}

void SinglebandCompressor::process(const BlockContext*, float*, int32_t) {}

void SinglebandCompressor::reset_dynamics_state() {
  gains[0] = gains[1] = 1.0f;
  smoothing[0] = smoothing[1] = 0.0f;
}

}  // namespace kalvora
