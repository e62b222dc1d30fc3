#pragma once
// Bass protection (stage ILDP) on the interleaved buffer.
//
// Stand-in: the interface the chain drives; the output is the input and the
// level factor 1.0. Its spectral filter is BassProtectionFilter.

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct BassProtectionSettings;

class BassProtection : public ProcessingStage {
 public:
  BassProtection(const StageWorkspace& workspace, float* shared_area, BassProtectionSettings* settings);
  void process(const BlockContext* context, float* workspace, float* input, float* output);
  // Level factor used in the clean-copy level estimate.
  float level_factor() const;

  float* shared_area;
  BassProtectionSettings* settings;
  float gain = 0.0f;
};

}  // namespace kalvora
