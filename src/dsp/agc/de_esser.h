#pragma once
// De-essers on the interleaved buffer: a plain one and one working against
// the pre-emphasis.
//
// The plain form limits only the band above a 4-8 kHz crossover. The
// pre-emphasis form limits the (pre-emphasised) block twice, judged on itself
// and on its de-emphasised copy, and draws the block toward that copy where
// the first would limit harder.

#include <cstdint>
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
  void restart_running_state() { core->restart_running_state(); }

  float* shared_area;
  float* limit_setting;  // "Common" / "Extra loudness - De-esser limit"
  float drive_offset = 0.0f;  // the clipper's drive minus one, set by the chain
  std::unique_ptr<DynamicsCore> core;

 private:
  static constexpr int32_t kMaxPairs = DynamicsCore::kMaxFrames;
  std::unique_ptr<float[]> low_;
  std::unique_ptr<float[]> spectrum_;
  // Low-band weights of the crossover for the rate and size they were made for.
  float split_[kMaxPairs / 2 + 1] = {};
  float split_rate_ = -1.0f;
  int32_t split_size_ = -1;
};

class PreemphasisDeEsser : public ProcessingStage {
 public:
  PreemphasisDeEsser(const StageWorkspace& workspace, float* slope_setting);
  // The block's 2^order pairs in place; `emphasis` is the chain's
  // de-emphasis filter, set to the block's order and rate. Without it, or
  // at another order, the block passes.
  void process(const BlockContext* context, float* workspace, float* interleaved, EmphasisFilter* emphasis);
  void restart_running_state();

  float* slope_setting;  // "Common" / "Extra loudness - De-esser slope"
  float limit = 1.0f;         // set by the chain: max(1, de-esser limit)
  float drive_offset = 0.0f;  // the clipper's drive minus one, set by the chain
  float min_factor = 1.0f;    // smallest mix factor since construction
  std::unique_ptr<DynamicsCore> normal_core;
  std::unique_ptr<DynamicsCore> preemp_core;

 private:
  static constexpr int32_t kMaxPairs = DynamicsCore::kMaxFrames;
  std::unique_ptr<float[]> normal_;
  std::unique_ptr<float[]> limited_normal_;
  std::unique_ptr<float[]> limited_preemp_;
  std::unique_ptr<float[]> spectrum_;
};

}  // namespace kalvora
