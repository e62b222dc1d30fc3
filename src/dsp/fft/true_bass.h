#pragma once
// The Duro Zizi bass enhancer: two processors, each producing a bass signal
// that the sequence mixes into the block.
//
// Stand-in: each processor's signal is silence.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct BiyfBandSettings;
struct DuroZiziSettings;

class BiyfProcessor : public ProcessingStage {
 public:
  BiyfProcessor(const StageWorkspace* thread_workspaces, BiyfBandSettings* settings);
  // Writes the block's bass signal into `output` (planes layout).
  void process(const BlockContext* context, const float* planes, float* output, int32_t channel_count,
               uint8_t* order_flag);

  BiyfBandSettings* settings;
};

class TrueBass {
 public:
  TrueBass(const StageWorkspace* thread_workspaces, DuroZiziSettings* settings);

  DuroZiziSettings* settings;
  BiyfProcessor processors[2];
};

}  // namespace kalvora
