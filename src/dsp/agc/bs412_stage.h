#pragma once
// The two multiplex-power (BS.412) stages.
//
// Stand-in: the interface the chain drives; the buffer passes unchanged.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class EmphasisFilter;
struct Bs412Settings;

class Bs412Stage : public ProcessingStage {
 public:
  Bs412Stage(const StageWorkspace& workspace, float* shared_area, Bs412Settings* settings);
  void process_stage1(const BlockContext* context, float* workspace, float* interleaved,
                      EmphasisFilter* preemphasis, EmphasisFilter* second_emphasis);
  void process_stage2(const BlockContext* context, float* interleaved);

  float* shared_area;
  Bs412Settings* settings;
  uint8_t stage1_option = 0;
  float stage2_level = 1.0f;
};

}  // namespace kalvora
