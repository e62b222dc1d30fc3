#pragma once
// De-essers on the interleaved buffer: a plain one and one working against
// the pre-emphasis.
//
// The plain form limits only the band above a 4-8 kHz crossover; the
// pre-emphasis form is still a stand-in (its buffer passes unchanged).

#include <memory>

#include "dsp/agc/dynamics_core.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class EmphasisFilter;

class DeEsser : public ProcessingStage {
 public:
  DeEsser(const StageWorkspace& workspace, float* shared_area, float* limit_setting);
  // The block's 2^order pairs at *interleaved, in place (the pointer stays).
  // Needs a workspace with a work area; without one the block passes.
  void process(const BlockContext* context, float* workspace, float** interleaved);

  float* shared_area;
  float* limit_setting;  // "Common" / "Extra loudness - De-esser limit"
  float drive_offset = 0.0f;  // the clipper's drive minus one, set by the chain
  std::unique_ptr<DynamicsCore> core;

 private:
  static constexpr int32_t kMaxPairs = DynamicsCore::kMaxFrames;
  std::unique_ptr<float[]> low_;
  std::unique_ptr<float[]> spectrum_;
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
