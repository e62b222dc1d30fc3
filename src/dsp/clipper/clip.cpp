#include "dsp/clipper/clip.h"

#include "stage/block_layout.h"

namespace kalvora {

Clip::Clip(const StageWorkspace* thread_workspaces, ClipperSettings* settings_record, WorkerSlot* slots,
           int32_t job_code)
    : settings(settings_record), worker_slots(slots), job(job_code) {
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
}

void Clip::preprocess(const BlockContext*, float*, float*, float*, int32_t, float, float, float) {}

void Clip::process(const BlockContext* context, float*, float* input_a, float*, float* output, uint8_t,
                   int32_t channel_count, uint8_t, MpxEncoder*, uint8_t) {
  copy_planes(input_a, output, channel_count, plane_length(context));
}

void Clip::run_channel_job(int32_t) {}

void Clip::run_stereo_stage_job() {}

}  // namespace kalvora
