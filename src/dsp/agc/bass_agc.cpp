#include "dsp/agc/bass_agc.h"

namespace kalvora {

BassAgc::BassAgc(const StageWorkspace& workspace, float* shared, PreCompressorBassSettings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
}

void BassAgc::process(const BlockContext*, float*, float*) {}

}  // namespace kalvora
