#pragma once
// Delossifier (pre-ringing killer).
//
// Stand-in: the interface the chain drives; the planes pass unchanged and
// the latency is 0.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct DelossifierSettings;

class Delossifier : public ProcessingStage {
 public:
  Delossifier(const StageWorkspace& workspace, DelossifierSettings* settings);
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag,
               uint8_t difference);

  DelossifierSettings* settings;
  int32_t latency = 0;     // samples
  uint8_t state_flag = 0;  // cleared by the sequence while the stage is off
};

}  // namespace kalvora
