#include "dsp/agc/bs412_stage.h"

namespace kalvora {

Bs412Stage::Bs412Stage(const StageWorkspace& workspace, float* shared, Bs412Settings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
}

void Bs412Stage::process_stage1(const BlockContext*, float*, float*, EmphasisFilter*, EmphasisFilter*) {}

void Bs412Stage::process_stage2(const BlockContext*, float*) {}

}  // namespace kalvora
