#include "dsp/agc/de_esser.h"

namespace kalvora {

DeEsser::DeEsser(const StageWorkspace& workspace, float* shared, float* limit_setting_field)
    : shared_area(shared), limit_setting(limit_setting_field) {
  set_up({.workspace = &workspace});
}

void DeEsser::process(const BlockContext*, float*, float**) {}

PreemphasisDeEsser::PreemphasisDeEsser(const StageWorkspace& workspace, float* limit_setting_field)
    : limit_setting(limit_setting_field) {
  set_up({.workspace = &workspace});
}

void PreemphasisDeEsser::process(const BlockContext*, float*, float*, EmphasisFilter*) {}

}  // namespace kalvora
