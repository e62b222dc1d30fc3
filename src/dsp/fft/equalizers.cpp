#include "dsp/fft/equalizers.h"

namespace kalvora {

PhaseEqualizer::PhaseEqualizer(const StageWorkspace* thread_workspaces, PhaseEqualizerSettings* settings_record)
    : settings(settings_record) {
  attach_workspace(thread_workspaces[0]);
  copy_stage_layout_record(this, thread_workspaces);
}

void PhaseEqualizer::process(const BlockContext*, float*, int32_t, uint8_t*) {}

FftEqualizer::FftEqualizer(const StageWorkspace* thread_workspaces, EqualizerSettings* settings_record)
    : settings(settings_record) {
  attach_workspace(thread_workspaces[0]);
  copy_stage_layout_record(this, thread_workspaces);
}

void FftEqualizer::process(const BlockContext*, float*, int32_t, uint8_t*) {}

}  // namespace kalvora
