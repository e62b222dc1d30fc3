#include "dsp/dynamics/multiband_engine.h"

namespace kalvora {

MultibandEngine::MultibandEngine(const StageWorkspace* thread_workspaces, uint8_t kind_value,
                                 MultibandSettings* settings_record, WorkerSlot* slots, int32_t base)
    : settings(settings_record), worker_slots(slots), job_base(base), kind(kind_value) {
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
}

void MultibandEngine::process(const BlockContext*, float*, int32_t, MultibandLink*, MultibandLink*) {}

void MultibandEngine::split_channel_into_bands(int32_t) {}

void MultibandEngine::compute_channel_band_gains(int32_t) {}

float MultibandEngine::level_estimate() const { return 1.0f; }

}  // namespace kalvora
