#include "dsp/repair/spectral_hole_filler.h"

#include "stage/block_layout.h"

namespace kalvora {

SpectralHoleFiller::SpectralHoleFiller(const StageWorkspace* workspaces, HighsFillSettings* settings_record,
                                       WorkerSlot* slots, int32_t job_code)
    : settings(settings_record), worker_slots(slots), job(job_code) {
  set_up({.workspace = &workspaces[0], .thread_workspaces = workspaces});
}

void SpectralHoleFiller::process(const BlockContext* context, float*, float* input_planes,
                                 float* output_planes, uint8_t, int32_t channel_count, uint8_t*) {
  copy_planes(input_planes, output_planes, channel_count, plane_length(context));
}

void SpectralHoleFiller::process_channel(int32_t) {}

}  // namespace kalvora
