#include "dsp/agc/bass_protection.h"

#include "stage/block_layout.h"

namespace kalvora {

BassProtection::BassProtection(const StageWorkspace& workspace, float* shared,
                               BassProtectionSettings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
}

void BassProtection::process(const BlockContext* context, float*, float* input, float* output) {
  copy_interleaved(input, output, plane_length(context));
}

float BassProtection::level_factor() const { return 1.0f; }

}  // namespace kalvora
