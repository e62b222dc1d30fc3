#include "dsp/agc/singleband.h"

#include "settings/dynamics_group_settings.h"
#include "stage/block_context.h"

namespace kalvora {

SinglebandLoudnessStage::SinglebandLoudnessStage(const StageWorkspace& workspace,
                                                 SinglebandRmsSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &workspace});
  core = std::make_unique<DynamicsCore>(workspace);
  SinglebandLoudnessStage::reset();
}

void SinglebandLoudnessStage::reset() {
  core->reset();
  core->release_level_ref = 0.0f;
  core->link = 1.0f;
  core->soft_ceiling = 0;
  core->percent_scale = 1;
}

void SinglebandLoudnessStage::process(const BlockContext* context, float*, float* detector, float* input,
                                      float* output, int32_t frames) {
  const SinglebandRmsSettings& s = *settings;
  core->release_rate = s.attack_speed;
  core->attack_rate = s.decay_speed;
  core->headroom[0] = core->headroom[1] = s.remove_peaks_above;
  // Truncated toward zero; NaN or out-of-range targets never convert.
  const float t = s.target_rms_level;
  core->target_level[0] = core->target_level[1] =
      !(t > 0.0f) ? 0 : (t >= 2.0e9f ? 2000000000 : static_cast<int32_t>(t));
  core->process(*context, detector, input, output, frames, 0.0f, false);
}

SinglebandCompressor::SinglebandCompressor(SinglebandCompressorSettings* settings_record) : settings(settings_record) {}

void SinglebandCompressor::process(const BlockContext*, float*, int32_t) {}

void SinglebandCompressor::reset_dynamics_state() {
  gains[0] = gains[1] = 1.0f;
  smoothing[0] = smoothing[1] = 0.0f;
}

}  // namespace kalvora
