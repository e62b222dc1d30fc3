#include "dsp/repair/fm_hiss_remover.h"

namespace kalvora {

FmHissRemover::FmHissRemover(const StageWorkspace& workspace, float* shared, FmHissSettings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
}

void FmHissRemover::process(const BlockContext*, float*, float**, int32_t, uint8_t) {}

}  // namespace kalvora
