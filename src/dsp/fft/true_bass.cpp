#include "dsp/fft/true_bass.h"

#include "settings/duro_zizi_settings.h"
#include "stage/block_layout.h"

namespace kalvora {

BiyfProcessor::BiyfProcessor(const StageWorkspace* thread_workspaces, BiyfBandSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
}

void BiyfProcessor::process(const BlockContext* context, const float*, float* output, int32_t channel_count,
                            uint8_t*) {
  zero_planes(output, channel_count, plane_length(context));
}

TrueBass::TrueBass(const StageWorkspace* thread_workspaces, DuroZiziSettings* settings_record)
    : settings(settings_record),
      processors{BiyfProcessor(thread_workspaces, &settings_record->bands[0]),
                 BiyfProcessor(thread_workspaces, &settings_record->bands[1])} {}

}  // namespace kalvora
