#pragma once
// Bass boost on the interleaved buffer.
//
// Stand-in: the interface the chain drives; the buffer passes unchanged.

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct BassBoostSettings;

class BassBoost : public ProcessingStage {
 public:
  BassBoost(const StageWorkspace& workspace, float* shared_area, BassBoostSettings* settings);
  // Temporary buffers come from the context's scratch pool.
  void process(const BlockContext* context, float* workspace, float* interleaved);

  float* shared_area;
  BassBoostSettings* settings;
  float level = 32768.0f;  // clip level, 16-bit sample units
};

}  // namespace kalvora
