#pragma once
// De-essers on the interleaved buffer: a plain one and one working against
// the pre-emphasis.
//
// Stand-in: the interface the chain drives; the buffer passes unchanged.

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class EmphasisFilter;

class DeEsser : public ProcessingStage {
 public:
  DeEsser(const StageWorkspace& workspace, float* shared_area, float* limit_setting);
  // May exchange the buffer through `interleaved`.
  void process(const BlockContext* context, float* workspace, float** interleaved);

  float* shared_area;
  float* limit_setting;  // "Common" / "Extra loudness - De-esser limit"
  float gain = 0.0f;
};

class PreemphasisDeEsser : public ProcessingStage {
 public:
  PreemphasisDeEsser(const StageWorkspace& workspace, float* limit_setting);
  void process(const BlockContext* context, float* workspace, float* interleaved, EmphasisFilter* emphasis);

  float* limit_setting;  // "Common" / "Extra loudness - De-esser limit"
  float gain = 0.0f;
  float limit = 1.0f;
};

}  // namespace kalvora
