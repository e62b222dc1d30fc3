#include "dsp/repair/noise_gate.h"

namespace kalvora {

NoiseGate::NoiseGate(const StageWorkspace& workspace, float* shared, NoiseGateSettings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
}

void NoiseGate::process(const BlockContext*, float*, int32_t, int32_t) {}

}  // namespace kalvora
