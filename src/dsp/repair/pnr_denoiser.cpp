#include "dsp/repair/pnr_denoiser.h"

namespace kalvora {

PnrDenoiser::PnrDenoiser(const StageWorkspace* thread_workspaces, PnrSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
}

void PnrDenoiser::process(const BlockContext*, float*, float*, int32_t, uint8_t) {}

}  // namespace kalvora
