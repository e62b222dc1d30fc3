#pragma once
// PNR noise and hum removal.
//
// Stand-in: the interface the chain drives; the planes pass unchanged.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct PnrSettings;

class PnrDenoiser : public ProcessingStage {
 public:
  PnrDenoiser(const StageWorkspace* thread_workspaces, PnrSettings* settings);
  void process(const BlockContext* context, float* workspace, float* planes, int32_t channel_count,
               uint8_t order_flag);

  PnrSettings* settings;
};

}  // namespace kalvora
