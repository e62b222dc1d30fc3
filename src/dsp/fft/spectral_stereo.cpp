/*
 * Ties two stereo stages to their workspace through set_up and keeps the shared area and settings
 * pointers they are given. Both process calls have empty bodies, so the planes come out exactly as
 * they went in.
 */
#include "dsp/fft/spectral_stereo.h"

namespace kalvora {

SpectralStereoProcessor::SpectralStereoProcessor(const StageWorkspace& workspace, float* shared,
                                                 SpectralStereoSettings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
}

void SpectralStereoProcessor::process(const BlockContext*, float*, float*, uint8_t, uint8_t*, uint8_t) {}

StereoBandStage::StereoBandStage(const StageWorkspace& workspace, float* shared,
                                 SpectralStereoSettings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
}

void StereoBandStage::process(const BlockContext*, float*, float*) {}

}  // namespace kalvora
