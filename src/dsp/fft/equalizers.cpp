#include "dsp/fft/equalizers.h"

namespace kalvora {

PhaseEqualizer::PhaseEqualizer(const StageWorkspace* thread_workspaces, PhaseEqualizerSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
}

void PhaseEqualizer::process(const BlockContext*, float*, int32_t, uint8_t*) {}

FftEqualizer::FftEqualizer(const StageWorkspace* thread_workspaces, EqualizerSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
}

void FftEqualizer::process(const BlockContext*, float*, int32_t, uint8_t*) {}

}  // namespace kalvora
