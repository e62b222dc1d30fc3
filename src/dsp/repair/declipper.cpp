#include "dsp/repair/declipper.h"

namespace kalvora {

Declipper::Declipper(const StageWorkspace* thread_workspaces, DeclipperSettings* settings_record,
                     WorkerSlot* slots, int32_t job_code)
    : declipper_settings(settings_record), worker_slots(slots), job(job_code) {
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
}

Declipper::Declipper(const StageWorkspace* thread_workspaces, DequantizerSettings* settings_record,
                     WorkerSlot* slots, int32_t job_code)
    : dequantizer_settings(settings_record), worker_slots(slots), job(job_code) {
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
}

void Declipper::run_channel_job(int32_t) {}

DeclipperWrapper::DeclipperWrapper(const StageWorkspace& workspace) { set_up({.workspace = &workspace}); }

void DeclipperWrapper::process(const BlockContext*, float*, float*, Declipper*, int32_t) {}

}  // namespace kalvora
