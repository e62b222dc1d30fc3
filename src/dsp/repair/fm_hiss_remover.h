#pragma once
// FM hiss removal on the interleaved stereo buffer.
//
// Stand-in: the interface the chain drives; the buffer passes unchanged.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct FmHissSettings;

class FmHissRemover : public ProcessingStage {
 public:
  FmHissRemover(const StageWorkspace& workspace, float* shared_area, FmHissSettings* settings);
  // May exchange the buffer through `interleaved`.
  void process(const BlockContext* context, float* workspace, float** interleaved, int32_t mode, uint8_t difference);

  float* shared_area;
  FmHissSettings* settings;
};

}  // namespace kalvora
