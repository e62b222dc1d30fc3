#include "dsp/agc/bass_boost.h"

namespace kalvora {

BassBoost::BassBoost(const StageWorkspace& workspace, float* shared, BassBoostSettings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
}

void BassBoost::process(const BlockContext*, float*, float*) {}

}  // namespace kalvora
