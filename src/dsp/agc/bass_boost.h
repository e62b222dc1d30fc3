#pragma once
// Bass boost on the interleaved buffer.
//
// Stand-in: the interface the chain drives; the buffer passes unchanged.

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class ScratchPool;
struct BassBoostSettings;

class BassBoost : public ProcessingStage {
 public:
  BassBoost(const StageWorkspace& workspace, float* shared_area, BassBoostSettings* settings);
  void process(const BlockContext* context, float* workspace, ScratchPool* pool, float* interleaved);

  float* shared_area;
  BassBoostSettings* settings;
  float level = 32768.0f;  // clip level, 16-bit sample units
};

}  // namespace kalvora
