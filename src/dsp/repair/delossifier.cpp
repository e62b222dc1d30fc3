#include "dsp/repair/delossifier.h"

namespace kalvora {

Delossifier::Delossifier(const StageWorkspace& workspace, DelossifierSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &workspace});
}

void Delossifier::process(const BlockContext*, float*, int32_t, uint8_t*, uint8_t) {}

}  // namespace kalvora
