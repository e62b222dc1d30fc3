#include "dsp/fft/phase_rotator.h"

namespace kalvora {

FftFilter::FftFilter(const StageWorkspace& workspace, PhaseRotatorSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &workspace});
}

void FftFilter::set_fft_order(int32_t order) { set_up({.fft_order = order}); }

void FftFilter::build_response() { new_data = 1; }

void FftFilter::apply(float*, int32_t, uint8_t*) {}

ImpulseResponseStereo::ImpulseResponseStereo(const StageWorkspace& workspace,
                                             PhaseRotatorSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &workspace});
}

void ImpulseResponseStereo::process(const BlockContext*, float*, int32_t, FftFilter*, uint8_t*) {}

}  // namespace kalvora
