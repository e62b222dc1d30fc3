#include "dsp/agc/agc.h"

#include "stage/block_layout.h"

namespace kalvora {

Agc::Agc(const StageWorkspace& workspace, float* shared, PreCompressorSettings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
}

void Agc::process_input(const BlockContext* context, float*, float* input_a, float*, float* combined) {
  copy_interleaved(input_a, combined, plane_length(context));
}

void Agc::process(const BlockContext* context, float*, float* input_a, float*, float* output) {
  copy_interleaved(input_a, output, plane_length(context));
}

void Agc::set_startup_gain(float x) {
  for (auto& stage : sub_stage_gains) {
    for (float& value : stage) value = x;
  }
  for (float& value : gain_values) value = 1.0f;
}

}  // namespace kalvora
